/*
 * Checks how index values travel between the panel's boxes and the batch's stored rows. SaveIndex
 * writes the boxes to the current file's row, LoadIndex fills them from it, with carry-forward and
 * dates applied, and mUndo_Click puts stored values back. All of them work on
 * qm.batch.CurrentFileIndex, so the helpers set it before each call, and Batch must have built the
 * rows first.
 */
#include "quillmark/engine/driver/field_values.h"

#include "tests/quillmark/engine/driver/driver_fixture.h"

using namespace quillmark;
using namespace driver_testing;

namespace {

class FieldValuesTest : public DriverTest {
 protected:
  // Replaces the whole batch: names p0.tif onwards, no marks, rows without values. A test can
  // therefore call it again for a fresh start.
  void Batch(int files) {
    qm.batch.BatchFolder = Dir("temp");
    qm.batch.BatchFiles.emplace();
    for (int i = 0; i < files; ++i) {
      BatchFileEntry entry;
      entry[BatchFile::Name] = QString("p%1.tif").arg(i);
      entry[BatchFile::Mark] = "0";
      qm.batch.BatchFiles->push_back(entry);
    }
    qm.batch.IndexValues.emplace(size_t(files));
    qm.batch.LastFileIndex = files - 1;
    // A count of 1 stands for the file that holds the value itself, so a limit of 3 leaves room
    // for two carried files.
    qm.form.CarryForwardCounts.assign(5, 1);
  }
  QString& Box(int field) { return qm.panel.box(field).text; }
  void Store(int i, const QString& text) {
    qm.batch.CurrentFileIndex = i;
    Box(0) = text;
    SaveIndex(qm);
  }
  QString Load(int i) {
    qm.batch.CurrentFileIndex = i;
    LoadIndex(qm);
    return Box(0);
  }
};

TEST_F(FieldValuesTest, CarriedValueShowsOnLaterFilesAndStoredOneResetsTheCount) {
  SetField(0, "Text");
  SetAttribute(0, Field::FieldCarryForward, "1");
  Batch(2);
  Store(0, "ABC");
  // With the box emptied, "ABC" on file 1 has to come from what was saved for file 0, not from
  // text left on the panel.
  Box(0).clear();
  EXPECT_EQ(Load(1), "ABC");
  Store(1, "ABC");
  // 9 is an arbitrary wrong count: finding 1 after the load proves that a file with its own value
  // starts the count again.
  qm.form.CarryForwardCounts[0] = 9;
  EXPECT_EQ(Load(1), "ABC");
  EXPECT_EQ(qm.form.CarryForwardCounts[0], 1);
}

TEST_F(FieldValuesTest, PageLimitEmptiesTheBoxOnlyWithNumberFirstFile) {
  struct Case {
    qint16 maxPages;
    bool numberFirstFile;
    QStringList shown;  // files 1..4
  };
  // With a limit of 3, file 0 stores V, files 1 and 2 carry it, and file 3 would be the fourth
  // page, so it is empty and file 4 stays empty after it. A limit of 0 carries without end.
  for (const Case& c :
       {Case{3, true, {"V", "V", "", ""}}, Case{3, false, {"V", "V", "V", "V"}}, Case{0, true, {"V", "V", "V", "V"}}}) {
    SCOPED_TRACE(c.maxPages);
    SetField(0, "Text");
    SetAttribute(0, Field::FieldCarryForward, "1");
    qm.job.MaxPagesPerOutputFile = c.maxPages;
    qm.program.NumberFirstFile = c.numberFirstFile;
    // Each case needs new rows: values saved by the case before would count as stored and restart
    // the count.
    Batch(5);
    Store(0, "V");
    QStringList shown;
    for (int i = 1; i <= 4; ++i) {
      shown << Load(i);
      SaveIndex(qm);  // saved file by file, as the operator does
    }
    EXPECT_EQ(shown, c.shown);
  }
}

// The box still holds "ABC" when file 1 is loaded, so the empty result shows that loading clears
// it.
TEST_F(FieldValuesTest, WithoutCarryForwardAnEmptyValueEmptiesTheBox) {
  SetField(0, "Text");
  Batch(2);
  Store(0, "ABC");
  EXPECT_EQ(Load(1), "");
}

// The code is the part before the bar, or the whole text when there is none. %FIELD1% counts from
// 1 and means field 0; the second save shows that it follows the new value, not the one stored
// before.
TEST_F(FieldValuesTest, ListStoresItsCodeAndFixedResolvesFieldReferencesFromTheSameRow) {
  SetField(0, "List");
  SetField(1, "Fixed", "INV-%FIELD1%");
  Batch(1);
  qm.batch.CurrentFileIndex = 0;
  Box(0) = "A1|Apples";
  SaveIndex(qm);
  EXPECT_EQ(Values(0).mid(0, 2), QStringList({"A1", "INV-A1"}));
  Box(0) = "B2";
  SaveIndex(qm);
  EXPECT_EQ(Values(0).mid(0, 2), QStringList({"B2", "INV-B2"}));
}

// Only the TODAY template fills the box, with the date of BatchStartTime; another template leaves
// typed text standing, unlike an empty Text field.
TEST_F(FieldValuesTest, DateTodayShowsTheBatchStart) {
  SetField(0, "Date", "TODAY");
  SetField(1, "Date", "other");
  qm.batch.BatchStartTime = QDateTime(QDate(2026, 3, 7), QTime(9, 0));
  Batch(1);
  Box(1) = "typed";
  Load(0);
  EXPECT_EQ(Box(0), "2026-03-07");
  EXPECT_EQ(Box(1), "typed");
}

// Field 3 has "v3" stored like the others, but its box is disabled and keeps what was typed.
// SetZoom must remain the last window call of an undo.
TEST_F(FieldValuesTest, UndoRestoresEnabledBoxesOnly) {
  for (int field : {0, 1, 2, 3}) {
    SetField(field, "Text");
    qm.panel.box(field).enabled = field != 3;
    qm.panel.box(field).visible = true;
  }
  Batch(1);
  qm.batch.CurrentFileIndex = 0;
  for (int field : {0, 1, 2, 3}) Box(field) = QString("v%1").arg(field);
  SaveIndex(qm);
  for (int field : {0, 1, 2, 3}) Box(field) = "typed";
  mUndo_Click(qm);
  EXPECT_EQ(Box(0), "v0");
  EXPECT_EQ(Box(1), "v1");
  EXPECT_EQ(Box(2), "v2");
  EXPECT_EQ(Box(3), "typed");
  EXPECT_EQ(window.calls.back(), "SetZoom");
}

TEST_F(FieldValuesTest, LoadingAFileMarkedForDeletionSaysSo) {
  Batch(1);
  (*qm.batch.BatchFiles)[0][BatchFile::Mark] = "1";
  // The note is added to the text already in the panel, so the panel is filled before the load.
  window.SetStatusPanel(2, "File 1 of 1");
  Load(0);
  EXPECT_EQ(window.StatusPanel(2), "File 1 of 1 MARKED FOR DELETION");
  EXPECT_EQ(qm.AsNamed(qm.batch.CurrentFile), Dir("temp/p0.tif"));
  EXPECT_TRUE(window.deletionMark);
}

// The window shows the loaded boxes and the default field takes the focus
// when it can: enabled and visible.
TEST_F(FieldValuesTest, LoadingShowsTheBoxesAndFocusesTheDefaultField) {
  Batch(2);
  SetField(0, "Text");
  SetField(1, "Text");
  qm.job.DefaultField = 1;
  struct Case {
    bool enabled, visible;
    std::optional<int> focused;
  };
  for (const Case& c : {Case{true, true, 1}, Case{false, true, {}}, Case{true, false, {}}}) {
    // The window keeps its records between loads; without the reset the focus on field 1 from the
    // first case would still be seen in the next two.
    window.focusedField.reset();
    window.fieldBoxShows = 0;
    qm.panel.box(1).enabled = c.enabled;
    qm.panel.box(1).visible = c.visible;
    Load(1);
    EXPECT_EQ(window.fieldBoxShows, 1);
    EXPECT_EQ(window.focusedField, c.focused) << c.enabled << c.visible;
  }
}

// With one file the only valid index is 0, so index 1 is just past the end: nothing is written and
// no box appears.
TEST_F(FieldValuesTest, SavingOutsideTheBatchDoesNothing) {
  Batch(1);
  qm.batch.CurrentFileIndex = 1;
  Box(0) = "x";
  SaveIndex(qm);
  EXPECT_TRUE(Values(0).isEmpty());
  EXPECT_TRUE(prompter.calls().empty());
}

}  // namespace
