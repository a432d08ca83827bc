// Accounts that share a sticky log folder (1777, as /tmp) share its
// batch-second register. Real automatic runs ("quillmark job /q") of an
// account made for the test find there a register another account made
// before the register was shared, a link or a folder under its name, or a
// second planted hours ahead: each run releases its batch and exits 0, says
// which file could not be used and whose, and its batch log never ends a
// batch before it began.
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <functional>
#include <memory>
#include <vector>

#include "common/file_tools.h"
#include "common/text_file.h"
#include "platform/system/process.h"
#include "quillmark/engine/batch/batch_second.h"
#include "quillmark/engine/job/job_config.h"
#include "tests/quillmark/release/release_fixture.h"
#include "tests/support/test_accounts.h"
#include "tests/support/test_support.h"
#include "tests/support/throwaway_user.h"

using namespace quillmark;

namespace {

class SharedLogFolder : public release_testing::ReleaseTest {
 protected:
  // Starts "quillmark job /q [more]" as `account`, with its own home and
  // state in `home`; the program where the account reaches it (the
  // checkout may lie in a private folder). The run takes `mask` as its
  // umask, the one the suite was started with when none is given.
  void StartAs(QProcess& run, const struct passwd& account, const QString& job, const QString& home,
               const QStringList& more = {}, int mask = -1) {
    const QString program = testing_support::ProgramReachableBy(
        testing_support::Account{QString::fromLocal8Bit(account.pw_name), account.pw_uid, account.pw_gid, {}},
        QM_QUILLMARK_PROGRAM, programs);
    ASSERT_FALSE(program.isEmpty());
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("QT_QPA_PLATFORM", "offscreen");
    environment.insert("HOME", home);
    environment.insert("XDG_STATE_HOME", home + "/state");
    environment.insert("XDG_CONFIG_HOME", home + "/config");
    environment.insert("XDG_CACHE_HOME", home + "/cache");
    environment.insert("XDG_RUNTIME_DIR", home);
    environment.insert("TMPDIR", home);
    run.setProcessEnvironment(environment);
    const testing_support::ScopedUmask runs(mask < 0 ? own_.before() : mode_t(mask));
    run.start("setpriv", QStringList{"--reuid=" + QString::number(account.pw_uid),
                                     "--regid=" + QString::number(account.pw_gid), "--clear-groups",
                                     program, job, "/q"} +
                             more);
    ASSERT_TRUE(run.waitForStarted(-1));
  }
  void StartAs(QProcess& run, const struct passwd& account, const QString& job) {
    StartAs(run, account, job, Dir("op/home"));
  }
  // What the test makes for the accounts (their folders, pages and jobs,
  // a planted folder) is made as each says, writable by its owner alone:
  // the throwaway accounts share one group. The runs take the suite's
  // umask.
  testing_support::ScopedUmask own_{022};
  testing_support::ReachableFolder programs;
};

TEST_F(SharedLogFolder, ARegisterThatCannotBeUsedIsNamedAndTheBatchRunsWithTrueTimes) {
  const QString unavailable = testing_support::ThrowawayUser::Unavailable();
  if (!unavailable.isEmpty()) GTEST_SKIP() << unavailable.toStdString();
  testing_support::ThrowawayUser operatorAccount(QStringLiteral("qmlog"));
  ASSERT_TRUE(operatorAccount.created());
  const struct passwd* found = ::getpwnam(operatorAccount.name().toLocal8Bit().constData());
  ASSERT_NE(found, nullptr);
  const struct passwd account = *found;
  // The test's folder is root's own: the account passes through it only.
  ASSERT_EQ(::chmod(QFile::encodeName(Dir("")).constData(), 0711), 0);
  const QString ahead =
      QDateTime::currentDateTime().addSecs(3 * 3600).toString(QStringLiteral("yyyy-MM-dd@HHmmss"));

  struct Case {
    const char* name;
    std::function<void(const QString& reg)> plant;  // as root, another account to the run
    const char* told;                               // what stderr says of the register; nullptr for nothing
  };
  const std::vector<Case> cases = {
      {"another account's register",
       [](const QString& reg) {
         QFile file(reg);
         ASSERT_TRUE(file.open(QIODevice::WriteOnly));
         file.write("2020-01-01@000000\r\n");
         file.close();
         ASSERT_EQ(::chmod(QFile::encodeName(reg).constData(), 0644), 0);
       },
       "REG (owner root, mode 0644) cannot be written: Permission denied"},
      {"another account's link", [](const QString& reg) { ASSERT_TRUE(QFile::link("/dev/zero", reg)); },
       "REG is a symbolic link (made by root); it is not followed"},
      {"another account's folder", [](const QString& reg) { ASSERT_TRUE(QDir().mkpath(reg)); },
       "REG (owner root, mode 0755) cannot be written: Is a directory"},
      // A hard link carries its victim's owner and mode: the operator's
      // private file (0600, in a folder only the operator may list) is
      // neither read, cut nor made 0666 through it.
      {"another account's hard link to the operator's private file",
       [this](const QString& reg) {
         ASSERT_TRUE(QDir().mkpath(Dir("op/private")));
         ASSERT_EQ(::chmod(QFile::encodeName(Dir("op/private")).constData(), 0700), 0);
         QFile file(Dir("op/private/notes"));
         ASSERT_TRUE(file.open(QIODevice::WriteOnly));
         file.write("2020-01-01@000000\r\n");
         file.close();
         ASSERT_EQ(::chmod(QFile::encodeName(file.fileName()).constData(), 0600), 0);
         ASSERT_EQ(::link(QFile::encodeName(file.fileName()).constData(), QFile::encodeName(reg).constData()), 0);
       },
       "REG is a regular file with 2 links (owner OPERATOR); it is left alone"},
      {"a shared register three hours ahead",
       [&ahead](const QString& reg) {
         QFile file(reg);
         ASSERT_TRUE(file.open(QIODevice::WriteOnly));
         file.write(ahead.toLatin1() + "\r\n");
         file.close();
         ASSERT_EQ(::chmod(QFile::encodeName(reg).constData(), 0666), 0);
       },
       nullptr},
  };

  NewJob();
  qm.job.InputFolder = Dir("op/in");
  qm.job.TempFolder = Dir("op/temp");
  qm.job.OutputFolder = Dir("op/out");
  qm.job.PreIndexBatch = true;
  qm.job.OutputMultiPage = true;
  qm.job.LoggingEnabled = true;
  SetField(0, "Fixed", "Doc");
  SetAttribute(0, Field::FieldInFilename, "1");
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const QString log = Dir(QString("log%1").arg(++n));
    ASSERT_TRUE(QDir().mkpath(log));
    ASSERT_EQ(::chmod(QFile::encodeName(log).constData(), 01777), 0);
    const QString reg = log + '/' + kBatchSecondRegister;
    c.plant(reg);
    qm.job.LogFolder = log;
    for (const char* folder : {"op/in", "op/temp", "op/out", "op/home"}) ASSERT_TRUE(QDir().mkpath(Dir(folder)));
    release_testing::MakePages(Dir("op/in/p1.tif"), 1);
    QString job = Dir("op/job.qmc");
    ASSERT_TRUE(SaveJobConfig(qm, job));
    ASSERT_EQ(platform::system::RunProcess({"chown", "-R", QString::number(account.pw_uid) + ':' +
                                                               QString::number(account.pw_gid),
                                            Dir("op")}),
              0);

    QProcess run;
    StartAs(run, account, job);
    run.waitForFinished(-1);
    const QString errors = QString::fromUtf8(run.readAllStandardError());
    EXPECT_EQ(run.exitStatus() == QProcess::NormalExit ? run.exitCode() : -1, 0) << errors.toStdString();
    EXPECT_EQ(TiffPages(Dir("op/out/Doc.TIF")), 1) << errors.toStdString();
    if (c.told)
      EXPECT_TRUE(errors.contains("The batch-second register " + QString::fromLatin1(c.told)
                                                                     .replace(QStringLiteral("REG"), reg)
                                                                     .replace(QStringLiteral("OPERATOR"),
                                                                              operatorAccount.name())))
          << errors.toStdString();
    else
      EXPECT_FALSE(errors.contains("batch-second register")) << errors.toStdString();

    // The batch log's one line: start, end and minutes as they were.
    QStringList lines;
    for (const QString& name : QDir(log).entryList({"*.log"}, QDir::Files))
      lines += common::ReadTextLines(log + '/' + name);
    lines.removeAll(QString());
    ASSERT_EQ(lines.size(), 1) << errors.toStdString();
    const QString id = lines[0].section(',', -1).remove('"');
    EXPECT_FALSE(id.endsWith(ahead.right(6))) << lines[0].toStdString();
    const double minutes = lines[0].section(',', 3, 3).remove('"').toDouble();
    EXPECT_GE(minutes, 0.0) << lines[0].toStdString();
    EXPECT_LT(minutes, 10.0) << lines[0].toStdString();
    // Every index line names the same batch.
    for (const QString& name : QDir(log).entryList({"*.idx"}, QDir::Files))
      for (const QString& line : common::ReadTextLines(log + '/' + name)) {
        if (!line.isEmpty()) {
          EXPECT_TRUE(line.contains(id)) << line.toStdString();
        }
      }
    // The operator's private file, where there is one, as it was.
    if (QFileInfo::exists(Dir("op/private/notes"))) {
      EXPECT_EQ(testing_support::ReadAll(Dir("op/private/notes")), "2020-01-01@000000\r\n");
      struct stat info {};
      EXPECT_EQ(::stat(QFile::encodeName(Dir("op/private/notes")).constData(), &info), 0);
      EXPECT_EQ(info.st_mode & 07777, 0600u);
    }
    common::RemoveEntry(Dir("op"));
  }
}

