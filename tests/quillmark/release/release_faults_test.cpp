// A release interrupted at a chosen step loses no page: every page ends in an
// output document or in the aborted-batch folder.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <functional>
#include <utility>

#include "common/text_file.h"
#include "quillmark/engine/driver/run_job.h"
#include "quillmark/engine/names/batch_names.h"
#include "quillmark/release/finalize.h"
#include "tests/quillmark/release/release_fixture.h"

using namespace quillmark;
using release_testing::ReleaseTest;

namespace {

class ReleaseFaults : public ReleaseTest {
 protected:
  // Pages of the TIFFs under a folder.
  int PagesUnder(const QString& folder) {
    int pages = 0;
    for (const QString& file : AllFilesUnder(folder))
      if (file.endsWith(".TIF", Qt::CaseInsensitive)) pages += TiffPages(folder + "/" + file);
    return pages;
  }
  void FourPagesTwoDocuments() {
    UseNameFields();
    AddPage("p1.TIF", {"Smith", ""});
    AddPage("p2.TIF", {"Smith", ""}, 2);
    AddPage("p3.TIF", {"Jones", ""});
    AddPage("p4.TIF", {"Jones", ""});
  }

  struct Outcome {
    int yields = 0;
    int released = 0;  // pages in the output folder
    int aborted = 0;   // pages in the aborted-batch folder
    bool idle = false;
  };
  // A release of its own, on fresh folders, whose batch Cancel button is
  // pressed at yield `at` (0: never).
  static Outcome Run(int at);
};

class Scenario final : public ReleaseFaults {
  void TestBody() override {}
  friend class ReleaseFaults;
};

ReleaseFaults::Outcome ReleaseFaults::Run(int at) {
  Scenario run;
  run.FourPagesTwoDocuments();
  run.pump.onYield = [&run, at](int n) {
    if (n != at) return;
    CancelBatch(run.qm, true);
  };
  Finalize(run.qm);
  return {run.pump.yields, run.PagesUnder(run.Dir("out")), run.PagesUnder(run.Dir("aborted")), run.qm.batch.JobIdle};
}

TEST_F(ReleaseFaults, FailedAppendKeepsThePageAndTheDocument) {
  UseNameFields();
  const QByteArray damaged("not a TIFF at all");
  common::WriteFileBytesAtomic(Out("Smith.TIF"), damaged);
  AddPage("p1.TIF", {"Smith", ""});
  Finalize(qm);
  EXPECT_EQ(common::ReadFileBytes(Out("Smith.TIF")), damaged);
  EXPECT_EQ(PagesUnder(Dir("aborted")), 1);
  EXPECT_EQ(Titles(), QStringList({"Error moving file", "Files Not Released"}));
  EXPECT_TRUE(IndexLog().isEmpty());
  EXPECT_TRUE(qm.batch.JobIdle);
}

// At every box, another station (a process of its own) tries to take each
// document's lock; `taken` says whether it could.
class Probing : public common::ScriptedPrompter {
 public:
  explicit Probing(QStringList documents) : documents_(std::move(documents)) {}
  common::MsgResult Message(const common::MessageRequest& request) override {
    for (const QString& document : documents_) {
      QProcess station;
      station.start(QStringLiteral(LOCK_CHILD), {"try", document});
      taken << (station.waitForFinished(-1) && station.exitCode() == 0);
    }
    return ScriptedPrompter::Message(request);
  }
  QList<bool> taken;

