// What other programs and accounts put under a document's name in a shared
// folder never holds a run without end, as real automatic runs ("quillmark
// job /q") of a cover-sheet batch of two documents (ACC-001 and ACC-002,
// three pages each): a pipe or a folder under a document's name, a pipe
// under the name of the PDF a document goes into or of the text that PDF is
// given, or under an input PDF's name once the
// input was listed, and an outside program's flock(1) held on a document
// pages are appended to. The run ends, names what was in the way and leaves
// it as it was; the document concerned fails once, its pages kept with its
// cover (or, when only its conversion into a PDF failed, as the TIFF they
// were made into), and the other is released. A run that hangs all the same
// is killed after a bound far beyond any ordinary run, so the row fails
// instead of holding the suite.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <QDir>
#include <QRegularExpression>
#include <QFile>
#include <QProcess>
#include <functional>

#include "common/owner_file.h"
#include "platform/system/lock_wait.h"
#include "quillmark/engine/job/job_config.h"
#include "samples/generator/sample_pages.h"
#include "tests/quillmark/release/release_fixture.h"
#include "tests/support/fault_injection.h"
#include "tests/support/test_support.h"

using namespace quillmark;

namespace {

// Ordinary runs of this batch take seconds.
constexpr int kBoundMs = 5 * 60 * 1000;

struct RunEnd {
  int status = -1;
  bool timedOut = false;
  QString errors;
};

class SharedDocumentNames : public release_testing::ReleaseTest {
 protected:
  // The batch of two documents in in/; the job saved with `output` pages.
  QString Prepare(const QString& output, bool splitInput) {
    for (const char* folder : {"in", "out", "log", "temp"}) {
      QDir(Dir(folder)).removeRecursively();
      QDir().mkpath(Dir(folder));
    }
    samples::MakeBatchInput(Dir("in"), 2, 3);
    QString job = SaveCoverSheetJob(output);
    qm.job.SplitMultiPageInput = splitInput;
    EXPECT_TRUE(SaveJobConfig(qm, job));
    return job;
  }

  static void MakePipe(const QString& path) {
    ASSERT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0666), 0) << path.toStdString();
  }

  static bool IsPipe(const QString& path) {
    struct stat info {};
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 && S_ISFIFO(info.st_mode);
  }

  // "quillmark job /q", its clocks `speed` times as fast, to its end or the bound.
  static RunEnd Run(const QString& job, int speed = 1) {
    QProcess run;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("QT_QPA_PLATFORM", "offscreen");
    run.setProcessEnvironment(environment);
    if (speed == 1)
      run.start(QM_QUILLMARK_PROGRAM, {job, "/q"});
    else
      run.start("faketime", {"-f", QStringLiteral("+0 x%1").arg(speed), QM_QUILLMARK_PROGRAM, job, "/q"});
    EXPECT_TRUE(run.waitForStarted(-1));
    RunEnd end;
    if (!run.waitForFinished(kBoundMs)) {
      end.timedOut = true;
      run.kill();
      run.waitForFinished(-1);
    }
    end.status = run.exitStatus() == QProcess::NormalExit ? run.exitCode() : -1;
    end.errors = QString::fromUtf8(run.readAllStandardError());
    return end;
  }

  // Pages of every TIFF and PDF under a folder and its sub-folders.
  int PagesUnder(const QString& folder) {
    int pages = 0;
    for (const QString& file : AllFilesUnder(folder)) {
      const QString path = folder + '/' + file;
      if (IsPipe(path)) continue;
      if (file.endsWith(".tif", Qt::CaseInsensitive)) pages += TiffPages(path);
      if (file.endsWith(".pdf", Qt::CaseInsensitive)) pages += PdfPages(path);
    }
    return pages;
  }
};

enum class Planted {
  PipeAtOutputPdf,   // a pipe in the output folder where ACC-001's PDF, or its text, goes
  PipeAtDocument,    // a pipe where ACC-001's TIFF goes
  FolderAtDocument,  // a folder where ACC-001's TIFF goes
  PipeAtInputPdf,    // an input PDF that became a pipe after it was listed
  FlockOnDocument,   // flock(1) held on ACC-001.TIF, which the pages are appended to
};

struct Row {
  const char* name;
  Planted planted;
  const char* output;  // the job's output type
  const char* path;    // what was planted, under the test's folder
  const char* said;    // what standard error says of it, after its path
  int releasedPages;   // pages in the output folder besides what was planted
  int keptPages;       // pages kept in the input folder's tree, covers included
};