// A log or output folder the operator may not write keeps no register: the
// run's message begins with the folder and why, and no register is left for
// an owner to remove; the box of a page that cannot be moved into it names
// the folder and why after its own text.
TEST_F(SharedLogFolder, AFolderTheOperatorMayNotWriteIsNamed) {
  if (const QString why = testing_support::TestAccounts::Unavailable(); !why.isEmpty())
    GTEST_SKIP() << why.toStdString();
  const testing_support::Account& op = testing_support::TestAccounts::Get().operatorAccount();
  const struct passwd* found = ::getpwnam(op.name.toLocal8Bit().constData());
  ASSERT_NE(found, nullptr);
  const struct passwd account = *found;
  // The test's folder is root's own: the account passes through it only.
  ASSERT_EQ(::chmod(QFile::encodeName(Dir("")).constData(), 0711), 0);
  const QString readOnly = Dir("root");  // root's, 0755
  struct Row {
    const char* called;
    bool log;  // the log folder is the one, else the output folder
  };
  for (const Row& row : {Row{"log folder", true}, Row{"output folder", false}}) {
    SCOPED_TRACE(row.called);
    ASSERT_TRUE(QDir().mkpath(readOnly));
    NewJob();
    qm.job.InputFolder = Dir("op/in");
    qm.job.TempFolder = Dir("op/temp");
    qm.job.OutputFolder = row.log ? Dir("op/out") : readOnly;
    qm.job.LogFolder = row.log ? readOnly : Dir("op/log");
    qm.job.PreIndexBatch = true;
    qm.job.OutputMultiPage = true;
    qm.job.LoggingEnabled = true;
    SetField(0, "Fixed", "Doc");
    SetAttribute(0, Field::FieldInFilename, "1");
    for (const char* folder : {"op/in", "op/temp", "op/out", "op/log", "op/home"})
      ASSERT_TRUE(QDir().mkpath(Dir(folder)));
    release_testing::MakePages(Dir("op/in/p1.tif"), 1);
    QString job = Dir("op/job.qmc");
    ASSERT_TRUE(SaveJobConfig(qm, job));
    ASSERT_EQ(platform::system::RunProcess({"chown", "-R", QString::number(account.pw_uid) + ':' +
                                                               QString::number(account.pw_gid),
                                            Dir("op")}),
              0);
    QProcess run;
    StartAs(run, account, job);
    run.waitForFinished(-1);
    const QString errors = QString::fromUtf8(run.readAllStandardError());
    // The folder and the reason first, what the operator can mend.
    EXPECT_TRUE(errors.contains("Batch Log: " + readOnly + " cannot be written: Permission denied.  As the " +
                                QString::fromLatin1(row.called) + ", it keeps no batch-second register"))
        << errors.toStdString();
    // The box's own text first, then the folder and the reason.
    if (!row.log) {
      EXPECT_TRUE(errors.contains("Destination is " + readOnly + "/Doc.TIF\n" + readOnly +
                                  " cannot be written: Permission denied\n"))
          << errors.toStdString();
    }
    EXPECT_FALSE(errors.contains("Once its owner")) << errors.toStdString();
    EXPECT_FALSE(QFileInfo::exists(readOnly + '/' + kBatchSecondRegister));
    common::RemoveEntry(Dir("op"));
    common::RemoveEntry(readOnly);
  }
}

