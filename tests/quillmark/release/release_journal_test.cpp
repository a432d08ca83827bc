// The release journal: a release cut short at any point is finished by the
// next run, each move, conversion, line and row once; lines and rows name
// documents as they finally are; a failing side file or PDF conversion of
// one document leaves that document released and told.
#include "quillmark/release/release_journal.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include "common/text_file.h"
#include "quillmark/engine/driver/run_job.h"
#include "quillmark/engine/job/job_config.h"
#include "quillmark/engine/names/batch_names.h"
#include "quillmark/engine/ports/headless_main_window.h"
#include "quillmark/release/finalize.h"
#include "tests/quillmark/release/release_fixture.h"
#include "tests/support/file_size_limit.h"

using namespace quillmark;
using release_testing::ReleaseTest;

namespace {

// Not a std::exception: nothing on the way may catch it, as nothing runs
// after a kill.
struct Killed {};

// Boxes as the scripted prompter answers them, but the one titled `killAt`
// is a kill of the program while it is open.
class KillingPrompter : public common::ScriptedPrompter {
 public:
  QString killAt;
  common::MsgResult Message(const common::MessageRequest& request) override {
    if (!killAt.isEmpty() && request.title == killAt) throw Killed();
    return ScriptedPrompter::Message(request);
  }
  using Prompter::Message;
};

// The window of a run killed while the job file is written: the file is
// written with the window's placement, asked for once the step has begun.
class KilledInSave : public HeadlessMainWindow {
 public:
  QString steps;
  WindowPlacement Placement() const override {
    if (QFileInfo::exists(steps) && common::ReadFileBytes(steps).trimmed().endsWith("\"step\":\"autonumber\"}"))
      throw Killed();
    return HeadlessMainWindow::Placement();
  }
};

class ReleaseJournalTest : public ReleaseTest {
 protected:
  // The job as a file: a journal is finished only for the job it was begun
  // with.
  void SaveJobFile() {
    QString path = Dir("job.qmc");
    ASSERT_TRUE(SaveJobConfig(qm, path));
  }
  // The program started again with the same job file.
  void NextRun() {
    const QString job = qm.batch.JobFilePath;
    qm.batch = BatchState{};
    qm.batch.JobIdle = true;
    qm.batch.JobFilePath = job;
  }
  void TwoPdfDocuments() {
    UseNameFields();
    qm.job.OutputFileType = "PDF";
    qm.overrides.OutputFileType = "TIF";
    qm.overrides.OutputIsPdf = true;
    AddPage("p1.TIF", {"Smith", "1"}, 1, "one");
    AddPage("p2.TIF", {"Smith", "1"}, 2, "two");
    AddPage("p3.TIF", {"Jones", "2"});
    AddPage("p4.TIF", {"Jones", "2"}, 1, {}, "1");  // marked: deleted
    AddPage("p5.TIF", {"Jones", "2"});
  }
  struct Outcome {
    int yields = 0;
    QStringList out;
    QStringList log;
    int smithPages = 0;
    int jonesPages = 0;
    bool journalLeft = false;
    QStringList titles;
  };
  // A release of its own, stopped dead at yield `at` (0: never) as a kill
  // would, then finished as the next run finishes it. With `powerLost` the
  // journal also loses what was not yet flushed: the marks of steps done
  // since the last step started.
  static Outcome Run(int at, bool powerLost = false);
  // A release with an Autonumber field killed in its autonumber step, then
  // finished by the next run, which saves the next number.
  static void KilledInAutonumber(bool whileSaving);
};

class Scenario final : public ReleaseJournalTest {
  void TestBody() override {}
  friend class ReleaseJournalTest;
};

// Cuts the journal back to its last flushed line: the done marks after the
// last start.
void LoseUnflushedMarks(const QString& steps) {
  QList<QByteArray> lines = common::ReadFileBytes(steps).split('\n');
  while (!lines.isEmpty() && (lines.last().isEmpty() || lines.last().contains("\"done\":true"))) lines.removeLast();
  common::WriteFileBytesAtomic(steps, lines.join('\n') + (lines.isEmpty() ? "" : "\n"));
}

ReleaseJournalTest::Outcome ReleaseJournalTest::Run(int at, bool powerLost) {
  Scenario run;
  run.TwoPdfDocuments();
  run.SaveJobFile();
  run.pump.onYield = [at](int n) {
    if (n == at) throw Killed();
  };
  try {
    Finalize(run.qm);
  } catch (const Killed&) {
  }
  run.pump.onYield = nullptr;
  Outcome o;
  o.yields = run.pump.yields;
  o.journalLeft = ReleaseJournal::IsFor(run.qm);
  if (powerLost && o.journalLeft) LoseUnflushedMarks(ReleaseJournal::FolderOf(run.qm) + "/steps.log");
  // The next run: another state, the same folders and job.
  run.NextRun();
  EXPECT_TRUE(FinishUnfinishedRelease(run.qm));
  o.out = AllFilesUnder(run.Dir("out"));
  for (const QString& log : QDir(run.Dir("log")).entryList({"*.idx"}, QDir::Files))
    o.log << common::ReadTextLines(run.Dir("log/" + log));
  if (o.out.contains("Smith.PDF")) o.smithPages = PdfPages(run.Out("Smith.PDF"));
  if (o.out.contains("Jones.PDF")) o.jonesPages = PdfPages(run.Out("Jones.PDF"));
  o.titles = run.Titles();
  return o;
}

TEST_F(ReleaseJournalTest, StoppedAtAnyYieldIsFinishedByTheNextRunWithEachStepOnce) {
  const Outcome whole = Run(0);
  ASSERT_FALSE(whole.journalLeft);
  ASSERT_TRUE(whole.out.contains("Smith.PDF") && whole.out.contains("Jones.PDF"))
      << whole.titles.join('\n').toStdString();
  ASSERT_GT(whole.yields, 5);
  for (const bool powerLost : {false, true}) {
    SCOPED_TRACE(powerLost ? "power lost" : "killed");
    for (int at = 1; at <= whole.yields; ++at) {
      const Outcome o = Run(at, powerLost);
      EXPECT_TRUE(o.journalLeft) << at;
      EXPECT_EQ(o.out, whole.out) << "stopped at yield " << at;
      EXPECT_EQ(o.smithPages, 3) << at;
      EXPECT_EQ(o.jonesPages, 2) << at;
      ASSERT_EQ(o.log.size(), 2) << at << o.log.join('\n').toStdString();
      EXPECT_TRUE(o.log[0].contains("\"/Smith.PDF\",\"3\"")) << o.log[0].toStdString();
      EXPECT_TRUE(o.log[1].contains("\"/Jones.PDF\",\"2\"")) << o.log[1].toStdString();
      EXPECT_TRUE(o.titles.contains("Unfinished Release")) << at;
    }
  }
}

TEST_F(ReleaseJournalTest, LinesAreWrittenOnceTheirPdfExists) {
  TwoPdfDocuments();
  Finalize(qm);
  EXPECT_EQ(IndexLog().size(), 2);
  for (const QString& line : IndexLog()) EXPECT_TRUE(line.contains(".PDF\"")) << line.toStdString();
  EXPECT_FALSE(ReleaseJournal::IsFor(qm));
}

// A document the PDF stage cannot convert (an unreadable older PDF of its
// name) stays TIFF, named so in its line; the documents after it are still
// converted in an automatic run, and the failure is told with the critical
// icon (a failed run).
TEST_F(ReleaseJournalTest, FailedConversionKeepsTheTiffNameAndLaterDocumentsAreConverted) {
  UseNameFields();
  qm.job.OutputFileType = "PDF";
  qm.overrides.OutputFileType = "TIF";
  qm.overrides.OutputIsPdf = true;
  qm.batch.AutomaticProcessing = true;
  common::WriteFileBytesAtomic(Out("Bad.PDF"), "no PDF at all");
  AddPage("p1.TIF", {"Bad", ""});
  AddPage("p2.TIF", {"Good", ""});
  Finalize(qm);
  EXPECT_EQ(AllFilesUnder(Dir("out")), QStringList({"Bad.PDF", "Bad.TIF", "Good.PDF"}));
  EXPECT_EQ(common::ReadFileBytes(Out("Bad.PDF")), QByteArray("no PDF at all"));
  const QString batch = GetBatchName(qm, kBatchId);
  EXPECT_EQ(IndexLog(), QStringList({QString(R"("Bad","","/Bad.TIF","1","%1")").arg(batch),
                                     QString(R"("Good","","/Good.PDF","1","%1")").arg(batch)}));
  ASSERT_TRUE(Titles().contains("Error converting to PDF"));
  for (const auto& call : prompter.calls()) {
    if (call.message.title == "Error converting to PDF") {
      EXPECT_EQ(call.message.icon, common::MsgIcon::Critical);
    }
  }
}

// A folder in the place of a document's text output: the document is
// released with its line, and the box says what failed.
TEST_F(ReleaseJournalTest, UnwritableTextOutputStillGivesTheLine) {
  UseNameFields();
  qm.program.OutputOcrText = true;
  qm.program.OcrFileType = "TEXT";
  QDir().mkpath(Out("Contract.txt"));
  AddPage("p1.TIF", {"Contract", ""}, 1, "the text");
  Finalize(qm);
  EXPECT_EQ(TiffPages(Out("Contract.TIF")), 1);
  EXPECT_EQ(IndexLog().size(), 1);
  EXPECT_FALSE(Titles().contains("Error moving file")) << Texts().join('\n').toStdString();
  ASSERT_TRUE(Titles().contains("Error writing text output"));
  EXPECT_TRUE(Texts().filter(Out("Contract.txt")).size() == 1) << Texts().join('\n').toStdString();
}

// A kill while a line is written leaves part of it at the end of the log.
// The next run cuts it before it appends its own lines, which would
// otherwise be joined to it and lost with it: a text output step that a
// second kill cut short after its bytes were written is then found started,
// and its bytes are not written twice.
TEST_F(ReleaseJournalTest, ATornLastLineIsCutBeforeTheNextRunAppends) {
  const QString folder = ReleaseJournal::FolderOf(qm);
  ASSERT_TRUE(QDir().mkpath(folder));
  common::WriteFileBytesAtomic(folder + "/batch.json", "{}");
  const QString steps = folder + "/steps.log";
  common::WriteFileBytesAtomic(steps, "{\"key\":\"0\",\"step\":\"move\"}\n{\"key\":\"0\",\"step\":\"move\",\"do");
  const QString text = Out("Smith.txt");
  common::WriteFileBytesAtomic(text, "page five\r\n");
  const QByteArray six = "page six\r\n";
  {
    // The second run starts the step and appends, and is killed before its
    // end is recorded.
    ReleaseJournal second = ReleaseJournal::Open(folder);
    EXPECT_EQ(common::ReadFileBytes(steps), "{\"key\":\"0\",\"step\":\"move\"}\n");
    second.Start("text", "5", {{"size", double(QFileInfo(text).size())}, {"file", text}});
    common::AppendFileBytes(text, six);
  }
  ReleaseJournal third = ReleaseJournal::Open(folder);
  EXPECT_TRUE(third.Started("move", "0"));
  EXPECT_TRUE(third.Started("text", "5")) << common::ReadFileBytes(steps).toStdString();
  third.AppendOnce("text", "5", text, six);
  EXPECT_EQ(common::ReadFileBytes(text), "page five\r\npage six\r\n");
  for (const QByteArray& line : common::ReadFileBytes(steps).split('\n'))
    EXPECT_TRUE(line.isEmpty() || (line.startsWith('{') && line.endsWith('}'))) << line.toStdString();
}

// A line is judged by the place its step recorded, never by equal bytes
// elsewhere: a step killed after it recorded its place, before it wrote,
// finds another station's line there and an identical line of that station
// further on; it writes its own. One that wrote finds its bytes at its place
// with other lines after them, and writes nothing again.
TEST_F(ReleaseJournalTest, ALineIsJudgedByItsOwnPlaceNotByEqualBytes) {
  const QString folder = ReleaseJournal::FolderOf(qm);
  ASSERT_TRUE(QDir().mkpath(folder));
  common::WriteFileBytesAtomic(folder + "/batch.json", "{}");
  const QString log = Dir("log/shared.idx");
  QDir().mkpath(Dir("log"));
  const QByteArray ours = "\"Smith\",\"1\"\r\n";
  const QByteArray theirs = "\"Jones\",\"2\"\r\n";
  {
    ReleaseJournal killed = ReleaseJournal::Open(folder);
    killed.Start("line", "a", {{"size", 0.0}, {"file", log}});
    killed.Start("line", "b", {{"size", 0.0}, {"file", log}});
  }
  // Another station's lines, one of them the same as ours.
  common::AppendFileBytes(log, theirs + ours);
  ReleaseJournal resumed = ReleaseJournal::Open(folder);
  resumed.AppendOnce("line", "a", log, ours);
  EXPECT_EQ(common::ReadFileBytes(log), theirs + ours + ours);
  // The step "b" recorded the place 0 too, where another station's line is.
  const QByteArray brown = "\"Brown\",\"3\"\r\n";
  resumed.AppendOnce("line", "b", log, brown);
  EXPECT_EQ(common::ReadFileBytes(log), theirs + ours + ours + brown);
  {
    ReleaseJournal again = ReleaseJournal::Open(folder);
    again.Start("line", "c", {{"size", double(QFileInfo(log).size())}, {"file", log}});
    common::AppendFileBytes(log, ours + theirs);
  }
  const QByteArray before = common::ReadFileBytes(log);
  ReleaseJournal::Open(folder).AppendOnce("line", "c", log, ours);
  EXPECT_EQ(common::ReadFileBytes(log), before);
}

// Lines of the same text for two documents whose appends failed (the disk
// full) recorded the same place: the run that finishes the release writes
// each of them, the first one's at that place not taken for the second's.
// Once written, neither is written again.
TEST_F(ReleaseJournalTest, FailedAppendsOfEqualLinesAreEachWrittenOnce) {
  const QString folder = ReleaseJournal::FolderOf(qm);
  ASSERT_TRUE(QDir().mkpath(folder));
  common::WriteFileBytesAtomic(folder + "/batch.json", "{}");
  const QString log = Dir("log/shared.idx");
  QDir().mkpath(Dir("log"));
  // Lines of earlier batches, longer than the journal grows here.
  const QByteArray before = QByteArray(4094, 'x') + "\r\n";
  common::WriteFileBytesAtomic(log, before);
  const QByteArray ours = "\"Smith\",\"1\"\r\n";
  {
    ReleaseJournal full = ReleaseJournal::Open(folder);
    testing_support::WithFileSizeLimit(before.size() + 4, [&] {
      for (const char* key : {"a", "b"}) {
        EXPECT_THROW(full.AppendOnce("line", key, log, ours), common::QmError) << key;
        full.Finish("line", key, {{"failed", true}});
      }
    });
  }
  ASSERT_EQ(common::ReadFileBytes(log), before);
  ReleaseJournal resumed = ReleaseJournal::Open(folder);
  resumed.AppendOnce("line", "a", log, ours);
  resumed.AppendOnce("line", "b", log, ours);
  EXPECT_EQ(common::ReadFileBytes(log), before + ours + ours);
  ReleaseJournal again = ReleaseJournal::Open(folder);
  again.AppendOnce("line", "a", log, ours);
  again.AppendOnce("line", "b", log, ours);
  EXPECT_EQ(common::ReadFileBytes(log), before + ours + ours);
}

// The autonumber is carried into the job file by the run that finishes a
// release cut short while it asked whether to save, or while it saved: the
// next batch starts after the numbers this one gave out, and the number is
// the same however often the step ran.
void ReleaseJournalTest::KilledInAutonumber(bool whileSaving) {
  Scenario run;
  run.UseNameFields();
  run.SetField(2, "Autonumber", "INV0041");
  run.qm.batch.HasAutonumberField = true;
  run.qm.batch.AutomaticProcessing = whileSaving;
  run.SaveJobFile();
  run.AddPage("p1.TIF", {"Smith", ""});
  KillingPrompter asking;
  KilledInSave saving;
  saving.steps = ReleaseJournal::FolderOf(run.qm) + "/steps.log";
  if (whileSaving)
    run.qm.services.Use(saving);
  else
    asking.killAt = "Overwrite job configuration?";
  run.qm.services.Use(asking);
  EXPECT_THROW(Finalize(run.qm), Killed);
  EXPECT_TRUE(ReleaseJournal::IsFor(run.qm));
  EXPECT_FALSE(common::ReadFileBytes(run.Dir("job.qmc")).contains("INV0042"));
  // The next run, as a program started again: Yes to the question.
  asking.killAt.clear();
  saving.steps.clear();
  run.NextRun();
  asking.QueueAnswer(common::MsgResult::OK);
  asking.QueueAnswer(common::MsgResult::Yes);
  EXPECT_TRUE(FinishUnfinishedRelease(run.qm));
  ASSERT_TRUE(QFileInfo::exists(run.Dir("job.qmc")));
  const QString job = QString::fromUtf8(common::ReadFileBytes(run.Dir("job.qmc")));
  EXPECT_TRUE(job.contains("INV0042")) << job.toStdString();
  EXPECT_EQ(AllFilesUnder(run.Dir("out")), QStringList{"Smith.TIF"});
}

TEST_F(ReleaseJournalTest, AutonumberSaveCutShortIsMadeByTheNextRun) {
  for (const bool whileSaving : {false, true}) {
    SCOPED_TRACE(whileSaving ? "killed while saving" : "killed while asking");
    KilledInAutonumber(whileSaving);
  }
}

TEST_F(ReleaseJournalTest, OnlyTheLastOcrResultIsNoUnfinishedBatch) {
  NewJob();
  qm.batch = BatchState{};
  qm.batch.JobIdle = true;
  qm.batch.AutomaticProcessing = true;
  common::WriteFileBytesAtomic(Dir("temp/OCRTEMP.txt"), "text of the last zone");
  EXPECT_EQ(RunJob(qm).end, JobEnd::NoFiles);
  EXPECT_FALSE(Titles().contains("Unfinished Batch")) << Texts().join('\n').toStdString();
}

// A journal that cannot be written whole (a full temporary folder) is no
// journal: nothing is left under its name, nothing moved, each file of the
// batch is named, and the batch is released once there is room.
TEST_F(ReleaseJournalTest, JournalNeverCompletelyBegunIsNoJournal) {
  TwoPdfDocuments();
  testing_support::WithFileSizeLimit(64, [&] { Finalize(qm); });
  EXPECT_FALSE(ReleaseJournal::IsFor(qm));
  EXPECT_FALSE(QFileInfo::exists(ReleaseJournal::PartFolderOf(qm)));
  EXPECT_TRUE(AllFilesUnder(Dir("out")).isEmpty());
  EXPECT_EQ(Titles().value(0), "Quillmark Error");
  EXPECT_TRUE(Texts().value(0).section('\n', 0, 0).endsWith("in module Finalize Batch")) << Texts().value(0).toStdString();
  ASSERT_EQ(qm.RunLosses.size(), 5) << qm.RunLosses.join('\n').toStdString();
  for (const char* name : {"p1.TIF", "p2.TIF", "p3.TIF", "p4.TIF", "p5.TIF"}) {
    EXPECT_TRUE(QFileInfo::exists(Dir("temp/") + name)) << name;
    EXPECT_EQ(qm.RunLosses.filter(Dir("temp/") + name + " of batch B1 was not released").size(), 1) << name;
  }
  EXPECT_FALSE(qm.batch.JobIdle);

  Finalize(qm);
  EXPECT_EQ(PdfPages(Out("Smith.PDF")), 3);
  EXPECT_EQ(PdfPages(Out("Jones.PDF")), 2);
  EXPECT_TRUE(qm.batch.JobIdle);
}

// Whether the batch's second came from the log folder's register goes with
// the journal, so a run that finishes the release judges its rows as the
// batch began.
TEST_F(ReleaseJournalTest, TheJournalKeepsWhetherTheBatchSecondWasClaimed) {
  UseNameFields();
  AddPage("p1.TIF", {"Smith", "1"});
  for (const bool unclaimed : {true, false}) {
    SCOPED_TRACE(unclaimed ? "second of its own clock" : "second from the register");
    qm.batch.BatchSecondUnclaimed = unclaimed;
    ReleaseJournal::Begin(qm);
    QuillmarkState resumed = qm;
    resumed.batch.BatchSecondUnclaimed = !unclaimed;
    ReleaseJournal::Open(ReleaseJournal::FolderOf(qm)).Restore(resumed);
    EXPECT_EQ(resumed.batch.BatchSecondUnclaimed, unclaimed);
  }
}

}  // namespace

