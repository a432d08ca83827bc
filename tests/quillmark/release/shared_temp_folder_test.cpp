// A temporary folder that another account owns or may write lets it put
// its own pages, or links to the user's files, among the batch's, sticky
// bit or not: the built program refuses to run a batch there and says
// which folder, whose, its mode and what to do. Only a folder of the user's
// own that no other account may write is used. Whatever is found in the
// batch's folder that is not the user's own regular file is left alone.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <pwd.h>

#include "common/file_identity.h"
#include "common/text_file.h"
#include "quillmark/engine/state/batch_state.h"
#include "quillmark/engine/intake/load_folder.h"
#include "quillmark/engine/job/job_config.h"
#include "tests/quillmark/release/release_fixture.h"
#include "tests/support/test_accounts.h"
#include "tests/support/throwaway_user.h"

using namespace quillmark;

namespace {

class SharedTempFolder : public release_testing::ReleaseTest {
 protected:
  // A job of one pre-indexed document "Doc" with its input, output and log
  // folders in `base` (in, out, log), the temporary folder `temp` and the
  // pre-batch command `command`, saved as base/job.qmc: its path.
  QString SaveJobIn(const QString& base, const QString& temp, const QString& command) {
    NewJob();
    qm.job.InputFolder = base + "/in";
    qm.job.OutputFolder = base + "/out";
    qm.job.LogFolder = base + "/log";
    qm.job.TempFolder = temp;
    qm.job.PreIndexBatch = true;
    qm.job.OutputMultiPage = true;
    qm.job.PreProcessCommand = "\"" + command + "\"";
    SetField(0, "Fixed", "Doc");
    SetAttribute(0, Field::FieldInFilename, "1");
    QString job = base + "/job.qmc";
    EXPECT_TRUE(SaveJobConfig(qm, job));
    return job;
  }
};

TEST_F(SharedTempFolder, AFolderAnotherAccountOwnsOrMayWriteIsRefused) {
  const QString unavailable = testing_support::ThrowawayUser::Unavailable();
  if (!unavailable.isEmpty()) GTEST_SKIP() << unavailable.toStdString();
  testing_support::ThrowawayUser other(QStringLiteral("qmtemp"));
  ASSERT_TRUE(other.created());
  const struct passwd* account = ::getpwnam(other.name().toLocal8Bit().constData());
  ASSERT_NE(account, nullptr);
  enum class Owner { Self, Other };
  enum class Group { Private, Shared };
  struct Row {
    mode_t mode;
    Owner owner;
    Group group;
    const char* refusal;  // nullptr when the folder is used
    // A folder of the user's own that is not shared on purpose (sticky) is
    // told how to take the others' write away; any other to be replaced.
    bool chmodAdvised;
    const char* acl = nullptr;  // setfacl -m's argument (OTHER: the other account)
  };
  const QString otherName = other.name();
  const Row rows[] = {
      {0777, Owner::Self, Group::Private, "may be written by every account (owner root, mode 0777)", true},
      {01777, Owner::Self, Group::Private, "may be written by every account (owner root, mode 1777)", false},
      {0770, Owner::Self, Group::Shared, "may be written by the other members of group", true},
      {01770, Owner::Self, Group::Shared, "may be written by the other members of group", false},
      {0700, Owner::Other, Group::Private, "belongs to OTHER (mode 0700), not to you", false},
      // A folder given to the other account by an access-control list.
      {0700, Owner::Self, Group::Private,
       "may be written by OTHER through its access-control list entry user:OTHER:rwx (owner root, mode 0770)", true,
       "u:OTHER:rwx"},
      {01777, Owner::Other, Group::Private, "belongs to OTHER (mode 1777), not to you", false},
      {0770, Owner::Self, Group::Private, nullptr, false},
      {0755, Owner::Self, Group::Shared, nullptr, false},
      {0700, Owner::Self, Group::Private, nullptr, false},
  };
  NewJob();
  qm.job.PreIndexBatch = true;
  qm.job.OutputMultiPage = true;
  SetField(0, "Fixed", "Doc");
  SetAttribute(0, Field::FieldInFilename, "1");
  QString job = Dir("job.qmc");
  ASSERT_TRUE(SaveJobConfig(qm, job));
  for (const Row& row : rows) {
    SCOPED_TRACE(QString::number(row.mode, 8).toStdString() + (row.owner == Owner::Other ? " other's" : "") +
                 (row.group == Group::Shared ? " shared group" : ""));
    release_testing::MakePages(Dir("in/p1.tif"), 1);
    QDir().mkpath(Dir("temp"));
    const QByteArray temp = QFile::encodeName(Dir("temp"));
    ASSERT_EQ(::chown(temp.constData(), row.owner == Owner::Other ? account->pw_uid : ::geteuid(),
                      row.group == Group::Shared ? account->pw_gid : ::getegid()),
              0);
    ASSERT_EQ(QProcess::execute("setfacl", {"-b", Dir("temp")}), 0);
    ASSERT_EQ(::chmod(temp.constData(), row.mode), 0);
    if (row.acl) {
      ASSERT_EQ(QProcess::execute("setfacl", {"-m", QString(row.acl).replace("OTHER", otherName), Dir("temp")}), 0);
    }
    QProcess run;
    StartAutomaticRun(run, job);
    run.waitForFinished(-1);
    const QString errors = QString::fromUtf8(run.readAllStandardError());
    const bool refused = row.refusal != nullptr;
    EXPECT_EQ(run.exitStatus() == QProcess::NormalExit ? run.exitCode() : -1, refused ? 1 : 0) << errors.toStdString();
    if (refused) {
      const QString why = QString::fromLatin1(row.refusal).replace("OTHER", otherName);
      EXPECT_TRUE(errors.contains("The temporary folder " + Dir("temp") + ' ' + why)) << errors.toStdString();
      const QString chmod = "Use a folder of your own that only you may write (chmod go-w " + Dir("temp") + ")";
      const QString ownFolder = "Name a folder of your own that only you may write as the job's temporary folder";
      EXPECT_EQ(errors.contains(chmod), row.chmodAdvised) << errors.toStdString();
      EXPECT_EQ(errors.contains(ownFolder), !row.chmodAdvised) << errors.toStdString();
      EXPECT_FALSE(errors.contains("chmod") && !row.chmodAdvised) << errors.toStdString();
    }
    EXPECT_FALSE(errors.contains("sticky")) << errors.toStdString();
    EXPECT_EQ(QFileInfo::exists(Out("Doc.TIF")), !refused) << errors.toStdString();
    EXPECT_EQ(QFileInfo::exists(Dir("in/p1.tif")), refused);
    QFile::remove(Out("Doc.TIF"));
    QFile::remove(Dir("in/p1.tif"));
  }
}

TEST_F(SharedTempFolder, OnlyTheUsersOwnRegularFilesAreTakenAsPages) {
  const QString unavailable = testing_support::ThrowawayUser::Unavailable();
  if (!unavailable.isEmpty()) GTEST_SKIP() << unavailable.toStdString();
  testing_support::ThrowawayUser other(QStringLiteral("qmpage"));
  ASSERT_TRUE(other.created());
  const struct passwd* account = ::getpwnam(other.name().toLocal8Bit().constData());
  ASSERT_NE(account, nullptr);
  NewJob();
  QDir().mkpath(Dir("batch"));
  QDir().mkpath(Dir("private"));
  release_testing::MakePages(Dir("batch/a.tif"), 1);
  release_testing::MakePages(Dir("batch/b.tif"), 1);
  release_testing::MakePages(Dir("private/scan.tif"), 1);
  ASSERT_TRUE(QFile::link(Dir("private/scan.tif"), Dir("batch/c.tif")));
  // A hard link carries its victim's owner: the operator's own page, linked
  // in by anyone who may write the folder, is still no page of the batch.
  ASSERT_EQ(::link(QFile::encodeName(Dir("private/scan.tif")).constData(),
                   QFile::encodeName(Dir("batch/e.tif")).constData()),
            0);
  ASSERT_EQ(::chown(QFile::encodeName(Dir("batch/b.tif")).constData(), account->pw_uid, account->pw_gid), 0);
  ASSERT_EQ(::mkfifo(QFile::encodeName(Dir("batch/d.tif")).constData(), 0600), 0);
  const QByteArray before = [&] {
    QFile file(Dir("private/scan.tif"));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
  }();

  LoadFolder(qm, Dir("batch"));

  ASSERT_EQ(qm.batch.LastFileIndex, 0);
  EXPECT_EQ((*qm.batch.BatchFiles)[0][BatchFile::Name], "a.tif");
  const auto texts = prompter.MessageTexts();
  ASSERT_EQ(texts.size(), 1u);
  EXPECT_TRUE(texts[0].contains(Dir("batch/b.tif") + " (a file of " + other.name() + ")")) << texts[0].toStdString();
  const QString owner = common::AccountName(::geteuid());
  EXPECT_TRUE(texts[0].contains(Dir("batch/c.tif") + " (a symbolic link, owner " + owner + ")"))
      << texts[0].toStdString();
  EXPECT_TRUE(texts[0].contains(Dir("batch/d.tif") + " (not a regular file, owner " + owner + ")"))
      << texts[0].toStdString();
  EXPECT_TRUE(texts[0].contains(Dir("batch/e.tif") + " (a regular file with 2 links, owner " + owner + ")"))
      << texts[0].toStdString();
  for (const char* name : {"b.tif", "c.tif", "d.tif", "e.tif"}) {
    struct stat info {};
    EXPECT_EQ(::lstat(QFile::encodeName(Dir("batch/") + name).constData(), &info), 0) << name;
  }
  QFile file(Dir("private/scan.tif"));
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  EXPECT_EQ(file.readAll(), before);
}

// Under a umask that lets the group or every account write new folders, the
// temporary folder the run makes for the batch, and the folder it makes
// above it, are still the user's alone while the batch runs: the pre-batch
// command, a real process started in the batch, finds them 0700. Input, output and log folders keep the umask's
// mode, as every new folder does.
TEST_F(SharedTempFolder, UnderAnyUmaskTheTemporaryFolderIsTheUsersAloneWhileTheBatchRuns) {
  NewJob();
  qm.job.PreIndexBatch = true;
  qm.job.OutputMultiPage = true;
  SetField(0, "Fixed", "Doc");
  SetAttribute(0, Field::FieldInFilename, "1");
  const QString modes = Dir("modes.txt");
  const QString script = Dir("record.sh");
  // The folder it makes above the temporary folder too.
  qm.job.TempFolder = Dir("made/temp");
  common::WriteFileBytesAtomic(script, ("#!/bin/sh\nstat -c %a '" + Dir("made/temp") + "' '" + Dir("made") + "' >> '" +
                                        modes + "' 2>&1\n")
                                           .toUtf8());
  QFile(script).setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  qm.job.PreProcessCommand = "\"" + script + "\"";
  QString job = Dir("job.qmc");
  ASSERT_TRUE(SaveJobConfig(qm, job));
  for (const mode_t mask : {mode_t(002), mode_t(000)}) {
    SCOPED_TRACE(mask);
    QDir(Dir("made")).removeRecursively();
    QFile::remove(modes);
    release_testing::MakePages(Dir("in/p1.tif"), 1);
    QProcess run;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("QT_QPA_PLATFORM", "offscreen");
    run.setProcessEnvironment(environment);
    run.setChildProcessModifier([mask] { ::umask(mask); });
    run.start(QM_QUILLMARK_PROGRAM, {job, "/q"});
    ASSERT_TRUE(run.waitForFinished(-1));
    const QString errors = QString::fromUtf8(run.readAllStandardError());
    EXPECT_EQ(run.exitStatus() == QProcess::NormalExit ? run.exitCode() : -1, 0) << errors.toStdString();
    EXPECT_EQ(QString::fromUtf8(common::ReadFileBytes(modes)), "700\n700\n") << errors.toStdString();
    EXPECT_TRUE(QFileInfo::exists(Out("Doc.TIF"))) << errors.toStdString();
    QFile::remove(Out("Doc.TIF"));
  }
}

// The job's temporary folder lies in a folder the operator's colleague may
// change too (the stations' group may write it, no sticky bit): whatever
// the run judges of the temporary folder itself, the colleague may put
// another folder in its place once it is judged (here: the pre-batch
// command swaps it for a link to the colleague's 0777 folder). The run,
// as an ordinary operator, refuses to start, naming that folder and how
// to mend it: nothing is written into the other folder and the page stays
// in the input folder.
TEST_F(SharedTempFolder, ATemporaryFolderInAFolderOthersMayChangeIsRefusedBeforeTheBatch) {
  using testing_support::TestAccounts;
  const QString unavailable = TestAccounts::Unavailable();
  if (!unavailable.isEmpty()) GTEST_SKIP() << unavailable.toStdString();
  const TestAccounts& accounts = TestAccounts::Get();
  const testing_support::Account& operatorAccount = accounts.operatorAccount();
  // The build's program, or a copy where the operator can start it (the
  // checkout may lie in a private folder).
  const testing_support::ReachableFolder programs;
  const QString program = testing_support::ProgramReachableBy(operatorAccount, QM_QUILLMARK_PROGRAM, programs);
  ASSERT_FALSE(program.isEmpty());
  for (const mode_t mode : {mode_t(0770), mode_t(02770)}) {
    SCOPED_TRACE(QString::number(mode, 8).toStdString());
    testing_support::ReachableFolder base;
    const auto path = [&](const QString& name) { return base.file(name); };
    for (const char* folder : {"in", "out", "log", "home"})
      release_testing::GiveFolder(path(folder), operatorAccount.uid, operatorAccount.gid, 0755);
    release_testing::GiveFolder(path("shared"), operatorAccount.uid, accounts.sharedGroup(), mode);
    release_testing::GiveFolder(path("other"), accounts.colleague().uid, accounts.colleague().gid, 0777);
    release_testing::MakePages(path("in/p1.tif"), 1);
    ASSERT_EQ(::chown(QFile::encodeName(path("in/p1.tif")).constData(), operatorAccount.uid, operatorAccount.gid), 0);
    // Once the folder is judged, the pre-batch command puts the other
    // folder in its place, as any member of the group may.
    const QString swap = path("swap.sh");
    common::WriteFileBytesAtomic(swap, ("#!/bin/sh\nmv '" + path("shared/temp") + "' '" + path("shared/away") +
                                        "' && ln -s '" + path("other") + "' '" + path("shared/temp") + "'\n")
                                           .toUtf8());
    QFile(swap).setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadOther |
                               QFile::ExeOther);
    const QString job = SaveJobIn(base.path(), path("shared/temp"), swap);
    const release_testing::ProgramEnd end =
        release_testing::RunAutomaticAs(operatorAccount, program, job, path("home"));
    const QString& errors = end.errors;
    EXPECT_EQ(end.status, 1) << errors.toStdString();
    EXPECT_TRUE(errors.contains("The temporary folder " + path("shared/temp") + " cannot be used: " +
                                path("shared") + " may be written by the other members of group " +
                                accounts.sharedGroupName()))
        << errors.toStdString();
    EXPECT_TRUE(errors.contains("chmod go-w " + path("shared") + ") or make it sticky (chmod +t " + path("shared")))
        << errors.toStdString();
    EXPECT_EQ(QDir(path("other")).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
              QStringList());
    EXPECT_TRUE(QFileInfo::exists(path("in/p1.tif")));
    EXPECT_FALSE(QFileInfo::exists(path("out/Doc.TIF")));
  }
}