// Two accounts whose jobs name their logs by the user ID they log in with
// share a root-owned 1777 log folder, each with its own output folder: one
// after the other and both at once, each releases its pages and exits 0,
// and each log holds its own true lines.
TEST_F(SharedLogFolder, TwoAccountsShareOneLogFolderOneAfterTheOtherAndAtOnce) {
  const QString unavailable = testing_support::ThrowawayUser::Unavailable();
  if (!unavailable.isEmpty()) GTEST_SKIP() << unavailable.toStdString();
  testing_support::ThrowawayUser first(QStringLiteral("qmone"));
  testing_support::ThrowawayUser second(QStringLiteral("qmtwo"));
  ASSERT_TRUE(first.created() && second.created());
  std::vector<struct passwd> accounts;
  for (const auto* user : {&first, &second}) {
    const struct passwd* found = ::getpwnam(user->name().toLocal8Bit().constData());
    ASSERT_NE(found, nullptr);
    accounts.push_back(*found);
  }
  const QStringList names{first.name(), second.name()};
  ASSERT_EQ(::chmod(QFile::encodeName(Dir("")).constData(), 0711), 0);
  const QString log = Dir("log");
  ASSERT_TRUE(QDir().mkpath(log));
  ASSERT_EQ(::chmod(QFile::encodeName(log).constData(), 01777), 0);

  for (const bool together : {false, true}) {
    SCOPED_TRACE(together ? "at once" : "one after the other");
    std::vector<QString> jobs;
    for (int a = 0; a < 2; ++a) {
      const QString own = Dir(QString("a%1").arg(a));
      common::RemoveEntry(own);
      NewJob();
      qm.job.InputFolder = own + "/in";
      qm.job.TempFolder = own + "/temp";
      qm.job.OutputFolder = own + "/out";
      qm.job.LogFolder = log;
      qm.job.PreIndexBatch = true;
      qm.job.OutputMultiPage = true;
      qm.job.LoggingEnabled = true;
      qm.job.IndexLogSource = "UserID";
      qm.job.BatchLogSource = "UserID";
      SetField(0, "Fixed", "Doc");
      SetAttribute(0, Field::FieldInFilename, "1");
      for (const char* folder : {"/in", "/temp", "/out", "/home"}) ASSERT_TRUE(QDir().mkpath(own + folder));
      release_testing::MakePages(own + "/in/p1.tif", 2);
      QString job = own + "/job.qmc";
      ASSERT_TRUE(SaveJobConfig(qm, job));
      jobs.push_back(job);
      ASSERT_EQ(platform::system::RunProcess({"chown", "-R",
                                              QString::number(accounts[a].pw_uid) + ':' +
                                                  QString::number(accounts[a].pw_gid),
                                              own}),
                0);
    }
    std::vector<std::unique_ptr<QProcess>> runs;
    QString errors;
    for (int a = 0; a < 2; ++a) {
      runs.push_back(std::make_unique<QProcess>());
      StartAs(*runs.back(), accounts[size_t(a)], jobs[size_t(a)], Dir(QString("a%1/home").arg(a)),
              {"/u:" + names[a]});
      if (!together) runs.back()->waitForFinished(-1);
    }
    for (int a = 0; a < 2; ++a) {
      QProcess& run = *runs[size_t(a)];
      run.waitForFinished(-1);
      const QString err = QString::fromUtf8(run.readAllStandardError());
      errors += err;
      EXPECT_EQ(run.exitStatus() == QProcess::NormalExit ? run.exitCode() : -1, 0) << names[a].toStdString() << ' '
                                                                                      << err.toStdString();
      EXPECT_EQ(TiffPages(Dir(QString("a%1/out/Doc.TIF").arg(a))), 2) << err.toStdString();
    }
    // Each account's own index log and batch log, one line each per run so
    // far, every line of its own batch and pages.
    for (int a = 0; a < 2; ++a) {
      const QStringList idx = QDir(log).entryList({names[a] + "*.idx"}, QDir::Files);
      const QStringList batch = QDir(log).entryList({names[a] + "*.log"}, QDir::Files);
      ASSERT_EQ(idx.size(), 1) << QDir(log).entryList(QDir::Files | QDir::Hidden).join(' ').toStdString();
      ASSERT_EQ(batch.size(), 1);
      QStringList lines = common::ReadTextLines(log + '/' + batch[0]);
      lines.removeAll(QString());
      EXPECT_EQ(lines.size(), together ? 2 : 1) << lines.join('\n').toStdString();
      for (const QString& line : lines) {
        EXPECT_TRUE(line.startsWith('"' + names[a] + '"') || line.startsWith(names[a] + ',')) << line.toStdString();
        EXPECT_GE(line.section(',', 3, 3).remove('"').toDouble(), 0.0) << line.toStdString();
      }
      QStringList idxLines = common::ReadTextLines(log + '/' + idx[0]);
      idxLines.removeAll(QString());
      EXPECT_EQ(idxLines.size(), together ? 2 : 1) << idxLines.join('\n').toStdString();
      for (const QString& line : idxLines)
        EXPECT_TRUE(line.contains(QString("a%1/out/Doc.TIF").arg(a)) || line.contains("/Doc.TIF")) << line.toStdString();
    }
  }
}

