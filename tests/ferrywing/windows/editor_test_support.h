#pragma once
// Driving an editor's controls by their object names.

#include <gtest/gtest.h>
#include <QApplication>
#include <QListWidget>
#include <QMouseEvent>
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

// A drag of a splitter grip to a place in the editor, in pixels.
inline void Drag(QWidget* grip, int toPixels) {
  const QPointF inside(2, 2);
  QMouseEvent press(QEvent::MouseButtonPress, inside, grip->mapToGlobal(inside), Qt::LeftButton, Qt::LeftButton,
                    Qt::NoModifier);
  QApplication::sendEvent(grip, &press);
  const QPointF to(toPixels - grip->x(), 2);
  QMouseEvent move(QEvent::MouseMove, to, grip->mapToGlobal(to), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(grip, &move);
  QMouseEvent release(QEvent::MouseButtonRelease, to, grip->mapToGlobal(to), Qt::LeftButton, Qt::NoButton,
                      Qt::NoModifier);
  QApplication::sendEvent(grip, &release);
}

}  // namespace ferrywing_test
