#pragma once
// What the fuzz targets share: a Qt application for the code that wants one,
// and a scratch folder of their own, for the parsers that read from a path.

#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QString>
#include <cstddef>
#include <cstdint>

namespace fuzzing {

inline QString ScratchFolder() {
  static const QString folder = [] {
    const QString path = QDir::tempPath() + QStringLiteral("/qm-fuzz-%1").arg(getpid());
    QDir().mkpath(path);
    return path;
  }();
  return folder;
}

// Writes the input to `name` in the scratch folder and gives its path.
inline QString WriteInput(const QString& name, const uint8_t* data, size_t size) {
  const QString path = ScratchFolder() + '/' + name;
  QFile file(path);
  if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
    file.write(reinterpret_cast<const char*>(data), qint64(size));
  return path;
}

inline QByteArray Bytes(const uint8_t* data, size_t size) {
  return QByteArray(reinterpret_cast<const char*>(data), qsizetype(size));
}

}  // namespace fuzzing
