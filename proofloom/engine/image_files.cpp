#include "proofloom/engine/image_files.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>

namespace proofloom {

namespace {

bool IsImageName(const QString& name) {
  return name.endsWith(QStringLiteral(".tif"), Qt::CaseInsensitive) ||
         name.endsWith(QStringLiteral(".jpg"), Qt::CaseInsensitive);
}

bool IsReadOnly(const QFileInfo& file) {
  // By the file's mode bits, not by what this user may do: root may write
  // anything, yet a read-only file stays.
  constexpr QFileDevice::Permissions kWrite =
      QFileDevice::WriteOwner | QFileDevice::WriteGroup | QFileDevice::WriteOther;
  return !(file.permissions() & kWrite);
}

}  // namespace

QStringList ListImageFiles(const QString& folder) {
  if (folder.isEmpty()) return {};
  QStringList names;
  for (const QFileInfo& file : QDir(folder).entryInfoList(QDir::Files | QDir::Hidden, QDir::Unsorted)) {
    if (file.isFile() && IsImageName(file.fileName())) names << file.fileName();
  }
  // Names equal when case-folded keep an order of their own, by code points.
  std::sort(names.begin(), names.end(), [](const QString& a, const QString& b) {
    const QList<uint> fa = a.toCaseFolded().toUcs4(), fb = b.toCaseFolded().toUcs4();
    if (fa != fb) return fa < fb;
    return a.toUcs4() < b.toUcs4();
  });
  return names;
}

QStringList DeleteMarkedFiles(const QString& folder, const QStringList& markedNames) {
  const QStringList listed = ListImageFiles(folder);
  QStringList notDeleted;
  for (const QString& name : markedNames) {
    if (name.isEmpty()) continue;
    const QFileInfo file(QDir(folder).filePath(name));
    if (!listed.contains(name) || IsReadOnly(file) || !QFile::remove(file.filePath())) notDeleted << name;
  }
  return notDeleted;
}

QString NamedFilesMessage(const QString& heading, const QStringList& names) {
  return heading + QStringLiteral("\r\n\r\n") + names.join(QStringLiteral("\r\n"));
}

}  // namespace proofloom
