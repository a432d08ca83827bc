// The folder a program keeps its record of one job's work in progress in:
// one per job file and temporary folder, under the user's state folder,
// made readable by the user alone, and refused when another account may
// write a level of it.
#include "common/user_folders.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "common/qm_error.h"
#include "tests/support/stand_in_path.h"
#include "tests/support/test_support.h"

namespace {

mode_t LevelMode(const QString& path) {
  struct stat info {};
  EXPECT_EQ(::lstat(QFile::encodeName(path).constData(), &info), 0) << path.toStdString();
  return info.st_mode & 07777;
}

TEST(UserFolders, AJobsStateFolderIsItsOwnAndTheUsersAlone) {
  testing_support::TempFolder root;
  const testing_support::ScopedEnvironment state("XDG_STATE_HOME", root.file("state"));
  const QString folder = common::JobStateFolder("Quillmark", root.file("jobs/daily scan.qmc"), root.file("temp"));
  EXPECT_TRUE(folder.startsWith(root.file("state/Quillmark/jobs/daily_scan-"))) << folder.toStdString();
  EXPECT_EQ(common::JobStateFolder("Quillmark", root.file("jobs/../jobs/daily scan.qmc"), root.file("temp/")), folder);
  for (const QString& other :
       {common::JobStateFolder("Quillmark", root.file("other/daily scan.qmc"), root.file("temp")),
        common::JobStateFolder("Quillmark", root.file("jobs/daily scan.qmc"), root.file("t2"))})
    EXPECT_NE(other, folder);

  common::MakeJobStateFolder("Quillmark", folder);
  for (const QString& level :
       {folder, root.file("state/Quillmark/jobs"), root.file("state/Quillmark"), root.file("state")})
    EXPECT_EQ(LevelMode(level), 0700u) << level.toStdString();

  // A level another account may write could be swapped under the program.
  ASSERT_EQ(::chmod(QFile::encodeName(root.file("state/Quillmark/jobs")).constData(), 0777), 0);
  try {
    common::MakeJobStateFolder("Quillmark", folder);
    ADD_FAILURE() << "a folder others may write was taken";
  } catch (const common::QmError& e) {
    EXPECT_TRUE(e.detail().contains("jobs is writable by other accounts (mode 0777)")) << e.detail().toStdString();
  }
}

// A job or temporary folder reached through a link is the same job: its
// records are found whichever way the run was started. Records kept under
// the spelling by an earlier version are still found.
TEST(UserFolders, AJobsStateFolderIsKeyedByTheFoldersThemselves) {
  testing_support::TempFolder root;
  const testing_support::ScopedEnvironment state("XDG_STATE_HOME", root.file("state"));
  QDir().mkpath(root.file("jobs"));
  QDir().mkpath(root.file("temp"));
  ASSERT_TRUE(QFile::link(root.file("temp"), root.file("temp-link")));
  ASSERT_TRUE(QFile::link(root.file("jobs"), root.file("jobs-link")));
  const QString folder = common::JobStateFolder("Quillmark", root.file("jobs/scan.qmc"), root.file("temp"));
  EXPECT_EQ(common::JobStateFolder("Quillmark", root.file("jobs-link/scan.qmc"), root.file("temp-link")), folder);

  // A record an earlier version kept under the spelling through the links
  // (the hash of the two paths as given) is still found.
  const QString job = root.file("jobs-link/scan.qmc");
  const QString temp = root.file("temp-link");
  const QString key = QString::fromLatin1(
      QCryptographicHash::hash((job + '\n' + temp).toUtf8(), QCryptographicHash::Sha256).toHex().left(16));
  const QString older = root.file("state/Quillmark/jobs/scan-") + key;
  ASSERT_NE(older, folder);
  ASSERT_TRUE(QDir().mkpath(older));
  EXPECT_EQ(common::JobStateFolder("Quillmark", job, temp), older);
  // The resolved key wins once its folder is there.
  ASSERT_TRUE(QDir().mkpath(folder));
  EXPECT_EQ(common::JobStateFolder("Quillmark", job, temp), folder);
}

}  // namespace
