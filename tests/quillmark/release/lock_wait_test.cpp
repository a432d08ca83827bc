// A station whose document another station holds, as real automatic runs
// ("quillmark job /q") against a holder that never lets go (a process of its
// own, as a stopped station is): the first page of the document waits the
// suite's one bound, saying so on standard error, then the document fails
// once, every page of it stays with the batch's unreleased files, and the
// rest of the batch is released. The run's clock is sped up (faketime), so
// the bound passes in moments whatever the machine's load.
#include <gtest/gtest.h>

#include <QDir>
#include <QProcess>

#include "common/text_file.h"
#include "platform/system/document_lock.h"
#include "platform/system/lock_wait.h"
#include "samples/generator/sample_pages.h"
#include "tests/quillmark/release/release_fixture.h"

using namespace quillmark;

namespace {

class LockWait : public release_testing::ReleaseTest {
 protected:
  // "quillmark job /q" with its clocks running a hundred times as fast.
  static void StartFast(QProcess& run, const QString& job) {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("QT_QPA_PLATFORM", "offscreen");
    run.setProcessEnvironment(environment);
    run.start("faketime", {"-f", "+0 x100", QM_QUILLMARK_PROGRAM, job, "/q"});
    ASSERT_TRUE(run.waitForStarted(-1));
  }

  // "quillmark job /q", sped up, run to its end while another process
  // (a stopped station) holds `held` by `how` ("hold": a document's lock;
  // "holdfile": a whole lock file). Its exit status, -1 when it did not
  // exit by itself.
  int RunWhileHeld(const QString& job, const char* how, const QString& held, QString& errors) {
    QProcess holder;
    holder.start(QStringLiteral(LOCK_CHILD), {QString::fromLatin1(how), held});
    EXPECT_TRUE(holder.waitForReadyRead(-1));
    QProcess run;
    StartFast(run, job);
    EXPECT_TRUE(run.waitForFinished(-1));
    errors = QString::fromUtf8(run.readAllStandardError());
    holder.closeWriteChannel();
    EXPECT_TRUE(holder.waitForFinished(-1));
    return run.exitStatus() == QProcess::NormalExit ? run.exitCode() : -1;
  }

