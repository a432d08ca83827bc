#pragma once
// What a combo box's drop-down list holds, in order.

#include <QComboBox>
#include <QStringList>

namespace mainwindow_testing {

inline QStringList Items(const QComboBox* box) {
  QStringList items;
  for (int i = 0; i < box->count(); ++i) items << box->itemText(i);
  return items;
}

}  // namespace mainwindow_testing
