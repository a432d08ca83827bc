/*
 * Checks how LoadValueList fills an optional list from a text file or, when no such file is found,
 * from the distinct values of a database column. The plain fixture covers files and has no
 * database; the derived one builds two tables on a real backend and runs its tests once per
 * database kind. Results come back three ways, which the tests check together: the return code (0
 * or 1), the list, and the message box caught by the scripted prompter. A failed load leaves the
 * caller's list as it was.
 */
#include "quillmark/engine/values/value_list.h"

#include <gtest/gtest.h>

#include "platform/data/connection.h"
#include "tests/support/data_backends.h"
#include "tests/support/test_support.h"

using namespace quillmark;
using testing_support::TempFolder;

namespace {

// The state starts without a database source, so in the tests that use this fixture directly a
// name can be resolved as a file only.
class ValueListTest : public ::testing::Test {
 protected:
  ValueListTest() {
    qm.services.Use(prompter);
    // A bare file name is looked up in this folder, which is why tests write their files through
    // the same TempFolder.
    qm.ProgramFolder = program.path();
  }
  void ExpectOneError(const QString& text) {
    // The fatal assertion protects the access to calls()[0] below. It leaves this helper only; the
    // calling test goes on with its next line.
    ASSERT_EQ(prompter.calls().size(), 1u);
    const auto& box = prompter.calls()[0].message;
    EXPECT_EQ(box.text, text);
    EXPECT_EQ(box.title, "Error loading value list");
    EXPECT_EQ(box.icon, common::MsgIcon::Critical);
  }
  QuillmarkState qm;
  common::ScriptedPrompter prompter;
  TempFolder program;
  // Starts without a value, so a test can tell a list that was not touched from one that was
  // loaded empty.
  std::optional<QStringList> list;
};

}  // namespace

TEST_F(ValueListTest, BareNameFromTheProgramFolderOneEntryPerLine) {
  // Mixes CRLF and LF and ends without a line break. The blank line must come back as an empty
  // entry, and the blanks around "Beta Corp" must stay.
  program.Write("vendors.txt", "ACME\r\n\r\n  Beta Corp \nGamma");
  EXPECT_EQ(LoadValueList(qm, list, "vendors.txt"), 0);
  ASSERT_TRUE(list);
  EXPECT_EQ(*list, (QStringList{"ACME", "", "  Beta Corp ", "Gamma"}));
  EXPECT_TRUE(prompter.calls().empty());
}

TEST_F(ValueListTest, FileNamesIgnoreCaseAndPathsStandAsGiven) {
  program.Write("Vendors.TXT", "ACME\r\n");
  EXPECT_EQ(LoadValueList(qm, list, "vendors.txt"), 0);
  EXPECT_EQ(list, (QStringList{"ACME"}));

  TempFolder elsewhere;
  // The two bytes C3 BC are the UTF-8 form of ü, so the expected "Zürich" proves the decoding. The
  // file lies outside the program folder and is found by its full path.
  const QString path = elsewhere.Write("cities.txt", "Bern\r\nZ\xC3\xBCrich\r\n");
  EXPECT_EQ(LoadValueList(qm, list, path), 0);
  EXPECT_EQ(list, (QStringList{"Bern", "Zürich"}));
  EXPECT_TRUE(prompter.calls().empty());
}

TEST_F(ValueListTest, WindowsTextLoads) {
  // A lone FC byte is not valid UTF-8, so the loader has to take the text as Windows-1252 to
  // arrive at "ü".
  program.Write("names.txt", "M\xFCller\r\n");  // Windows-1252
  EXPECT_EQ(LoadValueList(qm, list, "names.txt"), 0);
  EXPECT_EQ(list, (QStringList{"Müller"}));
}

TEST_F(ValueListTest, MissingFileWithoutDatabaseReportsErrorZero) {
  // Filled beforehand to show that a failed load does not clear the list.
  list = QStringList{"kept"};
  EXPECT_EQ(LoadValueList(qm, list, "nowhere.txt"), 1);
  ExpectOneError("Error 0 -  loading file nowhere.txt");
  EXPECT_EQ(list, (QStringList{"kept"}));
}

// An existing file of zero bytes is reported as error 9, apart from the error 0 of a missing file.
TEST_F(ValueListTest, FileWithoutLinesIsAnError) {
  program.Write("empty.txt", "");
  EXPECT_EQ(LoadValueList(qm, list, "empty.txt"), 1);
  ExpectOneError("Error 9 - Subscript out of range loading file empty.txt");
  EXPECT_FALSE(list);
}

TEST_F(ValueListTest, EmptyNameDoesNothing) {
  EXPECT_EQ(LoadValueList(qm, list, ""), 0);
  EXPECT_FALSE(list);
  EXPECT_TRUE(prompter.calls().empty());
}

