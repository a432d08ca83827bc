#pragma once
// What the options dialog's window tests do to its controls: find one by
// its object name, and leave one as the focus moving on does.

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFocusEvent>
#include <QLineEdit>

#include "quillmark/options/options_dialog.h"

namespace quillmark::testing_controls {

struct DialogControls {
  template <typename W>
  static W* Control(frmOptions& dialog, const char* name) {
    W* control = dialog.findChild<W*>(QString::fromLatin1(name));
    EXPECT_NE(control, nullptr) << name;
    return control;
  }
  static QLineEdit* Box(frmOptions& dialog, const char* name) { return Control<QLineEdit>(dialog, name); }
  static QCheckBox* Check(frmOptions& dialog, const char* name) { return Control<QCheckBox>(dialog, name); }
  static QComboBox* List(frmOptions& dialog, const char* name) { return Control<QComboBox>(dialog, name); }

  static void Leave(QWidget* control) {
    QFocusEvent out(QEvent::FocusOut, Qt::TabFocusReason);
    QApplication::sendEvent(control, &out);
  }
};

}  // namespace quillmark::testing_controls
