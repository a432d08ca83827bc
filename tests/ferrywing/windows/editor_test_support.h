#pragma once
// Driving an editor's controls by their object names.

#include <gtest/gtest.h>
#include <QListWidget>
#include <QTest>
#include <QWidget>

namespace ferrywing_test {

template <typename T>
T* Child(const QWidget& editor, const char* name) {
  T* w = editor.findChild<T*>(name);
  EXPECT_NE(w, nullptr) << name;
  return w;
}

inline QStringList Lines(const QListWidget* list) {
  QStringList lines;
  for (int i = 0; i < list->count(); ++i) lines << list->item(i)->text();
  return lines;
}

// A click on a line, as the user makes it.
inline void ClickRow(QListWidget* list, int row) {
  QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(row)).center());
}

}  // namespace ferrywing_test