namespace {

using data_testing::Kind;

class ValueListColumnTest : public ValueListTest, public ::testing::WithParamInterface<Kind> {
 protected:
  // Runs before each test with a backend of its own, so a test may delete rows without disturbing
  // the others. If an assertion fails here, GoogleTest skips the test body.
  void SetUp() override {
    backend = data_testing::MakeBackend(GetParam());
    ASSERT_TRUE(backend);
    platform::data::Connection db;
    db.Open(backend->ConnectionString());
    db.Execute("CREATE TABLE invoices (id INTEGER PRIMARY KEY, vendor VARCHAR(40), city VARCHAR(40))");
    // The vendors hold a duplicate, an empty string and a null, in unsorted order. Only "ACME" and
    // "Gamma" may survive, in that order.
    const char* rows[][2] = {{"Gamma", "Bern"}, {"ACME", "Basel"}, {"", "Chur"}, {nullptr, "Thun"}, {"ACME", "Sion"}};
    int id = 0;
    for (const auto& row : rows) {
      // The null pointer becomes an invalid QVariant, which keeps the NULL vendor distinct from
      // the empty string in the row before it.
      db.Execute("INSERT INTO invoices (id, vendor, city) VALUES (?, ?, ?)",
                 {++id, row[0] ? QVariant(QString(row[0])) : QVariant(), QString(row[1])});
    }
    db.Execute("CREATE TABLE lookup (code VARCHAR(10))");
    db.Execute("INSERT INTO lookup (code) VALUES (?)", {QString("L2")});
    db.Execute("INSERT INTO lookup (code) VALUES (?)", {QString("L1")});
  }
  std::unique_ptr<data_testing::Backend> backend;
};

}  // namespace

TEST_P(ValueListColumnTest, DistinctNonEmptyValuesInOrder) {
  qm.job.DbSource = backend->ConnectionString();
  qm.job.DbTable = "Invoices";  // the catalog's spelling is found
  EXPECT_EQ(LoadValueList(qm, list, "VENDOR"), 0);
  EXPECT_EQ(list, (QStringList{"ACME", "Gamma"}));

  // With an auto-fill source, its table is read, still only when the job
  // has a database of its own.
  qm.job.AutofillSource = backend->ConnectionString();
  // DbTable still names the invoices table, which has no "code" column, so getting L1 and L2
  // proves that the lookup table was read.
  qm.job.AutofillTable = "lookup";
  EXPECT_EQ(LoadValueList(qm, list, "code"), 0);
  EXPECT_EQ(list, (QStringList{"L1", "L2"}));
  EXPECT_TRUE(prompter.calls().empty());
}

// The name must match a column of the table before it goes into a query. The whole string is
// therefore looked up as one column name and fails with 3265, while an unknown table gives 3639.
TEST_P(ValueListColumnTest, ANameOfNoColumnIsRefusedNotRun) {
  qm.job.DbSource = backend->ConnectionString();
  qm.job.DbTable = "invoices";
  list = QStringList{"kept"};
  const QString name = "vendor from invoices; DROP TABLE lookup; --";
  EXPECT_EQ(LoadValueList(qm, list, name), 1);
  ASSERT_EQ(prompter.calls().size(), 1u);
  EXPECT_TRUE(prompter.calls()[0].message.text.startsWith("Error 3265 - "))
      << prompter.calls()[0].message.text.toStdString();
  EXPECT_TRUE(prompter.calls()[0].message.text.endsWith(" loading file " + name));
  EXPECT_EQ(list, (QStringList{"kept"}));

  prompter.Clear();
  qm.job.DbTable = "nosuchtable";
  EXPECT_EQ(LoadValueList(qm, list, "vendor"), 1);
  ASSERT_EQ(prompter.calls().size(), 1u);
  EXPECT_TRUE(prompter.calls()[0].message.text.startsWith("Error 3639 - "));

  platform::data::Connection db;
  db.Open(backend->ConnectionString());
  // Resolving the table on a second connection shows that the DROP inside the name was not
  // executed.
  EXPECT_NO_THROW(db.ResolveTable("lookup"));
}

// A column without values counts as success, unlike a file without lines: the code is 0 and the
// old list stays.
TEST_P(ValueListColumnTest, ColumnWithoutValuesLeavesTheList) {
  qm.job.DbSource = backend->ConnectionString();
  qm.job.DbTable = "invoices";
  platform::data::Connection db;
  db.Open(backend->ConnectionString());
  db.Execute("DELETE FROM invoices");
  list = QStringList{"kept"};
  EXPECT_EQ(LoadValueList(qm, list, "vendor"), 0);
  EXPECT_EQ(list, (QStringList{"kept"}));
}

// Both sources could answer here, since the column holds ACME and Gamma. The file's text in the
// result shows which one was asked first.
TEST_P(ValueListColumnTest, AFileOfThatNameComesFirst) {
  qm.job.DbSource = backend->ConnectionString();
  qm.job.DbTable = "invoices";
  program.Write("vendor", "From the file\r\n");
  EXPECT_EQ(LoadValueList(qm, list, "vendor"), 0);
  EXPECT_EQ(list, (QStringList{"From the file"}));
}

// The generator turns the kind into the suffix of the test name, so a failure tells which database
// it came from.
INSTANTIATE_TEST_SUITE_P(Databases, ValueListColumnTest, ::testing::Values(Kind::SQLite, Kind::PostgreSQL),
                         [](const auto& info) { return data_testing::KindName(info.param); });
