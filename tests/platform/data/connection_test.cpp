/*
 * Runs Connection against SQLite and PostgreSQL databases: catalog lookups, bound inserts, updates
 * and deletes, races between stations, transactions, and the errors raised when something is
 * missing. The fixture opens one connection to a backend and the tests create their own tables
 * through it; tests about several stations open more connections to the same backend. Names are
 * compared without regard to case, because the two databases report unquoted names differently.
 * The plain tests at the end need no fixture: they cover failed logins and the masking of
 * passwords in error texts.
 */
#include "platform/data/connection.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QLocale>
#include <atomic>
#include <latch>
#include <memory>
#include <thread>
#include <vector>

#include "platform/data/record_set.h"
#include "tests/support/data_backends.h"

using namespace platform::data;
using data_testing::Kind;

namespace {

// Runs each test once per Kind. backend_ is declared before db_, so db_ is destroyed first and its
// connection ends while the backend still exists; keep that order.
class ConnectionTest : public ::testing::TestWithParam<Kind> {
 protected:
  void SetUp() override {
    backend_ = data_testing::MakeBackend(GetParam());
    // A fatal failure in SetUp makes GoogleTest skip the test body, so no test goes on to use a
    // null backend_.
    ASSERT_TRUE(backend_);
    db_.Open(backend_->ConnectionString());
  }
  bool IsPostgres() const { return GetParam() == Kind::PostgreSQL; }

  // The batch tracking table as an administrator would create it: unquoted
  // names, which PostgreSQL folds to lower case.
  void CreateBatchLog() {
    // Both types go into one arg() call, which fills %1 once and %2 in both timestamp columns.
    db_.Execute(QStringLiteral("CREATE TABLE BatchLog (ID %1, BatchID VARCHAR(64), Username "
                               "VARCHAR(64), BatchStart %2, BatchEnd %2, BatchTime NUMERIC(10,2), "
                               "BatchPages INTEGER, Revision VARCHAR(16))")
                    .arg(backend_->AutoKeyType(), backend_->TimestampType()));
  }

