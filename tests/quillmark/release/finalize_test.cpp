/*
 * Checks how a batch is released: pages are grouped into output files by their index values, and
 * index lines, text output, autonumber and post-batch command follow from them. The tests set up
 * name fields and job settings on the fixture's shared state, add pages, run Finalize, and then
 * read back the output folder, the index log, the messages and the status panel. Settings and
 * queued answers must be in place before Finalize, because prompts and status changes happen
 * inside that call. PostBatchArguments is also called directly, so that the argument list can be
 * compared without a release.
 */
#include "quillmark/release/finalize.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QThread>

#include "common/text_file.h"
#include "platform/imaging/page_file.h"
#include "quillmark/engine/names/batch_names.h"
#include "tests/quillmark/release/release_fixture.h"
#include "tests/support/imaging_tools.h"

using namespace quillmark;
using release_testing::ReleaseTest;

namespace {

// Gives the last column of the expected index lines. It is read from the same state that Finalize
// ran on, so no batch name is fixed in the tests.
QString B(QuillmarkState& qm) {
  return GetBatchName(qm, kBatchId);
}

// Three one-page files with the same two values end as one three-page file and one index line.
// That line holds the two values, the path below the output folder with a leading slash, the page
// count and the batch name.
TEST_F(ReleaseTest, PagesWithEqualValuesBecomeOneDocumentWithItsValues) {
  UseNameFields();
  for (int k = 1; k <= 3; ++k) AddPage(QString("p%1.TIF").arg(k), {"Smith", "42"});
  Finalize(qm);
  EXPECT_EQ(AllFilesUnder(Dir("out")), QStringList{"Smith.TIF"}) << Texts().join('\n').toStdString();
  EXPECT_EQ(TiffPages(Out("Smith.TIF")), 3);
  // The document's values are stored in the TIFF itself, joined by a comma.
  EXPECT_EQ(testing_support::TiffInfoField(Out("Smith.TIF"), "ImageDescription").value(0), "Smith,42");
  EXPECT_EQ(IndexLog(), QStringList{QString(R"("Smith","42","/Smith.TIF","3","%1")").arg(B(qm))});
  EXPECT_TRUE(qm.batch.JobIdle);
  EXPECT_FALSE(qm.batch.ExportDocs.has_value());
  EXPECT_EQ(window.StatusPanel(1), "Export Finished!");
  // Finalize removes the temp folder, so a test that releases a second time has to create it again
  // first.
  EXPECT_FALSE(QDir(Dir("temp")).exists());
}

// A JPEG page is moved into the output as it is, under the TIFF name its
// values give it: it has no place for the document's values, which is no
// failure to tell.
TEST_F(ReleaseTest, AJpegPageUnderATiffNameTakesNoValuesAndIsNoFailure) {
  UseNameFields();
  QImage photo(60, 40, QImage::Format_RGB32);
  photo.fill(Qt::darkCyan);
  ASSERT_TRUE(photo.save(Dir("temp/photo.JPG"), "JPEG"));
  AddPage("photo.JPG", {"Photo", "1"});
  AddPage("p1.TIF", {"Smith", "42"});
  Finalize(qm);
  EXPECT_EQ(AllFilesUnder(Dir("out")), QStringList({"Photo.TIF", "Smith.TIF"})) << Texts().join('\n').toStdString();
  // identify judges the file by its content, so it still reports JPEG although the name ends in
  // .TIF.
  EXPECT_TRUE(testing_support::Tool("identify", {Out("Photo.TIF")}).contains("JPEG"));
  EXPECT_EQ(testing_support::TiffInfoField(Out("Smith.TIF"), "ImageDescription").value(0), "Smith,42");
  EXPECT_FALSE(Titles().contains("Error writing document")) << Texts().join('\n').toStdString();
  EXPECT_TRUE(qm.RunLosses.isEmpty()) << qm.RunLosses.join('\n').toStdString();
  EXPECT_EQ(window.StatusPanel(1), "Export Finished!");
}

// With a limit of 2, pages 1 and 2 fill Smith.TIF and page 3 starts Smith - 0002.TIF. As
// NumberFirstFile is off, the first file keeps the bare name and numbering starts at 0002.
TEST_F(ReleaseTest, PageLimitSplitsIntoNumberedFilesEachWithItsLine) {
  UseNameFields();
  qm.job.MaxPagesPerOutputFile = 2;
  qm.program.NumberFirstFile = false;
  for (int k = 1; k <= 3; ++k) AddPage(QString("p%1.TIF").arg(k), {"Smith", ""});
  Finalize(qm);
  EXPECT_EQ(AllFilesUnder(Dir("out")), QStringList({"Smith - 0002.TIF", "Smith.TIF"}));
  EXPECT_EQ(TiffPages(Out("Smith.TIF")), 2);
  EXPECT_EQ(TiffPages(Out("Smith - 0002.TIF")), 1);
  EXPECT_EQ(IndexLog(), QStringList({QString(R"("Smith","","/Smith.TIF","2","%1")").arg(B(qm)),
                                     QString(R"("Smith","","/Smith - 0002.TIF","1","%1")").arg(B(qm))}));
}

// An input file is not divided to fill up a document: 2 pages plus 3 would make 5, above the limit
// of 4, so the second file goes whole into the next number. The first document, closed at 2 pages,
// must still get its index line.
TEST_F(ReleaseTest, PageLimitMovingPastAFileStillLogsIt) {
  UseNameFields();
  qm.job.MaxPagesPerOutputFile = 4;
  qm.program.NumberFirstFile = false;
  AddPage("p1.TIF", {"Smith", ""}, 2);
  AddPage("p2.TIF", {"Smith", ""}, 3);
  Finalize(qm);
  EXPECT_EQ(TiffPages(Out("Smith.TIF")), 2);
  EXPECT_EQ(TiffPages(Out("Smith - 0002.TIF")), 3);
  EXPECT_EQ(IndexLog(), QStringList({QString(R"("Smith","","/Smith.TIF","2","%1")").arg(B(qm)),
                                     QString(R"("Smith","","/Smith - 0002.TIF","3","%1")").arg(B(qm))}));
}

TEST_F(ReleaseTest, SinglePagesTakeTheNextFreeNumber) {
  UseNameFields();
  qm.job.OutputMultiPage = false;
  qm.program.NumberFirstFile = false;
  // A file from before the release already holds the bare name. The two new pages must leave it
  // alone and take 0002 and 0003, and only they are logged.
  release_testing::MakePages(Out("Smith.TIF"));
  AddPage("p1.TIF", {"Smith", ""});
  AddPage("p2.TIF", {"Smith", ""});
  Finalize(qm);
  EXPECT_EQ(AllFilesUnder(Dir("out")), QStringList({"Smith - 0002.TIF", "Smith - 0003.TIF", "Smith.TIF"}));
  EXPECT_EQ(IndexLog().size(), 2);
  EXPECT_TRUE(IndexLog()[0].contains(R"("/Smith - 0002.TIF","1")"));
}

// The last argument marks a page for deletion. A one-page file with the mark vanishes and leaves
// no index line, while a three-page file loses one page and is released with 2.
TEST_F(ReleaseTest, DeletionMarksDropAPageOrTheFile) {
  UseNameFields();
  AddPage("p1.TIF", {"Gone", ""}, 1, {}, "1");
  AddPage("p2.TIF", {"Kept", ""}, 3, {}, "1");
  Finalize(qm);
  EXPECT_EQ(AllFilesUnder(Dir("out")), QStringList{"Kept.TIF"});
  EXPECT_EQ(TiffPages(Out("Kept.TIF")), 2);
  EXPECT_EQ(IndexLog().size(), 1);
}

// A PDF marked for deletion loses its first page like a TIFF does.
TEST_F(ReleaseTest, DeletionMarkDropsTheFirstPageOfAMultiPagePdf) {
  UseNameFields();
  const QString tiff = release_testing::MakePages(Dir("three.tif"), 3);
  testing_support::Tool("tiff2pdf", {"-o", Dir("temp/p1.PDF"), tiff});
  // The later count of 2 shows a dropped page only if the converted PDF really started with 3.
  ASSERT_EQ(PdfPages(Dir("temp/p1.PDF")), 3);
  AddPage("p1.PDF", {"Kept", ""}, 1, {}, "1");
  Finalize(qm);
  EXPECT_EQ(AllFilesUnder(Dir("out")), QStringList{"Kept.PDF"});
  EXPECT_EQ(PdfPages(Out("Kept.PDF")), 2);
  EXPECT_EQ(IndexLog().size(), 1);
  EXPECT_TRUE(qm.RunLosses.isEmpty()) << qm.RunLosses.join('\n').toStdString();
}

// The required first value is empty, so MISSING stands in for it in the file name and in the index
// line. The same field is also a folder field, which gives MISSING/MISSING.TIF. The second value
// is not required and stays empty.
TEST_F(ReleaseTest, RequiredEmptyValueIsReleasedAsBlankText) {
  UseNameFields();
  SetAttribute(0, Field::FieldRequired, "1");
  SetAttribute(0, Field::FieldFolder, "1");
  AddPage("p1.TIF", {"", ""});
  Finalize(qm);
  EXPECT_EQ(AllFilesUnder(Dir("out")), QStringList{"MISSING/MISSING.TIF"});
  EXPECT_EQ(IndexLog(), QStringList{QString(R"("MISSING","","/MISSING/MISSING.TIF","1","%1")").arg(B(qm))});
}

// Equal values do not merge an office document with a TIFF page. Each becomes a file of its own
// with its own index line, and the extension comes out in upper case.
TEST_F(ReleaseTest, OfficeDocumentIsASeparateFileWithItsOwnExtension) {
  UseNameFields();
  AddPage("memo.docx", {"Smith", ""});
  AddPage("p1.TIF", {"Smith", ""});
  Finalize(qm);
  EXPECT_EQ(AllFilesUnder(Dir("out")), QStringList({"Smith.DOCX", "Smith.TIF"}));
  EXPECT_EQ(IndexLog().size(), 2);
}

TEST_F(ReleaseTest, ValuesCannotPlaceAFileOutsideTheOutputFolder) {
  UseNameFields();
  SetAttribute(0, Field::FieldFolder, "1");
  AddPage("p1.TIF", {"../../x", ""});
  Finalize(qm);
  const QStringList files = AllFilesUnder(Dir("out"));
  ASSERT_EQ(files.size(), 1);
  // The canonical path resolves any ".." before the comparison. The added slash keeps a sibling
  // folder whose name merely begins like the output folder's from passing.
  EXPECT_TRUE(QFileInfo(Out(files[0])).canonicalFilePath().startsWith(QDir(Dir("out")).canonicalPath() + "/"));
  EXPECT_FALSE(QFileInfo::exists(Dir("x")));
  EXPECT_FALSE(QFileInfo::exists(Dir("x.TIF")));
}

// A page's part is its text and a line end, followed by a break line; a page without text adds
// just the empty line. A break mark inside a page's own text is taken out, which leaves two spaces
// in "third  page", so the number of marks still matches the number of pages.
TEST_F(ReleaseTest, TextOutputKeepsAnEmptyPartForAPageWithoutText) {
  UseNameFields();
  AddPage("p1.TIF", {"Smith", ""}, 1, "first");
  AddPage("p2.TIF", {"Smith", ""});
  AddPage("p3.TIF", {"Smith", ""}, 1, "third |--PAGE BREAK--| page");
  Finalize(qm);
  EXPECT_EQ(QString::fromUtf8(common::ReadFileBytes(Out("Smith.txt"))),
            "first\r\n|--PAGE BREAK--|\r\n\r\n|--PAGE BREAK--|\r\nthird  page\r\n|--PAGE BREAK--|\r\n");
}

// A page whose text cannot be written, nor an empty section in its place,
// leaves its section to the next page's text, which writes it empty ahead
// of its own: every later page keeps its place. The page's text is kept
// with the batch's unreleased files; the others go with their pages.
TEST_F(ReleaseTest, TextOutputKeepsTheSectionOfAPageWhoseTextFailedInItsPlace) {
  UseNameFields();
  // A page's section is written as the page is linked into its document:
  // the pages of another document between them let each page go in alone.
  for (const char* page : {"p1", "o1", "p2", "o2", "p3"}) {
    if (page[0] == 'o') {
      AddPage(QString(page) + ".TIF", {"Jones", ""});
      continue;
    }
    const QString text = QString("text of %1").arg(page);
    AddPage(QString(page) + ".TIF", {"Smith", ""}, 1, text);
    root.Write(QString("temp/%1.TXT").arg(page), text.toUtf8());
  }
  // While page 2 goes in, a folder stands where its text output is.
  const QString text = Out("Smith.txt");
  // The hook runs while Finalize is working and tells the current page from the status panel: file
  // 3 is p2 and file 5 is p3. The isFile and isDir checks make each swap happen once, even if the
  // hook is called several times for the same page.
  pump.onYield = [&](int) {
    if (window.StatusPanel(2) == "File 3 of 5" && QFileInfo(text).isFile()) {
      // The text written for p1 is set aside, not deleted, so that it is back in place when p3 is
      // appended.
      ASSERT_TRUE(QFile::rename(text, text + ".aside"));
      ASSERT_TRUE(QDir().mkdir(text));
    }
    if (window.StatusPanel(2) == "File 5 of 5" && QFileInfo(text).isDir()) {
      ASSERT_TRUE(QDir().rmdir(text));
      ASSERT_TRUE(QFile::rename(text + ".aside", text));
    }
  };
  Finalize(qm);
  // The hook refers to local variables of this test, so it is removed before they go out of scope.
  pump.onYield = nullptr;
  EXPECT_EQ(QString::fromUtf8(common::ReadFileBytes(text)),
            "text of p1\r\n|--PAGE BREAK--|\r\n\r\n|--PAGE BREAK--|\r\ntext of p3\r\n|--PAGE BREAK--|\r\n");
  // Only the text of p2 failed; its image page is still in the document.
  EXPECT_EQ(TiffPages(Out("Smith.TIF")), 3);
  // A folder at the name is no file the release may write in place: the
  // page's text is kept under the text's name with the batch's unreleased
  // files.
  const QStringList kept = AllFilesUnder(Dir("aborted"));
  ASSERT_EQ(kept.size(), 1) << qm.RunLosses.join('\n').toStdString();
  EXPECT_TRUE(kept[0].endsWith("/Smith.txt")) << kept[0].toStdString();
  EXPECT_TRUE(common::ReadFileBytes(Dir("aborted/" + kept[0])).startsWith("text of p2\r\n"));
  EXPECT_EQ(qm.RunLosses.filter("the text of " + Dir("temp/p2.TIF") + " was not written to " + text).size(), 1)
      << qm.RunLosses.join('\n').toStdString();
}

// The run works with overridden settings, but the job file saved for the new number must hold the
// job's own. INV0041 becomes INV0042, keeping its prefix and leading zero, the job's output folder
// is saved, and the folder used for this run is not. An automatic run saves without asking.
TEST_F(ReleaseTest, AutonumberIsSavedWithTheJobsOwnSettings) {
  UseNameFields();
  SetField(2, "Autonumber", "INV0041");
  qm.batch.HasAutonumberField = true;
  qm.batch.AutomaticProcessing = true;
  qm.batch.JobFilePath = Dir("job.qmc");
  qm.job.OutputFileType = "PDF";
  qm.overrides.OutputFileType = "TIF";
  qm.overrides.OutputIsPdf = false;
  qm.overrides.OutputFolder = Dir("out");
  qm.job.OutputFolder = "/job/own/output";
  AddPage("p1.TIF", {"Smith", ""});
  Finalize(qm);
  const QString saved = QString::fromUtf8(common::ReadFileBytes(Dir("job.qmc")));
  EXPECT_TRUE(saved.contains("INV0042")) << saved.toStdString();
  EXPECT_TRUE(saved.contains("/job/own/output"));
  EXPECT_FALSE(saved.contains(Dir("out")));
  EXPECT_TRUE(prompter.calls().empty()) << Texts().join('\n').toStdString();
}

TEST_F(ReleaseTest, AutonumberSaveIsAskedOutsideAnAutomaticRun) {
  UseNameFields();
  SetField(2, "Autonumber", "7");
  qm.batch.HasAutonumberField = true;
  qm.batch.JobFilePath = Dir("job.qmc");
  AddPage("p1.TIF", {"Smith", ""});
  // The answer is queued first because the question comes up during Finalize.
  prompter.QueueAnswer(common::MsgResult::No);
  Finalize(qm);
  EXPECT_EQ(Titles(), QStringList{"Overwrite job configuration?"});
  EXPECT_FALSE(QFileInfo::exists(Dir("job.qmc")));
  // Declining leaves the job file unwritten, yet the number on the panel has still moved from 7 to
  // 8.
  EXPECT_EQ(qm.panel.box(2).text, "8");
}

// Splitting first keeps a value with spaces or a semicolon inside one argument: the quoted word
// becomes "a b; rm -rf done". A field with an empty value leaves its placeholder standing, while
// the password placeholder becomes an empty argument and the password itself is passed in the
// environment.
TEST_F(ReleaseTest, PostBatchCommandIsSplitBeforeValuesGoIn) {
  UseNameFields();
  qm.job.PostProcessCommand = R"(notify "%FIELD1% done" %FIELD2% %PASSWORD% %OUTPUTFOLDER%)";
  qm.batch.LoginPassword = "s3cret";
  AddPage("p1.TIF", {"a b; rm -rf", ""});
  QMap<QString, QString> environment;
  EXPECT_EQ(PostBatchArguments(qm, environment),
            QStringList({"notify", "a b; rm -rf done", "%FIELD2%", "", qm.OutputFolder()}));
  EXPECT_EQ(environment.value("QUILLMARK_PASSWORD"), "s3cret");
  qm.job.PostProcessCommand = "x";
  EXPECT_TRUE(PostBatchArguments(qm, environment).isEmpty());
}

// A value that would begin an argument with "-" is an option of the started
// program, not a value ("--use-compress-program=..." makes tar run another
// program): the command is not started, and the batch is released all the
// same with a status that says so.
TEST_F(ReleaseTest, AValueThatWouldBeAnOptionKeepsThePostBatchCommandFromStarting) {
  UseNameFields();
  struct Case {
    const char* name;
    QString command;
    QString value;
    bool refused;
  };
  // What counts is whether the value ends up at the start of an argument after the replacement.
  // %PASSWORD% expands to nothing, so a value right after it is still first and is refused; an "a"
  // or the output folder ahead of it makes the hyphen harmless. A "-x" in the first field does not
  // matter if the command uses only %FIELD2%.
  const std::vector<Case> cases = {
      {"whole word", "tar -cf out.tar p.tif %FIELD1%", "--use-compress-program=touch x", true},
      {"whole word in quotes", R"(touch "%FIELD1%")", "-rf", true},
      {"start of a word", "touch %FIELD1%.done", "-x", true},
      {"the batch name", "touch %BATCHNAME%", "", false},
      {"inside a word", "touch x%FIELD1%", "-x", false},
      {"a hyphen later in the value", "touch %FIELD1%", "a-b", false},
      {"a placeholder left as it is", "touch %FIELD2%", "-x", false},
      {"after an empty placeholder", "touch %PASSWORD%%FIELD1%", "-x", true},
      {"after two empty placeholders in quotes", R"(touch "%PASSWORD%%PASSWORD%%FIELD1%.x")", "--x", true},
      {"after an empty placeholder and text", "touch %PASSWORD%a%FIELD1%", "-x", false},
      {"after a value", "touch %OUTPUTFOLDER%%FIELD1%", "-x", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    qm.job.PostProcessCommand = c.command;
    // Files and values of the previous case are cleared together, so that %FIELD1% takes its value
    // from this case's page.
    qm.batch.BatchFiles->clear();
    qm.batch.IndexValues->clear();
    AddPage("p1.TIF", {c.value, ""});
    QMap<QString, QString> environment;
    QString refusal;
    const QStringList args = PostBatchArguments(qm, environment, &refusal);
    // An empty list means that nothing is to be started; the refusal text gives the reason and
    // names the placeholder.
    EXPECT_EQ(args.isEmpty(), c.refused);
    EXPECT_EQ(refusal.isEmpty(), !c.refused);
    if (c.refused) {
      EXPECT_TRUE(refusal.contains("%FIELD1%")) << refusal.toStdString();
    }
  }

  qm.batch.BatchFiles->clear();
  qm.batch.IndexValues->clear();
  const QString marker = Dir("ran");
  qm.job.PostProcessCommand = QString("tar -cf %1 -C %2 . %FIELD1%").arg(Dir("out.tar"), Dir("out"));
  // If tar did take this value as an option, touch would create the marker file, so the marker
  // shows whether the command ran.
  AddPage("p1.TIF", {"--use-compress-program=touch " + marker, ""});
  Finalize(qm);
  EXPECT_EQ(Titles(), QStringList{"Post-Batch Command"});
  EXPECT_EQ(prompter.calls().back().message.icon, common::MsgIcon::Critical);
  ASSERT_EQ(qm.RunLosses.size(), 1);
  EXPECT_TRUE(qm.RunLosses[0].startsWith("The post-batch command was not started")) << qm.RunLosses[0].toStdString();
  // The refusal costs only the command: the batch still ends idle, with its finished status and
  // its file in the output folder.
  EXPECT_TRUE(qm.batch.JobIdle);
  EXPECT_EQ(window.StatusPanel(1), "Export Finished!");
  EXPECT_EQ(AllFilesUnder(Dir("out")).size(), 1);

  // A later command that does start ends after the refused one would have.
  const QString done = Dir("done");
  qm.job.PostProcessCommand = QString("touch %1").arg(done);
  // The first release removed the temp folder, and the next page needs it.
  QDir().mkpath(Dir("temp"));
  qm.batch.BatchFiles->clear();
  qm.batch.IndexValues->clear();
  AddPage("p1.TIF", {"Jones", ""});
  Finalize(qm);
  while (!QFileInfo::exists(done)) QThread::msleep(10);
  EXPECT_FALSE(QFileInfo::exists(marker));
  EXPECT_FALSE(QFileInfo::exists(Dir("out.tar")));
}

// The command runs on its own, so its file may appear only after Finalize has returned; the test
// therefore polls for it.
TEST_F(ReleaseTest, PostBatchCommandRunsWithoutBeingWaitedFor) {
  UseNameFields();
  const QString marker = Dir("ran");
  qm.job.PostProcessCommand = QString("touch %1").arg(marker);
  AddPage("p1.TIF", {"Smith", ""});
  Finalize(qm);
  while (!QFileInfo::exists(marker)) QThread::msleep(10);
  EXPECT_TRUE(QFileInfo::exists(marker));
}

}  // namespace