// Sharing one 1777 output folder as well: the second account's pages for a
// document the first made (0644, the first's alone to write) fail cleanly:
// named, kept whole with the second's unreleased files, and its run fails;
// the first's document is as it made it.
TEST_F(SharedLogFolder, PagesForAnotherAccountsDocumentFailCleanly) {
  const QString unavailable = testing_support::ThrowawayUser::Unavailable();
  if (!unavailable.isEmpty()) GTEST_SKIP() << unavailable.toStdString();
  testing_support::ThrowawayUser first(QStringLiteral("qmone"));
  testing_support::ThrowawayUser second(QStringLiteral("qmtwo"));
  ASSERT_TRUE(first.created() && second.created());
  std::vector<struct passwd> accounts;
  for (const auto* user : {&first, &second}) {
    const struct passwd* found = ::getpwnam(user->name().toLocal8Bit().constData());
    ASSERT_NE(found, nullptr);
    accounts.push_back(*found);
  }
  const QStringList names{first.name(), second.name()};
  ASSERT_EQ(::chmod(QFile::encodeName(Dir("")).constData(), 0711), 0);
  for (const char* shared : {"log", "out"}) {
    ASSERT_TRUE(QDir().mkpath(Dir(shared)));
    ASSERT_EQ(::chmod(QFile::encodeName(Dir(shared)).constData(), 01777), 0);
  }
  QString errors[2];
  int codes[2] = {-1, -1};
  for (int a = 0; a < 2; ++a) {
    const QString own = Dir(QString("a%1").arg(a));
    NewJob();
    qm.job.InputFolder = own + "/in";
    qm.job.TempFolder = own + "/temp";
    qm.job.OutputFolder = Dir("out");
    qm.job.LogFolder = Dir("log");
    qm.job.PreIndexBatch = true;
    qm.job.OutputMultiPage = true;
    qm.job.LoggingEnabled = true;
    qm.job.IndexLogSource = "UserID";
    qm.job.BatchLogSource = "UserID";
    SetField(0, "Fixed", "Doc");
    SetAttribute(0, Field::FieldInFilename, "1");
    for (const char* folder : {"/in", "/temp", "/home"}) ASSERT_TRUE(QDir().mkpath(own + folder));
    release_testing::MakePages(own + "/in/p1.tif", 2);
    QString job = own + "/job.qmc";
    ASSERT_TRUE(SaveJobConfig(qm, job));
    ASSERT_EQ(platform::system::RunProcess(
                  {"chown", "-R", QString::number(accounts[a].pw_uid) + ':' + QString::number(accounts[a].pw_gid), own}),
              0);
    QProcess run;
    // The first keeps its document to itself (umask 022): with the
    // group's write the second might add to it.
    StartAs(run, accounts[size_t(a)], job, own + "/home", {"/u:" + names[a]}, a == 0 ? 022 : -1);
    run.waitForFinished(-1);
    errors[a] = QString::fromUtf8(run.readAllStandardError());
    codes[a] = run.exitStatus() == QProcess::NormalExit ? run.exitCode() : -1;
  }
  EXPECT_EQ(codes[0], 0) << errors[0].toStdString();
  EXPECT_EQ(codes[1], 1) << errors[1].toStdString();
  EXPECT_EQ(TiffPages(Dir("out/Doc.TIF")), 2);
  EXPECT_TRUE(errors[1].contains("70 - Permission denied: " + Dir("out/Doc.TIF") + " belongs to " + names[0] +
                                 " (mode 0644)"))
      << errors[1].toStdString();
  int kept = 0;
  for (const QString& file : AllFilesUnder(Dir("a1")))
    if (file.endsWith(".tif", Qt::CaseInsensitive)) kept += TiffPages(Dir("a1/" + file));
  EXPECT_EQ(kept, 2) << AllFilesUnder(Dir("a1")).join(' ').toStdString() << errors[1].toStdString();
  // The second account logged no document it did not release.
  for (const QString& name : QDir(Dir("log")).entryList({names[1] + "*.idx"}, QDir::Files)) {
    QStringList lines = common::ReadTextLines(Dir("log/" + name));
    lines.removeAll(QString());
    EXPECT_TRUE(lines.isEmpty()) << lines.join('\n').toStdString();
  }
}

}  // namespace
