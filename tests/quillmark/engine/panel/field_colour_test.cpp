/*
 * Runs ColourFor and SetColor on field 1 under a table of batch states and checks the resulting
 * colour. SetUp builds a running batch in which the field has a stored value, a case then changes
 * what its row is about, and the test compares the returned colour with the one the box ends up
 * with. Separate tests at the end cover CurrentRecordRevision and SetColor with indexes that have
 * no box.
 */
#include "quillmark/engine/panel/field_colour.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>

#include "tests/quillmark/engine/panel/panel_fixture.h"

using namespace quillmark;

namespace {

// Field 1 of a batch of three files, file 1 current; each case changes what
// its row of the colour table tests.
struct ColourCase {
  const char* name;
  std::function<void(QuillmarkState&)> setUp;
  std::optional<BoxColour> colour;  // nothing: the box keeps its colour
};

// Takes a callable and not a string so that a case can also throw while the record is read.
void Revision(QuillmarkState& qm, std::function<QString()> read) {
  qm.job.DbMode = "Update";
  qm.job.DbRevisionColumn = "rev";
  qm.seams.CurrentRecordValue = [read](QuillmarkState&, const QString& column) {
    if (column != "rev") throw std::logic_error("wrong column");
    return read();
  };
}

class SetColorTest : public ::testing::TestWithParam<ColourCase>, protected panel_testing::PanelState {
 protected:
  void SetUp() override {
    SetFields(2);
    qm.panel.Resize(2);
    qm.batch.JobIdle = false;
    qm.batch.CurrentFileIndex = 1;
    qm.batch.LastFileIndex = 2;
    // One row per file, one value per field: field 1 of file 1 is "e". File 2 has no row, which by
    // itself gives Blue, so a case that moves to file 2 and expects Black shows that an earlier
    // rule decided.
    qm.batch.IndexValues = IndexValueList{QStringList{"a", "b", "c"}, QStringList{"d", "e", "f"}, std::nullopt};
  }
};

TEST_P(SetColorTest, FirstMatchingRowWins) {
  const ColourCase& c = GetParam();
  c.setUp(qm);
  // No case expects Red from ColourFor, so a box still Red after SetColor was left untouched;
  // value_or checks this when ColourFor returns nothing.
  qm.panel.box(1).colour = BoxColour::Red;
  EXPECT_EQ(ColourFor(qm, 1), c.colour);
  SetColor(qm, 1);
  EXPECT_EQ(qm.panel.box(1).colour, c.colour.value_or(BoxColour::Red));
  EXPECT_TRUE(prompter.calls().empty());
}

const auto kNothing = [](QuillmarkState&) {};

// The file indexes -1 and 3 lie outside 0 to 2, so the box keeps its Red. Stored values that
// cannot be read, or a row of one value asked for field 1, give Black, while a value that is there
// but empty gives Blue.
INSTANTIATE_TEST_SUITE_P(
    Rows, SetColorTest,
    ::testing::Values(
        ColourCase{"RetrieveIsAlwaysBlack",
                   [](QuillmarkState& qm) {
                     // The empty stored values would give Blue in the StoredValueEmpty case; here
                     // the mode decides first.
                     qm.job.DbMode = "Retrieve";
                     (*qm.batch.IndexValues)[1] = QStringList{"", "", ""};
                   },
                   BoxColour::Black},
        ColourCase{"UpdateWhileIdle",
                   [](QuillmarkState& qm) {
                     Revision(qm, [] { return QString("jsmith"); });
                     // The same revision gives Blue while the batch runs, so Black comes from the
                     // idle state.
                     qm.batch.JobIdle = true;
                   },
                   BoxColour::Black},
        ColourCase{"UpdateRevisionNumber", [](QuillmarkState& qm) { Revision(qm, [] { return QString("3"); }); },
                   BoxColour::Black},
        ColourCase{"UpdateCheckedOutByAUser",
                   [](QuillmarkState& qm) { Revision(qm, [] { return QString("jsmith"); }); }, BoxColour::Blue},
        ColourCase{"UpdateRevisionEmpty", [](QuillmarkState& qm) { Revision(qm, [] { return QString(""); }); },
                   BoxColour::Blue},
        ColourCase{"UpdateRevisionNull", [](QuillmarkState& qm) { Revision(qm, [] { return QString(); }); },
                   BoxColour::Blue},
        ColourCase{"UpdateRecordUnreadable",
                   [](QuillmarkState& qm) {
                     // The return type must be written out: a lambda that only throws is deduced
                     // as void and would not convert to a function returning QString.
                     Revision(qm, []() -> QString { throw std::runtime_error("no current record"); });
                   },
                   BoxColour::Black},
        ColourCase{"UpdateWithoutRevisionColumn",
                   [](QuillmarkState& qm) {
                     Revision(qm, [] { return QString("jsmith"); });
                     qm.job.DbRevisionColumn.clear();
                   },
                   BoxColour::Black},
        ColourCase{"UpdateWithoutRecordSource",
                   [](QuillmarkState& qm) {
                     // Set by hand and not through Revision, which would install a reader.
                     qm.job.DbMode = "Update";
                     qm.job.DbRevisionColumn = "rev";
                   },
                   BoxColour::Black},
        ColourCase{"FixedField",
                   [](QuillmarkState& qm) {
                     qm.FieldDefs[1][Field::FieldType] = "Fixed";
                     qm.batch.CurrentFileIndex = 2;
                   },
                   BoxColour::Black},
        ColourCase{"AutonumberField",
                   [](QuillmarkState& qm) {
                     qm.FieldDefs[1][Field::FieldType] = "Autonumber";
                     qm.batch.CurrentFileIndex = 2;
                   },
                   BoxColour::Black},
        ColourCase{"PreIndexedBatch",
                   [](QuillmarkState& qm) {
                     qm.job.PreIndexBatch = true;
                     qm.batch.CurrentFileIndex = 2;
                   },
                   BoxColour::Black},
        ColourCase{"NoCurrentFile", [](QuillmarkState& qm) { qm.batch.CurrentFileIndex = -1; }, std::nullopt},
        ColourCase{"PastTheLastFile", [](QuillmarkState& qm) { qm.batch.CurrentFileIndex = 3; }, std::nullopt},
        ColourCase{"NoStoredValuesYet", [](QuillmarkState& qm) { qm.batch.CurrentFileIndex = 2; }, BoxColour::Blue},
        ColourCase{"StoredValue", kNothing, BoxColour::Black},
        ColourCase{"StoredValueEmpty",
                   [](QuillmarkState& qm) {
                     (*qm.batch.IndexValues)[1] = QStringList{"d", "", "f"};
                   },
                   BoxColour::Blue},
        ColourCase{"StoredValuesUnreadable", [](QuillmarkState& qm) { qm.batch.IndexValues.reset(); },
                   BoxColour::Black},
        ColourCase{"StoredRowTooShort", [](QuillmarkState& qm) { (*qm.batch.IndexValues)[1] = QStringList{"d"}; },
                   BoxColour::Black}),
    [](const ::testing::TestParamInfo<ColourCase>& info) { return std::string(info.param.name); });

// A state without a reader must be told apart from one whose reader answered, so the state is
// checked before the value.
TEST(RecordRevisionTest, NoRecordSourceUntilTheDatabaseModesReadRecords) {
  QuillmarkState qm;
  qm.job.DbRevisionColumn = "rev";
  EXPECT_EQ(CurrentRecordRevision(qm).state, RecordRevision::State::NoRecordSource);
  qm.seams.CurrentRecordValue = [](QuillmarkState&, const QString&) { return QString("7"); };
  const RecordRevision read = CurrentRecordRevision(qm);
  EXPECT_EQ(read.state, RecordRevision::State::Read);
  EXPECT_EQ(read.value, QString("7"));
}

TEST(SetColorOutsideTheFields, LeavesNothingChanged) {
  QuillmarkState qm;
  qm.panel.Resize(1);
  SetColor(qm, 5);
  SetColor(qm, -1);
  EXPECT_EQ(qm.panel.box(0).colour, BoxColour::Black);
}

}  // namespace