 private:
  QStringList documents_;
};

// No box waits for the operator while the release holds a document: while
// the error box of a failed move is up, another station (a process of its
// own) takes the document's lock at once.
TEST_F(ReleaseFaults, NoBoxWaitsWhileTheDocumentIsHeld) {
  Probing asking({Out("Smith.TIF")});
  qm.services.Use(asking);
  UseNameFields();
  common::WriteFileBytesAtomic(Out("Smith.TIF"), "not a TIFF at all");
  AddPage("p1.TIF", {"Smith", ""});
  Finalize(qm);
  QStringList titles;
  for (const auto& call : asking.calls()) titles << call.message.title;
  EXPECT_EQ(titles, QStringList({"Error moving file", "Files Not Released"}));
  EXPECT_EQ(asking.taken, QList<bool>({true, true}));
}

// The same for the boxes of a text output and of an index log line that
// cannot be written, on documents of two pages: each box comes once the
// documents are let go, and a station probing them then gets each at once.
// (A box asked for while a document is held would end the test program.)
TEST_F(ReleaseFaults, TextOutputAndLogBoxesComeOnceTheDocumentIsLetGo) {
  Probing probing({Out("Smith.TIF"), Out("Jones.TIF")});
  qm.services.Use(probing);
  UseNameFields();
  qm.program.OutputOcrText = true;
  qm.program.OcrFileType = "TEXT";
  QDir().mkpath(Out("Smith.txt"));
  AddPage("p1.TIF", {"Smith", ""}, 1, "first page");
  AddPage("p2.TIF", {"Smith", ""}, 1, "second page");
  AddPage("p3.TIF", {"Jones", ""}, 1, "third page");
  AddPage("p4.TIF", {"Jones", ""}, 1, "fourth page");
  // A folder in the place of the index log the batch names.
  QDir().mkpath(Dir("log/") + GetBatchName(qm, kIndexLogName));
  Finalize(qm);
  EXPECT_EQ(TiffPages(Out("Smith.TIF")), 2);
  EXPECT_EQ(TiffPages(Out("Jones.TIF")), 2);
  QStringList titles;
  for (const auto& call : probing.calls()) titles << call.message.title;
  EXPECT_EQ(titles.count("Error writing text output"), 2) << titles.join(',').toStdString();
  EXPECT_EQ(titles.count("Error writing log"), 2) << titles.join(',').toStdString();
  EXPECT_FALSE(probing.taken.contains(false)) << titles.join(',').toStdString();
}

// A page that cannot go into its document (a file that is no TIFF in a
// TIFF's name), as the document's last page: the document fails whole, so
// none of its pages goes in and it gets no index log line; all its pages are
// kept, each counted as a loss, and the next document is released.
TEST_F(ReleaseFaults, BadLastPageOfADocumentKeepsTheWholeDocument) {
  UseNameFields();
  AddPage("p1.TIF", {"Smith", "first"});
  AddPage("p2.TIF", {"Smith", "second"});
  AddPage("p3.TIF", {"Smith", "third"});
  AddPage("p4.TIF", {"Jones", ""});
  common::WriteFileBytesAtomic(Dir("temp/p3.TIF"), "not a TIFF at all");
  Finalize(qm);
  EXPECT_FALSE(QFileInfo::exists(Out("Smith.TIF")));
  EXPECT_EQ(TiffPages(Out("Jones.TIF")), 1);
  const QStringList lines = IndexLog();
  ASSERT_EQ(lines.size(), 1) << lines.join('\n').toStdString();
  EXPECT_TRUE(lines[0].startsWith(R"("Jones","","/Jones.TIF","1",)")) << lines[0].toStdString();
  EXPECT_EQ(Titles(), QStringList({"Error moving file", "Files Not Released"}));
  const QString kept = Dir("aborted/" + qm.batch.CurrentBatchId);
  EXPECT_EQ(QDir(kept).entryList(QDir::Files, QDir::Name), QStringList({"p1.TIF", "p2.TIF", "p3.TIF"}));
  EXPECT_EQ(common::ReadFileBytes(kept + "/p3.TIF"), "not a TIFF at all");
  ASSERT_EQ(qm.RunLosses.size(), 3);
  EXPECT_EQ(qm.RunLosses[2], Dir("temp/p3.TIF") + " of batch " + qm.batch.CurrentBatchId +
                                 " was not released; it is kept as " + kept + "/p3.TIF");
}

// Answers the first "File In Use" box with OK once `fix` has run, as an
// operator who closed the program that held the file.
class FixedWhenInUse : public common::ScriptedPrompter {
 public:
  std::function<void()> fix;
  common::MsgResult Message(const common::MessageRequest& request) override {
    if (request.title == QStringLiteral("File In Use") && fix) {
      std::exchange(fix, nullptr)();
      QueueAnswer(common::MsgResult::OK);
    }
    return ScriptedPrompter::Message(request);
  }
};

// A later page of a document fails while another program holds it open; the
// document's pages placed before it are taken back before the box, and once
// the operator closed that program and answered OK they go in again ahead of
// it: one whole document, in order, with one line counting every page.
TEST_F(ReleaseFaults, FileInUseOnALaterPageRetriedPutsTheWholeDocumentIn) {
  UseNameFields();
  AddPage("p1.TIF", {"Smith", "first"});
  AddPage("p2.TIF", {"Smith", "second"});
  AddPage("p3.TIF", {"Smith", "third"}, 2);
  const QString third = Dir("temp/p3.TIF");
  common::WriteFileBytesAtomic(third, "not a TIFF at all");
  QFile held(third);
  ASSERT_TRUE(held.open(QIODevice::ReadOnly));
  FixedWhenInUse asking;
  asking.fix = [&] {
    held.close();
    QFile::remove(third);
    release_testing::MakePages(third, 2);
  };
  qm.services.Use(asking);
  Finalize(qm);
  QStringList titles;
  for (const auto& call : asking.calls()) titles << call.message.title;
  EXPECT_EQ(titles, QStringList({"File In Use"}));
  EXPECT_EQ(TiffPages(Out("Smith.TIF")), 4);
  const QStringList lines = IndexLog();
  ASSERT_EQ(lines.size(), 1) << lines.join('\n').toStdString();
  EXPECT_TRUE(lines[0].startsWith(R"("Smith","third","/Smith.TIF","4",)")) << lines[0].toStdString();
  EXPECT_EQ(PagesUnder(Dir("aborted")), 0);
  EXPECT_TRUE(qm.RunLosses.isEmpty()) << qm.RunLosses.join('\n').toStdString();
}

// Other files keep their own extension whole, so a ".docx" is still one.
TEST_F(ReleaseFaults, WordDocumentIsReleasedUnderItsOwnExtension) {
  UseNameFields();
  AddPage("Memo.docx", {"Smith", ""});
  Finalize(qm);
  EXPECT_EQ(AllFilesUnder(Dir("out")), QStringList({"Smith.DOCX"}));
  EXPECT_EQ(common::ReadFileBytes(Out("Smith.DOCX")), "document");
  EXPECT_TRUE(qm.RunLosses.isEmpty());
}

TEST_F(ReleaseFaults, CancelledFileInUseKeepsThePage) {
  UseNameFields();
  QDir().mkpath(Out("Smith.TIF"));  // a folder in the document's place: the step fails
  AddPage("p1.TIF", {"Smith", ""});
  AddPage("p2.TIF", {"Jones", ""});
  QFile held(Dir("temp/p1.TIF"));
  ASSERT_TRUE(held.open(QIODevice::ReadOnly));
  prompter.QueueAnswer(common::MsgResult::Cancel);
  Finalize(qm);
  held.close();
  EXPECT_EQ(Titles().value(0), "File In Use");
  EXPECT_TRUE(Texts().value(0).startsWith("File is in use: " + Dir("temp/p1.TIF") + "\rPlease close"));
  EXPECT_EQ(TiffPages(Out("Jones.TIF")), 1);
  EXPECT_EQ(PagesUnder(Dir("aborted")), 1);
}

TEST_F(ReleaseFaults, CancelAtAnyYieldLosesNoPage) {
  const Outcome whole = Run(0);
  ASSERT_EQ(whole.released, 5);
  ASSERT_GT(whole.yields, 4);
  for (int at = 1; at <= whole.yields; ++at) {
    const Outcome cancelled = Run(at);
    EXPECT_EQ(cancelled.released + cancelled.aborted, 5) << "cancel at yield " << at;
    EXPECT_TRUE(cancelled.idle) << at;
  }
}

// Nobody asked to delete them, and left in the temporary folder they would
// stop the next run: they are kept beside the input, named in the box and in
// the run's losses.
TEST_F(ReleaseFaults, FilesLeftWithAbortedFolderDeleteAreKeptInTheInputFolder) {
  UseNameFields();
  qm.program.AbortedBatchFolder = "DELETE";
  common::WriteFileBytesAtomic(Out("Smith.TIF"), "damaged");
  AddPage("p1.TIF", {"Smith", ""});
  Finalize(qm);
  EXPECT_EQ(TiffPages(Dir("in/Kept/B1/p1.TIF")), 1);
  EXPECT_FALSE(QDir(Dir("temp")).exists());
  EXPECT_EQ(Titles().value(1), "Files Not Released");
  EXPECT_TRUE(Texts().value(1).contains(Dir("in/Kept/B1"))) << Texts().value(1).toStdString();
  ASSERT_EQ(qm.RunLosses.size(), 1);
  EXPECT_TRUE(qm.RunLosses[0].endsWith("it is kept as " + Dir("in/Kept/B1/p1.TIF"))) << qm.RunLosses[0].toStdString();
}

TEST_F(ReleaseFaults, LastOcrResultIsNoUnreleasedFile) {
  UseNameFields();
  AddPage("p1.TIF", {"Smith", ""});
  common::WriteFileBytesAtomic(Dir("temp/OCRTEMP.txt"), "text of the last zone");
  Finalize(qm);
  EXPECT_EQ(TiffPages(Out("Smith.TIF")), 1);
  EXPECT_FALSE(Titles().contains("Files Not Released")) << Texts().join('\n').toStdString();
  EXPECT_FALSE(QDir(Dir("temp")).exists());
}

}  // namespace