// A run that finishes a stopped release removes the temporaries its journal
// names, by their exact names, and nothing else beside the documents: not a
// lock file of another station, nor another writer's temporary that only
// looks like one of its own.
TEST_F(ReleaseJournalTest, AResumeRemovesOnlyTheTemporariesItsJournalNames) {
  UseNameFields();
  AddPage("p1.TIF", {"smith", "1"});
  SaveJobFile();
  const QString own = Out(".smith.tif.AbC123");
  const QString made = Out(".smith.tif.~mvXy12Z3");
  const QString remade = Out(".smith.tif.~mvQq34Rr");
  const QStringList others{Out(".smith.tif.qmlock"), Out(".smith.tif.~mvQwErTy"), Out(".smith.tif.Zz9Zz9")};
  const auto identity = [](const QString& path) {
    struct stat info {};
    EXPECT_EQ(::stat(QFile::encodeName(path).constData(), &info), 0);
    return common::TemporaryFile{path, true, quint64(info.st_dev), quint64(info.st_ino)};
  };
  for (const QString& path : others + QStringList{own, made, remade}) common::WriteFileBytesAtomic(path, "bytes");
  {
    ReleaseJournal journal = ReleaseJournal::Begin(qm);
    journal.Start("move", "0", {{"target", Out("smith.tif")}});
    journal.NoteTemporary({own});
    journal.NoteTemporary({made});
    journal.NoteTemporary(identity(made));
    // Renamed into place since; another file took its name.
    journal.NoteTemporary(identity(remade));
  }
  common::WriteFileBytesAtomic(Out("keep.tif"), "another file");
  ASSERT_EQ(::rename(QFile::encodeName(Out("keep.tif")).constData(), QFile::encodeName(remade).constData()), 0);
  ReleaseJournal::Open(ReleaseJournal::FolderOf(qm)).RemoveStaleTemporaries();
  EXPECT_FALSE(QFileInfo::exists(own));
  EXPECT_FALSE(QFileInfo::exists(made));
  for (const QString& path : others + QStringList{remade}) EXPECT_TRUE(QFileInfo::exists(path)) << path.toStdString();
}

