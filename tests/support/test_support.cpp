/*
 * Gives tests a scratch folder and ways to fill, read and compare folders. Setup failures are
 * reported through EXPECT, so the test is marked failed but keeps running.
 */
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include "common/user_folders.h"

namespace testing_support {

TempFolder::TempFolder() : dir_(QDir::tempPath() + QStringLiteral("/qmtest-XXXXXX")) {
  EXPECT_TRUE(dir_.isValid());
}

void MarkBuildProgramFolder(const QString& folder) {
  // Opening for writing creates the marker; it stays empty.
  QFile marker(QDir(folder).filePath(QString::fromLatin1(common::kBuildFolderMarker)));
  EXPECT_TRUE(marker.open(QIODevice::WriteOnly)) << marker.fileName().toStdString();
}

QString TempFolder::file(const QString& name) const {
  return dir_.filePath(name);
}

QString TempFolder::Write(const QString& name, const QByteArray& bytes) const {
  const QString path = file(name);
  QFile f(path);
  EXPECT_TRUE(f.open(QIODevice::WriteOnly)) << path.toStdString();
  // An existing file is replaced, and f closes on return, so the caller finds the bytes on disk.
  f.write(bytes);
  return path;
}

QByteArray ReadAll(const QString& path) {
  QFile f(path);
  // A file that can't be opened reads the same as an empty one.
  if (!f.open(QIODevice::ReadOnly)) return {};
  return f.readAll();
}

QStringList HiddenFilesIn(const QString& folder) {
  // The $ in each alternative exempts exact names only: ".qmlocks" is dropped, ".qmlocks2" is
  // still listed.
  return QDir(folder)
      .entryList(QDir::Files | QDir::Hidden)
      .filter(QRegularExpression("^\\.(?!qmlocks$|quillmark-batch-second$)"));
}

std::string FolderSnapshot(const QString& folderOfAll, const QStringList& folders, QDir::Filters filters) {
  const QString root = QDir::cleanPath(folderOfAll);
  QStringList files;
  for (const QString& folder : folders) {
    for (QDirIterator it(root + u'/' + folder, filters, QDirIterator::Subdirectories); it.hasNext();) {
      const QFileInfo info(it.next());
      files << QString("%1 %2 %3")
                   .arg(QDir(root).relativeFilePath(info.filePath()))
                   .arg(info.size())
                   .arg(info.lastModified().toMSecsSinceEpoch());
    }
  }
  // QDirIterator promises no order, so unsorted snapshots of unchanged folders could differ.
  files.sort();
  return files.join('\n').toStdString();
}

}  // namespace testing_support
