// The Database page's rules without a window: storing its boxes, the date
// delimiter of a data source, the SQL Server source, the mode rule over the
// field rows and the copy of the blank database.

#include "quillmark/options/database_rules.h"

#include <gtest/gtest.h>

#include "common/qm_error.h"
#include "tests/support/test_support.h"

// Checks the free functions behind the Database page by calling them directly, with no dialog.
// Most tests walk a table of inputs and expected results. The mode rule also needs answers, which
// a scripted prompter hands out while it records the questions for comparison, and the file copy
// runs on real files in a temporary folder. The printer declared here sits at global scope, beside
// QString, so that GoogleTest finds it by argument-dependent lookup and shows readable text when a
// comparison fails.
inline void PrintTo(const QString& text, std::ostream* os) {
  *os << '"' << text.toStdString() << '"';
}

using namespace quillmark;

namespace {

// An unknown mode is not refused: its first word is kept as typed, while a known one takes the
// spelling of the list.
TEST(DatabaseRulesTest, AModeIsStoredByItsFirstWord) {
  const std::vector<std::pair<QString, QString>> cases = {
      {"Disabled", "Disabled"},
      {"Insert New Records", "Insert"},
      {"Update Existing Records", "Update"},
      {"Retrieve and View Records", "Retrieve"},
      {"Match and Attach Records", "Match"},
      {"Update", "Update"},               // as opening shows it
      {"Archive everything", "Archive"},  // typed
      {"update", "Update"},               // typed in another case: the list's spelling
      {"rETRIEVE and view", "Retrieve"},
      {"disabled", "Disabled"},
      {"", ""},
  };
  for (const auto& [text, stored] : cases) EXPECT_EQ(StoredDbMode(text), stored) << text.toStdString();
}

// Text that holds no number gives -1, the stored form of None. Spaces around a number are ignored,
// and the number must fit a signed 16-bit integer.
TEST(DatabaseRulesTest, RevisionLevelsAndBatchIdColumnsAsStored) {
  struct Case {
    QString text;
    qint16 level;
  };
  for (const Case& c : std::vector<Case>{{"None", -1},
                                         {"", -1},
                                         {"two", -1},
                                         {"0", 0},
                                         {"3", 3},
                                         {" 12 ", 12},
                                         {"-5", -5},
                                         {"32767", 32767},
                                         {"-32768", -32768}})
    EXPECT_EQ(RevisionLevelFromText(c.text), c.level) << c.text.toStdString();
  // 32768 is one above the top of qint16 and -40000 lies below its bottom. They must throw rather
  // than be cut to 16 bits, where 32768 would turn into -32768, a different level.
  for (const QString& wide : {QStringLiteral("32768"), QStringLiteral("-40000"), QStringLiteral("99999999")}) {
    try {
      RevisionLevelFromText(wide);
      // Reached only when the call above returns, so a missing exception fails the test and names
      // the input.
      ADD_FAILURE() << "no error for " << wide.toStdString();
    } catch (const common::QmError& error) {
      EXPECT_EQ(error.number(), common::kOverflow);
    }
  }
  EXPECT_EQ(RevisionLevelText(-1), "None");
  EXPECT_EQ(RevisionLevelText(-7), "None");
  EXPECT_EQ(RevisionLevelText(0), "0");
  EXPECT_EQ(RevisionLevelText(4), "4");
  // The argument is the highest level offered, so 4 gives None and then 0 to 4, six entries.
  EXPECT_EQ(RevisionLevelList(4), QStringList({"None", "0", "1", "2", "3", "4"}));

  EXPECT_EQ(BatchIdColumnFromText("None"), "");
  EXPECT_EQ(BatchIdColumnFromText("BATCHID"), "BATCHID");
  // Only the exact spelling None means no column; in another case it is taken as a column name.
  EXPECT_EQ(BatchIdColumnFromText("none"), "none");
  EXPECT_EQ(BatchIdColumnFromText(""), "");
}

// No value means that the source does not tell its kind, which is not the same as an empty
// delimiter: the page then leaves the delimiter box as it stands.
TEST(DatabaseRulesTest, TheDataSourceSetsTheDateDelimiter) {
  const std::vector<std::pair<QString, std::optional<QString>>> cases = {
      {"/data/INDEX.MDB", "#"},
      {"/data/Index.Mdb", "#"},  // any case here, though the connection takes it as a file data source
      {"/data/jobs.db", "#"},
      {"/data/jobs.SQLITE", "#"},
      {"/data/jobs.dsn", std::nullopt},
      {"Provider=sqloledb.1;Server=db1;Database=jobs", "'"},
      {"Driver={FreeTDS};Server={db1};Database={jobs}", "'"},
      {"driver={freetds};server={db1}", "'"},
      {"Jobs", std::nullopt},
      {"jobs.db", std::nullopt},  // no path: a data source name
      {"", std::nullopt},
  };
  for (const auto& [source, delimiter] : cases) EXPECT_EQ(DateDelimiterFor(source), delimiter) << source.toStdString();
}

// Braces make an ODBC attribute value literal, and a closing brace inside one is written twice. So
// a}b goes in as {a}}b}, and the semicolon in db1;Port=1 stays part of the server name.
TEST(DatabaseRulesTest, TheSqlServerSourceBracesItsAnswers) {
  EXPECT_EQ(SqlServerSource("db1", "Jobs"), "Driver={FreeTDS};Server={db1};Database={Jobs}");
  EXPECT_EQ(SqlServerSource("", ""), "Driver={FreeTDS};Server={};Database={}");
  // An answer cannot add an attribute of its own.
  EXPECT_EQ(SqlServerSource("db1;Port=1", "a}b"), "Driver={FreeTDS};Server={db1;Port=1};Database={a}}b}");
}

TEST(DatabaseRulesTest, TheModeRuleAsksAboutRowsByNumberAndSetsTheBatchControls) {
  struct Case {
    QString mode;
    std::vector<QString> types;
    std::vector<common::MsgResult> answers;
    std::vector<QString> asked;  // "type:field number"
    std::vector<QString> after;
    bool batchEnabled;
    bool uncheckPreIndex;
  };
  using R = common::MsgResult;
  // In the first case row 3 is answered Yes and becomes Text, while row 4 is answered No and stays
  // Autofill. Update switches the batch controls off as Retrieve does, but asks nothing and leaves
  // pre-indexing alone.
  const std::vector<Case> cases = {
      {"Retrieve and View Records",
       {"Text", "Date", "Autonumber", "Autofill", "Unused"},
       {R::Yes, R::No},
       {"Autonumber:3", "Autofill:4"},
       {"Text", "Date", "Text", "Autofill", "Unused"},
       false,
       true},
      {"Retrieve",
       {"Autofill", "Autonumber"},
       {R::No, R::No},
       {"Autofill:1", "Autonumber:2"},
       {"Autofill", "Autonumber"},
       false,
       true},
      {"Update Existing Records", {"Autonumber"}, {}, {}, {"Autonumber"}, false, false},
      {"Update", {"Text"}, {}, {}, {"Text"}, false, false},
      {"Insert New Records", {"Autonumber"}, {}, {}, {"Autonumber"}, true, false},
      {"Disabled", {"Text"}, {}, {}, {"Text"}, true, false},
      {"retrieve", {"Autonumber"}, {}, {}, {"Autonumber"}, true, false},  // the rule is case-sensitive
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode.toStdString());
    common::ScriptedPrompter prompter;
    for (R answer : c.answers) prompter.QueueAnswer(answer);
    // The rule changes the types in the vector it is given, so each case works on a copy of its
    // row.
    std::vector<QString> types = c.types;
    const DbModeRuleOutcome outcome = ApplyDbModeRule(c.mode, types, prompter);
    // Must stop the test on a mismatch, because the loop below indexes the recorded calls by the
    // expected ones.
    ASSERT_EQ(prompter.calls().size(), c.asked.size());
    for (std::size_t i = 0; i < c.asked.size(); ++i) {
      const common::MessageRequest& box = prompter.calls()[i].message;
      // "Autonumber:3" splits into the type and the field number, which counts from one.
      const QString type = c.asked[i].section(':', 0, 0);
      EXPECT_EQ(box.text, type +
                              " field type is invalid for Retrieval Mode configurations.  Do you want to change "
                              "field " +
                              c.asked[i].section(':', 1) + " to type Text?");
      EXPECT_EQ(box.title, "Database Query Mode");
      EXPECT_EQ(box.buttons, common::MsgButtons::YesNo);
      EXPECT_EQ(box.icon, common::MsgIcon::Information);
    }
    EXPECT_EQ(types, c.after);
    EXPECT_EQ(outcome.batchControlsEnabled, c.batchEnabled);
    EXPECT_EQ(outcome.uncheckPreIndex, c.uncheckPreIndex);
  }
}