  // Pages of every TIFF under a folder and its sub-folders.
  int PagesUnder(const QString& folder) {
    int pages = 0;
    for (const QString& file : AllFilesUnder(folder))
      if (file.endsWith(".tif", Qt::CaseInsensitive)) pages += TiffPages(folder + '/' + file);
    return pages;
  }
};

// With PDF output the document's pages go in through a TIFF of its name,
// the name locked: the wait and the failure name the PDF and the TIFF.
TEST_F(LockWait, AHeldDocumentWaitsOnceThenFailsWholeAndTheRestIsReleased) {
  for (const QString type : {"TIF", "PDF"}) {
    SCOPED_TRACE(type.toStdString());
    for (const char* folder : {"in", "out", "log", "temp"}) {
      QDir(Dir(folder)).removeRecursively();
      QDir().mkpath(Dir(folder));
    }
    // Two documents of a cover sheet and three pages: ACC-001 and ACC-002.
    samples::MakeBatchInput(Dir("in"), 2, 3);
    const QString job = SaveCoverSheetJob(type);
    const QString held = Out("ACC-001.TIF");
    // The document as the wait names it: the PDF, locked under the TIFF.
    const QString waited = type == "PDF" ? Out("ACC-001.PDF") + " (locked as " + held + ")" : held;
    // Another station, stopped while it holds ACC-001.
    QString errors;
    EXPECT_NE(RunWhileHeld(job, "hold", held, errors), 0) << errors.toStdString();
    // One wait, told as it began, naming the document; one failure that says
    // another station holds it; none for its later pages.
    EXPECT_EQ(errors.count("Waiting for " + waited + ": another station or program is writing it (at most " +
                           QString::number(platform::system::kLockWaitBound.count()) + " seconds)."),
              1)
        << errors.toStdString();
    EXPECT_EQ(errors.count("File In Use: File is in use: " + held), 1) << errors.toStdString();
    // The box's lines are lines on the terminal too; the name locked first,
    // then what is known of who holds which document.
    EXPECT_TRUE(errors.contains("File In Use: File is in use: " + held +
                                "\nPlease close any applications with this file loaded and click OK to retry.\n"
                                "another station or program is writing " + waited + ".\n"))
        << errors.toStdString();
    EXPECT_FALSE(errors.contains('\r')) << errors.toStdString();
    EXPECT_EQ(errors.count("Waiting for "), 1) << errors.toStdString();

    // ACC-002 went out whole with its line; ACC-001's three pages are kept
    // with its cover sheet, none lost and none in the output folder, so the
    // batch can be split again.
    const QString released = "ACC-002." + type;
    // (Under the sped-up clock the PDF stage may leave its own hidden
    // aside of the TIFF converted, named on standard error: not this
    // test's matter.)
    QStringList shown = AllFilesUnder(Dir("out"));
    shown.removeIf([](const QString& name) { return name.startsWith('.'); });
    EXPECT_EQ(shown, QStringList({released})) << errors.toStdString();
    EXPECT_EQ(type == "PDF" ? PdfPages(Out(released)) : TiffPages(Out(released)), 3);
    QStringList lines;
    for (const QString& log : QDir(Dir("log")).entryList({"*.idx"}, QDir::Files))
      for (const QString& line : common::ReadTextLines(Dir("log/") + log))
        if (!line.isEmpty()) lines << line;
    ASSERT_EQ(lines.size(), 1) << lines.join('\n').toStdString();
    EXPECT_TRUE(lines[0].contains(released)) << lines[0].toStdString();
    EXPECT_EQ(PagesUnder(Dir("in")), 4) << AllFilesUnder(Dir("in")).join(' ').toStdString() << errors.toStdString();
  }
}

// The log folder's lock held past the wait (a stopped station, or an
// account holding the whole of the shared lock file): the batch is released
// all the same under the second of its own clock, told once; only its log
// lines, which wait on the same lock, fail, and the run says so by its exit.
TEST_F(LockWait, AHeldLogFolderLockNeverCancelsTheBatch) {
  for (const char* folder : {"in", "out", "log", "temp"}) QDir().mkpath(Dir(folder));
  samples::MakeBatchInput(Dir("in"), 2, 3);
  const QString job = SaveCoverSheetJob();
  const QString lockFile = platform::system::DocumentLockPath(Dir("log/BatchLog.log"));
  QString errors;
  EXPECT_EQ(RunWhileHeld(job, "holdfile", lockFile, errors), 1) << errors.toStdString();
  EXPECT_FALSE(errors.contains("Batch processing has been canceled")) << errors.toStdString();
  EXPECT_EQ(errors.count("The log folder's lock (" + lockFile + ") was held by another station or program for longer "
                         "than " + QString::number(platform::system::kLockWaitBound.count()) + " seconds"),
            1)
      << errors.toStdString();
  // The index log waits on the same lock: each line that could not be
  // written is said, and the run's status is the failure's.
  EXPECT_EQ(errors.count("Err 55 - File already open while writing logfile."), 2) << errors.toStdString();
  // One wait for the whole batch: the register's; the batch log and the
  // lines try once after it.
  EXPECT_EQ(errors.count("Waiting for "), 1) << errors.toStdString();
  // Both documents went out whole; nothing was kept back.
  EXPECT_EQ(AllFilesUnder(Dir("out")), QStringList({"ACC-001.TIF", "ACC-002.TIF"})) << errors.toStdString();
  EXPECT_EQ(TiffPages(Out("ACC-001.TIF")), 3);
  EXPECT_EQ(TiffPages(Out("ACC-002.TIF")), 3);
  EXPECT_EQ(PagesUnder(Dir("in")), 0) << AllFilesUnder(Dir("in")).join(' ').toStdString() << errors.toStdString();
}

// A station stopped while it writes the index log holds that log's lock
// for good: the batch waits for it once, and its later lines try once, so
// a batch of many documents costs one wait, not one a document. Each line
// not written is said in the log's own words, and the run fails.
TEST_F(LockWait, AHeldIndexLogIsWaitedForOnceABatch) {
  for (const char* folder : {"in", "out", "log", "temp"}) QDir().mkpath(Dir(folder));
  samples::MakeBatchInput(Dir("in"), 3, 2);
  QString job = SaveCoverSheetJob();
  qm.job.IndexLogIdField = -1;
  qm.job.IndexLogInterval = 0;
  qm.job.IndexLogSource.clear();
  ASSERT_TRUE(quillmark::SaveJobConfig(qm, job));
  const QString log = Dir("log/IndexLog.idx");
  QString errors;
  EXPECT_EQ(RunWhileHeld(job, "hold", log, errors), 1) << errors.toStdString();
  EXPECT_EQ(errors.count("Waiting for "), 1) << errors.toStdString();
  EXPECT_EQ(errors.count("Waiting for " + log + ":"), 1) << errors.toStdString();
  for (const char* document : {"ACC-001.TIF", "ACC-002.TIF", "ACC-003.TIF"}) {
    EXPECT_EQ(errors.count(QStringLiteral("Error writing log: Err 55 - File already open while writing logfile.\nLog: ") +
                           log + "\nImage: /" + document + '\n'),
              1)
        << document << errors.toStdString();
  }
  EXPECT_EQ(AllFilesUnder(Dir("out")), QStringList({"ACC-001.TIF", "ACC-002.TIF", "ACC-003.TIF"}))
      << errors.toStdString();
  EXPECT_FALSE(QFileInfo::exists(log));
}

}  // namespace