// The job names its temporary folder through a link in a folder others may
// write that passes by its sticky bit alone (every account's, as /tmp, or a
// group's), to the operator's own folder, at the folder's own name or
// above it. A link of the operator's or root's is followed, and the batch
// works in the folder judged even when the pre-batch command points the
// operator's own link at a colleague's folder; a colleague's link, which
// the colleague may point anywhere at any time, refuses the run, naming
// it, in its box and in the run's last line. The colleague's folder stays
// empty in every row.
TEST_F(SharedTempFolder, ATemporaryFolderThroughALinkInAStickyFolderIsUsedOnlyAsJudged) {
  using testing_support::TestAccounts;
  const QString unavailable = TestAccounts::Unavailable();
  if (!unavailable.isEmpty()) GTEST_SKIP() << unavailable.toStdString();
  const TestAccounts& accounts = TestAccounts::Get();
  const testing_support::Account& operatorAccount = accounts.operatorAccount();
  const testing_support::Account& colleague = accounts.colleague();
  const testing_support::ReachableFolder programs;
  const QString program = testing_support::ProgramReachableBy(operatorAccount, QM_QUILLMARK_PROGRAM, programs);
  ASSERT_FALSE(program.isEmpty());
  enum class LinkOwner { Self, Root, Colleague };
  for (const mode_t holderMode : {mode_t(01777), mode_t(01775)}) {
    for (const LinkOwner owner : {LinkOwner::Self, LinkOwner::Root, LinkOwner::Colleague}) {
      for (const bool above : {false, true}) {
        SCOPED_TRACE(QString::number(holderMode, 8).toStdString() +
                     (owner == LinkOwner::Self   ? " the operator's link"
                      : owner == LinkOwner::Root ? " root's link"
                                                 : " the colleague's link") +
                     (above ? " above the folder" : " at the folder's name"));
        testing_support::ReachableFolder base;
        const auto path = [&](const QString& name) { return base.file(name); };
        for (const char* folder : {"in", "out", "log", "home", "mine", "mine/temp"})
          release_testing::GiveFolder(path(folder), operatorAccount.uid, operatorAccount.gid,
                                      QString(folder).startsWith("mine") ? 0700 : 0755);
        release_testing::GiveFolder(path("theirs"), colleague.uid, colleague.gid, 0777);
        release_testing::GiveFolder(path("theirs/temp"), colleague.uid, colleague.gid, 0777);
        release_testing::GiveFolder(path("shared"), 0, holderMode == 01775 ? accounts.sharedGroup() : 0,
                                    holderMode);
        const uid_t linkUid = owner == LinkOwner::Self        ? operatorAccount.uid
                              : owner == LinkOwner::Colleague ? colleague.uid
                                                              : 0;
        const QString link = path("shared/temp");
        ASSERT_TRUE(QFile::link(above ? path("mine") : path("mine/temp"), link));
        ASSERT_EQ(::lchown(QFile::encodeName(link).constData(), linkUid, 0), 0);
        release_testing::MakePages(path("in/p1.tif"), 1);
        ASSERT_EQ(::chown(QFile::encodeName(path("in/p1.tif")).constData(), operatorAccount.uid, operatorAccount.gid),
                  0);
        // Once the folder is judged the operator's own link is pointed at the
        // colleague's folder; root's and the colleague's stay, as the
        // operator may not change them.
        const QString repoint = path("repoint.sh");
        common::WriteFileBytesAtomic(repoint, ("#!/bin/sh\nln -sfn '" + (above ? path("theirs") : path("theirs/temp")) +
                                               "' '" + link + "' 2>/dev/null\nexit 0\n")
                                                  .toUtf8());
        QFile(repoint).setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadOther |
                                      QFile::ExeOther);
        const QString job = SaveJobIn(base.path(), above ? link + "/temp" : link, repoint);
        const release_testing::ProgramEnd end =
            release_testing::RunAutomaticAs(operatorAccount, program, job, path("home"));
        const QString& errors = end.errors;
        const bool refused = owner == LinkOwner::Colleague;
        EXPECT_EQ(end.status, refused ? 1 : 0) << errors.toStdString();
        if (refused) {
          EXPECT_TRUE(errors.contains("The temporary folder " + qm.job.TempFolder + " cannot be used: " + link +
                                      " is a symbolic link of " + colleague.name + "'s in " + path("shared")))
              << errors.toStdString();
          // The run's last word names the same cause, not a folder others
          // may write: the operator's own is 0700.
          EXPECT_TRUE(errors.contains("quillmark: The temporary folder " + qm.job.TempFolder + " may not be used: " +
                                      link + " is a symbolic link of " + colleague.name + "'s in " + path("shared")))
              << errors.toStdString();
        }
        EXPECT_EQ(QDir(path("theirs/temp")).entryList(QDir::AllEntries | QDir::Hidden | QDir::System |
                                                      QDir::NoDotAndDotDot),
                  QStringList());
        EXPECT_EQ(QDir(path("theirs")).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
                  QStringList{"temp"});
        EXPECT_EQ(QFileInfo::exists(path("in/p1.tif")), refused) << errors.toStdString();
        EXPECT_EQ(QFileInfo::exists(path("out/Doc.TIF")), !refused) << errors.toStdString();
      }
    }
  }
}