// The count is capped, so 30 rows still give FIELD1 to FIELD25 and a caller gets fewer names than
// it has rows.
TEST(DatabaseRulesTest, AtMostTwentyFiveRowsGetBlankDatabaseColumns) {
  EXPECT_EQ(BlankDbFieldColumns(5), QStringList({"FIELD1", "FIELD2", "FIELD3", "FIELD4", "FIELD5"}));
  const QStringList thirty = BlankDbFieldColumns(30);
  ASSERT_EQ(thirty.size(), 25);
  EXPECT_EQ(thirty.last(), "FIELD25");
  EXPECT_TRUE(BlankDbFieldColumns(0).isEmpty());
}

TEST(DatabaseRulesTest, TheCopyNeverReplacesAFile) {
  testing_support::TempFolder folder;
  const QString blank = folder.Write("BlankDB.db", QByteArray(200000, 'b'));
  EXPECT_EQ(CopyWithoutReplacing(blank, folder.file("new.db")), CopyResult::Copied);
  EXPECT_EQ(testing_support::ReadAll(folder.file("new.db")), QByteArray(200000, 'b'));

  // The bytes are compared as well as the result, since a copy that emptied the target before
  // reporting TargetExists would still have lost the user's data.
  const QString existing = folder.Write("existing.db", "mine");
  EXPECT_EQ(CopyWithoutReplacing(blank, existing), CopyResult::TargetExists);
  EXPECT_EQ(testing_support::ReadAll(existing), "mine");

  // A failed copy may not leave an empty target behind, and missing folders on the target's path
  // are not made.
  EXPECT_EQ(CopyWithoutReplacing(folder.file("missing.db"), folder.file("other.db")), CopyResult::Failed);
  EXPECT_FALSE(QFile::exists(folder.file("other.db")));
  EXPECT_EQ(CopyWithoutReplacing(blank, folder.file("no/folder/x.db")), CopyResult::Failed);
}

}  // namespace