// ---------------------------------------------------- covers of kept documents

namespace {

class CoverFaults : public ReleaseFaults {
 protected:
  // Two documents, each a cover (marked for deletion) and its pages.
  void TwoCoveredDocuments() {
    UseNameFields();
    AddPage("p1.TIF", {"Smith", ""}, 1, {}, "1");
    AddPage("p2.TIF", {"Smith", ""});
    AddPage("p3.TIF", {"Smith", ""});
    AddPage("p4.TIF", {"Jones", ""}, 1, {}, "1");
    AddPage("p5.TIF", {"Jones", ""});
  }
};

// The first document cannot be placed (a folder where it would go): its
// cover is kept with its pages, in their order; the second document is
// released and its cover dropped.
TEST_F(CoverFaults, CoverOfADocumentThatIsKeptIsKeptWithIt) {
  TwoCoveredDocuments();
  QDir().mkpath(Out("Smith.TIF"));
  Finalize(qm);
  EXPECT_EQ(TiffPages(Out("Jones.TIF")), 1);
  const QString kept = Dir("aborted/" + qm.batch.CurrentBatchId);
  EXPECT_EQ(QDir(kept).entryList(QDir::Files, QDir::Name), QStringList({"p1.TIF", "p2.TIF", "p3.TIF"}));
  EXPECT_FALSE(QFile::exists(Dir("temp/p4.TIF")));
  EXPECT_EQ(qm.RunLosses.size(), 3) << qm.RunLosses.join('\n').toStdString();
}

// One page of the document could go in, the next cannot: the document fails
// whole, so its cover stays with both its pages, and the kept set makes the
// same document again.
TEST_F(CoverFaults, CoverStaysWithTheWholeDocumentWhenOnePageOfItIsKept) {
  TwoCoveredDocuments();
  common::WriteFileBytesAtomic(Dir("temp/p3.TIF"), "not a TIFF at all");
  Finalize(qm);
  EXPECT_FALSE(QFileInfo::exists(Out("Smith.TIF")));
  const QString kept = Dir("aborted/" + qm.batch.CurrentBatchId);
  EXPECT_EQ(QDir(kept).entryList(QDir::Files, QDir::Name), QStringList({"p1.TIF", "p2.TIF", "p3.TIF"}));
  EXPECT_EQ(TiffPages(Out("Jones.TIF")), 1);
}

TEST_F(CoverFaults, CoversOfReleasedDocumentsAreDropped) {
  TwoCoveredDocuments();
  Finalize(qm);
  EXPECT_EQ(TiffPages(Out("Smith.TIF")), 2);
  EXPECT_EQ(TiffPages(Out("Jones.TIF")), 1);
  EXPECT_FALSE(QDir(Dir("temp")).exists());
  EXPECT_TRUE(AllFilesUnder(Dir("aborted")).isEmpty());
  EXPECT_TRUE(qm.RunLosses.isEmpty());
}

}  // namespace
