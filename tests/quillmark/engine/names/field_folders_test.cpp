#include "quillmark/engine/names/field_folders.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>

#include "common/qm_error.h"
#include "tests/quillmark/engine/names/names_fixture.h"
#include "tests/support/test_support.h"

using namespace quillmark;
using names_testing::NamesTest;

namespace {

TEST_F(NamesTest, FieldFoldersStayInsideTheOutputFolder) {
  testing_support::TempFolder temp;
  qm.job.OutputFolder = temp.file("Output");
  QDir().mkpath(qm.job.OutputFolder);
  for (int k : {0, 1, 3}) {
    SetField(k, "Text");
    qm.FieldDefs[size_t(k)][Field::FieldFolder] = "1";
  }
  SetField(2, "Unused");
  qm.FieldDefs[2][Field::FieldFolder] = "1";
  qm.batch.CurrentFileIndex = 0;

  SetValues({{"ACME", "2005", "x", "May"}});
  EXPECT_EQ(CreateFieldFolders(qm), "/ACME/2005/May");
  EXPECT_TRUE(QFileInfo(qm.job.OutputFolder + "/ACME/2005/May").isDir());

  // Values that would climb out or hide a level are cleaned into one level each.
  SetValues({{"..", "../../etc", "x", " a\nb\x01 "}});
  EXPECT_EQ(CreateFieldFolders(qm), "/MISSING/....etc/ab");
  EXPECT_TRUE(QFileInfo(qm.job.OutputFolder + "/MISSING/....etc/ab").isDir());
  EXPECT_FALSE(QFileInfo(temp.file("etc")).exists());

  // No usable name at all is an error, never a folder elsewhere.
  qm.program.BlankValueText = "..";
  SetValues({{"/", "a", "", "b"}});
  EXPECT_THROW(CreateFieldFolders(qm), common::QmError);

  qm.FieldDefs.assign(5, DefaultFieldRow());
  EXPECT_EQ(CreateFieldFolders(qm), "");
}

}  // namespace
