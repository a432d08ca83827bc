/*
 * Runs RecordSet against both databases: moving through rows, adding, changing and deleting them,
 * and refusing to overwrite what another station changed meanwhile. SetValue only holds a change
 * in the record set; Update, or moving off the row, sends it to the database, and CancelUpdate
 * drops it. Results are checked through a separate query rather than through the record set that
 * made the change. The row's key finds the row again, and the values read earlier decide whether
 * it may still be changed.
 */
#include "platform/data/record_set.h"

#include <gtest/gtest.h>

#include "tests/support/data_backends.h"

using namespace platform::data;
using data_testing::Kind;

namespace {

// Starts each test with five rows, doc1.tif to doc5.tif, with Pages 1 to 5, Status '0' and Field1
// NULL. The tests' counts depend on these.
class RecordSetTest : public ::testing::TestWithParam<Kind> {
 protected:
  void SetUp() override {
    backend_ = data_testing::MakeBackend(GetParam());
    ASSERT_TRUE(backend_);
    db_.Open(backend_->ConnectionString());
    db_.Execute(QStringLiteral("CREATE TABLE Documents (ID %1, ImagePath VARCHAR(200), "
                               "Status VARCHAR(32), Pages INTEGER, Field1 TEXT)")
                    .arg(backend_->AutoKeyType()));
    for (int i = 1; i <= 5; ++i)
      db_.Insert(QStringLiteral("Documents"),
                 {{"ImagePath", QStringLiteral("doc%1.tif").arg(i)}, {"Status", "0"}, {"Pages", i}});
  }

  // Reads the stored paths with a record set of its own. The condition is pasted in as SQL, so it
  // must be fixed text and never a value.
  QStringList Paths(const QString& where = QStringLiteral("1=1")) {
    RecordSet rs;
    rs.Open(db_, QStringLiteral("SELECT ImagePath FROM Documents WHERE %1 ORDER BY ImagePath").arg(where));
    QStringList paths;
    while (!rs.Eof()) {
      paths << rs.Value(0).toString();
      rs.MoveNext();
    }
    return paths;
  }