// ".." after a link leads where the system takes it, above the link's
// target: the run judges and holds that folder and runs the batch there.
TEST_F(SharedTempFolder, DotDotAfterALinkRunsInTheFolderTheSystemFinds) {
  NewJob();
  qm.job.PreIndexBatch = true;
  qm.job.OutputMultiPage = true;
  SetField(0, "Fixed", "Doc");
  SetAttribute(0, Field::FieldInFilename, "1");
  ASSERT_TRUE(QDir().mkpath(Dir("work/a/b")));
  ASSERT_TRUE(QFile::link(Dir("work/a/b"), Dir("work/link")));
  // The pre-batch command sees the batch's folder made where the system
  // takes the path.
  const QString seen = Dir("seen.txt");
  const QString script = Dir("record.sh");
  common::WriteFileBytesAtomic(script, ("#!/bin/sh\nls -d '" + Dir("work/a/temp") + "' > '" + seen + "' 2>&1\n").toUtf8());
  QFile(script).setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  qm.job.PreProcessCommand = "\"" + script + "\"";
  qm.job.TempFolder = Dir("work/link/../temp");
  QString job = Dir("job.qmc");
  ASSERT_TRUE(SaveJobConfig(qm, job));
  release_testing::MakePages(Dir("in/p1.tif"), 1);
  const release_testing::ProgramEnd end = release_testing::RunAutomatic(QM_QUILLMARK_PROGRAM, job);
  EXPECT_EQ(end.status, 0) << end.errors.toStdString();
  EXPECT_FALSE(end.errors.contains("put in its place")) << end.errors.toStdString();
  EXPECT_EQ(QString::fromUtf8(common::ReadFileBytes(seen)), Dir("work/a/temp") + "\n");
  EXPECT_FALSE(QFileInfo::exists(Dir("work/temp")));
  EXPECT_TRUE(QFileInfo::exists(Out("Doc.TIF"))) << end.errors.toStdString();
  EXPECT_FALSE(QFileInfo::exists(Dir("in/p1.tif")));
}

}  // namespace