  std::unique_ptr<data_testing::Backend> backend_;
  Connection db_;
};

TEST_P(ConnectionTest, ListsTablesAndColumnsWithTheirTypeClasses) {
  db_.Execute(QStringLiteral("CREATE TABLE Invoices (ID %1, Amount NUMERIC(10,2), Qty INTEGER, "
                             "Weight DOUBLE PRECISION, Customer VARCHAR(40), Notes TEXT, "
                             "Issued %2, Due DATE, Scan BLOB, Paid BOOLEAN)")
                  .arg(backend_->AutoKeyType(), backend_->TimestampType())
                  .replace(QStringLiteral("BLOB"), IsPostgres() ? QStringLiteral("BYTEA") : QStringLiteral("BLOB")));
  CreateBatchLog();

  // PostgreSQL reports batchlog for the unquoted BatchLog, so an exact comparison would fail
  // there.
  const QStringList tables = db_.Tables();
  EXPECT_TRUE(tables.contains(QStringLiteral("batchlog"), Qt::CaseInsensitive)) << tables.join(",").toStdString();
  EXPECT_TRUE(tables.contains(QStringLiteral("invoices"), Qt::CaseInsensitive));

  // The settings may spell a name in any case; the catalog's spelling is used.
  const QString table = db_.ResolveTable(QStringLiteral("INVOICES"));
  EXPECT_EQ(table.compare(QStringLiteral("Invoices"), Qt::CaseInsensitive), 0);
  // Two spellings must resolve to the identical string, not merely to names that match when case
  // is ignored.
  EXPECT_EQ(db_.ResolveTable(QStringLiteral("invoices")), table);

  struct Expected {
    const char* column;
    TypeClass typeClass;
  };
  const Expected expected[] = {
      {"ID", TypeClass::Numeric},       {"Amount", TypeClass::Numeric},  {"Qty", TypeClass::Numeric},
      {"Weight", TypeClass::Numeric},   {"Customer", TypeClass::String}, {"Notes", TypeClass::String},
      {"Issued", TypeClass::Date},      {"Due", TypeClass::Date},        {"Scan", TypeClass::Unsupported},
      {"Paid", TypeClass::Unsupported},
  };
  const auto columns = db_.Columns(QStringLiteral("invoices"));
  // Has to be an ASSERT: the loop below runs to columns.size() and would read past expected if the
  // catalog gave more columns than the table lists.
  ASSERT_EQ(columns.size(), std::size(expected));
  // Compares by position, so Columns() must also keep the order of the CREATE TABLE statement.
  for (size_t i = 0; i < columns.size(); ++i) {
    SCOPED_TRACE(expected[i].column);
    EXPECT_EQ(columns[i].name.compare(QLatin1String(expected[i].column), Qt::CaseInsensitive), 0);
    EXPECT_EQ(columns[i].typeClass, expected[i].typeClass) << "ODBC type " << columns[i].sqlType;
  }
  EXPECT_EQ(db_.ResolveColumn(table, QStringLiteral("CUSTOMER")).toLower(), "customer");
  EXPECT_EQ(db_.PrimaryKey(table).join(",").toLower(), "id");
}

TEST_P(ConnectionTest, MissingTableAndColumnGiveTheirNumbers) {
  CreateBatchLog();
  // The pattern used for errors in these tests: if the call does not throw, FAIL() records a fatal
  // failure and returns from the test, so a missing exception cannot pass unnoticed.
  try {
    db_.ResolveTable(QStringLiteral("NoSuchTable"));
    FAIL() << "no error";
  } catch (const DbError& e) {
    EXPECT_EQ(e.number(), 3639);
    // Both numbers agree for a missing table; they differ for a refused login, as
    // WrongPasswordOnPostgres shows.
    EXPECT_EQ(e.dataControlNumber(), 3639);
  }
  // A statement naming a missing table reports the same number through the
  // driver's own diagnostic.
  try {
    db_.Execute(QStringLiteral("SELECT * FROM NoSuchTable"));
    FAIL() << "no error";
  } catch (const DbError& e) {
    EXPECT_EQ(e.number(), 3639) << e.sqlState().toStdString() << " " << e.description().toStdString();
  }
  try {
    // The table must resolve first. If it did not, the error would carry 3639 and the check for
    // 3265 would fail.
    db_.ResolveColumn(db_.ResolveTable(QStringLiteral("BatchLog")), QStringLiteral("NoSuchColumn"));
    FAIL() << "no error";
  } catch (const DbError& e) {
    EXPECT_EQ(e.number(), 3265);
  }
}

TEST_P(ConnectionTest, CheckedStatementsBindValuesAndReportRowCounts) {
  CreateBatchLog();
  const QDateTime start(QDate(2005, 3, 7), QTime(14, 5, 9));
  // Hostile and awkward values are stored exactly as given.
  const QStringList users = {QStringLiteral("x' OR 'a'='a"), QStringLiteral("O'Neil"),
                             QStringLiteral("Müller; DROP TABLE BatchLog; --"), QStringLiteral("東京 \"quoted\"")};
  // All four rows share BatchID and BatchStart, so only Username tells them apart in the
  // conditions below.
  for (const QString& user : users) {
    EXPECT_EQ(db_.Insert(QStringLiteral("BATCHLOG"),
                         {{"BatchID", "2005-03-07@140509"}, {"Username", user}, {"BatchStart", start}}),
              1);
  }
  for (const QString& user : users) {
    SCOPED_TRACE(user.toStdString());
    // The conditions are joined with AND: were any one enough, the shared BatchID would match four
    // rows and the count would be 4. BatchTime is given as text for a NUMERIC column.
    EXPECT_EQ(db_.UpdateWhere(QStringLiteral("batchlog"), {{"BatchPages", 25}, {"BatchTime", "12.50"}},
                              {{"Username", user}, {"BatchID", "2005-03-07@140509"}, {"BatchStart", start}}),
              1);
  }
  // The injection text as a user changes only its own row.
  EXPECT_EQ(db_.UpdateWhere(QStringLiteral("BatchLog"), {{"BatchEnd", start}},
                            {{"Username", QStringLiteral("x' OR 'a'='a")}}),
            1);
  // Spliced into the statement, this text would make the condition true for all four rows. Bound
  // as a value, it is just a user name that no row has.
  EXPECT_EQ(db_.UpdateWhere(QStringLiteral("BatchLog"), {{"BatchEnd", start}},
                            {{"Username", QStringLiteral("nobody' OR '1'='1")}}),
            0);
  // NULL in a condition matches NULL.
  EXPECT_EQ(db_.UpdateWhere(QStringLiteral("BatchLog"), {{"Revision", "0"}}, {{"Revision", QVariant()}}), 4);
  // The count of 4 above relies on no insert having set Revision, which leaves it NULL in every
  // row; a plain = NULL comparison would have matched none.
  EXPECT_EQ(db_.DeleteWhere(QStringLiteral("BatchLog"), {{"Username", QStringLiteral("O'Neil")}}), 1);
  // An empty condition list is refused with an error; it does not mean every row.
  EXPECT_THROW(db_.DeleteWhere(QStringLiteral("BatchLog"), {}), DbError);
}

TEST_P(ConnectionTest, ConditionalUpdateThatLostTheRaceChangesNothing) {
  db_.Execute(QStringLiteral("CREATE TABLE Docs (ID %1, Status VARCHAR(32))").arg(backend_->AutoKeyType()));
  db_.Execute(QStringLiteral("INSERT INTO Docs (Status) VALUES ('0')"));

  Connection other;
  other.Open(backend_->ConnectionString());
  // Both stations read level 0 and try to claim the record.
  EXPECT_EQ(db_.UpdateWhere(QStringLiteral("Docs"), {{"Status", "alice"}}, {{"Status", "0"}}), 1);
  // The claim works because the value read goes into the condition: alice's update has replaced
  // '0', so bob's condition finds no row and the count of 0 tells him he lost.
  EXPECT_EQ(other.UpdateWhere(QStringLiteral("Docs"), {{"Status", "bob"}}, {{"Status", "0"}}), 0);
  other.Close();
  // Writing the value already there still counts as 1, so the result is the number of rows
  // matched, not of rows whose content changed. A station can therefore repeat its own claim.
  EXPECT_EQ(db_.UpdateWhere(QStringLiteral("Docs"), {{"Status", "alice"}}, {{"Status", "alice"}}), 1);
}

// Stations inserting the same key at once, each on its own connection: the
// database lets exactly one row in, and every other station is told 0.
TEST_P(ConnectionTest, CheckedInsertLetsOneOfRacingStationsIn) {
  CreateBatchLog();
  const QDateTime start(QDate(2005, 3, 7), QTime(14, 5, 9));
  constexpr int kStations = 6;
  std::vector<std::unique_ptr<Connection>> stations;
  for (int s = 0; s < kStations; ++s) {
    stations.push_back(std::make_unique<Connection>());
    stations.back()->Open(backend_->ConnectionString());
    // Opening the connection and the first catalog lookup happen here, before any thread starts,
    // so that the slow preparation does not spread the inserts out in time.
    stations.back()->ResolveColumn(stations.back()->ResolveTable("BatchLog"), "BatchID");
  }
  std::atomic<int> inserted = 0;
  std::atomic<int> failed = 0;
  // Holds every thread until all six have arrived, then lets them go together. The count must
  // equal the number of threads, or they would wait forever.
  std::latch ready(kStations);
  std::vector<std::thread> threads;
  for (int s = 0; s < kStations; ++s) {
    // s is captured by value because the loop changes it while threads are running. Everything
    // else is captured by reference, which holds because the threads are joined before those
    // locals go away.
    threads.emplace_back([&, s] {
      ready.arrive_and_wait();
      try {
        // InsertUnless gives 1 to the station whose row went in and 0 to the others, so the sum
        // over all stations must be exactly 1.
        inserted += int(stations[size_t(s)]->InsertUnless(
            QStringLiteral("BatchLog"),
            {{"BatchID", "2005-03-07@140509"}, {"Username", QString("s%1").arg(s)}, {"BatchStart", start}},
            {{"BatchID", "2005-03-07@140509"}}));
      } catch (const DbError&) {
        // An exception leaving a thread's function would end the whole process, so a database
        // error is counted here and checked after the join.
        ++failed;
      }
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(failed, 0);
  EXPECT_EQ(inserted, 1);
  RecordSet rows;
  // Counts the rows in the table itself, so the result does not rest only on what the stations
  // were told.
  rows.Open(db_, QStringLiteral("SELECT BatchID FROM BatchLog"));
  EXPECT_EQ(rows.RecordCount(), 1);
  rows.Close();
  // Another key goes in beside it.
  EXPECT_EQ(db_.InsertUnless(QStringLiteral("BatchLog"), {{"BatchID", "2005-03-07@140510"}, {"BatchStart", start}},
                             {{"BatchID", "2005-03-07@140510"}}),
            1);
}

TEST_P(ConnectionTest, NumbersAreReadWithAPointInACommaLocale) {
  // A default-constructed QLocale takes the current default, so this has to come before setDefault
  // to remember the right one.
  const QLocale previous;
  QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
  CreateBatchLog();
  // Each value is of another type than its column: text for the NUMERIC BatchTime, a number for
  // the VARCHAR Revision.
  db_.Insert(QStringLiteral("BatchLog"), {{"BatchID", "b"}, {"BatchTime", "12.50"}, {"Revision", 3}});
  QLocale::setDefault(previous);
  // Matches only if the insert stored 12.5 and the text 3. Had the German locale been applied to
  // "12.50", the condition would find no row and the count would be 0.
  EXPECT_EQ(db_.UpdateWhere(QStringLiteral("BatchLog"), {{"BatchPages", 1}}, {{"BatchTime", 12.5}, {"Revision", "3"}}),
            1);
}

TEST_P(ConnectionTest, TransactionKeepsOrUndoesItsStatements) {
  db_.Execute(QStringLiteral("CREATE TABLE Items (Name VARCHAR(20))"));
  db_.Execute(QStringLiteral("INSERT INTO Items VALUES ('kept')"));
  // Opens a new record set on each call, so the count comes from the database as it stands at that
  // moment.
  auto count = [this] {
    RecordSet rows;
    rows.Open(db_, QStringLiteral("SELECT * FROM Items"));
    return rows.RecordCount();
  };
  {
    // The destructor undoes whatever was not committed: the delete and the insert both vanish, and
    // the count of 1 is the original 'kept' row. Without the undo it would also be 1, but with the
    // row 'gone'.
    Transaction undone(db_);
    db_.Execute(QStringLiteral("DELETE FROM Items"));
    db_.Execute(QStringLiteral("INSERT INTO Items VALUES ('gone')"));
  }  // left without Commit, as by an exception
  EXPECT_EQ(count(), 1);
  {
    Transaction kept(db_);
    db_.Execute(QStringLiteral("INSERT INTO Items VALUES ('new')"));
    // Commit must come before the scope ends, or the destructor would undo the insert.
    kept.Commit();
  }
  EXPECT_EQ(count(), 2);
  // Back in auto-commit: a second connection sees a plain insert at once.
  db_.Execute(QStringLiteral("INSERT INTO Items VALUES ('auto')"));
  // The second connection sees only committed rows. It finds 3 ('kept', 'new' and 'auto'), which
  // shows that the last insert was not left waiting in an open transaction.
  Connection other;
  other.Open(backend_->ConnectionString());
  RecordSet rows;
  rows.Open(other, QStringLiteral("SELECT * FROM Items"));
  EXPECT_EQ(rows.RecordCount(), 3);
}

TEST_P(ConnectionTest, TableEntriesCarryTheirType) {
  db_.Execute(QStringLiteral("CREATE TABLE Base (Name VARCHAR(20))"));
  db_.Execute(QStringLiteral("CREATE VIEW Shown AS SELECT Name FROM Base"));
  QString baseType, viewType;
  // An entry that is never found leaves its type string empty, so the comparisons below fail for a
  // missing name as well as for a wrong type.
  for (const TableEntry& entry : db_.TableEntries()) {
    if (entry.name.compare(QStringLiteral("base"), Qt::CaseInsensitive) == 0) baseType = entry.type;
    if (entry.name.compare(QStringLiteral("shown"), Qt::CaseInsensitive) == 0) viewType = entry.type;
  }
  EXPECT_EQ(baseType, QStringLiteral("TABLE"));
  EXPECT_EQ(viewType, QStringLiteral("VIEW"));
}

// Kind's name becomes the suffix of each test's name, so a failure shows which database it came
// from.
INSTANTIATE_TEST_SUITE_P(Backends, ConnectionTest, ::testing::Values(Kind::SQLite, Kind::PostgreSQL),
                         [](const auto& info) { return data_testing::KindName(info.param); });

TEST(ConnectionErrors, MissingDataSourceName) {
  ASSERT_FALSE(qEnvironmentVariable("ODBCSYSINI").isEmpty()) << "run through scripts/test";
  Connection db;
  try {
    db.Open(QStringLiteral("DSN=QuillmarkNoSuchSource;PWD=s3cret-value"));
    FAIL() << "no error";
  } catch (const DbError& e) {
    EXPECT_EQ(e.number(), 16389);
    EXPECT_EQ(e.dataControlNumber(), 16389);
    // The connection string holds a password, and the error text must not repeat it.
    EXPECT_FALSE(e.description().contains("s3cret-value"));
  }
}

TEST(ConnectionErrors, WrongPasswordOnPostgres) {
  auto backend = data_testing::MakeBackend(Kind::PostgreSQL);
  ASSERT_TRUE(backend);
  // Distinctive text, so that finding it in an error can only mean the password was copied there.
  const QString wrong = QStringLiteral("not-the-password-%1").arg(12345);
  Connection db;
  try {
    db.Open(backend->ConnectionStringWithoutLogin(), backend->User(), wrong);
    FAIL() << "no error";
  } catch (const DbError& e) {
    // The general number and the data control's number differ here, so callers have to pick the
    // one they mean.
    EXPECT_EQ(e.number(), -2147467259) << e.sqlState().toStdString();
    EXPECT_EQ(e.dataControlNumber(), 3661);
    EXPECT_FALSE(e.description().contains(wrong));
    // what() is checked apart from description(), since a handler that catches std::exception sees
    // only the former.
    EXPECT_FALSE(QString::fromUtf8(e.what()).contains(wrong));
    EXPECT_FALSE(e.description().contains(QStringLiteral("Driver=")));
  }
  // A failed Open leaves the object closed but usable: the same db is opened again below.
  EXPECT_FALSE(db.IsOpen());
  // The same login with its right password opens.
  db.Open(backend->ConnectionStringWithoutLogin(), backend->User(), backend->Password());
  EXPECT_TRUE(db.IsOpen());
}

TEST(ConnectionErrors, SecretsAreMaskedInDriverTexts) {
  EXPECT_EQ(MaskSecrets("DSN=x;UID=jdoe;PWD=abc;Port=1"), "DSN=x;UID=jdoe;PWD=****;Port=1");
  // The braces keep the semicolon inside the value, so masking must not stop at it. The spaces
  // around the equals sign survive.
  EXPECT_EQ(MaskSecrets("Password = {a;b}"), "Password = ****");
  EXPECT_EQ(MaskSecrets("no secret here"), "no secret here");
  // Braced values double a "}" of the password; the whole value is masked.
  EXPECT_EQ(MaskSecrets("PWD={se}}cret;x};UID=jdoe"), "PWD=****;UID=jdoe");
  // After the opening brace come five closing ones: two doubled pairs, standing for two braces in
  // the password, then the one that ends the value. Masking stops there and leaves Port alone.
  EXPECT_EQ(MaskSecrets("DSN=x;PWD={}}}}};Port=1"), "DSN=x;PWD=****;Port=1");
  // Here one doubled pair is followed by the closing brace, and the value runs to the end of the
  // text.
  EXPECT_EQ(MaskSecrets("Password={a}}}"), "Password=****");
}

}  // namespace
