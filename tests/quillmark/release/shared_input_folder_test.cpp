// An input folder other accounts may write, as real automatic runs
// ("quillmark job /q") of a cover-sheet batch of two documents take it: what
// is put under a page's name (a pipe, a link to a file of the user's) is
// named and left where it is, and the run ends, as is what is swapped in for
// an input once intake has looked at it, before it reads it; a text
// side file replaced while intake takes its page is left, not removed; and
// run by an account that may not read the input folder or one of its pages,
// the run names the folder or the page with the system's reason and ends
// with status 1.
#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <memory>

#include "common/text_file.h"
#include "quillmark/engine/job/job_config.h"
#include "tests/quillmark/engine/driver/driver_fixture.h"
#include "tests/quillmark/release/release_fixture.h"
#include "tests/support/fault_injection.h"
#include "tests/support/imaging_tools.h"
#include "tests/support/test_accounts.h"
#include "tests/support/test_support.h"
#include "tests/support/throwaway_user.h"

using namespace quillmark;

namespace {

// Ordinary runs of this batch take seconds; a run that hangs is killed
// after this, so its row fails instead of holding the suite.
constexpr int kIntakeBoundMs = 5 * 60 * 1000;

class SharedInputFolder : public release_testing::ReleaseTest {
 protected:
  // ACC-1 (its cover, then p02.tif of `pages` pages) and ACC-2 (its cover,
  // then p04.tif) in in/, pre-indexed, TIFF output, covers not released.
  QString PrepareBatch(int pages = 2) {
    driver_testing::MakeCoverPage(Dir("in/p01.tif"), "ACC-1");
    release_testing::MakePages(Dir("in/p02.tif"), pages);
    driver_testing::MakeCoverPage(Dir("in/p03.tif"), "ACC-2");
    release_testing::MakePages(Dir("in/p04.tif"), 1);
    return SaveCoverSheetJob();
  }

  static bool IsPipe(const QString& path) {
    struct stat info {};
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 && S_ISFIFO(info.st_mode);
  }

  // The run ended with status 1 naming what was put at `planted` (`said`
  // after its path), which is as it was put there: a pipe, or a link to
  // `own`, whose bytes are still `ownBytes`.
  static void ExpectNamedAndLeft(int status, const QString& errors, const QString& planted, const char* said, bool pipe,
                                 const QString& own, const QByteArray& ownBytes) {
    EXPECT_EQ(status, 1) << errors.toStdString();
    EXPECT_TRUE(errors.contains(planted + said)) << errors.toStdString();
    if (pipe)
      EXPECT_TRUE(IsPipe(planted));
    else
      EXPECT_EQ(QFile::symLinkTarget(planted), own);
    EXPECT_EQ(testing_support::ReadAll(own), ownBytes);
  }

