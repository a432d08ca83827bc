/*
 * Checks the line written to the index log for a released document, and the tally of exported
 * pages that gives the line its page count. The parameterised cases enter a document in the tally,
 * have WriteIndexLogLine write the log and compare the file with an expected line. Other tests
 * cover path shortening, logging switched off and a log that cannot be written, and the last one
 * works the tally by itself.
 */
#include "quillmark/release/index_log.h"

#include <gtest/gtest.h>

#include "common/text_file.h"
#include "quillmark/engine/names/batch_names.h"
#include "quillmark/release/export_tally.h"
#include "tests/quillmark/release/release_fixture.h"

using namespace quillmark;

namespace {

struct LogCase {
  const char* description;
  std::function<void(QuillmarkState&)> setUp;
  QStringList values;
  QString document;  // under the output folder
  QString expected;  // "%B" stands for the batch ID
};

class IndexLogTest : public release_testing::ReleaseTest, public ::testing::WithParamInterface<LogCase> {};

TEST_P(IndexLogTest, LineIsWrittenByteForByte) {
  const LogCase& c = GetParam();
  UseNameFields();
  // Runs after UseNameFields so that a case can change the field definitions, as those with an
  // unused field do.
  c.setUp(qm);
  const QString document = qm.job.OutputFolder + c.document;
  // The document has to be in the tally, under its full path, before the line is written; its 2
  // pages are the "2" in each expected line.
  AddExportPages(qm, document, "x", 2, false);
  const QString log = Dir("log/IndexLog.idx");
  WriteIndexLogLine(qm, c.values, document, log);
  QString expected = c.expected;
  expected.replace("%B", GetBatchName(qm, kBatchId)).replace("%O", qm.job.OutputFolder);
  // Compares the whole file, so an extra line or a bare line feed at the end fails too.
  EXPECT_EQ(QString::fromUtf8(common::ReadFileBytes(log)), expected + "\r\n") << c.description;
  EXPECT_TRUE(prompter.calls().empty()) << Texts().join('\n').toStdString();
}

class IndexLogFile : public release_testing::ReleaseTest {};

const auto kNothing = [](QuillmarkState&) {};

// Columns run field values, document, text file when full-page OCR is on, pages, batch ID.
// Reversed, the values move behind the batch ID but keep their own order.
INSTANTIATE_TEST_SUITE_P(
    Cases, IndexLogTest,
    ::testing::Values(
        LogCase{"quotes, normal order", kNothing, {"Smith", ""}, "/Smith.TIF", R"("Smith","","/Smith.TIF","2","%B")"},
        LogCase{"reversed order",
                [](QuillmarkState& qm) { qm.job.LogReverseFieldOrder = true; },
                {"Smith", ""},
                "/Smith.TIF",
                R"("/Smith.TIF","2","%B","Smith","")"},
        LogCase{"PDF output names the PDF the stage makes",
                [](QuillmarkState& qm) { qm.overrides.OutputIsPdf = true; },
                {"Smith", ""},
                "/Smith.TIF",
                R"("Smith","","/Smith.PDF","2","%B")"},
        LogCase{"a document the PDF stage does not convert keeps its name",
                [](QuillmarkState& qm) { qm.overrides.OutputIsPdf = true; },
                {"Memo", ""},
                "/Memo.DOC",
                R"("Memo","","/Memo.DOC","2","%B")"},
        LogCase{"full path",
                [](QuillmarkState& qm) { qm.job.IndexLogFullPath = true; },
                {"Smith", ""},
                "/Smith.TIF",
                R"("Smith","","%O/Smith.TIF","2","%B")"},
        LogCase{"text file column",
                [](QuillmarkState& qm) { qm.job.FullPageOcr = true; },
                {"Smith", ""},
                "/A/Smith.TIF",
                R"("Smith","","/A/Smith.TIF","/A/Smith.txt","2","%B")"},
        LogCase{"quotes off, the only used field empty",
                [](QuillmarkState& qm) {
                  // With quotes off, an empty value at the front leaves neither text nor comma.
                  qm.job.LogQuotes = false;
                  qm.FieldDefs[1][Field::FieldType] = "Unused";
                },
                {"", ""},
                "/Smith.TIF",
                "/Smith.TIF,2,%B"},
        LogCase{"quotes off, reversed, the only used field empty",
                [](QuillmarkState& qm) {
                  qm.job.LogQuotes = false;
                  // Reversed, the same empty value still leaves its comma at the end of the line.
                  qm.job.LogReverseFieldOrder = true;
                  qm.FieldDefs[1][Field::FieldType] = "Unused";
                },
                {"", ""},
                "/Smith.TIF",
                "/Smith.TIF,2,%B,"},
        LogCase{"a line break in a value becomes a space",
                kNothing,
                {"Smith\r\nJones", "a\nb"},
                "/Smith.TIF",
                R"("Smith Jones","a b","/Smith.TIF","2","%B")"},
        LogCase{"commas and quotes in values are written as they are",
                [](QuillmarkState& qm) { qm.job.LogQuotes = false; },
                {"Smith, J", "\"x\""},
                "/Smith.TIF",
                R"(Smith, J,"x",/Smith.TIF,2,%B)"}));

TEST_F(IndexLogFile, OutputFolderIsRemovedWhereverItOccurs) {
  UseNameFields();
  // The folder stands twice in this path; cutting only the first would leave the other in the
  // column and fail the search below.
  const QString document = qm.job.OutputFolder + qm.job.OutputFolder + "/Smith.TIF";
  AddExportPages(qm, document, "x", 1, false);
  EXPECT_TRUE(IndexLogLine(qm, {"Smith", ""}, document).contains(R"(,"/Smith.TIF",)"));
}

TEST_F(IndexLogFile, LoggingOffTouchesNoFile) {
  UseNameFields();
  qm.job.LoggingEnabled = false;
  AddExportPages(qm, Out("Smith.TIF"), "x", 1, false);
  WriteIndexLogLine(qm, {"Smith", ""}, Out("Smith.TIF"), Dir("log/IndexLog.idx"));
  EXPECT_FALSE(QFileInfo::exists(Dir("log/IndexLog.idx")));
}

TEST_F(IndexLogFile, LogErrorIsShownAndNothingWritten) {
  UseNameFields();
  AddExportPages(qm, Out("Smith.TIF"), "x", 1, false);
  // The nolog folder is not made here, so the log cannot be opened.
  const QString log = Dir("nolog/IndexLog.idx");
  WriteIndexLogLine(qm, {"Smith", ""}, Out("Smith.TIF"), log);
  ASSERT_EQ(Titles(), QStringList{"Error writing log"});
  EXPECT_TRUE(Texts()[0].contains(" while writing logfile.\nLog: " + log + "\nImage: /Smith.TIF\n"));
  EXPECT_FALSE(QFileInfo::exists(log));
}

TEST(ExportTally, CountsAndLookUps) {
  QuillmarkState qm;
  qm.job.OutputFolder = "/out";
  // An empty tally totals 1, but that 1 is not carried along: after the calls below the total is 2
  // + 3 = 5.
  EXPECT_EQ(TotalExportPages(qm), 1);
  EXPECT_EQ(GetExportPages(qm, "/out/a.TIF"), 0);
  AddExportPages(qm, "/out/a.TIF", "A,1", 1, true);
  // Same path, so the entry grows to 1 + 1 = 2 pages and keeps the field values and appended flag
  // of the first call.
  AddExportPages(qm, "/out/a.TIF", "B,2", 1, false);
  AddExportPages(qm, "/out/b.TIF", "C", 3, false);
  ASSERT_EQ(qm.batch.ExportDocs->size(), 2u);
  const ExportDoc& a = qm.batch.ExportDocs->front();
  EXPECT_EQ(a.pages, 2);
  EXPECT_EQ(a.fieldValues, "A,1");
  EXPECT_TRUE(a.appended);
  EXPECT_EQ(FindExportDoc(qm, "/b.TIF"), 1);  // relative to the output folder
  // Upper and lower case differ in the look-up, so B.TIF does not find b.TIF and gives -1.
  EXPECT_EQ(FindExportDoc(qm, "/out/B.TIF"), -1);
  EXPECT_EQ(TotalExportPages(qm), 5);
}

}  // namespace
