// How an automatic run ends when it cannot release everything it took: input
// that intake would turn into a type the job does not process, a batch ended
// early by an error or by nobody being there to index it. No page is lost
// (each is in the output, the input folder or a kept folder), the run's
// losses name where, and the exit status says so. The whole program is run
// as a child process for the exit status a script reads.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QDirIterator>
#include <QProcess>
#include <QRegularExpression>
#include <functional>

#include "common/file_tools.h"
#include "common/text_file.h"
#include "platform/data/connection.h"
#include "platform/data/record_set.h"
#include "quillmark/engine/driver/run_job.h"
#include "quillmark/engine/intake/copy_images.h"
#include "quillmark/engine/intake/intake_record.h"
#include "quillmark/engine/job/job_config.h"
#include "quillmark/engine/pdf/pdf_conversion.h"
#include "quillmark/engine/reading/ocr_image.h"
#include "quillmark/engine/startup/run_program.h"
#include "quillmark/release/pdf_stage.h"
#include "tests/quillmark/release/release_fixture.h"
#include "tests/support/data_backends.h"
#include "tests/support/imaging_tools.h"

using namespace quillmark;

namespace {

const QString kDelete = "DELETE";

class EndsTest : public release_testing::ReleaseTest {
 protected:
  EndsTest() {
    qm.batch.JobIdle = true;
    qm.batch.CurrentBatchId.clear();
    QDir(Dir("temp")).removeRecursively();
    // One document of every page the batch releases.
    qm.job.PreIndexBatch = true;
    qm.job.OutputMultiPage = true;
    SetField(0, "Fixed", "Doc");
    SetAttribute(0, Field::FieldInFilename, "1");
  }

  // The program settings the next start reads (the aborted-batch folder is one).
  void UseAbortedBatchFolder(const QString& setting, const QString& folder) {
    common::WriteFileBytesAtomic(common::JoinPath(folder, "Quillmark.ini"),
                                 ("ABORTED_BATCH_FOLDER: " + setting + "\r\n").toUtf8());
  }

  // Pages of every TIFF, PDF and JPEG file under a folder, sub-folders too.
  static int PagesUnder(const QString& folder) {
    int pages = 0;
    for (QDirIterator it(folder, QDir::Files, QDirIterator::Subdirectories); it.hasNext();) {
      const QString path = it.next();
      const QString extension = common::GetFileExtension(path);
      if (extension == "TIF") pages += TiffPages(path);
      if (extension == "PDF") pages += PdfPages(path);
      if (extension == "JPG") pages += 1;
    }
    return pages;
  }
  int PagesEverywhere() const { return PagesUnder(Dir("in")) + PagesUnder(Dir("out")) + PagesUnder(Dir("aborted")); }

  // A PDF of `pages` pages, made from a TIFF by the program's own conversion.
  QString MakePdf(const QString& path, int pages) {
    const QString tif = release_testing::MakePages(Dir("pdf-source.tif"), pages);
    EXPECT_EQ(ConvertImageToPdf(qm, tif, path, {}), 1);
    QFile::remove(tif);
    return path;
  }
  static QString MakePhoto(const QString& path) {
    testing_support::Tool("convert",
                          {"-size", "400x300", "xc:white", "-fill", "black", "-draw", "rectangle 20,20 200,60", path});
    return path;
  }

