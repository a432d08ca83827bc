#pragma once
// Finding and working the controls of the designer's dialogs by the object
// names they carry, and the databases the dialog tests open.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QLineEdit>
#include <QWidget>

#include "platform/data/connection.h"
#include "tests/support/data_backends.h"
#include "tests/support/imaging_tools.h"

namespace frontleaf_test {

template <typename T = QWidget>
T* Child(const QWidget* root, const QString& name) {
  T* child = root->findChild<T*>(name);
  EXPECT_NE(child, nullptr) << name.toStdString();
  return child;
}

inline void Type(const QWidget* root, const QString& name, const QString& text) {
  if (auto* box = Child<QLineEdit>(root, name)) box->setText(text);
}

inline void Check(const QWidget* root, const QString& name, bool on = true) {
  if (auto* button = Child<QAbstractButton>(root, name)) button->setChecked(on);
}

// Shown as far as its dialog goes: not hidden itself nor by a frame.
inline bool Shown(const QWidget* root, const QString& name) {
  const QWidget* w = Child(root, name);
  return w && w->isVisibleTo(root);
}

// Rows as the database's own client prints them ("," between values, NULL
// for a null), through sqlite3 or psql.
QStringList ClientRows(const data_testing::Backend& backend, const QString& sql);
// Tables whose catalog type holds "TABLE" without being it ("SYSTEM
// TABLE"), as the data layer lists them.
QStringList SystemTables(const QString& connectionString);
// On PostgreSQL, a foreign table "remote", which the ODBC driver lists as a
// "FOREIGN TABLE"; nothing on SQLite.
void MakeForeignTable(data_testing::Kind kind, platform::data::Connection& connection);
// An attribute of a connection string.
QString Attribute(const QString& connectionString, const QString& key);

}  // namespace frontleaf_test