// A move's hidden temporary that the release could not remove (here an
// immutable file, which not even root may rename or remove) is named again
// by every later run, and removed by the first run that can; then no run
// names it.
TEST_F(ReleaseJournalTest, ATemporaryThatCouldNotBeRemovedIsNamedByEveryLaterRunUntilGone) {
  if (::geteuid() != 0) GTEST_SKIP() << "an immutable file needs root";
  UseNameFields();
  AddPage("p1.TIF", {"smith", "1"});
  SaveJobFile();
  const QString left = Out(".smith.tif.~mvAb12Cd");
  common::WriteFileBytesAtomic(left, "bytes");
  struct stat info {};
  ASSERT_EQ(::stat(QFile::encodeName(left).constData(), &info), 0);
  if (QProcess::execute("chattr", {"+i", left}) != 0) GTEST_SKIP() << "this file system has no immutable files";
  {
    ReleaseJournal journal = ReleaseJournal::Begin(qm);
    journal.NoteTemporary({left, true, quint64(info.st_dev), quint64(info.st_ino)});
    EXPECT_EQ(journal.Close(), QString());
  }
  for (int run = 1; run <= 2; ++run) {
    SCOPED_TRACE(run);
    NextRun();
    const QStringList named = ReleaseJournal::RemoveLeftTemporaries(qm);
    ASSERT_EQ(named.size(), 1);
    EXPECT_TRUE(named[0].startsWith(left)) << named[0].toStdString();
  }
  ASSERT_EQ(QProcess::execute("chattr", {"-i", left}), 0);
  NextRun();
  EXPECT_EQ(ReleaseJournal::RemoveLeftTemporaries(qm), QStringList());
  EXPECT_FALSE(QFileInfo::exists(left));
  NextRun();
  EXPECT_EQ(ReleaseJournal::RemoveLeftTemporaries(qm), QStringList());
}
