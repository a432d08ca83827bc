/*
 * Lets a test drive a real frmOptions over one QuillmarkState while scripts take the user's place.
 * SetUp prepares the state first, since the dialog is built from it; a derived SetUp has to call
 * it before adding its own steps. A test then finds controls by object name, edits or leaves them,
 * and compares SavedNow with bytes saved earlier to learn whether the job changed.
 */
#pragma once
// A job with its four folders in a scratch folder, scripted boxes and file
// dialogs, and the ways the options dialog tests reach its controls.

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFocusEvent>
#include <QLineEdit>
#include <QStringList>

#include "common/file_dialogs.h"
#include "common/prompter.h"
#include "quillmark/engine/job/job_config.h"
#include "quillmark/engine/state/job_defaults.h"
#include "quillmark/options/options_dialog.h"
#include "tests/support/test_support.h"

// Being inline, the definition may sit in several test files linked into one program.
inline void PrintTo(const QString& text, std::ostream* os) {
  *os << '"' << text.toStdString() << '"';
}

namespace quillmark {

class OptionsDialogFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    qm.ProgramFolder = folder_.path();
    testing_support::MarkBuildProgramFolder(qm.ProgramFolder);
    qm.services.Use(prompter);
    qm.services.Use(dialogs);
    ResetJobConfig(qm);
    qm.job.InputFolder = folder_.file("in");
    qm.job.OutputFolder = folder_.file("out");
    qm.job.TempFolder = folder_.file("temp");
    qm.job.LogFolder = folder_.file("log");
  }

  // The job as a job file now.
  QByteArray SavedNow() {
    QString path = folder_.file("now.qmc");
    // The flag is put back after the save, so a test can still check what the dialog did to it.
    const bool changed = qm.batch.SettingsChanged;
    EXPECT_TRUE(SaveJobConfig(qm, path));
    qm.batch.SettingsChanged = changed;
    return testing_support::ReadAll(path);
  }

  template <typename W>
  static W* Control(frmOptions& dialog, const QString& name) {
    W* control = dialog.findChild<W*>(name);
    EXPECT_NE(control, nullptr) << name.toStdString();
    return control;
  }
  static QLineEdit* Box(frmOptions& dialog, const QString& name) { return Control<QLineEdit>(dialog, name); }
  static QCheckBox* Check(frmOptions& dialog, const QString& name) { return Control<QCheckBox>(dialog, name); }
  static QComboBox* List(frmOptions& dialog, const QString& name) { return Control<QComboBox>(dialog, name); }

  // Sends the event straight to the control, so no window needs the real focus, and the handlers
  // have finished when this returns.
  static void Leave(QWidget* control) {
    QFocusEvent out(QEvent::FocusOut, Qt::TabFocusReason);
    QApplication::sendEvent(control, &out);
  }

  // The paths the dialog hands the user's editor from now on.
  static void CaptureEditor(frmOptions& dialog, QStringList& opened) {
    // The list is captured by reference and must outlive the dialog's use of this hook.
    dialog.OpenInEditor = [&opened](const QString& path) {
      opened << path;
      return 42;
    };
  }

  // Needs at least one recorded call, so check the count first.
  const common::ScriptedPrompter::Call& LastBox() const { return prompter.calls().back(); }

  testing_support::TempFolder folder_;
  QuillmarkState qm;
  common::ScriptedPrompter prompter;
  common::ScriptedFileDialogs dialogs;
};

}  // namespace quillmark