  std::unique_ptr<data_testing::Backend> backend_;
  Connection db_;
};

TEST_P(RecordSetTest, MovesBothWaysWithinTheRowCap) {
  RecordSet rs;
  // Four rows have Pages above 1 (2, 3, 4 and 5); the cap of 3 keeps the first three in order, so
  // the last row reached is the one with 4.
  rs.Open(db_, QStringLiteral("SELECT * FROM Documents WHERE Pages > ? ORDER BY Pages"), {1},
          RecordSet::Options{3, true});
  EXPECT_EQ(rs.RecordCount(), 3);
  EXPECT_FALSE(rs.Bof());
  EXPECT_EQ(rs.Value(QStringLiteral("PAGES")).toInt(), 2);  // names match in any case
  rs.MoveLast();
  EXPECT_EQ(rs.Value(QStringLiteral("pages")).toInt(), 4);
  // Positions count from 1, so the last of three rows is 3.
  EXPECT_EQ(rs.AbsolutePosition(), 3);
  rs.MoveNext();
  EXPECT_TRUE(rs.Eof());
  // Eof is one place past the last row, and moving further is an error.
  EXPECT_THROW(rs.MoveNext(), DbError);
  // From Eof, three steps back pass the rows with 4 and 3 pages and land on the one with 2,
  // doc2.tif. A fourth step leads to Bof.
  rs.MovePrevious();
  rs.MovePrevious();
  rs.MovePrevious();
  EXPECT_EQ(rs.Value(QStringLiteral("ImagePath")).toString(), "doc2.tif");
  rs.MovePrevious();
  EXPECT_TRUE(rs.Bof());
  try {
    rs.Value(0);
    FAIL() << "no error";
  } catch (const DbError& e) {
    EXPECT_EQ(e.number(), 3021);
  }
  // A current row is needed here, or the lookup below would fail with 3021 before the column name
  // mattered.
  rs.MoveFirst();
  try {
    rs.Value(QStringLiteral("NoSuchColumn"));
    FAIL() << "no error";
  } catch (const DbError& e) {
    EXPECT_EQ(e.number(), 3265);
  }
  // A read-only record set refuses changes.
  try {
    // The refusal comes from SetValue itself, before any Update.
    rs.SetValue(QStringLiteral("Status"), "1");
    FAIL() << "no error";
  } catch (const DbError& e) {
    EXPECT_EQ(e.number(), 3251);
  }

  RecordSet none;
  none.Open(db_, QStringLiteral("SELECT * FROM Documents WHERE Pages > 99"));
  EXPECT_TRUE(none.Bof());
  EXPECT_TRUE(none.Eof());
  EXPECT_EQ(none.RecordCount(), 0);
}

TEST_P(RecordSetTest, AddsChangesAndDeletesRows) {
  RecordSet rs;
  rs.Open(db_, QStringLiteral("Select * from Documents ORDER BY ID"), RecordSet::Options{100, false});
  rs.AddNew();
  rs.SetValue(QStringLiteral("IMAGEPATH"), QStringLiteral("O'Neil's file.tif"));
  rs.SetValue(QStringLiteral("Pages"), QStringLiteral("7"));  // text into a number column
  rs.SetValue(QStringLiteral("Field1"), QStringLiteral("x' OR 'a'='a"));
  rs.Update();
  // Update leaves the new row current and fills in its generated ID, which is above 5 because five
  // rows were there before.
  EXPECT_GT(rs.Value(QStringLiteral("ID")).toLongLong(), 5);  // the generated key came back
  // The new row can be changed at once, by its key.
  rs.SetValue(QStringLiteral("Status"), QStringLiteral("1"));
  rs.Update();

  // Moving off a changed row stores it.
  rs.MoveFirst();
  rs.SetValue(QStringLiteral("Status"), QStringLiteral("alice"));
  rs.MoveNext();
  rs.SetValue(QStringLiteral("Status"), QStringLiteral("alice"));
  rs.SetValue(QStringLiteral("Pages"), QVariant());  // NULL into a number column
  rs.MoveNext();
  // This is the third row: the first two were stored by the moves away from them. The deleted row
  // stays current but cannot be read until the next move.
  rs.Delete();
  EXPECT_THROW(rs.Value(0), DbError);
  rs.MoveNext();
  EXPECT_FALSE(rs.Eof());
  rs.Close();

  // Rows one and two are alice's, and only the second has NULL pages. Five rows plus one added
  // less one deleted leaves five.
  EXPECT_EQ(Paths(QStringLiteral("Status = 'alice'")).size(), 2);
  EXPECT_EQ(Paths(QStringLiteral("Pages IS NULL")), QStringList{"doc2.tif"});
  EXPECT_EQ(Paths().size(), 5);
  RecordSet check;
  check.Open(db_, QStringLiteral("SELECT Field1, Pages, Status FROM Documents WHERE ImagePath = ?"),
             {QStringLiteral("O'Neil's file.tif")});
  ASSERT_EQ(check.RecordCount(), 1);
  EXPECT_EQ(check.Value(0).toString(), "x' OR 'a'='a");
  EXPECT_EQ(check.Value(1).toInt(), 7);
  EXPECT_EQ(check.Value(2).toString(), "1");
}

TEST_P(RecordSetTest, AChangeMadeMeanwhileIsReportedNotOverwritten) {
  RecordSet mine;
  mine.Open(db_, QStringLiteral("SELECT * FROM Documents ORDER BY ID"));
  Connection other;
  other.Open(backend_->ConnectionString());
  RecordSet theirs;
  theirs.Open(other, QStringLiteral("SELECT * FROM Documents ORDER BY ID"));

  theirs.SetValue(QStringLiteral("Status"), QStringLiteral("bob"));
  theirs.Update();
  mine.SetValue(QStringLiteral("Status"), QStringLiteral("alice"));
  try {
    mine.Update();
    FAIL() << "no error";
  } catch (const DbError& e) {
    // No guard was set, so the changed column protects itself: mine read '0', but the row now
    // holds 'bob'.
    EXPECT_EQ(e.failure(), Failure::RowChanged);
  }
  EXPECT_EQ(Paths(QStringLiteral("Status = 'bob'")), QStringList{"doc1.tif"});
}

// The guard: a column the station did not change (the revision column it
// read) must still hold what was read, or neither update nor delete happens.
TEST_P(RecordSetTest, GuardColumnsMustStillHoldWhatWasRead) {
  // Gives one case a guard that was read as NULL, where a plain equals comparison would never
  // match.
  db_.Execute(QStringLiteral("UPDATE Documents SET Status = NULL WHERE ImagePath = 'doc3.tif'"));
  struct Case {
    const char* name;
    QString path;
    QVariant otherStationWrites;  // invalid: nobody else writes
    bool deleteRow;
    bool alsoSetGuard;  // this station moves the guard column itself
    // Whether this station's change is expected to go through.
    bool stored;
  };
  const std::vector<Case> cases = {
      {"untouched guard, update", "doc1.tif", QVariant(), false, false, true},
      {"guard taken meanwhile, update", "doc2.tif", QStringLiteral("bob"), false, false, false},
      {"guard taken meanwhile, own guard change", "doc4.tif", QStringLiteral("bob"), false, true, false},
      {"NULL guard taken meanwhile", "doc3.tif", QStringLiteral("bob"), false, false, false},
      {"guard taken meanwhile, delete", "doc5.tif", QStringLiteral("bob"), true, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RecordSet mine;
    mine.Open(db_, QStringLiteral("SELECT * FROM Documents WHERE ImagePath = ?"), {c.path});
    mine.SetGuardColumns({QStringLiteral("STATUS")});
    // The other station writes after mine has read the row and before mine stores its change,
    // which is the gap the guard covers.
    if (c.otherStationWrites.isValid()) {
      Connection other;
      other.Open(backend_->ConnectionString());
      other.UpdateWhere(QStringLiteral("Documents"), {{"Status", c.otherStationWrites}}, {{"ImagePath", c.path}});
    }
    bool refused = false;
    try {
      if (c.deleteRow) {
        mine.Delete();
      } else {
        mine.SetValue(QStringLiteral("Field1"), QStringLiteral("mine"));
        // The guard must compare with the value read, '0', and not with the '1' about to be
        // written.
        if (c.alsoSetGuard) mine.SetValue(QStringLiteral("Status"), QStringLiteral("1"));
        mine.Update();
      }
    } catch (const DbError& e) {
      EXPECT_EQ(e.failure(), Failure::RowChanged);
      refused = true;
    }
    EXPECT_EQ(refused, !c.stored);
    // Earlier cases may have left rows holding 'mine', so only this case's path is looked for.
    const QStringList rows = Paths(QStringLiteral("Field1 = 'mine'"));
    EXPECT_EQ(rows.contains(c.path), c.stored && !c.deleteRow);
    EXPECT_EQ(Paths().contains(c.path), !(c.stored && c.deleteRow));
  }
  // The guard also holds when moving off a changed row, and a wrong name is refused.
  RecordSet rs;
  rs.Open(db_, QStringLiteral("SELECT * FROM Documents ORDER BY ID"));
  EXPECT_THROW(rs.SetGuardColumns({QStringLiteral("NoSuchColumn")}), DbError);
  rs.SetGuardColumns({QStringLiteral("Status")});
  db_.Execute(QStringLiteral("UPDATE Documents SET Status = 'carol'"));
  rs.SetValue(QStringLiteral("Field1"), QStringLiteral("moved off"));
  // The move tries to store the change first; since that is refused, the move fails too and the
  // change stays pending.
  EXPECT_THROW(rs.MoveNext(), DbError);
  EXPECT_TRUE(Paths(QStringLiteral("Field1 = 'moved off'")).isEmpty());
  // Cancelled, the refused change is gone and the move goes through.
  rs.CancelUpdate();
  EXPECT_NE(rs.Value(QStringLiteral("Field1")).toString(), "moved off");
  rs.MoveNext();
  const qint32 rows = rs.RecordCount();
  // A row added but not updated exists only in the record set, so cancelling brings the count
  // back, and the moves below have nothing left to store.
  rs.AddNew({{"ImagePath", QStringLiteral("never.tif")}});
  rs.CancelUpdate();
  EXPECT_EQ(rs.RecordCount(), rows);
  rs.MoveFirst();
  rs.MoveLast();
  EXPECT_FALSE(Paths().contains("never.tif"));
}

TEST_P(RecordSetTest, TableWithoutKeyCannotBeChanged) {
  db_.Execute(QStringLiteral("CREATE TABLE Loose (Name VARCHAR(20))"));
  db_.Execute(QStringLiteral("INSERT INTO Loose (Name) VALUES ('a')"));
  db_.Execute(QStringLiteral("INSERT INTO Loose (Name) VALUES ('a')"));
  RecordSet rs;
  rs.Open(db_, QStringLiteral("SELECT * FROM Loose"));
  // Setting the value is still accepted; the missing key matters only when the change is to be
  // stored.
  rs.SetValue(0, QStringLiteral("b"));
  try {
    rs.Update();
    FAIL() << "no error";
  } catch (const DbError& e) {
    EXPECT_EQ(e.number(), 3251);
  }
  EXPECT_THROW(rs.Delete(), DbError);
  RecordSet check;
  check.Open(db_, QStringLiteral("SELECT * FROM Loose WHERE Name = 'a'"));
  // The two rows are identical, so without a key nothing could tell which one was meant. Both must
  // still be there unchanged.
  EXPECT_EQ(check.RecordCount(), 2);
}

TEST_P(RecordSetTest, TextRoundTripsExactly) {
  const QStringList values = {QStringLiteral("O'Neil"), QStringLiteral("Müller – 東京"), QStringLiteral("a\"b;c--"),
                              QString(5000, QLatin1Char('z'))};
  for (const QString& v : values) db_.Insert(QStringLiteral("Documents"), {{"Field1", v}});
  for (const QString& v : values) {
    RecordSet rs;
    // The text is bound a second time as the condition, so finding exactly one row shows that it
    // also compares equal inside the database. The fixture's rows have NULL in Field1 and cannot
    // match.
    rs.Open(db_, QStringLiteral("SELECT Field1 FROM Documents WHERE Field1 = ?"), {v});
    ASSERT_EQ(rs.RecordCount(), 1) << v.left(20).toStdString();
    EXPECT_EQ(rs.Value(0).toString(), v);
  }
}

INSTANTIATE_TEST_SUITE_P(Backends, RecordSetTest, ::testing::Values(Kind::SQLite, Kind::PostgreSQL),
                         [](const auto& info) { return data_testing::KindName(info.param); });

}  // namespace
