// The Barcode, Imprint and Logging pages' rules without a window: the type
// mask and selection text job files store, the field lists that name a field
// by its number with the selections their rebuilds keep, the users listed at
// opening and the example log names.

#include <gtest/gtest.h>

#include "platform/system/system_names.h"
#include "quillmark/options/barcode_rules.h"
#include "quillmark/options/log_rules.h"
#include "quillmark/options/options_rules.h"

// GoogleTest finds this through argument-dependent lookup in QString's own namespace, the global
// one, so it has to stay outside the namespaces used below. A failed comparison then prints
// quoted, readable text.
inline void PrintTo(const QString& text, std::ostream* os) {
  *os << '"' << text.toStdString() << '"';
}

using namespace quillmark;

namespace {

// Builds the selection as the rules take it, one flag per list position. The positions are used as
// indexes without a bounds check, so they must lie between 0 and 21.
std::vector<bool> Selecting(std::initializer_list<int> entries) {
  std::vector<bool> selected(22, false);
  for (int k : entries) selected[size_t(k)] = true;
  return selected;
}

// Position k from 1 to 21 has the value 2 to the power k-1: entry 12 gives 2^11 = 2048 and entry
// 21 gives 2^20 = 1048576. Entry 0 has no bit of its own, and positions outside the list (22, -1)
// also give 0.
TEST(BarcodeRulesTest, EveryListPositionKeepsItsBit) {
  // An ASSERT, because the lines after it index into the list and must not run on a shorter one.
  ASSERT_EQ(BarcodeTypeNames().size(), 22);
  EXPECT_EQ(BarcodeTypeNames().front(), "Unknown or all");
  EXPECT_EQ(BarcodeTypeNames()[12], "Code 128");
  EXPECT_EQ(BarcodeTypeNames()[19], "UCC128/EAN128");
  EXPECT_EQ(BarcodeTypeNames().back(), "Patch Code");
  const std::vector<std::pair<qint16, qint32>> cases = {
      {0, 0}, {1, 1}, {2, 2}, {3, 4}, {9, 256}, {12, 2048}, {20, 524288}, {21, 1048576}, {22, 0}, {-1, 0},
  };
  for (const auto& [k, bit] : cases) EXPECT_EQ(GetBCNumber(k), bit) << k;
}

// The mask adds up the bits of the selected entries, so all 22 together give 2^21 - 1 = 2097151.
// Entry 0 adds nothing: selecting it alone and selecting nothing both store mask 0, and only the
// text tells the two apart.
TEST(BarcodeRulesTest, ASelectionStoresItsMaskAndOneCharacterPerEntry) {
  struct Case {
    std::vector<bool> selected;
    qint32 mask;
    QString selection;
  };
  const QString none(22, QLatin1Char('0'));
  QString code128 = none;
  code128[12] = QLatin1Char('1');
  const std::vector<Case> cases = {
      {Selecting({12}), 2048, code128},
      {Selecting({0, 1}), 1, QStringLiteral("11") + QString(20, QLatin1Char('0'))},
      {std::vector<bool>(22, true), 2097151, QString(22, QLatin1Char('1'))},
      {Selecting({}), 0, none},
      {Selecting({0}), 0, QStringLiteral("1") + QString(21, QLatin1Char('0'))},
  };
  for (const Case& c : cases) {
    const BarcodeChoice choice = BarcodeChoiceOf(c.selected);
    EXPECT_EQ(choice.mask, c.mask) << c.selection.toStdString();
    EXPECT_EQ(choice.selection, c.selection);
    // The text alone has to bring back the whole selection, entry 0 included, which the mask could
    // not do.
    EXPECT_EQ(SelectedBarcodeTypes(choice.selection), c.selected) << c.selection.toStdString();
  }
}

// A missing character reads as unselected, and so does a character that is neither digit: "1x1"
// selects entries 0 and 2.
TEST(BarcodeRulesTest, AShortStoredSelectionLeavesTheRestUnselected) {
  EXPECT_EQ(SelectedBarcodeTypes(QString()), Selecting({}));
  EXPECT_EQ(SelectedBarcodeTypes(QStringLiteral("0000000000001")), Selecting({12}));
  EXPECT_EQ(SelectedBarcodeTypes(QStringLiteral("1x1")), Selecting({0, 2}));
  // Reading an empty text and storing it again gives the full 22 characters, so a short text does
  // not stay short.
  EXPECT_EQ(BarcodeChoiceOf(SelectedBarcodeTypes(QString())).selection, QString(22, QLatin1Char('0')));
}

TEST(LogRulesTest, UnusedFieldsAreLeftOutOfTheFieldLists) {
  // Labels and fields run in parallel. Labels count from 1 and keep the field's own number, while
  // the stored fields count from 0: entry 2 is "Field 3" and holds 2. Entry 0 is "None" and holds
  // -1.
  const LogFieldList list = BuildLogFieldList({"Text", "Unused", "Text"});
  EXPECT_EQ(list.labels, (QStringList{"None", "Field 1", "Field 3"}));
  EXPECT_EQ(list.fields, (std::vector<qint16>{-1, 0, 2}));
  // An ID list entry stands for its field; a field not listed shows "None".
  const std::vector<std::pair<qint16, int>> entries = {{-1, 0}, {0, 1}, {1, 0}, {2, 2}, {3, 0}};
  for (const auto& [field, entry] : entries) EXPECT_EQ(IdListEntry(list, field), entry) << field;
  EXPECT_EQ(list.FieldAt(2), 2);
  EXPECT_EQ(list.FieldAt(0), -1);
  EXPECT_EQ(list.FieldAt(-1), -1);
  EXPECT_EQ(BuildLogFieldList({"Unused", "Unused"}).labels, QStringList{"None"});
}

// Unlike the ID lists, the imprint does not store a field number but the list entry less one, so
// its meaning depends on which fields are in use.
TEST(LogRulesTest, TheImprintStoresItsPositionAmongTheUsedFields) {
  const LogFieldList list = BuildLogFieldList({"Text", "Unused", "Text"});
  // Choosing field 3 (the list's third entry) stores 1; "None" -1, nothing -2.
  EXPECT_EQ(ImprintFieldOfEntry(2), 1);
  EXPECT_EQ(ImprintFieldOfEntry(0), -1);
  EXPECT_EQ(ImprintFieldOfEntry(-1), -2);
  // The way back adds one to the stored value. A stored 2 would be entry 3, past the end of this
  // three-entry list, and so selects nothing (-1), as does -2.
  const std::vector<std::pair<qint16, int>> opening = {{1, 2}, {0, 1}, {-1, 0}, {-2, -1}, {2, -1}};
  for (const auto& [stored, entry] : opening) EXPECT_EQ(ImprintEntryOfPosition(list, stored), entry) << stored;
  EXPECT_EQ(ImprintEntryOfPosition(BuildLogFieldList({"Unused"}), -1), -1);
}

// The old entry is turned into its field through the old list, and that field is then looked up in
// the new one. Entry 2 of the old list is field index 2, which sits at entry 3 once the field
// before it is in use as well.
TEST(LogRulesTest, ARebuildThatKeepsTheImprintKeepsItsField) {
  const LogFieldList before = BuildLogFieldList({"Text", "Unused", "Text"});
  struct Case {
    QStringList typesAfter;
    int selectedBefore;
    int selectedAfter;
  };
  // The last row leaves a list holding just "None", which gives no selection (-1) and not entry 0,
  // in line with ImprintEntryOfPosition for such a list.
  const std::vector<Case> cases = {
      {{"Text", "Text", "Text"}, 2, 3},      // field 2 becomes Text: still field 3
      {{"Text", "Unused", "Text"}, 2, 2},    // nothing changed
      {{"Unused", "Unused", "Text"}, 2, 1},  // an earlier field goes: still field 3
      {{"Text", "Unused", "Unused"}, 2, 0},  // its own field goes: "None"
      {{"Text", "Text", "Text"}, 0, 0},      // "None" stays
      {{"Text", "Text", "Text"}, -1, -1},    // no selection stays
      {{"Unused", "Unused", "Unused"}, 1, -1},
  };
  for (const Case& c : cases) {
    const LogFieldList after = BuildLogFieldList(c.typesAfter);
    EXPECT_EQ(ImprintEntryKept(before, c.selectedBefore, after), c.selectedAfter)
        << c.typesAfter.join(',').toStdString() << " " << c.selectedBefore;
  }
  // The position stored for field 3 follows the fields now in use.
  EXPECT_EQ(ImprintFieldOfEntry(ImprintEntryKept(before, 2, BuildLogFieldList({"Text", "Text", "Text"}))), 2);
}

// The comparison with "None" minds letter case, so a user called "none" stays. The remaining names
// keep their order.
TEST(LogRulesTest, UsersAtOpeningLeaveOutEmptyNamesAndNone) {
  EXPECT_EQ(UsersAtOpening({"ann", "", "None", "bob", ""}), (QStringList{"ann", "bob"}));
  EXPECT_EQ(UsersAtOpening({""}), QStringList{});
  EXPECT_EQ(UsersAtOpening({"none"}), QStringList{"none"});
}

// Blanks around a number, a sign, a fraction and an exponent are accepted; blanks alone or
// trailing letters are not.
TEST(NumberBoxTest, OnlyNumbersCountAsNumeric) {
  for (const char* text : {"0", "12", " 7 ", "-3", "1.5", "1e3"}) EXPECT_TRUE(IsNumberBoxText(text)) << text;
  for (const char* text : {"", "abc", "12px", " ", "1,5x"}) EXPECT_FALSE(IsNumberBoxText(text)) << text;
}

class LogExamplesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    qm.services.Use(prompter);
    qm.services.Use(clock);
    qm.job.FilenameSeparator = QStringLiteral(" - ");
    // MaxFieldIndex is the highest index and not the count, so it is 1 for the two rows that
    // follow.
    qm.MaxFieldIndex = 1;
    qm.FieldDefs = {DefaultFieldRow(), DefaultFieldRow()};
    qm.FieldDefs[0][Field::FieldType] = QStringLiteral("Text");
    qm.FieldDefs[0][Field::FieldName] = QStringLiteral("Invoice");
    // These differ from the page values the cases pass in, so the checks after the loop would
    // notice if LogExamples left page values behind in the job.
    qm.job.IndexLogIdField = 1;
    qm.job.IndexLogSource = QStringLiteral("Computer");
    qm.batch.LoginUserId = QStringLiteral("clerk");
  }

  common::ScriptedPrompter prompter;
  common::FixedClock clock{QDateTime(QDate(2024, 5, 17), QTime(9, 8, 7))};
  // Declared last and therefore destroyed first, while the prompter and the clock handed to its
  // services still exist.
  QuillmarkState qm;
};

