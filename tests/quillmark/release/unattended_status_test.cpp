// The exit status and standard error of the built program run without a
// display, as at and cron run it: a job file that is missing or cannot be
// read ends the run at once with status 1 and one line, and makes no
// folder; every file intake leaves in the input folder is named with why,
// those left on purpose without changing the status; and a batch whose run
// was stopped before its release is taken again whole by the next run in its
// temporary folder, even when that run starts another job file.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <functional>

#include "common/held_path.h"
#include "common/text_file.h"
#include "quillmark/engine/driver/run_job.h"
#include "quillmark/engine/job/job_config.h"
#include "tests/quillmark/release/release_fixture.h"
#include "tests/support/fault_injection.h"
#include "tests/support/test_support.h"

using namespace quillmark;

namespace {

enum class Arrangement {
  MissingJob,
  MissingJobOfSwitch,
  NoJob,
  OtherType,
  PastLimit,
  KeptOriginals,
  BadPage,
  StoppedBatch,
};

struct StatusCase {
  const char* name;
  Arrangement setup;
  int status;
  // Standard error as a whole ("exactly") or a line it holds; "%1" is the
  // test's folder.
  const char* errors;
  bool exactly = false;
};

// The runs of the built program, with the jobs and batches they find.
class UnattendedRun : public release_testing::ReleaseTest {
 protected:
  UnattendedRun() {
    QDir().mkpath(Dir("home"));
    QDir().mkpath(Dir("runtime"));
    QFile::setPermissions(Dir("runtime"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  }

  // Two documents behind barcode cover sheets in the input folder (`in`
  // of the test's folder, unless the job names it otherwise).
  void CoverSheetPages(const QString& in = QStringLiteral("in")) const {
    driver_testing::MakeCoverPage(Dir(in + "/p01.tif"), "ACC-1");
    release_testing::MakePages(Dir(in + "/p02.tif"), 2);
    driver_testing::MakeCoverPage(Dir(in + "/p03.tif"), "ACC-2");
  }

  // A pre-indexed job that splits at barcode cover sheets, two documents.
  QString CoverSheetJob(const std::function<void(JobSettings&)>& change = {}, const QString& in = QStringLiteral("in")) {
    CoverSheetPages(in);
    qm.job.PreIndexBatch = true;
    qm.job.BarcodeEnabled = true;
    SetField(0, "Barcode");
    SetAttribute(0, Field::FieldCarryForward, "1");
    SetAttribute(0, Field::FieldInFilename, "1");
    if (change) change(qm.job);
    return SaveJob();
  }

  // Sets the case up; the program's arguments.
  QStringList Arrange(Arrangement setup) {
    switch (setup) {
      case Arrangement::MissingJob: return {"scans.qmc", "/q"};
      case Arrangement::MissingJobOfSwitch: return {"/c:" + Dir("nowhere.qmc")};
      case Arrangement::NoJob:
        common::WriteFileBytesAtomic(Dir("notes.qmc"), "shopping list\r\nbread\r\n");
        return {Dir("notes.qmc"), "/q"};
      case Arrangement::OtherType: {
        const QString job = CoverSheetJob([](JobSettings& job) { job.FileTypesToProcess = "TIF"; });
        common::WriteFileBytesAtomic(Dir("in/00-extra.pdf"), "%PDF-1.4\n%%EOF\n");
        return {job, "/q"};
      }
      case Arrangement::PastLimit: return {CoverSheetJob([](JobSettings& job) { job.MaxFilesPerJob = 2; }), "/q"};
      case Arrangement::KeptOriginals: return {CoverSheetJob([](JobSettings& job) { job.KeepOriginals = true; }), "/q"};
      case Arrangement::BadPage: {
        const QString job = CoverSheetJob();
        common::WriteFileBytesAtomic(Dir("in/p02b.tif"), "II* this is no page");
        return {job, "/q"};
      }
      case Arrangement::StoppedBatch: return {StoppedWindowBatch(), "/q"};
    }
    return {};
  }

  // A window's batch, open for indexing when its process was stopped: its
  // pages in the temporary folder, its record in the user's state folder,
  // the run's lock gone with the process. The scheduled run that comes next
  // starts a pre-indexed copy of the job in that temporary folder; its path.
  QString StoppedWindowBatch(const std::function<void(JobSettings&)>& change = {},
                             const QString& in = QStringLiteral("in")) {
    QString path = CoverSheetJob(
        [&change](JobSettings& job) {
          job.PreIndexBatch = false;
          if (change) change(job);
        },
        in);
    EXPECT_TRUE(LoadJobConfig(qm, path));
    EXPECT_EQ(RunJob(qm).end, JobEnd::HandedToOperator) << Texts().join('\n').toStdString();
    EXPECT_GE(FilesIn(Dir("temp")).size(), 3u);
    qm.batch.TempFolderRun.reset();
    qm.job.PreIndexBatch = true;
    QString copy = Dir("scheduled.qmc");
    EXPECT_TRUE(SaveJobConfig(qm, copy));
    return copy;
  }

  struct Run {
    int status = -1;
    QString errors;
  };
  // The program as a scheduled run starts it: no display, a home of its
  // own, in the test's folder.
  Run RunProgram(const QStringList& args) const {
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "XDG_DATA_HOME", "XDG_CONFIG_HOME"})
      environment.remove(name);
    environment.insert("HOME", Dir("home"));
    environment.insert("XDG_RUNTIME_DIR", Dir("runtime"));
    process.setProcessEnvironment(environment);
    process.setWorkingDirectory(Dir("."));
    process.start(QM_QUILLMARK_PROGRAM, args);
    EXPECT_TRUE(process.waitForFinished(-1));
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            QString::fromUtf8(process.readAllStandardError())};
  }

