#include "quillmark/release/output_path.h"

#include <gtest/gtest.h>

using namespace quillmark;

namespace {

struct OutputPathCase {
  const char* description;
  QString batchFile;
  QStringList values;  // fields 0..2: 0 folder, 1 and 2 in the file name
  QString expected;
};

class OutputPathTest : public ::testing::TestWithParam<OutputPathCase> {
 protected:
  OutputPathTest() {
    qm.job.OutputFolder = "/out";
    qm.FieldDefs.assign(5, DefaultFieldRow());
    for (int f : {0, 1, 2}) qm.FieldDefs[size_t(f)][Field::FieldType] = "Text";
    qm.FieldDefs[0][Field::FieldFolder] = "1";
    qm.FieldDefs[1][Field::FieldInFilename] = "True";
    qm.FieldDefs[2][Field::FieldInFilename] = "True";
    qm.FieldDefs[3][Field::FieldInFilename] = "True";  // unused: plays no part
  }
  QuillmarkState qm;
};

TEST_P(OutputPathTest, FolderNameAndExtensionComeFromTheValues) {
  const OutputPathCase& c = GetParam();
  qm.batch.BatchFiles = BatchFileList{{c.batchFile}};
  qm.batch.IndexValues = IndexValueList{c.values};
  EXPECT_EQ(GetOutputPath(qm, 0), c.expected) << c.description;
}

INSTANTIATE_TEST_SUITE_P(Cases, OutputPathTest,
                         ::testing::Values(OutputPathCase{"image pages take the output type",
                                                          "Scan - 0002.JPG",
                                                          {"ACME", "INV", "42"},
                                                          "/out/ACME/INV - 42.TIF"},
                                           OutputPathCase{"empty values stand as BlankValueText",
                                                          "a.TIF",
                                                          {"", "", "42"},
                                                          "/out/MISSING/MISSING - 42.TIF"},
                                           OutputPathCase{"other files keep three letters of their extension",
                                                          "Memo.docx",
                                                          {"ACME", "INV", "42"},
                                                          "/out/ACME/INV - 42.DOC"},
                                           OutputPathCase{"values cannot climb out of the output folder",
                                                          "a.TIF",
                                                          {"..", "../../etc/x", "42"},
                                                          "/out/MISSING/....etcx - 42.TIF"}));

TEST(OutputPath, WithoutFileNameFieldsTheBatchFileBaseNameIsUsed) {
  QuillmarkState qm;
  qm.job.OutputFolder = "/out";
  qm.FieldDefs.assign(5, DefaultFieldRow());
  qm.batch.BatchFiles = BatchFileList{{"Scan - 0003.TIF"}};
  qm.batch.IndexValues = IndexValueList{QStringList{}};
  qm.overrides.OutputFileType = "JPG";
  EXPECT_EQ(GetOutputPath(qm, 0), "/out/Scan.JPG");
}

}  // namespace
