// The records a resume trusts live in the user's state folder: real
// automatic runs ("quillmark job /q") whose state home lies in a folder any
// account may write without the sticky bit, or whose records folder another
// account made, refuse to run and name that folder and whose it is.
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <functional>

#include "common/file_tools.h"
#include "quillmark/engine/job/job_config.h"
#include "tests/quillmark/release/release_fixture.h"
#include "tests/support/test_support.h"
#include "tests/support/throwaway_user.h"

using namespace quillmark;

namespace {

class StateFolder : public release_testing::ReleaseTest {};

TEST_F(StateFolder, AStateFolderAnotherAccountMayChangeIsRefusedByName) {
  const QString unavailable = testing_support::ThrowawayUser::Unavailable();
  if (!unavailable.isEmpty()) GTEST_SKIP() << unavailable.toStdString();
  testing_support::ThrowawayUser other(QStringLiteral("qmstate"));
  ASSERT_TRUE(other.created());
  const struct passwd* account = ::getpwnam(other.name().toLocal8Bit().constData());
  ASSERT_NE(account, nullptr);
  const uid_t otherUid = account->pw_uid;
  const gid_t otherGid = account->pw_gid;
  struct Row {
    const char* name;
    std::function<void(const QString& home)> make;
    QString told;  // "" when the run goes on
  };
  const QString home = Dir("open/state");
  const std::vector<Row> rows = {
      {"a state home in a folder any account may write",
       [](const QString& h) { ASSERT_EQ(::chmod(QFile::encodeName(h + "/..").constData(), 0777), 0); },
       "the state folder " + Dir("open") +
           " may be written by every account and has no sticky bit (owner root, mode 0777)"},
      {"records folder made by another account",
       [&](const QString& h) {
         ASSERT_TRUE(QDir().mkpath(h + "/Quillmark/jobs"));
         ASSERT_EQ(::chown(QFile::encodeName(h + "/Quillmark/jobs").constData(), otherUid, otherGid), 0);
       },
       "the state folder " + home + "/Quillmark/jobs belongs to " + other.name() + " (mode 0755), not to you"},
      {"the user's own", [](const QString&) {}, ""},
  };
  NewJob();
  qm.job.PreIndexBatch = true;
  qm.job.OutputMultiPage = true;
  SetField(0, "Fixed", "Doc");
  SetAttribute(0, Field::FieldInFilename, "1");
  QString job = Dir("job.qmc");
  ASSERT_TRUE(SaveJobConfig(qm, job));
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    common::RemoveEntry(Dir("open"));
    {
      // The folders each row makes are made as it says, whatever umask the
      // suite runs under; the program's run takes the suite's.
      const testing_support::ScopedUmask own(022);
      ASSERT_TRUE(QDir().mkpath(home));
      ASSERT_EQ(::chmod(QFile::encodeName(home).constData(), 0700), 0);
      row.make(home);
    }
    release_testing::MakePages(Dir("in/p1.tif"), 1);
    QProcess run;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("QT_QPA_PLATFORM", "offscreen");
    environment.insert("XDG_STATE_HOME", home);
    run.setProcessEnvironment(environment);
    run.start(QM_QUILLMARK_PROGRAM, {job, "/q"});
    ASSERT_TRUE(run.waitForStarted(-1));
    run.waitForFinished(-1);
    const QString errors = QString::fromUtf8(run.readAllStandardError());
    const bool refused = !row.told.isEmpty();
    EXPECT_EQ(run.exitStatus() == QProcess::NormalExit ? run.exitCode() : -1, refused ? 1 : 0) << errors.toStdString();
    if (refused) {
      EXPECT_TRUE(errors.contains("70 - Permission denied: " + row.told)) << errors.toStdString();
      EXPECT_TRUE(errors.contains("use a state folder of your own that no other account may write (XDG_STATE_HOME)"))
          << errors.toStdString();
    }
    // No page is lost either way: released, or still in the input folder.
    EXPECT_EQ(QFileInfo::exists(Out("Doc.TIF")), !refused) << errors.toStdString();
    EXPECT_EQ(QFileInfo::exists(Dir("in/p1.tif")), refused) << errors.toStdString();
    QFile::remove(Out("Doc.TIF"));
    QFile::remove(Dir("in/p1.tif"));
  }
}

}  // namespace