TEST_F(SharedDocumentNames, WhatIsPlantedUnderADocumentsNameIsNamedAndTheRunEnds) {
  const Row rows[] = {
      {"a pipe at an output PDF's name", Planted::PipeAtOutputPdf, "PDF", "out/ACC-001.PDF", " is not a regular file",
       3, 4},
      // Its conversion fails: its pages stay in the output folder as the TIFF they were made into.
      {"a pipe at the name of the text an output PDF is given", Planted::PipeAtOutputPdf, "PDF", "out/ACC-001.TXT",
       " is not a regular file", 6, 0},
      // Named as a link there is: what it is and whose.
      {"a pipe at a document's name", Planted::PipeAtDocument, "TIF", "out/ACC-001.TIF",
       " is not a regular file (owner OWNER); it is left alone", 3, 4},
      {"a folder at a document's name", Planted::FolderAtDocument, "TIF", "out/ACC-001.TIF",
       " is not a regular file (owner OWNER); it is left alone", 3, 4},
      {"a pipe at an input PDF's name", Planted::PipeAtInputPdf, "TIF", "in/page-0009.pdf", " is not a regular file", 6,
       0},
      {"an outside flock on a document", Planted::FlockOnDocument, "TIF", "out/ACC-001.TIF",
       ": another station or program is writing it (at most ", 3 + 1, 4},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const QString job = Prepare(row.output, row.planted == Planted::PipeAtInputPdf);
    const QString planted = Dir(row.path);
    RunEnd end;
    QByteArray before;
    switch (row.planted) {
      case Planted::PipeAtOutputPdf:
      case Planted::PipeAtDocument: {
        MakePipe(planted);
        end = Run(job);
        break;
      }
      case Planted::FolderAtDocument: {
        ASSERT_TRUE(QDir().mkpath(planted));
        end = Run(job);
        break;
      }
      case Planted::PipeAtInputPdf: {
        // A PDF listed with the batch's pages; once the first page has gone
        // into the batch, another account puts a pipe under its name.
        QFile pdf(planted);
        ASSERT_TRUE(pdf.open(QIODevice::WriteOnly));
        pdf.write("%PDF-1.4\n" + QByteArray(64 * 1024, ' '));
        pdf.close();
        const testing_support::FaultRun run = testing_support::RunStoppedAt(
            QM_QUILLMARK_PROGRAM, {job, "/q"}, "^rename page-0001\\.tif$", 1,
            [&] {
              ASSERT_TRUE(QFile::remove(planted));
              MakePipe(planted);
            },
            {{"QT_QPA_PLATFORM", "offscreen"}}, kBoundMs);
        end = {run.exitCode, run.timedOut, run.err};
        break;
      }
      case Planted::FlockOnDocument: {
        // A document from an earlier batch, locked by a program that knows
        // only flock(2); the run's clocks are sped up, so the bound passes
        // in moments whatever the machine's load.
        release_testing::MakePages(planted, 1);
        before = testing_support::ReadAll(planted);
        QProcess holder;
        holder.start("flock", {"-x", planted, "-c", "echo held; exec cat"});
        ASSERT_TRUE(holder.waitForReadyRead(-1));
        end = Run(job, 100);
        holder.closeWriteChannel();
        EXPECT_TRUE(holder.waitForFinished(-1));
        break;
      }
    }
    if (end.timedOut) {
      ADD_FAILURE() << "the run was still going after " << kBoundMs / 1000 << " s";
      continue;
    }
    // The run ends, and says it did not release everything.
    EXPECT_EQ(end.status, 1) << end.errors.toStdString();
    // What was planted is named, and left as it was.
    const QString said = QString::fromLatin1(row.said).replace("OWNER", common::AccountName(::geteuid()));
    EXPECT_TRUE(end.errors.contains(planted + said)) << end.errors.toStdString();
    // A box that gives a destination names it.
    EXPECT_FALSE(end.errors.contains(QRegularExpression("Destination is *(\n|$)"))) << end.errors.toStdString();
    if (row.planted == Planted::FlockOnDocument) {
      EXPECT_EQ(end.errors.count("Waiting for " + planted + ": another station or program is writing it (at most " +
                                 QString::number(platform::system::kLockWaitBound.count()) + " seconds)."),
                1)
          << end.errors.toStdString();
      EXPECT_EQ(testing_support::ReadAll(planted), before);
    } else if (row.planted == Planted::FolderAtDocument) {
      EXPECT_TRUE(QFileInfo(planted).isDir());
    } else {
      EXPECT_TRUE(IsPipe(planted));
    }
    // The other document is released; the one concerned keeps its pages
    // with its cover, none lost.
    EXPECT_EQ(PagesUnder(Dir("out")), row.releasedPages) << AllFilesUnder(Dir("out")).join(' ').toStdString();
    EXPECT_EQ(PagesUnder(Dir("in")), row.keptPages) << AllFilesUnder(Dir("in")).join(' ').toStdString();
  }
}

}  // namespace
