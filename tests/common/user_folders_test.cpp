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
  const QString folder = common::JobStateFolder("Quillmark", root.file("scans/daily temp"));
  EXPECT_TRUE(folder.startsWith(root.file("state/Quillmark/jobs/scans_daily_temp-"))) << folder.toStdString();
  EXPECT_EQ(common::JobStateFolder("Quillmark", root.file("scans/../scans/daily temp/")), folder);
  for (const QString& other : {common::JobStateFolder("Quillmark", root.file("scans/t2")),
                               common::JobStateFolder("Quillmark", root.file("other/daily temp"))})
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

// A temporary folder reached through a link is the same folder: its
// records are found whichever way the run was started. Records an earlier
// version kept under the job file and the folder as spelled are still
// found, until records of the folder itself are there.
TEST(UserFolders, AJobsStateFolderIsKeyedByTheFolderItself) {
  testing_support::TempFolder root;
  const testing_support::ScopedEnvironment state("XDG_STATE_HOME", root.file("state"));
  QDir().mkpath(root.file("temp"));
  ASSERT_TRUE(QFile::link(root.file("temp"), root.file("temp-link")));
  const QString folder = common::JobStateFolder("Quillmark", root.file("temp"));
  EXPECT_EQ(common::JobStateFolder("Quillmark", root.file("temp-link"), root.file("jobs/scan.qmc")), folder);

  const QString job = root.file("jobs-link/scan.qmc");
  const QString temp = root.file("temp-link");
  const QString key = QString::fromLatin1(
      QCryptographicHash::hash((job + '\n' + temp).toUtf8(), QCryptographicHash::Sha256).toHex().left(16));
  const QString earlier = root.file("state/Quillmark/jobs/scan-") + key;
  ASSERT_TRUE(QDir().mkpath(earlier));
  EXPECT_EQ(common::JobStateFolder("Quillmark", temp, job), earlier);
  ASSERT_TRUE(QDir().mkpath(folder));
  EXPECT_EQ(common::JobStateFolder("Quillmark", temp, job), folder);
}

}  // namespace
