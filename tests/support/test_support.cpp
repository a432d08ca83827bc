#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <QFile>

namespace testing_support {

TempFolder::TempFolder() : dir_(QDir::tempPath() + QStringLiteral("/qmtest-XXXXXX")) {
  EXPECT_TRUE(dir_.isValid());
}

QString TempFolder::file(const QString& name) const {
  return dir_.filePath(name);
}

QString TempFolder::Write(const QString& name, const QByteArray& bytes) const {
  const QString path = file(name);
  QFile f(path);
  EXPECT_TRUE(f.open(QIODevice::WriteOnly)) << path.toStdString();
  f.write(bytes);
  return path;
}

QByteArray ReadAll(const QString& path) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return {};
  return f.readAll();
}

}  // namespace testing_support