  static release_testing::ProgramEnd Run(const QString& job) {
    QProcess run;
    StartAutomaticRun(run, job);
    release_testing::ProgramEnd end;
    if (!run.waitForFinished(kIntakeBoundMs)) {
      run.kill();
      run.waitForFinished(-1);
      end.errors = QStringLiteral("the run was still going after %1 s").arg(kIntakeBoundMs / 1000);
      return end;
    }
    end.status = run.exitStatus() == QProcess::NormalExit ? run.exitCode() : -1;
    end.errors = QString::fromUtf8(run.readAllStandardError());
    return end;
  }
};

TEST_F(SharedInputFolder, WhatIsPutUnderAPagesNameIsNamedAndLeft) {
  struct Row {
    const char* name;
    bool pipe;         // a pipe; else a link to a page of the user's elsewhere
    const char* said;  // what standard error says after its path
  };
  const Row rows[] = {
      {"a pipe", true, " is not a regular file"},
      {"a link to a page of the user's", false, " is a symbolic link"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    for (const char* folder : {"in", "out", "temp", "log", "private"}) {
      QDir(Dir(folder)).removeRecursively();
      QDir().mkpath(Dir(folder));
    }
    const QString job = PrepareBatch();
    const QString planted = Dir("in/p02b.tif");
    const QString own = release_testing::MakePages(Dir("private/own.tif"), 1);
    const QByteArray ownBytes = testing_support::ReadAll(own);
    if (row.pipe)
      ASSERT_EQ(::mkfifo(QFile::encodeName(planted).constData(), 0666), 0);
    else
      ASSERT_TRUE(QFile::link(own, planted));

    const release_testing::ProgramEnd end = Run(job);

    // Left as it was, and the user's own page is nowhere in the output.
    ExpectNamedAndLeft(end.status, end.errors, planted, row.said, row.pipe, own, ownBytes);
    EXPECT_EQ(FilesIn(Dir("out")), QStringList({"ACC-1.TIF", "ACC-2.TIF"})) << end.errors.toStdString();
    EXPECT_EQ(TiffPages(Out("ACC-1.TIF")), 2);
    EXPECT_EQ(TiffPages(Out("ACC-2.TIF")), 1);
  }
}

// The side file p02.TXT goes with its page; another program puts a new
// p02.TXT in its place the moment intake has copied the old one. The old
// text went with the page; the new one is another file, and stays: neither
// removed after the page was moved, nor set aside with the input file the
// page was split from (set aside, it would go with the batch).
TEST_F(SharedInputFolder, ASideFileReplacedWhileItsPageIsTakenIsLeft) {
  struct Row {
    const char* name;
    int pages;  // of p02.tif: one is moved, two are split into page files
  };
  for (const Row row : {Row{"a page moved", 1}, Row{"a file split into pages", 2}}) {
    SCOPED_TRACE(row.name);
    for (const char* folder : {"in", "out", "temp", "log"}) {
      QDir(Dir(folder)).removeRecursively();
      QDir().mkpath(Dir(folder));
    }
    const QString job = PrepareBatch(row.pages);
    common::WriteFileBytesAtomic(Dir("in/p02.TXT"), "the page's own words");
    const testing_support::FaultRun run = testing_support::RunStoppedAt(
        QM_QUILLMARK_PROGRAM, {job, "/q"}, "^rename p02\\.TXT$", 1,
        [&] { common::WriteFileBytesAtomic(Dir("in/p02.TXT"), "another program's words"); },
        {{"QT_QPA_PLATFORM", "offscreen"}}, kIntakeBoundMs);

    ASSERT_FALSE(run.timedOut);
    EXPECT_EQ(testing_support::ReadAll(Dir("in/p02.TXT")), "another program's words") << run.err.toStdString();
    // The page itself is released with its document.
    EXPECT_EQ(TiffPages(Out("ACC-1.TIF")), row.pages) << run.err.toStdString();
    EXPECT_EQ(TiffPages(Out("ACC-2.TIF")), 1);
  }
}

// Another program swaps what is under an input's name the moment intake has
// looked at it, before it reads it: a link to a file of the user's
// elsewhere, or a pipe. A legacy Excel workbook is swapped once intake has
// read its kind, before the converter that reads its text gets it; a fax
// page (a TIFF file named XIF) as the input folder is listed, before the
// listing tells its type. Nothing follows the link or waits on the pipe:
// the user's words reach no file of the run, what was put there is named
// and left where it is, and the batch's pages are released all the same.
TEST_F(SharedInputFolder, WhatIsSwappedInWhileAnInputIsLookedAtIsNamedAndLeft) {
  struct Row {
    const char* name;
    const char* input;  // under in/: a legacy workbook (.xls) or a fax page (.xif)
    const char* match;  // the call before which the swap comes, counted from the run's start
    int at;
    bool pipe;         // a pipe; else a link to a file of the user's elsewhere
    const char* said;  // what standard error says after its path
  };
  // Intake opens the workbook once to take it and once for its kind, and
  // the swap comes as the second closes; the fax page's first open is the
  // listing's.
  const Row rows[] = {
      {"a link for a workbook", "p02e.xls", "^close p02e\\.xls$", 2, false, " is a symbolic link"},
      {"a pipe for a workbook", "p02e.xls", "^close p02e\\.xls$", 2, true, " is not a regular file"},
      {"a pipe for a fax page", "p02f.xif", "^open p02f\\.xif$", 1, true, " is not a regular file"},
  };
  // The workbook's signature and the name of its stream, as a compound
  // file holds them.
  QByteArray workbook("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8);
  workbook.append(504, '\0');
  for (const char c : QByteArray("Workbook")) workbook.append(c).append('\0');
  workbook.append(64, '\0');
  const QByteArray secret = "the user's own private words";
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    for (const char* folder : {"in", "out", "temp", "log", "private", "bin"}) {
      QDir(Dir(folder)).removeRecursively();
      QDir().mkpath(Dir(folder));
    }
    QString job = PrepareBatch();
    qm.job.FileTypesToProcess = "TIF,XLS,XIF";
    ASSERT_TRUE(SaveJobConfig(qm, job));
    const QString input = Dir("in/") + row.input;
    if (input.endsWith(".xls"))
      common::WriteFileBytesAtomic(input, workbook);
    else
      release_testing::MakePages(input, 1);
    const QString own = Dir("private/own.txt");
    common::WriteFileBytesAtomic(own, secret);
    // The converter as the system's reads a plain text file as it is.
    const QString converter = Dir("bin/xls2csv");
    common::WriteFileBytesAtomic(converter, "#!/bin/sh\nfor a; do f=$a; done\nexec cat -- \"$f\"\n");
    ASSERT_TRUE(QFile::setPermissions(converter, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    const testing_support::FaultRun run = testing_support::RunStoppedAt(
        QM_QUILLMARK_PROGRAM, {job, "/q"}, row.match, row.at,
        [&] {
          ASSERT_TRUE(QFile::remove(input));
          if (row.pipe)
            ASSERT_EQ(::mkfifo(QFile::encodeName(input).constData(), 0666), 0);
          else
            ASSERT_TRUE(QFile::link(own, input));
        },
        {{"QT_QPA_PLATFORM", "offscreen"}, {"PATH", Dir("bin") + ':' + qEnvironmentVariable("PATH")}}, kIntakeBoundMs);

    ASSERT_FALSE(run.timedOut) << run.err.toStdString();
    ExpectNamedAndLeft(run.exitCode, run.err, input, row.said, row.pipe, own, secret);
    for (const char* folder : {"in", "out", "temp", "log"}) {
      for (const QString& file : AllFilesUnder(Dir(folder))) {
        const QString at = Dir(folder) + '/' + file;
        if (QFileInfo(at).isSymLink() || IsPipe(at)) continue;
        EXPECT_FALSE(testing_support::ReadAll(at).contains(secret)) << at.toStdString();
      }
    }
    EXPECT_EQ(TiffPages(Out("ACC-1.TIF")), 2) << run.err.toStdString();
    EXPECT_EQ(TiffPages(Out("ACC-2.TIF")), 1);
  }
}

// Runs as an account made for the test, so that a mode keeps it out (the
// suite runs as root in CI, whom no mode keeps out).
class UnreadableInput : public SharedInputFolder {
 protected:
  void SetUp() override {
    const QString unavailable = testing_support::ThrowawayUser::Unavailable();
    if (!unavailable.isEmpty()) GTEST_SKIP() << unavailable.toStdString();
    user = std::make_unique<testing_support::ThrowawayUser>(QStringLiteral("qmread"));
    ASSERT_TRUE(user->created());
    const struct passwd* account = ::getpwnam(user->name().toLocal8Bit().constData());
    ASSERT_NE(account, nullptr);
    uid = account->pw_uid;
    gid = account->pw_gid;
  }

  // Gives the test's folder to the account, and runs the job as it, with a
  // home and state of its own there.
  release_testing::ProgramEnd RunAsUser(const QString& job) {
    for (const char* folder : {"home", "runtime", "state"}) QDir().mkpath(Dir(folder));
    QDirIterator all(Dir("."), QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                     QDirIterator::Subdirectories);
    while (all.hasNext()) EXPECT_EQ(::lchown(QFile::encodeName(all.next()).constData(), uid, gid), 0);
    EXPECT_EQ(::chown(QFile::encodeName(Dir(".")).constData(), uid, gid), 0);
    ::chmod(QFile::encodeName(Dir("runtime")).constData(), 0700);
    QProcess run;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("QT_QPA_PLATFORM", "offscreen");
    environment.insert("HOME", Dir("home"));
    environment.insert("XDG_RUNTIME_DIR", Dir("runtime"));
    environment.insert("XDG_STATE_HOME", Dir("state"));
    for (const char* name : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME"}) environment.remove(name);
    run.setProcessEnvironment(environment);
    run.setWorkingDirectory(Dir("."));
    // The program where the account reaches it (the checkout may lie in a
    // private folder).
    const QString program = testing_support::ProgramReachableBy(
        testing_support::Account{user->name(), uid, gid, {}}, QM_QUILLMARK_PROGRAM, programs);
    release_testing::ProgramEnd end;
    if (program.isEmpty()) return end;
    run.start("setpriv", {"--reuid", QString::number(uid), "--regid", QString::number(gid), "--clear-groups", "--",
                          program, job, "/q"});
    if (!run.waitForFinished(kIntakeBoundMs)) {
      run.kill();
      run.waitForFinished(-1);
      return end;
    }
    end.status = run.exitStatus() == QProcess::NormalExit ? run.exitCode() : -1;
    end.errors = QString::fromUtf8(run.readAllStandardError());
    return end;
  }

  std::unique_ptr<testing_support::ThrowawayUser> user;
  uid_t uid = 0;
  gid_t gid = 0;
  testing_support::ReachableFolder programs;
};

TEST_F(UnreadableInput, TheFolderOrPageIsNamedWithTheSystemsReason) {
  struct Row {
    const char* name;
    const char* path;  // under the test's folder
    mode_t mode;
    const char* said;  // a line standard error holds; %1: the test's folder
  };
  const Row rows[] = {
      {"input folder 0300", "in", 0300,
       "quillmark: The input folder %1/in cannot be read (Permission denied); nothing was taken from it\n"},
      {"input folder 0000", "in", 0000,
       "quillmark: The input folder %1/in cannot be read (Permission denied); nothing was taken from it\n"},
      {"a TIFF page 0000", "in/p02.tif", 0000, "quillmark: %1/in/p02.tif was not taken into the batch (70 - "},
      {"a JPEG page 0000", "in/p02c.jpg", 0000, "quillmark: %1/in/p02c.jpg was not taken into the batch (70 - "},
      {"a PDF 0000", "in/p02d.pdf", 0000, "quillmark: %1/in/p02d.pdf was not taken into the batch (70 - "},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    for (const char* folder : {"in", "out", "temp", "log", "home", "state"}) {
      ::chmod(QFile::encodeName(Dir(folder)).constData(), 0700);
      QDir(Dir(folder)).removeRecursively();
      QDir().mkpath(Dir(folder));
    }
    const QString job = PrepareBatch();
    QImage jpeg(200, 100, QImage::Format_RGB32);
    jpeg.fill(Qt::white);
    ASSERT_TRUE(jpeg.save(Dir("in/p02c.jpg"), "JPEG"));
    release_testing::MakePages(Dir("p02d.tif"));
    testing_support::Tool("tiff2pdf", {"-o", Dir("in/p02d.pdf"), Dir("p02d.tif")});
    ASSERT_EQ(::chmod(QFile::encodeName(Dir(row.path)).constData(), row.mode), 0);

    const release_testing::ProgramEnd end = RunAsUser(job);
    ::chmod(QFile::encodeName(Dir(row.path)).constData(), row.path == QStringLiteral("in") ? 0700 : 0600);

    EXPECT_EQ(end.status, 1) << end.errors.toStdString();
    const QString said = QString::fromUtf8(row.said).arg(QDir::cleanPath(Dir(".")));
    EXPECT_TRUE(end.errors.contains(said)) << end.errors.toStdString();
    if (QString(row.path) != QStringLiteral("in")) {
      // The system's reason, never a format the file may well have.
      EXPECT_TRUE(end.errors.contains(QStringLiteral("Permission denied"))) << end.errors.toStdString();
      EXPECT_FALSE(end.errors.contains(QStringLiteral("Unsupported image file format"))) << end.errors.toStdString();
      EXPECT_TRUE(QFileInfo::exists(Dir(row.path)));
    } else {
      EXPECT_EQ(end.errors.count(QStringLiteral("cannot be read")), 1) << end.errors.toStdString();
    }
  }
}

}  // namespace