// Without a date part the separator stands twice before the fixed name, as
// the batch itself names its logs.
TEST_F(LogExamplesTest, TheNamesUseThePageValuesTheClockAndTheAppliedJob) {
  // Read at run time, because the names built from the "Computer" and "Both" sources depend on the
  // machine running the test.
  const QString host = platform::system::ComputerName();
  struct Case {
    LogExampleInputs inputs;
    LogExampleNames names;
  };
  // As the names show, the inputs are the ID field for the index log and for the batch logs, the
  // date part for each, then the source for each. The first row takes field 0 ("Invoice") and date
  // part 3 for the index log, but no field and no date for the batch logs. "UserID" appears as the
  // word itself and not as the login "clerk".
  const std::vector<Case> cases = {
      {{0, -1, 3, 0, "UserID", "UserID"},
       {"UserID - Invoice - 2024-05-17 - IndexLog.idx", "UserID -  - BatchLog.log", "UserID -  - BatchAudit.aud"}},
      {{-1, 0, 5, 0, "", "SCAN1"},
       {"2024-05-17@090807 - IndexLog.idx", "SCAN1 - Invoice -  - BatchLog.log",
        "SCAN1 - Invoice -  - BatchAudit.aud"}},
      {{-1, -1, 0, 2, "Both", "Computer"},
       {host + " - UserID -  - IndexLog.idx", host + " - 2024-05 - BatchLog.log",
        host + " - 2024-05 - BatchAudit.aud"}},
  };
  for (const Case& c : cases) {
    const LogExampleNames names = LogExamples(qm, c.inputs);
    EXPECT_EQ(names.index, c.names.index);
    EXPECT_EQ(names.batch, c.names.batch);
    EXPECT_EQ(names.audit, c.names.audit);
  }
  EXPECT_TRUE(prompter.calls().empty());
  // The job and the batch are as they were.
  EXPECT_EQ(qm.job.IndexLogIdField, 1);
  EXPECT_EQ(qm.job.IndexLogSource, "Computer");
  EXPECT_EQ(qm.job.IndexLogInterval, 0);
  EXPECT_EQ(qm.job.BatchLogSource, "");
  EXPECT_EQ(qm.batch.LoginUserId, "clerk");
  EXPECT_FALSE(qm.batch.BatchStartTime.isValid());
}

// Field index 4 lies beyond MaxFieldIndex 1. The failure stays with the index log: its name is
// empty and one error box appears, while the batch name is still built.
TEST_F(LogExamplesTest, AnIdFieldTheAppliedTableLacksLeavesItsNameEmpty) {
  const LogExampleNames names = LogExamples(qm, {4, -1, 0, 0, "UserID", "UserID"});
  EXPECT_EQ(names.index, "");
  EXPECT_EQ(names.batch, "UserID -  - BatchLog.log");
  ASSERT_EQ(prompter.calls().size(), 1u);
  EXPECT_EQ(prompter.calls().front().message.title, "Quillmark Error");
  // Only the first line of the message is compared, so the lines after it may change without
  // breaking this test.
  EXPECT_TRUE(prompter.calls().front().message.text.section('\n', 0, 0).endsWith("in module Get Batch Name"));
}

}  // namespace
