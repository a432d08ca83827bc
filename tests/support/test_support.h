#pragma once

#include <QString>
#include <QTemporaryDir>

namespace testing_support {

// A fresh folder for one test, removed at its end.
class TempFolder {
 public:
  TempFolder();
  QString path() const { return dir_.path(); }
  // path() + "/" + name
  QString file(const QString& name) const;
  // Writes bytes to path() + "/" + name and returns the path.
  QString Write(const QString& name, const QByteArray& bytes) const;

 private:
  QTemporaryDir dir_;
};

QByteArray ReadAll(const QString& path);

}  // namespace testing_support
