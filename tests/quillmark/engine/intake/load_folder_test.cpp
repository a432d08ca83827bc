/*
 * Checks what loading a folder of pages does to the batch: which file becomes current, and which
 * index values each page's row receives. A test sets the field types and templates first, then
 * makes the pages, then calls Load, and reads the result back one field at a time through Column.
 * The autonumber cases run the same steps with different increment rules and page marks.
 */
#include "quillmark/engine/intake/load_folder.h"

#include <gtest/gtest.h>

#include <QDir>

#include "tests/quillmark/engine/intake/intake_fixture.h"

using namespace quillmark;
using namespace intake_testing;

namespace {

class LoadFolderTest : public IntakeTest {
 protected:
  // The list of two rows stands for values made before the load; the empty folder test looks for
  // exactly these two afterwards.
  LoadFolderTest() {
    qm.panel.Resize(qm.MaxFieldIndex);
    qm.batch.IndexValues = IndexValueList(2);
  }
  void SetField(int k, const QString& type, const QString& fieldTemplate = {}) {
    qm.FieldDefs[size_t(k)][Field::FieldType] = type;
    qm.FieldDefs[size_t(k)][Field::FieldTemplate] = fieldTemplate;
  }
  // Pages in the temporary folder, in name order; "1" a blank page (a few
  // hundred bytes, below BlankPageMaxBytes), "0" a page with content.
  void MakePages(const QStringList& marks) {
    qm.job.BlankPageMaxBytes = 1000;
    for (int i = 0; i < marks.size(); ++i) {
      MakeTiff(Temp(QString("P%1.TIF").arg(i)), 1, marks[i] == "1" ? 8 : 1600, marks[i] == "1" ? 8 : 1600);
      if (marks[i] == "0") {
        // Content that does not compress to nothing.
        QFile file(Temp(QString("P%1.TIF").arg(i)));
        ASSERT_TRUE(file.open(QIODevice::Append));
        // The 4000 bytes lift the file above the limit of 1000 however well G4 packs the empty
        // page. They lie outside the image data, which TIFF finds by offsets.
        file.write(QByteArray(4000, 'x'));
      }
    }
  }
  QStringList Column(int field) const {
    QStringList values;
    for (const IndexRow& row : *qm.batch.IndexValues) values << (row ? row->value(field) : QString("<none>"));
    return values;
  }
  void Load() { LoadFolder(qm, root.file("temp")); }
};

TEST_F(LoadFolderTest, RowsTakeTheBoxesAndFixedValues) {
  SetField(0, "Text");
  SetField(1, "Fixed", "Batch %YEAR%");
  qm.panel.box(0).text = "typed";
  MakePages({"0", "0", "0"});
  Load();
  EXPECT_EQ(qm.batch.BatchFolder, root.file("temp"));
  // An index, not a count: three pages end at 2.
  EXPECT_EQ(qm.batch.LastFileIndex, 2);
  EXPECT_EQ(qm.batch.CurrentFileIndex, 0);
  EXPECT_EQ(qm.AsNamed(qm.batch.CurrentFile), Temp("P0.TIF"));
  EXPECT_EQ(Column(0), QStringList({"typed", "typed", "typed"}));
  EXPECT_EQ(Column(1), QStringList({"Batch 2005", "Batch 2005", "Batch 2005"}));
  EXPECT_EQ(qm.panel.box(1).text, "Batch 2005");
}

struct AutonumberCase {
  qint16 increment;
  QStringList marks;
  QStringList values;
  QString templateAfter;
};

// WithParamInterface rather than TestWithParam, because the fixture already derives from Test and
// must not do so twice.
class AutonumberTest : public LoadFolderTest, public ::testing::WithParamInterface<AutonumberCase> {};

TEST_P(AutonumberTest, ValuesFollowTheIncrementRule) {
  const AutonumberCase& c = GetParam();
  qm.job.AutonumberIncrement = c.increment;
  SetField(2, "Autonumber", "100");
  MakePages(c.marks);
  Load();
  EXPECT_EQ(Column(2), c.values);
  EXPECT_EQ(qm.FieldDefs[2][Field::FieldTemplate], c.templateAfter);
}

// Increment 0 counts on at each page. Increment 1 counts on at blank pages: 100, the blank takes
// 101, the next page keeps 101, the second blank takes 102. Increment 2 leaves both values empty,
// and 4 fills only the first page. The template ends as the last number given, or stays at 100.
INSTANTIATE_TEST_SUITE_P(Increments, AutonumberTest,
                         ::testing::Values(AutonumberCase{0, {"0", "0", "0"}, {"100", "101", "102"}, "102"},
                                           AutonumberCase{1, {"0", "1", "0", "1"}, {"100", "101", "101", "102"}, "102"},
                                           AutonumberCase{2, {"0", "0"}, {"", ""}, "100"},
                                           AutonumberCase{4, {"0", "0"}, {"100", ""}, "100"}));

TEST_F(LoadFolderTest, EmptyFolderLeavesTheValuesAsTheBatchMadeThem) {
  Load();
  EXPECT_EQ(qm.batch.LastFileIndex, -1);
  EXPECT_EQ(qm.batch.CurrentFileIndex, -1);
  EXPECT_TRUE(qm.batch.CurrentFile.IsEmpty());
  ASSERT_TRUE(qm.batch.IndexValues);
  EXPECT_EQ(qm.batch.IndexValues->size(), 2u);
}

// The old folder name is set first, so the test shows that a failed load removes it rather than
// leaving it standing.
TEST_F(LoadFolderTest, MissingFolderClearsTheBatchFolder) {
  qm.batch.BatchFolder = "/somewhere";
  LoadFolder(qm, root.file("gone"));
  EXPECT_TRUE(qm.batch.BatchFolder.isEmpty());
  EXPECT_EQ(qm.batch.CurrentFileIndex, -1);
}

}  // namespace
