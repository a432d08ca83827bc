// The field table's rules without a window: the field count, the zone
// buffer it resizes, the row scroll arithmetic, the field lists and labels,
// each type's rule at apply, the list-field rule and the audit checks.

#include <gtest/gtest.h>

#include <QDate>
#include <set>

#include "quillmark/options/field_count.h"
#include "quillmark/options/field_rules.h"

// Runs the rule functions on plain values, with a scripted prompter standing in for message boxes,
// so a test can read back which boxes were raised and in what order. Most tests walk a table of
// cases: the input is copied into a local, the function under test may rewrite that copy, and the
// test then compares the result, the rewritten copy and the recorded messages. Context supplies
// the program folder, database source, locale and file lookup that the field rules need, which
// keeps the results independent of the machine. PrintTo makes googletest show a QString as
// readable quoted text when a comparison fails.
inline void PrintTo(const QString& text, std::ostream* os) {
  *os << '"' << text.toStdString() << '"';
}

using namespace quillmark;

namespace {

// These texts are compared whole, so their double spaces and quotation marks are part of what is
// checked.
const QString kNumeric = QStringLiteral("Maximum Index Fields must be numeric.");
const QString kMinimum = QStringLiteral(
    "Minimum of 5 index fields is required.  If you are using fewer than 5 fields, set type to 'Unusued' for extra "
    "fields.");
const QString kMaximum = QStringLiteral("Maximum of 99 index fields exceeded.  Setting to 99.");
const QString kNumbers =
    QStringLiteral("Only numeric default values can be entered in \"Template\" (Default) Field of Type \"Numbers\"");
// The trailing space belongs to the expected text; trimming it makes the Date cases fail.
const QString kDate =
    QStringLiteral("Please type a valid date in the \"Template\" (Default) Field for your Date Index Type ");
const QString kAutoEmpty = QStringLiteral("Default value required for Autonumber field.");
const QString kAutoDigit =
    QStringLiteral("Rightmost character in \"Template\" (Default) Field of Type \"Autonumber\" must be numeric.");
const QString kAutofill =
    QStringLiteral("Autofill fields must have the name of the corresponding database field in the Template setting.");
const QString kOmr = QStringLiteral(
    "Template for OMR fields must be set to minimum number of pixels to consider field checked.  Use Set OCR/Zoom "
    "region to set OMR zone coordinates and get pixel counts.");
const QString kListEmpty = QStringLiteral(
    "Please type a path and filename in the \"Template\" Field or select a database field for your List Index Type");
const QString kListMissing = QStringLiteral(
    "Please type a valid path and filename in the \"Template\" Field for your List Index Type and/or create the file "
    "in the specified location");

// Keeps the order in which the boxes were raised, so comparing with an expected list checks
// number, order and wording together. An empty list means that no box appeared.
QStringList Texts(const common::ScriptedPrompter& prompter) {
  const std::vector<QString> texts = prompter.MessageTexts();
  return QStringList(texts.begin(), texts.end());
}

// Returns void because ASSERT_EQ leaves its function with a plain return. The count is asserted
// first since calls()[0] must exist for the lines after it; a failure there ends this helper but
// not the test that called it.
void ExpectOneBox(const common::ScriptedPrompter& prompter, const QString& text, const QString& title,
                  common::MsgIcon icon) {
  ASSERT_EQ(prompter.calls().size(), 1u);
  EXPECT_EQ(prompter.calls()[0].message.text, text);
  EXPECT_EQ(prompter.calls()[0].message.title, title);
  EXPECT_EQ(prompter.calls()[0].message.icon, icon);
}

// A rule context over a scripted set of existing files.
FieldRuleContext Context(std::set<QString> files = {}, QString dbSource = {}) {
  // The locale is fixed to US English so that month-first dates in the tables read the same on any
  // machine. The lookup captures its own copy of the set, so it stays usable after this function
  // has returned and its parameter is gone.
  return FieldRuleContext{QStringLiteral("/opt/quillmark"), std::move(dbSource),
                          QLocale(QLocale::English, QLocale::UnitedStates),
                          [files](const QString& path) { return files.count(path) > 0; }};
}

// The step returns the highest field index, one less than the count, and rewrites the box when it
// has to clamp. "6" gives 5 and leaves the box alone; "3" becomes "5" and gives 4; "120" becomes
// "99" and gives 98. Fractions are rounded before the limits apply, so "12.5" counts as 12 and
// gives 11, while "13.5" counts as 14 and gives 13.
TEST(FieldTableRulesTest, TheFieldCountStepReadsClampsAndTells) {
  struct Case {
    QString typed;
    // No value means the text was not a number; the box then keeps what was typed so the user can
    // correct it.
    std::optional<qint16> maxFieldIndex;
    QString boxAfter;
    QString message;
    QString title;
    common::MsgIcon icon;
  };
  const QString minTitle = "Minimum Maximum Exceeded", maxTitle = "Maximum Maximum Exceeded";
  // Negative, exponent and very long input belong to the numeric cases. The 400 nines lie beyond
  // the range of a double, yet they must still count as too many fields and not as text that is no
  // number.
  const std::vector<Case> cases = {
      {"6", 5, "6", {}, {}, common::MsgIcon::None},
      {" 10 ", 9, " 10 ", {}, {}, common::MsgIcon::None},
      {"3", 4, "5", kMinimum, minTitle, common::MsgIcon::Information},
      {"-7", 4, "5", kMinimum, minTitle, common::MsgIcon::Information},
      {"120", 98, "99", kMaximum, maxTitle, common::MsgIcon::Information},
      {"1e9", 98, "99", kMaximum, maxTitle, common::MsgIcon::Information},
      {std::string(400, '9').c_str(), 98, "99", kMaximum, maxTitle, common::MsgIcon::Information},
      {"12.5", 11, "12.5", {}, {}, common::MsgIcon::None},  // halves to even
      {"13.5", 13, "13.5", {}, {}, common::MsgIcon::None},
      {"4.5", 4, "5", kMinimum, minTitle, common::MsgIcon::Information},  // 4, then raised
      {"abc", std::nullopt, "abc", kNumeric, "Field Validation Error", common::MsgIcon::Exclamation},
      {"", std::nullopt, "", kNumeric, "Field Validation Error", common::MsgIcon::Exclamation},
      {"12a", std::nullopt, "12a", kNumeric, "Field Validation Error", common::MsgIcon::Exclamation},
  };
  for (const Case& c : cases) {
    // Shortened because one of the cases is 400 characters long.
    SCOPED_TRACE(c.typed.left(20).toStdString());
    common::ScriptedPrompter prompter;
    // A copy, because the step writes the clamped count back into the box it is given.
    QString box = c.typed;
    EXPECT_EQ(FieldCountStep(box, prompter), c.maxFieldIndex);
    EXPECT_EQ(box, c.boxAfter);
    if (c.message.isEmpty()) {
      EXPECT_TRUE(prompter.calls().empty());
    } else {
      ExpectOneBox(prompter, c.message, c.title, c.icon);
    }
  }
}

// The step is the distance from the first row's top to the last row's top, divided by the number
// of rows and not by the gaps between them. The target is the first top minus step times scroll
// value, so 120 with step 324 at value 2 gives -528.
TEST(FieldTableRulesTest, RowScrollArithmetic) {
  // Five drawn rows 360 twips apart from 120: (1560 - 120) / 5.
  EXPECT_EQ(RowScrollStep(120, 1560, 5), 288);
  // Ten rows: 3240 / 10.
  EXPECT_EQ(RowScrollStep(120, 3360, 10), 324);
  // 99 rows: 35280 / 99 = 356.36...
  EXPECT_EQ(RowScrollStep(120, 120 + 98 * 360, 99), 356);
  // Halves to even: 10 / 4 = 2.5 and 14 / 4 = 3.5.
  EXPECT_EQ(RowScrollStep(0, 10, 4), 2);
  EXPECT_EQ(RowScrollStep(0, 14, 4), 4);
  EXPECT_EQ(RowScrollTarget(120, 288, 0), 120);
  EXPECT_EQ(RowScrollTarget(120, 324, 2), 120 - 648);
  // With the smallest table, index 4, there is nothing to scroll. From the next size on, the
  // listed maxima are the highest index minus three: 5 gives 2 and 98 gives 95.
  const std::vector<std::pair<qint16, int>> maxima = {{4, 0}, {5, 2}, {9, 6}, {98, 95}};
  for (const auto& [maxFieldIndex, maximum] : maxima) EXPECT_EQ(RowScrollMaximum(maxFieldIndex), maximum);
}

// The second argument of ResizeZoneBuffer is the highest field index, so the buffer ends up one
// entry longer than that number. Entries cut off wait in the map and come back when the count
// grows again, so lowering the count for a moment does not lose zones.
TEST(FieldTableRulesTest, ZoneEntriesSurviveACountRoundTrip) {
  ZoneBuffer buffer(10);
  // The comma joins two assignments into one loop body: first a fresh entry, then a marker from
  // 100 to 109 in its first slot, by which each entry can be recognised later.
  for (int i = 0; i < 10; ++i) buffer[i] = NewZoneEntry(), buffer[i][0] = QString::number(100 + i);
  std::map<int, ZoneEntry> aside;
  ResizeZoneBuffer(buffer, 5, aside);
  ASSERT_EQ(buffer.size(), 6u);
  // Indexes 6 to 9 were cut off and set aside.
  EXPECT_EQ(aside.size(), 4u);
  ResizeZoneBuffer(buffer, 10, aside);  // one more than there ever was
  ASSERT_EQ(buffer.size(), 11u);
  for (int i = 0; i < 10; ++i) EXPECT_EQ(buffer[i][0], QString::number(100 + i));
  // Index 10 never existed before, so nothing was set aside for it and it gets the defaults.
  EXPECT_EQ(buffer[10], NewZoneEntry());
  // Restored entries leave the map, so a later resize cannot bring back an outdated copy.
  EXPECT_TRUE(aside.empty());
  EXPECT_EQ(NewZoneEntry(), (ZoneEntry{"0", "0", "0", "0", "False", "", "0", "0", "False", "False", "False"}));
  // Empty means without any content. A new entry already holds "0" and "False" texts and therefore
  // does not count as empty.
  EXPECT_TRUE(IsEmptyZoneEntry(ZoneEntry{}));
  EXPECT_FALSE(IsEmptyZoneEntry(NewZoneEntry()));
}

// Labels are turned into zero-based indexes. "Batch" is one past the highest index, here 9 + 1 =
// 10, and "None", an empty label or a single unknown word gives -1. In "3 - Invoice" the number
// leads, in "Field 3" it follows the space. The highest index does not limit the answer: "12 - "
// gives 11 although the highest is 9.
TEST(FieldTableRulesTest, GetFieldReadsTheDialogsLabels) {
  const std::vector<std::pair<QString, qint16>> cases = {
      {"Batch", 10}, {"None", -1},     {"Field 3", 2}, {"Field 1", 0},  {"3 - Invoice", 2},
      {"12 - ", 11}, {"Anything", -1}, {"", -1},       {"Field  4", 3}, {"Fieldx 3", 2},
  };
  for (const auto& [label, field] : cases) EXPECT_EQ(GetField(label, 9), field) << label.toStdString();
  // These labels have two parts but no whole number where one is expected, which raises an error
  // instead of passing as "None".
  for (const QString label : {"Field x", "a b", "Field 1x"}) {
    EXPECT_THROW(GetField(label, 9), common::QmError) << label.toStdString();
  }
}

TEST(FieldTableRulesTest, DefaultAndAuditListsKeepTheirChoiceWhileItIsListed) {
  // The labels count from one: types[1] is Field 2, which is missing from both kinds of list
  // because it is Unused.
  const QStringList types = {"Text", "Unused", "List", "Fixed", "Filename", "List", "Date"};
  // Index 5 is Field 6. It stands third in the list because Fields 2, 4 and 5 are left out, so the
  // selection is list position 2 and not the field's own index.
  FieldList list = DefaultFieldList(types, 5);
  EXPECT_EQ(list.entries, (QStringList{"Field 1", "Field 3", "Field 6", "Field 7"}));
  EXPECT_EQ(list.selected, 2);
  list = DefaultFieldList(types, 3);  // Fixed is not offered: the first entry
  EXPECT_EQ(list.selected, 0);
  // The four usable fields plus a "Field 1" added at the end, which happens when the wanted field
  // is not offered.
  EXPECT_EQ(list.entries.size(), 5);
  EXPECT_EQ(list.entries.back(), "Field 1");
  // Nothing here can be offered, and the added "Field 1" keeps the list from being empty.
  list = DefaultFieldList({"Unused", "Fixed", "Filename", "Unused", "Unused"}, 0);
  EXPECT_EQ(list.entries, QStringList{"Field 1"});
  EXPECT_EQ(list.selected, 0);

  // Two fixed entries come before the List fields, so the first List field is at position 2.
  list = AuditFieldList(types, "Field 6");
  EXPECT_EQ(list.entries, (QStringList{"None", "Batch", "Field 3", "Field 6"}));
  EXPECT_EQ(list.selected, 3);
  EXPECT_EQ(AuditFieldList(types, "Batch").selected, 1);
  EXPECT_EQ(AuditFieldList(types, "Field 1").selected, 0);            // no longer a List field: None
  EXPECT_EQ(AuditFieldList(types.mid(0, 5), "Field 6").selected, 0);  // beyond the count
  EXPECT_EQ(AuditFieldLabel(-1, 6), "None");
  // 7 is one past the highest index, 6, the same numbering for "Batch" that GetField uses.
  EXPECT_EQ(AuditFieldLabel(7, 6), "Batch");
  EXPECT_EQ(AuditFieldLabel(2, 6), "Field 3");
}

// The two flags are separate: ok says whether the row passed, stop whether the rows after it are
// still looked at. A bad Date fails without stopping, a bad Numbers value does both. The rule may
// also rewrite the template: "12/31/99" becomes "1999-12-31", and an OMR template that is no
// number becomes "0" with a message but still passes. An empty Autonumber raises two boxes, since
// it also lacks a final digit.
TEST(FieldTableRulesTest, EachTypesRuleAtApply) {
  struct Case {
    QString type;
    QString templ;
    bool ok;
    bool stop;
    QString templAfter;
    QStringList messages;
  };
  const std::vector<Case> cases = {
      {"Unused", "x", true, false, "x", {}},
      {"Text", "", true, false, "", {}},
      {"Numbers", "", true, false, "", {}},
      {"Numbers", "0042", true, false, "0042", {}},
      {"Numbers", "12a", false, true, "12a", {kNumbers}},
      {"Numbers", "-1", false, true, "-1", {kNumbers}},
      {"Date", "", true, false, "", {}},
      {"Date", "TODAY", true, false, "TODAY", {}},
      {"Date", "FILE", true, false, "FILE", {}},
      {"Date", "today", false, false, "today", {kDate}},
      {"Date", "3/4/2005", true, false, "2005-03-04", {}},
      {"Date", "2005-03-04", true, false, "2005-03-04", {}},
      {"Date", "12/31/99", true, false, "1999-12-31", {}},
      {"Date", "2/30/2005", false, false, "2/30/2005", {kDate}},
      {"Autonumber", "", false, true, "", {kAutoEmpty, kAutoDigit}},
      {"Autonumber", "INV0001", true, false, "INV0001", {}},
      {"Autonumber", "12A", false, true, "12A", {kAutoDigit}},
      {"Autofill", "", false, false, "", {kAutofill}},
      {"Autofill", "CUSTNAME", true, false, "CUSTNAME", {}},
      {"OMR", "150", true, false, "150", {}},
      {"OMR", "many", true, false, "0", {kOmr}},
      {"OMR", "", true, false, "0", {kOmr}},
      {"Barcode", "", true, false, "", {}},
      {"Whatever", "12a", true, false, "12a", {}},  // a typed type passes every rule
  };
  for (const Case& c : cases) {
    SCOPED_TRACE((c.type + " " + c.templ).toStdString());
    common::ScriptedPrompter prompter;
    // Built afresh for each case because the rule changes templ in place.
    FieldRowCheck row{c.type, c.templ, {}};
    const FieldRuleOutcome outcome = CheckFieldRule(row, Context(), prompter);
    EXPECT_EQ(outcome.ok, c.ok);
    EXPECT_EQ(outcome.stop, c.stop);
    EXPECT_EQ(row.templ, c.templAfter);
    EXPECT_EQ(Texts(prompter), c.messages);
    for (const auto& call : prompter.calls()) {
      // The OMR box is a notice about a replaced value and has its own title and icon; the other
      // boxes refuse the row.
      const bool omr = call.message.text == kOmr;
      EXPECT_EQ(call.message.title, omr ? "OMR Template Not Set" : "Quillmark");
      EXPECT_EQ(call.message.icon, omr ? common::MsgIcon::Information : common::MsgIcon::Exclamation);
    }
  }
}

// A bare name is looked up in the program folder and stored with its full path. If the file is
// missing, a database source or a database column is enough to pass, and the template is then
// cleared. Without either, the row fails and keeps the full path that was tried: "codes.txt"
// becomes "/opt/quillmark/codes.txt".
TEST(FieldTableRulesTest, TheListRuleFindsItsFileOrTheDatabase) {
  struct Case {
    QString templ;
    QString dbSource;
    QString dbColumn;
    std::set<QString> files;
    bool ok;
    QString templAfter;
    QStringList messages;
  };
  const QString inProgram = "/opt/quillmark/codes.txt";
  const std::vector<Case> cases = {
      {"codes.txt", {}, {}, {inProgram}, true, inProgram, {}},
      {"/data/codes.txt", {}, {}, {"/data/codes.txt"}, true, "/data/codes.txt", {}},
      {"codes.txt", "DSN=docs", {}, {}, true, "", {}},
      {"codes.txt", {}, "CUSTNO", {}, true, "", {}},
      {"codes.txt", {}, {}, {}, false, inProgram, {kListMissing}},
      {"", {}, {}, {}, false, "", {kListEmpty}},
      {"", "DSN=docs", {}, {}, true, "", {}},
      {"", {}, "CUSTNO", {}, true, "", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE((c.templ + "|" + c.dbSource + "|" + c.dbColumn).toStdString());
    common::ScriptedPrompter prompter;
    FieldRowCheck row{"List", c.templ, c.dbColumn};
    const FieldRuleOutcome outcome = CheckFieldRule(row, Context(c.files, c.dbSource), prompter);
    EXPECT_EQ(outcome.ok, c.ok);
    // A failed List row does not keep later rows from being checked.
    EXPECT_FALSE(outcome.stop);
    EXPECT_EQ(row.templ, c.templAfter);
    EXPECT_EQ(Texts(prompter), c.messages);
  }
}

// The message lists show where checking ended. In the first case the bad Date after Numbers raises
// no box; in the second, Date and Autofill are both reported before Numbers stops the run.
TEST(FieldTableRulesTest, OnlyNumbersAndAutonumberDigitStopTheChecks) {
  struct Case {
    std::vector<FieldRowCheck> rows;
    QStringList messages;
    bool stopped;
  };
  const std::vector<Case> cases = {
      {{{"Text", "", {}}, {"Numbers", "12a", {}}, {"Date", "nonsense", {}}}, {kNumbers}, true},
      {{{"Date", "nonsense", {}}, {"Autofill", "", {}}, {"Numbers", "x", {}}}, {kDate, kAutofill, kNumbers}, true},
      {{{"Autonumber", "A", {}}, {"Date", "nonsense", {}}}, {kAutoDigit}, true},
      {{{"OMR", "x", {}}, {"Date", "nonsense", {}}}, {kOmr, kDate}, false},
  };
  for (const Case& c : cases) {
    common::ScriptedPrompter prompter;
    std::vector<FieldRowCheck> rows = c.rows;
    const FieldRuleOutcome outcome = CheckFieldRules(rows, Context(), prompter);
    EXPECT_FALSE(outcome.ok);
    EXPECT_EQ(outcome.stop, c.stopped);
    EXPECT_EQ(Texts(prompter), c.messages);
  }
  common::ScriptedPrompter prompter;
  std::vector<FieldRowCheck> rows = {{"OMR", "x", {}}, {"Date", "1/2/2003", {}}};
  EXPECT_TRUE(CheckFieldRules(rows, Context(), prompter).ok);  // the OMR box does not fail the apply
  // Rewritten templates land in the caller's rows, which is how the normalised values get back to
  // it.
  EXPECT_EQ(rows[0].templ, "0");
  EXPECT_EQ(rows[1].templ, "2003-01-02");
}

// The same digits give March 4 in US order and April 3 in German order, while the year-first form
// reads alike in both. Unreadable text gives an invalid QDate, which callers must test for.
TEST(FieldTableRulesTest, TypedDatesFollowTheLocalesOrder) {
  const QLocale us(QLocale::English, QLocale::UnitedStates);
  const QLocale de(QLocale::German, QLocale::Germany);
  EXPECT_EQ(ReadTypedDate("3/4/2005", us), QDate(2005, 3, 4));
  EXPECT_EQ(ReadTypedDate("3.4.2005", de), QDate(2005, 4, 3));
  EXPECT_EQ(ReadTypedDate("2005-03-04", de), QDate(2005, 3, 4));
  EXPECT_FALSE(ReadTypedDate("13/13/2005", us).isValid());
  EXPECT_FALSE(ReadTypedDate("soon", us).isValid());
}

// The list test comes first: index 0 is a Text field, so it is refused and pre-indexing keeps its
// value. Index 2 is a List field, but with pre-indexing on it is refused as well and the flag is
// switched off. -1 for None and 3 for Batch, one past the last type, pass and leave the flag
// alone.
TEST(FieldTableRulesTest, AuditChecksRefuseAFieldThatIsNoListAndPreIndexing) {
  const QStringList types = {"Text", "List", "List"};
  struct Case {
    qint16 audit;
    bool preIndex;
    bool ok;
    bool preIndexAfter;
    QString message;
  };
  const QString notList = "Audit fields must be of type 'List'";
  const QString preIndexed = "Audit field cannot be used with Pre-Indexed batches.  Pre-Indexing will be turned off.";
  const std::vector<Case> cases = {
      {-1, true, true, true, {}},      {3, true, true, true, {}},  // None, Batch
      {1, false, true, false, {}},     {0, false, false, false, notList},
      {0, true, false, true, notList}, {2, true, false, false, preIndexed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.audit);
    common::ScriptedPrompter prompter;
    // Passed by reference, so that a refusal can switch pre-indexing off for the caller.
    bool preIndex = c.preIndex;
    EXPECT_EQ(CheckAuditField(c.audit, types, preIndex, prompter), c.ok);
    EXPECT_EQ(preIndex, c.preIndexAfter);
    if (c.message.isEmpty()) {
      EXPECT_TRUE(prompter.calls().empty());
    } else {
      ExpectOneBox(prompter, c.message, "Cannot save settings", common::MsgIcon::Critical);
    }
  }
}

}  // namespace
