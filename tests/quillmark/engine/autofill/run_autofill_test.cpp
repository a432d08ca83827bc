// The auto-fill look-up as one table of cases, run on SQLite and on the
// PostgreSQL test server.

#include "quillmark/engine/autofill/run_autofill.h"

#include <gtest/gtest.h>

#include <functional>

#include "common/prompter.h"
#include "quillmark/engine/autofill/key_column.h"
#include "quillmark/engine/ports/module_error.h"
#include "tests/quillmark/engine/autofill/autofill_fixture.h"

using namespace quillmark;
using data_testing::Kind;

namespace {

// Runs RunAutoFill against a real customer table and checks the boxes it fills, the error it
// raises, the AutofillDone flag and the question it asks. Cases() holds the inputs, and the
// parameterised test goes through them on each database with a new state and prompter per case,
// while the table is shared. Two further tests need no database: they check how an answer to the
// choice box becomes a record index and how a key column setting is split.
const QString kPrompt = "Please enter the number corresponding to the record that matches this file.\r\r";
// An empty value drops out of its line together with its comma, so the second record reads
// 2002,COG. Lines are parted by a bare CR, with none after the last.
const QString kThreeChoices = kPrompt + "1 - 2002,BOLT,LYON\r2 - 2002,COG\r3 - 2002,DART,NICE";
// These texts stand in boxes 2 and 3 before the look-up, which tells a look-up that did not run
// from one that found nothing and emptied both boxes.
const QStringList kUnchanged{"old name", "old city"};

struct LookupCase {
  const char* name;
  QString key;
  std::function<void(QuillmarkState&, const data_testing::Backend&)> setUp;
  // The inner optional is the user's reply: without a value it is Cancel, which still means that
  // the box was shown.
  std::optional<std::optional<QString>> answer;  // queued for the choice box; unset: no box expected
  QStringList boxes;                             // fields 2 and 3 afterwards
  // -1 accepts any error number, for a failure that each database reports in its own way.
  int error = 0;                                 // the number of the error raised; 0: none
};

void Nothing(QuillmarkState&, const data_testing::Backend&) {}

std::vector<LookupCase> Cases() {
  const auto keyColumn = [](const QString& column) {
    return [column](QuillmarkState& qm, const data_testing::Backend&) { qm.job.AutofillKeyColumn = column; };
  };
  // Box 1 gets the text even when the field number is -1 or 5, so those cases fail because of the
  // number and not for want of a key value.
  const auto secondKey = [](const QString& column, qint16 field, const QString& text) {
    return [=](QuillmarkState& qm, const data_testing::Backend&) {
      qm.job.AutofillKeyColumn2 = column;
      qm.job.AutofillKeyField2 = field;
      qm.panel.box(1).text = text;
    };
  };
  // An answer that names no record leaves the first match in the boxes. A chosen record replaces a
  // box only where it has a value: answer 2 gives COG but keeps LYON from BOLT, while two keys
  // that find COG alone leave the city empty.
  const QStringList first{"BOLT", "LYON"};
  // The class decides how a key is compared: as Numeric, 007 finds ACME by its amount 7. A quote
  // mark in a key is plain data, so O'Neil finds its own record.
  return {
      {"OneMatch", "1001", Nothing, std::nullopt, {"ACME", "PARIS"}},
      {"NoMatch", "9999", Nothing, std::nullopt, {"", ""}},
      {"ThreeAnswer2KeepsFirstCityWhereEmpty", "2002", Nothing, QString("2"), {"COG", "LYON"}},
      {"ThreeAnswer0", "2002", Nothing, QString("0"), first},
      {"ThreeAnswerNegative", "2002", Nothing, QString("-1"), first},
      {"ThreeAnswer4Ignored", "2002", Nothing, QString("4"), first},
      {"ThreeAnswer2point5IsThird", "2002", Nothing, QString("2.5"), {"DART", "NICE"}},
      {"ThreeAnswerCancelled", "2002", Nothing, std::optional<QString>(), first},
      {"EmptyColumnsLeaveBoxesEmpty", "3003", Nothing, std::nullopt, {"", ""}},
      {"TwoKeys", "2002", secondKey("region | String", 1, "S"), std::nullopt, {"COG", ""}},
      {"BareColumnIsString", "1001", keyColumn("ACCT"), std::nullopt, {"ACME", "PARIS"}},
      {"ApostropheMatchesItself", "O'Neil", Nothing, std::nullopt, {"ONEIL CO", "CORK"}},
      {"QuoteTrickMatchesNothing", "x' OR 'a'='a", Nothing, std::nullopt, {"", ""}},
      {"NumericWithLeadingZeros", "007", keyColumn("amount | Numeric"), std::nullopt, {"ACME", "PARIS"}},
      {"Date", "2024-05-08", keyColumn("issued | Date"), std::nullopt, {"DART", "NICE"}},
      // Failures leave the boxes and AutofillDone as they were.
      {"RefusedLogin", "1001",
       [](QuillmarkState& qm, const data_testing::Backend& b) {
         // SQLite has no login to refuse, so there the case names a data source that does not
         // exist.
         qm.job.AutofillSource = b.kind() == Kind::PostgreSQL
                                     ? b.ConnectionStringWithoutLogin() + ";UID=" + b.User() + ";PWD=wrong"
                                     : "DSN=NoSuchAutofillSource";
       },
       std::nullopt, kUnchanged, -1},
      {"MissingTable", "1001", [](QuillmarkState& qm, auto&) { qm.job.AutofillTable = "nosuch"; }, std::nullopt,
       kUnchanged, common::kTableNotFound},
      {"MissingFillColumn", "1001", [](QuillmarkState& qm, auto&) { qm.FieldDefs[3][Field::FieldTemplate] = "nosuch"; },
       std::nullopt, kUnchanged, common::kColumnNotFound},
      {"MissingKeyColumn", "1001", keyColumn("nosuch | String"), std::nullopt, kUnchanged, common::kColumnNotFound},
      {"UnsupportedKey", "1001", keyColumn("paid | Unsupported"), std::nullopt, kUnchanged,
       common::kAutofillSettingInvalid},
      {"UnknownClass", "1001", keyColumn("acct | Text"), std::nullopt, kUnchanged, common::kAutofillSettingInvalid},
      {"SecondKeyWithoutField", "2002", secondKey("region | String", -1, "S"), std::nullopt, kUnchanged,
       common::kAutofillSettingInvalid},
      {"SecondKeyFieldBeyondFields", "2002", secondKey("region | String", 5, "S"), std::nullopt, kUnchanged,
       common::kAutofillSettingInvalid},
      {"KeyFieldBeyondFields", "1001", [](QuillmarkState& qm, auto&) { qm.job.AutofillKeyField = 9; }, std::nullopt,
       kUnchanged, common::kAutofillSettingInvalid},
      {"NumericKeyNotANumber", "12a", keyColumn("amount | Numeric"), std::nullopt, kUnchanged,
       common::kAutofillKeyValueInvalid},
      {"DateKeyNotADate", "2024-13-45", keyColumn("issued | Date"), std::nullopt, kUnchanged,
       common::kAutofillKeyValueInvalid},
      // Nothing to look up: nothing changes, nothing is raised.
      {"NoSource", "1001", [](QuillmarkState& qm, auto&) { qm.job.AutofillSource.clear(); }, std::nullopt, kUnchanged},
      {"NoKeyField", "1001", [](QuillmarkState& qm, auto&) { qm.job.AutofillKeyField = -1; }, std::nullopt, kUnchanged},
      {"EmptyKey", "", Nothing, std::nullopt, kUnchanged},
  };
}

// Looks at the boxes a case expects, not at the actual ones. With error 0 it marks the cases where
// there was nothing to look up.
bool Unchanged(const LookupCase& c) {
  return c.boxes == kUnchanged;
}

class RunAutoFillTest : public ::testing::TestWithParam<Kind> {
 protected:
  void SetUp() override {
    backend_ = autofill_testing::MakeCustomersDatabase(GetParam());
    // A fatal failure here makes GoogleTest skip the test body, which uses backend_ without a null
    // check.
    ASSERT_TRUE(backend_);
  }
  std::unique_ptr<data_testing::Backend> backend_;
};

TEST_P(RunAutoFillTest, Cases) {
  for (const LookupCase& c : Cases()) {
    SCOPED_TRACE(c.name);
    QuillmarkState qm;
    common::ScriptedPrompter prompter;
    qm.services.Use(prompter);
    autofill_testing::SetUpLookup(qm, *backend_);
    qm.panel.box(0).text = c.key;
    qm.panel.box(2).text = kUnchanged[0];
    qm.panel.box(3).text = kUnchanged[1];
    // Runs after the common settings and box texts, because a case changes some of them.
    c.setUp(qm, *backend_);
    if (c.answer) prompter.QueueInput(*c.answer);

    int raised = 0;
    try {
      RunAutoFill(qm);
    } catch (const std::exception& e) {
      raised = ToQmError(e).number();
      // With c.error at 0 neither branch below checks the number, so an unexpected exception is
      // reported here.
      EXPECT_NE(c.error, 0) << e.what();
    }
    if (c.error > 0) {
      EXPECT_EQ(raised, c.error);
    } else if (c.error < 0) {
      EXPECT_NE(raised, 0);
    }
    EXPECT_EQ(QStringList({qm.panel.box(2).text, qm.panel.box(3).text}), c.boxes);
    // A key without a match still counts as done: 9999 empties both boxes and sets the flag,
    // whereas an empty key leaves both boxes and flag alone.
    EXPECT_EQ(qm.form.AutofillDone, c.error == 0 && !(Unchanged(c)));
    if (c.answer) {
      // Must be an ASSERT, since the lines below index the first call. A failure ends the whole
      // loop, not just this case.
      ASSERT_EQ(prompter.calls().size(), 1u);
      EXPECT_TRUE(prompter.calls()[0].isInput);
      EXPECT_EQ(prompter.calls()[0].input.title, "Multiple Matches Found");
      EXPECT_EQ(prompter.calls()[0].input.defaultText, "1");
      EXPECT_EQ(prompter.calls()[0].input.prompt, kThreeChoices);
    } else {
      EXPECT_TRUE(prompter.calls().empty());
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Databases, RunAutoFillTest, ::testing::Values(Kind::SQLite, Kind::PostgreSQL),
                         [](const auto& info) { return data_testing::KindName(info.param); });

// Answers count from 1 and results from 0. A half goes up, so 2.5 means record 3 and gives index
// 2. The range is checked on the number as typed: 3.2 is beyond 3 and falls back to index 0,
// although 3 is the nearest whole number.
TEST(ChosenRecord, AnswersToTheChoiceBox) {
  struct Case {
    std::optional<QString> answer;
    int chosen;
  };
  const Case cases[] = {
      {"1", 0},   {"2", 1},   {"3", 2},     {"0", 0},   {"-1", 0}, {"4", 0},   {"2.5", 2},        {"1.5", 1},
      {"3.5", 0}, {"3.2", 0}, {"99999", 0}, {"abc", 0}, {"", 0},   {" 2 ", 1}, {std::nullopt, 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ChosenRecord(c.answer, 3), c.chosen) << c.answer.value_or("(cancel)").toStdString();
}

// Both parts are trimmed, and a setting without a bar gets the class String. The class is not
// checked at this point: a|b|c gives b|c as it stands, and an unknown class raises its error in
// RunAutoFill.
TEST(KeyColumn, SplitsAtTheFirstBar) {
  struct Case {
    QString setting;
    QString column;
    QString className;
  };
  const Case cases[] = {
      {"INVOICENO | Numeric", "INVOICENO", "Numeric"},
      {"acct", "acct", "String"},
      {" acct ", "acct", "String"},
      {"a|b|c", "a", "b|c"},
      {"", "", "String"},
  };
  for (const Case& c : cases) {
    const KeyColumn key = SplitKeyColumn(c.setting);
    EXPECT_EQ(key.column, c.column) << c.setting.toStdString();
    EXPECT_EQ(key.className, c.className) << c.setting.toStdString();
  }
}

}  // namespace
