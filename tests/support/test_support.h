#pragma once

#include <sys/stat.h>

#include <QDir>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <string>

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

// Marks the folder as a build's own program folder, the one place where the
// programs keep a user's files (a new job's folders, the transfer log)
// beside themselves, as bin/ of the build tree is marked.
void MarkBuildProgramFolder(const QString& folder);

// The hidden files of a folder, but the folder's lock file (".qmlocks"),
// which stays where locks were taken, and the register of batch seconds a
// log or output folder keeps: what a write left behind.
QStringList HiddenFilesIn(const QString& folder);

// Every entry the filters take under each of the folders of root, one a
// line with its path relative to root, size and modification time, sorted:
// a picture of those folders to compare before and after.
std::string FolderSnapshot(const QString& root, const QStringList& folders, QDir::Filters filters);

// The process's umask for as long as it lives; what the process makes and
// the programs it starts meanwhile take it.
class ScopedUmask {
 public:
  explicit ScopedUmask(mode_t mask) : old_(::umask(mask)) {}
  ~ScopedUmask() { ::umask(old_); }
  ScopedUmask(const ScopedUmask&) = delete;
  ScopedUmask& operator=(const ScopedUmask&) = delete;
  // The umask that was in force before.
  mode_t before() const { return old_; }

 private:
  mode_t old_;
};

}  // namespace testing_support
