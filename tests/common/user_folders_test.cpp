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
#include <functional>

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
    EXPECT_TRUE(e.detail().contains("jobs may be written by every account and has no sticky bit (owner root, mode 0777)"))
        << e.detail().toStdString();
    EXPECT_TRUE(e.description().contains("the state folder " + root.file("state/Quillmark/jobs")))
        << e.description().toStdString();
  }
}

// Every level from the root to the job's records: above the state home the
// system's or the user's own folders, any others may write sticky; from the
// state home down the user's alone. A refusal names the folder and whose.
TEST(UserFolders, EveryLevelDownToTheRecordsIsTheUsersOrSticky) {
  struct pw {
    uid_t uid;
    gid_t gid;
  };
  // The account "nobody" (and its group) stands for another account.
  const pw nobody{65534, 65534};
  struct Row {
    const char* name;
    std::function<void(const QString& root)> make;  // root/open holds the state home "state"
    const char* refusal;                            // nullptr when taken
  };
  const auto chmodAt = [](const QString& path, mode_t mode) {
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), mode), 0) << path.toStdString();
  };
  const auto chownAt = [](const QString& path, uid_t uid, gid_t gid) {
    ASSERT_EQ(::chown(QFile::encodeName(path).constData(), uid, gid), 0) << path.toStdString();
  };
  const Row rows[] = {
      {"a parent others may write", [&](const QString& r) { chmodAt(r + "/open", 0777); },
       "open may be written by every account and has no sticky bit (owner root, mode 0777)"},
      {"a sticky parent", [&](const QString& r) { chmodAt(r + "/open", 01777); }, nullptr},
      {"a parent of another account", [&](const QString& r) { chownAt(r + "/open", nobody.uid, nobody.gid); },
       "open belongs to nobody (mode 0755), not to you"},
      {"a state home others may write", [&](const QString& r) { chmodAt(r + "/open/state", 0777); },
       "state may be written by every account and has no sticky bit (owner root, mode 0777)"},
      {"a sticky state home", [&](const QString& r) { chmodAt(r + "/open/state", 01777); }, nullptr},
      {"records of another account",
       [&](const QString& r) {
         ASSERT_TRUE(QDir().mkpath(r + "/open/state/Quillmark/jobs"));
         chmodAt(r + "/open/state/Quillmark/jobs", 0700);
         chownAt(r + "/open/state/Quillmark/jobs", nobody.uid, nobody.gid);
       },
       "jobs belongs to nobody (mode 0700), not to you"},
      {"a program folder that is a link",
       [&](const QString& r) {
         ASSERT_TRUE(QDir().mkpath(r + "/elsewhere"));
         ASSERT_TRUE(QFile::link(r + "/elsewhere", r + "/open/state/Quillmark"));
       },
       "Quillmark is a symbolic link made by root"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    testing_support::TempFolder root;
    ASSERT_TRUE(QDir().mkpath(root.file("open/state")));
    chmodAt(root.file("open"), 0755);
    chmodAt(root.file("open/state"), 0700);
    row.make(root.path());
    const testing_support::ScopedEnvironment state("XDG_STATE_HOME", root.file("open/state"));
    const QString folder = common::JobStateFolder("Quillmark", root.file("scan.qmc"), root.file("temp"));
    try {
      common::MakeJobStateFolder("Quillmark", folder);
      EXPECT_EQ(row.refusal, nullptr) << "taken";
      EXPECT_EQ(LevelMode(folder), 0700u);
    } catch (const common::QmError& e) {
      ASSERT_NE(row.refusal, nullptr) << e.description().toStdString();
      EXPECT_EQ(e.number(), 70);
      EXPECT_TRUE(e.description().contains("the state folder " + root.path() + '/')) << e.description().toStdString();
      EXPECT_TRUE(e.description().contains(row.refusal)) << e.description().toStdString();
    }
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

// ".." after a link in the state home's spelling leads where every later
// open by that spelling leads, above the link's target: the folder judged
// and made is the one the records go into, never the one a clean-up of the
// text would name.
TEST(UserFolders, DotDotInTheStateHomeIsTakenAlongTheRealFolders) {
  struct Row {
    const char* name;
    mode_t realState;  // the state folder above the link's target; 0: missing
    bool refused;
  };
  const Row rows[] = {
      {"made above the link's target", 0, false},
      {"one there that every account may write", 0777, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    testing_support::TempFolder root;
    ASSERT_TRUE(QDir().mkpath(root.file("real/sub")));
    ASSERT_TRUE(QFile::link(root.file("real/sub"), root.file("lnk")));
    const QString real = root.file("real/state");
    if (row.realState != 0) {
      ASSERT_TRUE(QDir().mkpath(real));
      ASSERT_EQ(::chmod(QFile::encodeName(real).constData(), row.realState), 0);
    }
    const testing_support::ScopedEnvironment state("XDG_STATE_HOME", root.file("lnk/../state"));
    const QString folder = common::JobStateFolder("Quillmark", root.file("temp"));
    try {
      common::MakeJobStateFolder("Quillmark", folder);
      EXPECT_FALSE(row.refused) << "a state folder others may write was taken";
      EXPECT_TRUE(QFileInfo(folder).isDir());
      EXPECT_EQ(LevelMode(real), 0700u);
    } catch (const common::QmError& e) {
      EXPECT_TRUE(row.refused) << e.detail().toStdString();
      EXPECT_TRUE(e.detail().contains("may be written by every account")) << e.detail().toStdString();
    }
    EXPECT_FALSE(QFileInfo::exists(root.file("state")));
  }
}

}  // namespace
