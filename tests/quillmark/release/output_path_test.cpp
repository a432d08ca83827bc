/*
 * Checks the path GetOutputPath builds for one batch file from the job's output folder, the field
 * definitions and that file's index values. Each test fills a fresh QuillmarkState in memory and
 * compares the returned string, so no file is made. The parameterized cases vary file name and
 * values under one field layout; the later tests vary the output type, the separator and its
 * replacement character. Hostile input is either cleaned into a name below /out or refused with a
 * QmError.
 */
#include "quillmark/release/output_path.h"

#include <gtest/gtest.h>

#include <QDir>

#include "common/qm_error.h"

using namespace quillmark;

namespace {

struct OutputPathCase {
  const char* description;
  QString batchFile;
  QStringList values;  // fields 0..2: 0 folder, 1 and 2 in the file name
  QString expected;
};

// Holds the layout the cases share: field 0 gives the sub-folder, fields 1 and 2 the file name.
// OutputFileType, the separator and BlankValueText keep their defaults, so the TIF, " - " and
// MISSING in the expected paths come from those.
class OutputPathTest : public ::testing::TestWithParam<OutputPathCase> {
 protected:
  OutputPathTest() {
    qm.job.OutputFolder = "/out";
    qm.FieldDefs.assign(5, DefaultFieldRow());
    for (int f : {0, 1, 2}) qm.FieldDefs[size_t(f)][Field::FieldType] = "Text";
    qm.FieldDefs[0][Field::FieldFolder] = "1";
    qm.FieldDefs[1][Field::FieldInFilename] = "True";
    qm.FieldDefs[2][Field::FieldInFilename] = "True";
    // Marked for the file name but given no field type, and the cases supply no fourth value: a
    // name with a third part or an extra MISSING would show that it was counted.
    qm.FieldDefs[3][Field::FieldInFilename] = "True";  // unused: plays no part
  }
  QuillmarkState qm;
};

TEST_P(OutputPathTest, FolderNameAndExtensionComeFromTheValues) {
  const OutputPathCase& c = GetParam();
  // One file and one row of values, both at index 0, the index passed to GetOutputPath.
  qm.batch.BatchFiles = BatchFileList{{c.batchFile}};
  qm.batch.IndexValues = IndexValueList{c.values};
  EXPECT_EQ(GetOutputPath(qm, 0), c.expected) << c.description;
}

// In the last case the folder value ".." counts as blank and becomes MISSING, while "../../etc/x"
// loses only its slashes and leaves "....etcx", harmless as part of a longer name.
INSTANTIATE_TEST_SUITE_P(
    Cases, OutputPathTest,
    ::testing::Values(
        OutputPathCase{
            "image pages take the output type", "Scan - 0002.JPG", {"ACME", "INV", "42"}, "/out/ACME/INV - 42.TIF"},
        OutputPathCase{
            "empty values stand as BlankValueText", "a.TIF", {"", "", "42"}, "/out/MISSING/MISSING - 42.TIF"},
        OutputPathCase{
            "other files keep their whole extension", "Memo.docx", {"ACME", "INV", "42"}, "/out/ACME/INV - 42.DOCX"},
        OutputPathCase{
            "a three-letter extension as before", "Sheet.xls", {"ACME", "INV", "42"}, "/out/ACME/INV - 42.XLS"},
        OutputPathCase{"values cannot climb out of the output folder",
                       "a.TIF",
                       {"..", "../../etc/x", "42"},
                       "/out/MISSING/....etcx - 42.TIF"}));

TEST(OutputPath, WithoutFileNameFieldsTheBatchFileBaseNameIsUsed) {
  QuillmarkState qm;
  qm.job.OutputFolder = "/out";
  qm.FieldDefs.assign(5, DefaultFieldRow());
  // The " - 0003" page part is dropped along with the extension, leaving "Scan".
  qm.batch.BatchFiles = BatchFileList{{"Scan - 0003.TIF"}};
  qm.batch.IndexValues = IndexValueList{QStringList{}};
  qm.overrides.OutputFileType = "JPG";
  EXPECT_EQ(GetOutputPath(qm, 0), "/out/Scan.JPG");
}

// Name parts that come from the job file rather than from values: whatever
// they hold, the document lands in the output folder, with the separator
// cleaned as the page names clean it.
TEST(OutputPath, SettingsInTheNameStayInsideTheOutputFolder) {
  struct Case {
    const char* description;
    QString separator;
    QString outputType;
    QString expected;
  };
  // Only slashes and backslashes go; dots stay. "/../../" becomes "....", and the type "/../../x"
  // becomes "....x" after the extension's own dot, hence five dots.
  const Case cases[] = {
      {"plain separator", " - ", "TIF", "/out/ACME/INV - 42.TIF"},
      {"separator climbing out", "/../../", "TIF", "/out/ACME/INV....42.TIF"},
      {"separator of backslashes and dots", "\\.\\.\\.", "TIF", "/out/ACME/INV...42.TIF"},
      {"output type climbing out", " - ", "/../../x", "/out/ACME/INV - 42.....x"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.description);
    QuillmarkState qm;
    qm.job.OutputFolder = "/out";
    qm.job.FilenameSeparator = c.separator;
    qm.overrides.OutputFileType = c.outputType;
    qm.FieldDefs.assign(5, DefaultFieldRow());
    for (int f : {0, 1, 2}) qm.FieldDefs[size_t(f)][Field::FieldType] = "Text";
    qm.FieldDefs[0][Field::FieldFolder] = "1";
    qm.FieldDefs[1][Field::FieldInFilename] = "True";
    qm.FieldDefs[2][Field::FieldInFilename] = "True";
    qm.batch.BatchFiles = BatchFileList{{"a.TIF"}};
    qm.batch.IndexValues = IndexValueList{QStringList{"ACME", "INV", "42"}};
    const QString path = GetOutputPath(qm, 0);
    EXPECT_EQ(path, c.expected);
    // cleanPath would shorten a path holding a "..", "." or doubled slash, so equality shows that
    // none is left as a step.
    EXPECT_EQ(QDir::cleanPath(path), path);
  }
}

// A separator that cleans to nothing but a folder step ("." or ".."), or
// keeps a separator because the replacement character from the program
// settings is one: no name is built, and the error names the setting.
TEST(OutputPath, ASeparatorThatCannotBeCleanedIsRefused) {
  struct Case {
    QString separator;
    QString invalidFileChar;
  };
  // With an empty replacement "\..\" cleans to ".." and "/./" to "."; in the first case "/" is
  // replaced by itself.
  for (const Case& c : {Case{"/", "/"}, Case{"..", ""}, Case{"\\..\\", ""}, Case{"/./", ""}}) {
    SCOPED_TRACE(c.separator.toStdString());
    QuillmarkState qm;
    qm.job.OutputFolder = "/out";
    qm.job.FilenameSeparator = c.separator;
    qm.program.InvalidFileChar = c.invalidFileChar;
    qm.FieldDefs.assign(5, DefaultFieldRow());
    // Two name fields with values, so that the separator is needed between them.
    for (int f : {1, 2}) {
      qm.FieldDefs[size_t(f)][Field::FieldType] = "Text";
      qm.FieldDefs[size_t(f)][Field::FieldInFilename] = "True";
    }
    qm.batch.BatchFiles = BatchFileList{{"a.TIF"}};
    qm.batch.IndexValues = IndexValueList{QStringList{"", "INV", "42"}};
    try {
      GetOutputPath(qm, 0);
      // Reached only when nothing was thrown; the failure is not fatal, so the remaining
      // separators are still tried.
      ADD_FAILURE() << "no error";
    } catch (const common::QmError& e) {
      EXPECT_TRUE(e.description().contains("FilenameSeparator")) << e.description().toStdString();
    }
  }
}

}  // namespace