  // Every folder and file under the test's folder and the program's.
  std::string Everything() const {
    const QDir::Filters all = QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot;
    return testing_support::FolderSnapshot(Dir("."), {"."}, all) + "\n" +
           testing_support::FolderSnapshot(QFileInfo(QM_QUILLMARK_PROGRAM).path(), {"."}, all);
  }
};

class UnattendedStatus : public UnattendedRun, public ::testing::WithParamInterface<StatusCase> {};

TEST_P(UnattendedStatus, TellsTheTruth) {
  const StatusCase& c = GetParam();
  const QStringList args = Arrange(c.setup);
  const bool noJob = c.exactly;
  const std::string before = noJob ? Everything() : std::string();

  const Run run = RunProgram(args);

  EXPECT_EQ(run.status, c.status) << run.errors.toStdString();
  QString expected = QString::fromUtf8(c.errors);
  expected.replace("%1", QDir::cleanPath(Dir(".")));
  if (c.exactly) {
    EXPECT_EQ(run.errors, expected + '\n');
  } else {
    EXPECT_TRUE(run.errors.contains(expected)) << run.errors.toStdString();
  }
  // A run that had no job to run made no folder, here or beside the program.
  if (noJob) {
    EXPECT_EQ(Everything(), before);
  }
}

const StatusCase kCases[] = {
    {"MissingJobFile", Arrangement::MissingJob, 1, "quillmark: no job file at \"scans.qmc\"", true},
    {"MissingJobFileOfTheSwitch", Arrangement::MissingJobOfSwitch, 1, "quillmark: no job file at \"%1/nowhere.qmc\"",
     true},
    {"JobFileThatIsNoJob", Arrangement::NoJob, 1,
     "quillmark: the job file \"%1/notes.qmc\" could not be read (Error opening configuration file: 13 - Type "
     "mismatch)",
     true},
    {"FileOfAnotherTypeIsNamedAndTheRunSucceeds", Arrangement::OtherType, 0,
     "quillmark: %1/in/00-extra.pdf was not taken: its type is not among the job's file types to process (TIF)\n"},
    {"FilesPastTheLimitAreNamedAndTheRunSucceeds", Arrangement::PastLimit, 0,
     "quillmark: %1/in/p03.tif was not taken: the job takes at most 2 files per batch (MaxFilesPerJob); the next "
     "batch takes it\n"},
    {"KeptOriginalsAreNamedAndTheRunSucceeds", Arrangement::KeptOriginals, 0,
     "quillmark: %1/in/p02.tif stays in the input folder: the job keeps the originals (KeepOriginals)\n"},
    {"APageThatCannotBeReadFailsTheRun", Arrangement::BadPage, 1,
     "quillmark: %1/in/p02b.tif was not taken into the batch ("},
    {"ABatchStoppedBeforeReleaseIsTakenAgainByTheNextRun", Arrangement::StoppedBatch, 0,
     "Its 3 file(s) were put back into %1/in; the whole batch is taken again."},
};

INSTANTIATE_TEST_SUITE_P(Runs, UnattendedStatus, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The batch stopped before release ends released, every page in one of its
// documents.
TEST_F(UnattendedStatus, StoppedBatchEndsReleased) {
  const QString copy = StoppedWindowBatch();

  const Run run = RunProgram({copy, "/q"});

  EXPECT_EQ(run.status, 0) << run.errors.toStdString();
  EXPECT_EQ(FilesIn(Dir("out")), QStringList({"ACC-1.TIF", "ACC-2.TIF"})) << run.errors.toStdString();
  EXPECT_EQ(FilesIn(Dir("in")), QStringList{});
  EXPECT_FALSE(QFileInfo::exists(Dir("temp")));
}

// A batch stopped before its release goes back into the input folder the
// run took it from, however the job spells that folder: a ".." after a link
// leads back from the link's target (as the run walked it when it took the
// pages), never to the folder the spelling names with the link taken out,
// and the line names the folder as the job does.
class StoppedBatchSpelling : public UnattendedRun, public ::testing::WithParamInterface<const char*> {};

TEST_P(StoppedBatchSpelling, GoesBackIntoTheInputFolderTheRunTookItFrom) {
  const QString spelling = Dir(QString::fromUtf8(GetParam()));
  ASSERT_TRUE(QDir().mkpath(Dir("deep/x")));
  ASSERT_TRUE(QDir().mkpath(Dir("deep/in")));
  ASSERT_TRUE(QFile::link(Dir("deep/x"), Dir("link")));
  const QString copy = StoppedWindowBatch([&spelling](JobSettings& job) { job.InputFolder = spelling; }, "deep/in");
  ASSERT_EQ(FilesIn(Dir("deep/in")), QStringList{});

  const Run run = RunProgram({copy, "/q"});

  EXPECT_EQ(run.status, 0) << run.errors.toStdString();
  EXPECT_TRUE(run.errors.contains("Its 3 file(s) were put back into " + common::CleanSpelling(spelling) +
                                  "; the whole batch is taken again."))
      << run.errors.toStdString();
  EXPECT_EQ(FilesIn(Dir("out")), QStringList({"ACC-1.TIF", "ACC-2.TIF"})) << run.errors.toStdString();
  EXPECT_EQ(FilesIn(Dir("deep/in")), QStringList{});
  // The folder the spelling names with the link taken out is left alone.
  EXPECT_EQ(QDir(Dir("in")).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList{});
}

INSTANTIATE_TEST_SUITE_P(Spellings, StoppedBatchSpelling, ::testing::Values("deep//in/", "deep/./in", "link/../in"));

}  // namespace