  QString Losses() const { return qm.RunLosses.join('\n'); }
};

// ---------------------------------------------------------------- intake types

enum class Input { Pdf, Photos, Tiff };

struct IntakeCase {
  const char* name;
  QString fileTypes;
  QString outputType;
  bool split;
  Input input;
  bool deleteSetting;  // "DELETE", else an aborted-batch folder
};

class IntakeTypes : public EndsTest, public ::testing::WithParamInterface<IntakeCase> {};

TEST_P(IntakeTypes, EveryPageEndsInTheOutputTheInputOrAKeptFolder) {
  const IntakeCase& c = GetParam();
  QStringList inputs;
  switch (c.input) {
    case Input::Pdf: inputs << MakePdf(Dir("in/statement.pdf"), 2); break;
    case Input::Photos:
      for (const char* name : {"in/photo1.jpg", "in/photo2.jpg", "in/photo3.jpg"}) inputs << MakePhoto(Dir(name));
      break;
    case Input::Tiff: inputs << release_testing::MakePages(Dir("in/scan.tif"), 3); break;
  }
  const int pages = PagesUnder(Dir("in"));
  ASSERT_GT(pages, 0);
  UseAbortedBatchFolder(c.deleteSetting ? kDelete : Dir("aborted"), Dir("prog"));
  qm.job.FileTypesToProcess = c.fileTypes;
  qm.job.OutputFileType = c.outputType;
  qm.job.SplitMultiPageInput = c.split;
  const QString job = SaveJob();

  const ProgramRun run = StartProgram(qm, {QString(), job, "/q"});

  EXPECT_EQ(PagesEverywhere(), pages) << Texts().join('\n').toStdString();
  EXPECT_NE(EndStatus(qm, run), 0);
  // Nothing was converted: each input is where it was, and named.
  for (const QString& input : inputs) {
    EXPECT_TRUE(QFile::exists(input)) << input.toStdString();
    EXPECT_TRUE(Losses().contains(input)) << Losses().toStdString();
  }
  EXPECT_TRUE(FilesIn(Dir("temp")).isEmpty());
}

INSTANTIATE_TEST_SUITE_P(
    Intake, IntakeTypes,
    ::testing::Values(IntakeCase{"PdfOnlyPdfOutputSplitUnderDelete", "PDF", "PDF", true, Input::Pdf, true},
                      IntakeCase{"PdfOnlyPdfOutputSplitUnderAFolder", "PDF", "PDF", true, Input::Pdf, false},
                      IntakeCase{"PdfOnlyTifOutputSplitUnderDelete", "PDF", "TIF", true, Input::Pdf, true},
                      IntakeCase{"PhotosToTifUnderDelete", "JPG", "TIF", false, Input::Photos, true},
                      IntakeCase{"PhotosToTifSplitUnderAFolder", "JPG", "TIF", true, Input::Photos, false},
                      IntakeCase{"TifToJpgSplitUnderDelete", "TIF", "JPG", true, Input::Tiff, true},
                      IntakeCase{"TifToJpgUnderAFolder", "TIF", "JPG", false, Input::Tiff, false}),
    [](const auto& info) { return std::string(info.param.name); });

// ------------------------------------------------------------------ early ends

enum class Where { Kept, Input };

struct EarlyCase {
  const char* name;
  std::function<void(EndsTest&, QuillmarkState&)> setUp;
  Where where;  // where the pages are afterwards
};

class EarlyEnds : public EndsTest, public ::testing::WithParamInterface<std::tuple<EarlyCase, bool>> {};

TEST_P(EarlyEnds, NoPageLostStatusNonZeroKeptFolderNamed) {
  const auto& [c, deleteSetting] = GetParam();
  release_testing::MakePages(Dir("in/a.tif"), 2);
  release_testing::MakePages(Dir("in/b.tif"), 1);
  UseAbortedBatchFolder(deleteSetting ? kDelete : Dir("aborted"), Dir("prog"));
  c.setUp(*this, qm);
  const int pages = PagesUnder(Dir("in"));
  const QString job = SaveJob();

  ProgramRun run = StartProgram(qm, {QString(), job, "/q"});
  RunDeferred(qm, run);

  EXPECT_EQ(PagesUnder(Dir("out")), 0);
  EXPECT_EQ(PagesEverywhere(), pages) << Texts().join('\n').toStdString();
  EXPECT_NE(EndStatus(qm, run), 0);
  // Nothing stays in the temporary folder to stop the next run.
  EXPECT_TRUE(FilesIn(Dir("temp")).isEmpty()) << FilesIn(Dir("temp")).join(' ').toStdString();
  if (c.where == Where::Kept) {
    const QString kept = deleteSetting ? Dir("in/Kept") : Dir("aborted");
    EXPECT_EQ(PagesUnder(kept), pages);
    EXPECT_TRUE(Losses().contains(kept + "/")) << Losses().toStdString();
    EXPECT_TRUE(Texts().join('\n').contains(kept + "/"));
  } else {
    EXPECT_EQ(PagesUnder(Dir("in")), pages);
    EXPECT_TRUE(Losses().contains(Dir("in/"))) << Losses().toStdString();
  }
}

INSTANTIATE_TEST_SUITE_P(
    Ends, EarlyEnds,
    ::testing::Combine(::testing::Values(EarlyCase{"AutoIndexError",
                                                   [](EndsTest&, QuillmarkState& qm) {
                                                     // The look-up of the file's key cannot reach its data source.
                                                     qm.FieldDefs[1][Field::FieldType] = "Filename";
                                                     qm.job.AutofillKeyField = 1;
                                                     qm.job.AutofillSource = "DSN=NoSuchAutofillSource";
                                                   },
                                                   Where::Kept},
                                         EarlyCase{"ErrorAfterIntake",
                                                   [](EndsTest&, QuillmarkState& qm) {
                                                     // The audit has nobody to show it: the batch stops with an error.
                                                     qm.job.AuditField = 0;
                                                     qm.seams.ShowAudit = nullptr;
                                                   },
                                                   Where::Kept},
                                         EarlyCase{"NoFilesAfterConversion",
                                                   [](EndsTest&, QuillmarkState& qm) {
                                                     qm.job.FileTypesToProcess = "TIF";
                                                     qm.job.OutputFileType = "JPG";
                                                   },
                                                   Where::Input},
                                         EarlyCase{"HeadlessRunOfAJobThatNeedsAnOperator",
                                                   [](EndsTest&, QuillmarkState& qm) { qm.job.PreIndexBatch = false; },
                                                   Where::Kept},
                                         // The documents cannot be placed (a folder where they would go):
                                         // the covers marked for deletion are kept with their pages.
                                         EarlyCase{"DocumentsNotPlacedKeepTheirCovers",
                                                   [](EndsTest&, QuillmarkState& qm) {
                                                     driver_testing::MakeCoverPage(qm.job.InputFolder + "/0cover.tif",
                                                                                   "ACC-1");
                                                     driver_testing::MakeCoverPage(qm.job.InputFolder + "/a~cover.tif",
                                                                                   "ACC-2");
                                                     qm.job.BarcodeEnabled = true;
                                                     qm.job.DeleteBarcodePage = true;
                                                     qm.FieldDefs[1][Field::FieldType] = "Barcode";
                                                     qm.FieldDefs[1][Field::FieldCarryForward] = "1";
                                                     QDir().mkpath(qm.job.OutputFolder + "/Doc.TIF");
                                                   },
                                                   Where::Kept}),
                       ::testing::Bool()),
    [](const auto& info) {
      return std::string(std::get<0>(info.param).name) + (std::get<1>(info.param) ? "UnderDelete" : "UnderAFolder");
    });

// The program as the user runs it, with the output folder mounted read-only
// (a mount namespace of the run's own): no page can be locked or moved
// there, so each one stays, and every document keeps its cover sheet, so
// the batch can be split again.
TEST_F(EndsTest, ReadOnlyOutputFolderKeepsEveryPageWithItsCover) {
  if (::geteuid() != 0) GTEST_SKIP() << "a read-only mount needs root";
  driver_testing::MakeCoverPage(Dir("in/0cover.tif"), "ACC-1");
  release_testing::MakePages(Dir("in/a.tif"), 2);
  driver_testing::MakeCoverPage(Dir("in/a~cover.tif"), "ACC-2");
  release_testing::MakePages(Dir("in/b.tif"), 1);
  qm.job.BarcodeEnabled = true;
  qm.job.DeleteBarcodePage = true;
  qm.FieldDefs[1][Field::FieldType] = "Barcode";
  qm.FieldDefs[1][Field::FieldCarryForward] = "1";
  qm.FieldDefs[1][Field::FieldInFilename] = "1";
  QDir().mkpath(Dir("out"));
  const int pages = PagesUnder(Dir("in"));
  const QString job = SaveJob();

  QProcess run;
  StartInOwnMounts(run, "mount --bind -o ro \"$1\" \"$1\" || exit 99\nexec \"$2\" \"$3\" /q",
                   {Dir("out"), QM_QUILLMARK_PROGRAM, job});
  ASSERT_TRUE(run.waitForStarted(-1)) << run.errorString().toStdString();
  ASSERT_TRUE(run.waitForFinished(-1));
  const QString errors = QString::fromUtf8(run.readAllStandardError());
  ASSERT_NE(run.exitCode(), 99) << errors.toStdString();
  EXPECT_NE(run.exitCode(), 0);

  EXPECT_EQ(PagesUnder(Dir("out")), 0);
  // Kept under the input folder: the content pages and both covers.
  EXPECT_EQ(PagesUnder(Dir("in")), pages) << errors.toStdString();
  QStringList covers;
  for (QDirIterator it(Dir("in/Kept"), {"*cover*"}, QDir::Files, QDirIterator::Subdirectories); it.hasNext();)
    covers << it.next();
  EXPECT_EQ(covers.size(), 2) << errors.toStdString();
}

// ------------------------------------------------ a batch never released

// Intake took the batch and the run ended there (a kill): the next run puts
// each input file back under its name (a file split into pages whole again),
// a name taken again in the meantime goes to Kept/<batch> and is named, and
// the whole batch is taken again and released.
TEST_F(EndsTest, BatchNeverReleasedIsPutBackAndTakenAgain) {
  release_testing::MakePages(Dir("in/a.tif"), 2);
  release_testing::MakePages(Dir("in/b.tif"), 1);
  SetField(1, "Text");
  qm.job.SplitMultiPageInput = true;
  EXPECT_EQ(CopyImages(qm, Dir("in"), Dir("temp")), 1);
  ASSERT_TRUE(FilesIn(Dir("in")).isEmpty());
  ASSERT_EQ(FilesIn(Dir("temp")).size(), 3);
  release_testing::MakePages(Dir("in/b.tif"), 3);  // another file of the same name

  qm.batch.AutomaticProcessing = true;
  qm.batch.BatchFiles.reset();
  qm.batch.IndexValues.reset();
  EXPECT_EQ(RunJob(qm).end, JobEnd::Released) << Texts().join('\n').toStdString();

  EXPECT_EQ(TiffPages(Out("Doc.TIF")), 5) << Texts().join('\n').toStdString();
  EXPECT_EQ(PagesUnder(Dir("in/Kept")), 1);
  ASSERT_EQ(qm.RunLosses.size(), 1) << Losses().toStdString();
  EXPECT_TRUE(qm.RunLosses[0].startsWith("b.tif of a batch that was never released was not put back: " +
                                         Dir("in/b.tif") + " is taken again there; it is kept as " + Dir("in/Kept/")))
      << Losses().toStdString();
  EXPECT_TRUE(Titles().contains("Unfinished Batch"));
  EXPECT_FALSE(QFileInfo::exists(IntakeRecordFolder(qm)));
  EXPECT_TRUE(FilesIn(Dir("in")).isEmpty());
}

// An intake record found in the temporary folder, where an earlier version
// kept it and where other accounts may put one, is never read: nothing
// outside the job's folders changes and nothing is put back from it. One
// of the user's own goes, the input files it set aside kept where an
// aborted batch's go and named; one of another account, or a link, is left
// as it is. The pages in the temporary folder are kept and named, and the
// next run is not held up.
TEST_F(EndsTest, AnIntakeRecordInTheTemporaryFolderPutsNothingBack) {
  struct Row {
    const char* name;
    std::function<void()> craft;
    bool removed;
  };
  const QString planted = Dir("temp/BatchIntake");
  const auto rewrite = [&](const std::function<QByteArray(QByteArray)>& edit) {
    const QString taken = planted + "/taken.log";
    common::WriteFileBytesAtomic(taken, edit(common::ReadFileBytes(taken)));
  };
  const Row rows[] = {
      {"as an earlier version wrote it", [] {}, true},
      {"owned by another account",
       [&] {
         if (::geteuid() != 0) GTEST_SKIP() << "handing files to another account needs root";
         for (QDirIterator it(planted, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot,
                              QDirIterator::Subdirectories);
              it.hasNext();)
           ASSERT_EQ(::lchown(QFile::encodeName(it.next()).constData(), 65534, 65534), 0);
         ASSERT_EQ(::chown(QFile::encodeName(planted).constData(), 65534, 65534), 0);
       },
       false},
      {"a link to another folder",
       [&] {
         ASSERT_TRUE(QDir().rename(planted, Dir("elsewhere/record")));
         ASSERT_TRUE(QFile::link(Dir("elsewhere/record"), planted));
       },
       false},
      {"another input folder",
       [&] { rewrite([&](QByteArray log) { return log.replace(Dir("in").toUtf8(), Dir("elsewhere").toUtf8()); }); },
       true},
      {"a name that leads out",
       [&] {
         rewrite([](QByteArray log) {
           return log + "{\"name\":\"../elsewhere/victim.txt\",\"side\":\"\",\"how\":\"move\"}\n";
         });
       },
       true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    for (const char* folder : {"temp", "in", "out", "elsewhere", "aborted"}) QDir(Dir(folder)).removeRecursively();
    for (const char* folder : {"in", "out", "elsewhere"}) QDir().mkpath(Dir(folder));
    common::WriteFileBytesAtomic(Dir("elsewhere/victim.txt"), "victim");
    release_testing::MakePages(Dir("in/a.tif"), 2);
    release_testing::MakePages(Dir("in/b.tif"), 1);
    SetField(1, "Text");
    qm.job.SplitMultiPageInput = true;
    ASSERT_EQ(CopyImages(qm, Dir("in"), Dir("temp")), 1);
    ASSERT_EQ(FilesIn(Dir("temp")).size(), 3);
    // The record where an earlier version kept it.
    ASSERT_TRUE(QDir().rename(IntakeRecordFolder(qm), planted));
    row.craft();
    if (HasFatalFailure() || IsSkipped()) return;
    const QStringList elsewhere = QDir(Dir("elsewhere")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);

    qm.RunLosses.clear();
    qm.batch.AutomaticProcessing = true;
    qm.batch.BatchFiles.reset();
    qm.batch.IndexValues.reset();
    EXPECT_NE(RunJob(qm).end, JobEnd::Released) << Texts().join('\n').toStdString();
    EXPECT_EQ(QDir(Dir("elsewhere")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), elsewhere);
    EXPECT_EQ(common::ReadFileBytes(Dir("elsewhere/victim.txt")), "victim");
    EXPECT_EQ(common::EntryExists(planted), !row.removed);
    EXPECT_FALSE(Losses().contains("put back")) << Losses().toStdString();
    EXPECT_TRUE(FilesIn(Dir("in")).isEmpty());
    // The three pages, and the split input file of a record of the user's
    // own, are kept where an aborted batch's go, each named.
    EXPECT_EQ(PagesUnder(Dir("aborted")), row.removed ? 5 : 3) << Losses().toStdString();
    EXPECT_EQ(qm.RunLosses.filter("was not released; it is kept as " + Dir("aborted/")).size(), row.removed ? 1 : 0)
        << Losses().toStdString();
    EXPECT_TRUE(
        Losses().contains("held 3 file(s) of a batch that never finished.  They were moved to " + Dir("aborted/")))
        << Losses().toStdString();
    EXPECT_EQ(AllFilesUnder(Dir("out")), QStringList{});
    // The next run is not held up.
    qm.batch.JobIdle = true;
    EXPECT_NE(RunJob(qm).end, JobEnd::NotStarted) << Texts().join('\n').toStdString();
  }
}

// In the window the operator is asked first; No keeps the batch as any
// unfinished batch is kept.
TEST_F(EndsTest, WindowAsksBeforePuttingABatchBack) {
  release_testing::MakePages(Dir("in/a.tif"), 1);
  qm.program.AbortedBatchFolder = Dir("aborted");
  EXPECT_EQ(CopyImages(qm, Dir("in"), Dir("temp")), 0);
  qm.batch.AutomaticProcessing = false;
  prompter.QueueAnswer(common::MsgResult::No);
  RunJob(qm);
  ASSERT_GE(Titles().size(), 1);
  EXPECT_EQ(Titles()[0], "Unfinished Batch");
  EXPECT_EQ(Texts()[0], "The temporary folder " + Dir("temp") + " holds a batch taken from " + Dir("in") +
                            " that was never released.  Put its files back into " + Dir("in") +
                            " and take the whole batch again?");
  EXPECT_FALSE(QFile::exists(Dir("in/a.tif")));
  EXPECT_EQ(PagesUnder(Dir("aborted")), 1);
}

// The input a batch was made from (a PDF split into its pages) is the only
// copy of it: No to putting the batch back keeps it beside the pages, where
// the operator is told, and a new batch's record never removes an input
// file it did not put back or keep.
TEST_F(EndsTest, AnInputSetAsideIsNeverLostWithItsRecord) {
  qm.program.AbortedBatchFolder = Dir("aborted");
  qm.job.SplitMultiPageInput = true;
  release_testing::MakePages(Dir("a.tif"), 2);
  testing_support::Tool("tiff2pdf", {"-o", Dir("a.pdf"), Dir("a.tif")});
  const QByteArray original = common::ReadFileBytes(Dir("a.pdf"));
  ASSERT_FALSE(original.isEmpty());
  const auto keptCopies = [&] {
    int copies = 0;
    for (QDirIterator it(Dir("aborted"), {"*.pdf"}, QDir::Files, QDirIterator::Subdirectories); it.hasNext();)
      copies += common::ReadFileBytes(it.next()) == original;
    return copies;
  };
  for (const bool askedFirst : {true, false}) {
    SCOPED_TRACE(askedFirst ? "No to putting the batch back" : "a new batch's record");
    for (const char* folder : {"temp", "in", "aborted"}) QDir(Dir(folder)).removeRecursively();
    QDir().mkpath(Dir("in"));
    ASSERT_TRUE(QFile::copy(Dir("a.pdf"), Dir("in/a.pdf")));
    qm.batch.JobIdle = true;
    ASSERT_EQ(CopyImages(qm, Dir("in"), Dir("temp")), 0);
    ASSERT_FALSE(QFile::exists(Dir("in/a.pdf")));
    ASSERT_EQ(PagesUnder(Dir("temp")), 2);
    prompter.Clear();
    qm.RunLosses.clear();
    if (askedFirst) {
      qm.batch.AutomaticProcessing = false;
      prompter.QueueAnswer(common::MsgResult::No);
      RunJob(qm);
      EXPECT_TRUE(Texts().join('\n').contains("a.pdf")) << Texts().join('\n').toStdString();
    } else {
      // The next intake begins its record over the old one.
      EXPECT_EQ(CopyImages(qm, Dir("in"), Dir("temp")), -1);
    }
    EXPECT_EQ(keptCopies(), 1) << Texts().join('\n').toStdString();
    EXPECT_TRUE(Losses().contains("a.pdf")) << Losses().toStdString();
  }
}

// ------------------------------------------------------- "DELETE" exactly

TEST_F(EndsTest, DeleteSpeltOtherwiseIsNoDeletionAndMakesNoRelativeFolder) {
  qm.program.AbortedBatchFolder = "Delete";
  QDir().mkpath(Dir("temp"));
  release_testing::MakePages(Dir("temp/p1.tif"), 1);
  qm.batch.JobIdle = false;
  qm.batch.CurrentBatchId = "B1";
  prompter.QueueAnswer(common::MsgResult::Yes);
  const QString cwd = QDir::currentPath();
  ASSERT_TRUE(QDir::setCurrent(Dir("prog")));

  EXPECT_TRUE(EndJob(qm, false));

  QDir::setCurrent(cwd);
  // The question named where the pages really go, and they are there.
  EXPECT_EQ(Texts().value(0),
            "This operation will abort the current job.  All indexes will be lost; images will be "
            "moved to " +
                Dir("in/Kept/B1") + ".  Are you sure you want to do this?");
  EXPECT_EQ(TiffPages(Dir("in/Kept/B1/p1.tif")), 1);
  EXPECT_TRUE(QDir(Dir("prog")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).isEmpty());
}

TEST_F(EndsTest, DeleteConfirmedByTheOperatorStillDeletes) {
  qm.program.AbortedBatchFolder = kDelete;
  QDir().mkpath(Dir("temp"));
  release_testing::MakePages(Dir("temp/p1.tif"), 1);
  qm.batch.JobIdle = false;
  prompter.QueueAnswer(common::MsgResult::Yes);
  EXPECT_TRUE(EndJob(qm, false));
  EXPECT_TRUE(FilesIn(Dir("temp")).isEmpty());
  EXPECT_EQ(PagesEverywhere(), 0);
  EXPECT_TRUE(qm.RunLosses.isEmpty());
}

// ------------------------------------------- exit status of "quillmark job /q"

// The revision of every row of Docs, in ID order, joined by ";".
QString update_rows(const QString& connectionString) {
  platform::data::Connection db;
  db.Open(connectionString);
  platform::data::RecordSet records;
  records.Open(db, "SELECT Rev FROM Docs ORDER BY ID");
  QStringList revisions;
  for (; !records.Eof(); records.MoveNext()) revisions << records.Value(0).toString();
  records.Close();
  return revisions.join(';');
}

struct ProgramEnd {
  int status = -1;
  QString errors;
};

// The built program run as at and cron run it, from a program folder of the
// test's own (a link to the executable beside its own Quillmark.ini).
class ExitStatus : public EndsTest {
 protected:
  ExitStatus() {
    QDir().mkpath(Dir("bin"));
    const QString program = Dir("bin/quillmark");
    if (::link(QM_QUILLMARK_PROGRAM, QFile::encodeName(program).constData()) != 0) {
      EXPECT_TRUE(QFile::copy(QM_QUILLMARK_PROGRAM, program));
    }
    UseAbortedBatchFolder(kDelete, Dir("bin"));
  }

  ProgramEnd Run(const QString& job, const QStringList& more = {}) const {
    QProcess run;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("QT_QPA_PLATFORM", "offscreen");
    run.setProcessEnvironment(environment);
    run.start(Dir("bin/quillmark"), QStringList{job, "/q"} + more);
    EXPECT_TRUE(run.waitForFinished(-1));
    return {run.exitStatus() == QProcess::NormalExit ? run.exitCode() : -1,
            QString::fromUtf8(run.readAllStandardError())};
  }

  // Pages with cover sheets: a document per account.
  void CoveredInput(const QStringList& accounts) {
    int n = 0;
    for (const QString& account : accounts) {
      driver_testing::MakeCoverPage(Dir(QString("in/p%1.tif").arg(++n, 2, 10, QChar('0'))), account);
      release_testing::MakePages(Dir(QString("in/p%1.tif").arg(++n, 2, 10, QChar('0'))), 1);
    }
  }
  void BarcodeJob() {
    qm.job.BarcodeEnabled = true;
    qm.job.DeleteBarcodePage = true;
    SetField(0, "Barcode");
    SetAttribute(0, Field::FieldCarryForward, "1");
    SetAttribute(0, Field::FieldInFilename, "1");
  }
};

TEST_F(ExitStatus, EverythingReleasedIsStatusZero) {
  release_testing::MakePages(Dir("in/a.tif"), 2);
  const ProgramEnd end = Run(SaveJob());
  EXPECT_EQ(end.status, 0) << end.errors.toStdString();
  EXPECT_EQ(TiffPages(Out("Doc.TIF")), 2);
}

// A value that would be an option of the post-batch command ("--use-
// compress-program=..." makes tar run another program) keeps the command from
// starting; the batch is released, and the status and standard error say why.
TEST_F(ExitStatus, APostBatchValueThatWouldBeAnOptionFailsTheRunWithTheBatchReleased) {
  release_testing::MakePages(Dir("in/a.tif"), 1);
  const QString marker = Dir("ran");
  SetField(1, "Fixed", "--use-compress-program=touch " + marker);
  qm.job.PostProcessCommand = QString("tar -cf %1 -C %2 . %FIELD2%").arg(Dir("out.tar"), Dir("out"));
  const ProgramEnd end = Run(SaveJob());
  EXPECT_EQ(end.status, 1);
  EXPECT_EQ(TiffPages(Out("Doc.TIF")), 1) << end.errors.toStdString();
  EXPECT_TRUE(end.errors.contains("The post-batch command was not started: the value \"--use-compress-program=touch"))
      << end.errors.toStdString();
  EXPECT_FALSE(QFileInfo::exists(marker));
  EXPECT_FALSE(QFileInfo::exists(Dir("out.tar")));
}

// The password of switch p is overwritten in the program's own argument
// memory once read: /proc/PID/cmdline, which every user may read, shows stars
// while the batch runs (the pre-batch command reads it then), and the program
// still hands the password on.
TEST_F(ExitStatus, TheProcessListShowsNoPasswordDuringARun) {
  release_testing::MakePages(Dir("in/a.tif"), 1);
  qm.job.PreProcessCommand = QString(R"(sh -c "cp /proc/$PPID/cmdline %1; printenv QUILLMARK_PASSWORD > %2")")
                                 .arg(Dir("cmdline"), Dir("password"));
  const ProgramEnd end = Run(SaveJob(), {"/u:ann", "/p:S3cr3t-pw"});
  EXPECT_EQ(end.status, 0) << end.errors.toStdString();
  QByteArray shown = common::ReadFileBytes(Dir("cmdline"));
  shown.replace('\0', ' ');
  EXPECT_TRUE(shown.contains(" /u:ann /p:********* ")) << shown.toStdString();
  EXPECT_FALSE(shown.contains("S3cr3t")) << shown.toStdString();
  EXPECT_EQ(common::ReadFileBytes(Dir("password")), "S3cr3t-pw\n");
}

TEST_F(ExitStatus, MatchRowsSkippedAreNamedAndFailTheRun) {
  const auto backend = data_testing::MakeBackend(data_testing::Kind::SQLite);
  ASSERT_TRUE(backend);
  platform::data::Connection db;
  db.Open(backend->ConnectionString());
  db.Execute(
      QString("CREATE TABLE DOCS (ID %1, ACCT varchar(40), IMAGEPATH varchar(400))").arg(backend->AutoKeyType()));
  db.Execute("INSERT INTO DOCS (ACCT) VALUES ('ACC-1')");
  db.Execute("INSERT INTO DOCS (ACCT) VALUES ('ACC-2')");
  db.Close();
  CoveredInput({"ACC-1", "ACC-2", "ACC-3", "ACC-4"});
  BarcodeJob();
  SetAttribute(0, Field::FieldDbColumn, "ACCT");
  qm.job.OutputMultiPage = false;
  qm.job.DbMode = "Match";
  qm.job.DbSource = backend->ConnectionString();
  qm.job.DbTable = "DOCS";
  qm.job.DbImageColumn = "IMAGEPATH";
  qm.job.AutofillKeyField = 0;

  const ProgramEnd end = Run(SaveJob());

  EXPECT_NE(end.status, 0);
  EXPECT_EQ(PagesUnder(Dir("out")), 4) << end.errors.toStdString();
  for (const char* skipped : {"ACC-3", "ACC-4"})
    EXPECT_TRUE(end.errors.contains(QString("quillmark: No database record matches %1;").arg(skipped)))
        << end.errors.toStdString();
  EXPECT_FALSE(end.errors.contains("matches ACC-1;"));
}

TEST_F(ExitStatus, UnfinishedBatchMovedAsideFailsTheRunThatReleasesTheNewOne) {
  UseAbortedBatchFolder(Dir("aborted"), Dir("bin"));
  QDir().mkpath(Dir("temp"));
  release_testing::MakePages(Dir("temp/left.tif"), 1);
  release_testing::MakePages(Dir("in/a.tif"), 1);

  const ProgramEnd end = Run(SaveJob());

  EXPECT_NE(end.status, 0);
  EXPECT_EQ(TiffPages(Out("Doc.TIF")), 1) << end.errors.toStdString();
  EXPECT_EQ(PagesUnder(Dir("aborted")), 1);
  EXPECT_TRUE(end.errors.contains("quillmark: The temporary folder " + Dir("temp"))) << end.errors.toStdString();
  EXPECT_TRUE(end.errors.contains(Dir("aborted/")));
}

// Run twice: the first run keeps its pages out of the way (named), so the
// second is not refused for an unfinished batch.
TEST_F(ExitStatus, HeadlessRunOfAJobThatNeedsAnOperatorKeepsThePagesAndTheNextRunStarts) {
  qm.job.PreIndexBatch = false;
  const QString job = SaveJob();
  for (const char* name : {"in/a.tif", "in/b.tif"}) {
    release_testing::MakePages(Dir(name), 1);
    const ProgramEnd end = Run(job);
    SCOPED_TRACE(name);
    EXPECT_NE(end.status, 0);
    EXPECT_TRUE(end.errors.contains("quillmark: the batch was not indexed automatically")) << end.errors.toStdString();
    EXPECT_TRUE(end.errors.contains(Dir("in/Kept/")));
    EXPECT_FALSE(end.errors.contains("unfinished batch"));
    EXPECT_TRUE(FilesIn(Dir("temp")).isEmpty());
  }
  EXPECT_EQ(PagesUnder(Dir("in/Kept")), 2);
}

TEST_F(ExitStatus, AutoIndexErrorKeepsThePagesAndFailsTheRun) {
  release_testing::MakePages(Dir("in/a.tif"), 3);
  SetField(1, "Filename");
  qm.job.AutofillKeyField = 1;
  qm.job.AutofillSource = "DSN=NoSuchAutofillSource";

  const ProgramEnd end = Run(SaveJob());

  EXPECT_NE(end.status, 0);
  EXPECT_EQ(PagesUnder(Dir("in/Kept")), 3) << end.errors.toStdString();
  EXPECT_TRUE(end.errors.contains(Dir("in/Kept/")));
}

// A page whose reading failed stops a batch that goes out unseen: the OCR
// result cannot be written (a folder in its place), so the zone's value was
// never read. Nothing is released, every page is kept, and the page and the
// reason are named.
TEST_F(ExitStatus, OcrThatFailedStopsTheBatchBeforeRelease) {
  release_testing::MakePages(Dir("in/a.tif"), 1);
  release_testing::MakePages(Dir("in/b.tif"), 1);
  qm.job.OcrEnabled = true;
  SetField(1, "OCR");
  SetAttribute(1, Field::ZoneWidth, "100");
  SetAttribute(1, Field::ZoneHeight, "50");
  QDir().mkpath(Dir("temp/OCRTEMP.txt"));

  const ProgramEnd end = Run(SaveJob());

  EXPECT_EQ(end.status, 1);
  EXPECT_EQ(PagesUnder(Dir("out")), 0);
  EXPECT_EQ(PagesUnder(Dir("in/Kept")), 2) << end.errors.toStdString();
  EXPECT_TRUE(end.errors.contains(
      QRegularExpression("quillmark: Auto-indexing failed: " + QRegularExpression::escape(Dir("temp/a.tif")) +
                         ": its text could not be recognised: .*OCRTEMP.txt")))
      << end.errors.toStdString();
}

TEST_F(ExitStatus, InputOfATypeTheJobDoesNotProcessFailsTheRun) {
  MakePdf(Dir("in/statement.pdf"), 2);
  qm.job.FileTypesToProcess = "PDF";
  qm.job.OutputFileType = "PDF";
  qm.job.SplitMultiPageInput = true;

  const ProgramEnd end = Run(SaveJob());

  EXPECT_NE(end.status, 0);
  EXPECT_EQ(PdfPages(Dir("in/statement.pdf")), 2);
  EXPECT_TRUE(end.errors.contains("quillmark: " + Dir("in/statement.pdf") + " was not taken"))
      << end.errors.toStdString();
}

TEST_F(ExitStatus, UnreadablePdfInputFailsTheRunAndTheGoodPagesAreReleased) {
  common::WriteFileBytesAtomic(Dir("in/broken.pdf"), "%PDF-1.4\nnot a document\n");
  release_testing::MakePages(Dir("in/good.tif"), 2);
  qm.job.SplitMultiPageInput = true;

  const ProgramEnd end = Run(SaveJob());

  EXPECT_NE(end.status, 0);
  EXPECT_EQ(TiffPages(Out("Doc.TIF")), 2) << end.errors.toStdString();
  EXPECT_TRUE(QFile::exists(Dir("in/broken.pdf")));
  EXPECT_TRUE(end.errors.contains("quillmark: " + Dir("in/broken.pdf"))) << end.errors.toStdString();
}

// The records found, each saved and checked in with its file renamed into the
// output folder: the batch is done, and the status says so.
TEST_F(ExitStatus, UpdateRunThatChecksItsRecordsInIsStatusZero) {
  const auto backend = data_testing::MakeBackend(data_testing::Kind::SQLite);
  ASSERT_TRUE(backend);
  platform::data::Connection db;
  db.Open(backend->ConnectionString());
  db.Execute(QString("CREATE TABLE Docs (ID %1, ImagePath varchar(200), Name varchar(50), Rev varchar(20))")
                 .arg(backend->AutoKeyType()));
  for (const char* file : {"a.tif", "b.tif"}) {
    release_testing::MakePages(Dir(QString("in/") + file), 1);
    db.Insert("Docs", {{"ImagePath", QString("/") + file}, {"Name", "Smith"}, {"Rev", "0"}});
  }
  qm.job.DbMode = "Update";
  qm.job.DbSource = backend->ConnectionString();
  qm.job.DbTable = "Docs";
  qm.job.DbImageColumn = "ImagePath";
  qm.job.DbRevisionColumn = "Rev";
  qm.job.DbRevisionLevel = 0;
  qm.job.DbRenameFiles = true;
  qm.job.OutputMultiPage = true;
  SetField(0, "Text");
  SetAttribute(0, Field::FieldName, "Name");
  SetAttribute(0, Field::FieldInFilename, "True");
  SetAttribute(0, Field::FieldDbColumn, "Name");

  const ProgramEnd end = Run(SaveJob(), {"/u:alice", "/1:Smith"});

  EXPECT_EQ(end.status, 0) << end.errors.toStdString();
  EXPECT_EQ(TiffPages(Out("Smith.TIF")), 2) << end.errors.toStdString();
  EXPECT_EQ(update_rows(backend->ConnectionString()), "1;1");
}

// ---------------------------------------------------------- losses in place

TEST_F(EndsTest, OcrGivenUpForTheOperatorIsALoss) {
  // Eight pages keep the recognition running far longer than the watchdog's
  // ticks of a millisecond; nobody is there, so its question is answered No.
  common::UnattendedPrompter unattended;
  qm.services.Use(unattended);
  common::EventPump events;  // the watchdog's ticks are timer events
  qm.services.Use(events);
  qm.form.OcrWatchdogInterval = 1;
  qm.program.EnableOcrPrompt = true;
  const QString page = release_testing::MakePages(Dir("page.tif"), 1);
  QStringList args;
  for (int i = 0; i < 8; ++i) args << page;
  testing_support::Tool("convert", args << Dir("long.tif"));
  EXPECT_EQ(OCRImage(qm, Dir("long.tif"), true), "");
  ASSERT_EQ(qm.RunLosses.size(), 1);
  EXPECT_TRUE(qm.RunLosses[0].contains(Dir("long.tif")));
  ProgramRun run;
  EXPECT_NE(EndStatus(qm, run), 0);
}

}  // namespace