// Ctrl+C on the run's terminal, while the batch is taken in and while it is
// released: the run ends as an interrupt ends it (status 130 in a shell),
// its last line says where the batch waits, and the next run finishes it.
TEST_F(UnattendedStatus, AnInterruptedRunSaysWhereItsBatchWaits) {
  const QString job = CoverSheetJob();
  const char* const points[] = {"^rename p02\\.tif$", "^rename ACC-2\\.TIF$"};
  for (const char* point : points) {
    SCOPED_TRACE(point);
    for (const char* folder : {"in", "out", "temp", "log"}) QDir(Dir(folder)).removeRecursively();
    QDir().mkpath(Dir("in"));
    CoverSheetPages();
    const testing_support::FaultRun interrupted = testing_support::RunWithFault(
        QM_QUILLMARK_PROGRAM, {job, "/q"}, point, 1, testing_support::Fault::Interrupt,
        {{"HOME", Dir("home")}, {"XDG_RUNTIME_DIR", Dir("runtime")}, {"QT_QPA_PLATFORM", "offscreen"}});
    EXPECT_TRUE(interrupted.killed) << interrupted.err.toStdString();
    EXPECT_TRUE(interrupted.err.endsWith("quillmark: interrupted: the batch waits in " + Dir("temp") +
                                         "; the next run of this job finishes it\n"))
        << interrupted.err.toStdString();

    const Run run = RunProgram({job, "/q"});
    EXPECT_EQ(run.status, 0) << run.errors.toStdString();
    EXPECT_EQ(FilesIn(Dir("out")), QStringList({"ACC-1.TIF", "ACC-2.TIF"})) << run.errors.toStdString();
    EXPECT_EQ(FilesIn(Dir("in")), QStringList{});
  }
}

// Ctrl+C once the release's journal is closed (the folder that held it
// flushed after): the batch is wholly released and nothing waits, so the
// run ends as an interrupt ends it without saying that a batch waits; the
// next run finds nothing to finish.
TEST_F(UnattendedStatus, AnInterruptAfterTheReleaseClosedSaysNoBatchWaits) {
  const QString job = CoverSheetJob();
  const QMap<QString, QString> environment{
      {"HOME", Dir("home")}, {"XDG_RUNTIME_DIR", Dir("runtime")}, {"QT_QPA_PLATFORM", "offscreen"}};
  const QString match = "^(unlink steps\\.log|fsync .*)$";
  const QStringList points = testing_support::FaultPoints(QM_QUILLMARK_PROGRAM, {job, "/q"}, match, environment);
  const qsizetype closed = points.lastIndexOf("unlink steps.log");
  ASSERT_GE(closed, 0) << points.join('\n').toStdString();
  const qsizetype flush = points.indexOf(QRegularExpression("fsync .*"), closed);
  ASSERT_GT(flush, closed) << points.join('\n').toStdString();
  for (const char* folder : {"in", "out", "temp", "log"}) QDir(Dir(folder)).removeRecursively();
  QDir().mkpath(Dir("in"));
  CoverSheetPages();

  const testing_support::FaultRun interrupted = testing_support::RunWithFault(
      QM_QUILLMARK_PROGRAM, {job, "/q"}, match, int(flush) + 1, testing_support::Fault::Interrupt, environment);
  EXPECT_TRUE(interrupted.killed) << interrupted.err.toStdString();
  EXPECT_FALSE(interrupted.err.contains("the batch waits")) << interrupted.err.toStdString();
  EXPECT_EQ(FilesIn(Dir("out")), QStringList({"ACC-1.TIF", "ACC-2.TIF"})) << interrupted.err.toStdString();

  const Run run = RunProgram({job, "/q"});
  EXPECT_EQ(run.status, 0) << run.errors.toStdString();
  EXPECT_FALSE(run.errors.contains("did not finish")) << run.errors.toStdString();
  EXPECT_EQ(FilesIn(Dir("out")), QStringList({"ACC-1.TIF", "ACC-2.TIF"})) << run.errors.toStdString();
}
