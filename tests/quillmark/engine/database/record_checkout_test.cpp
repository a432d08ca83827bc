// The record check-out on the real databases: stations on connections of
// their own, let go together, claim records again and again; no record is
// ever held by two, no batch is split, every station is served while records
// wait, and a station that lost a race keeps nothing. Then the single-station
// rules: records already held, no user, no primary key.

#include "quillmark/engine/database/record_checkout.h"

#include <gtest/gtest.h>

#include <QSet>
#include <latch>
#include <map>
#include <thread>

#include "common/error_numbers.h"
#include "common/qm_error.h"
#include "platform/data/record_set.h"
#include "tests/support/data_backends.h"

// QString values in failure messages as text.
inline void PrintTo(const QString& text, std::ostream* os) {
  *os << '"' << text.toStdString() << '"';
}

using namespace quillmark;
using data_testing::Kind;

namespace {

struct Row {
  QString batch;
  QString rev;
};

// Holds the database and the helpers that fill the table, build a request, run competing stations
// and compare their answers with the stored rows. In these rows rev holds either the waiting level
// "0" or the name of the user who has the record.
class CheckoutTest : public ::testing::TestWithParam<Kind> {
 protected:
  void SetUp() override {
    backend = data_testing::MakeBackend(GetParam());
    ASSERT_TRUE(backend);
    db.Open(backend->ConnectionString());
  }
  // `batches` batches of `perBatch` records, all waiting at level 0.
  void MakeRecords(int batches, int perBatch, bool withKey = true) {
    db.Execute(QString("CREATE TABLE docs (id INTEGER%1, batch VARCHAR(10), rev VARCHAR(20), image VARCHAR(40), "
                       "name VARCHAR(20))")
                   .arg(withKey ? " PRIMARY KEY" : ""));
    // Ids run on across batches: three batches of two give 0 and 1 to B00, 2 and 3 to B01, 4 and 5
    // to B02. Image names are padded to three digits so that their text order is the id order.
    int id = 0;
    for (int b = 0; b < batches; ++b)
      for (int r = 0; r < perBatch; ++r, ++id)
        db.Execute("INSERT INTO docs VALUES (?, ?, '0', ?, ?)",
                   {id, QString("B%1").arg(b, 2, 10, QChar('0')), QString("%1.tif").arg(id, 3, 10, QChar('0')),
                    id % 2 ? "odd" : "even"});
  }
  CheckoutRequest Request(platform::data::Connection& c, const QString& user, bool byBatch, qint32 maxFiles) {
    // The names are quoted by the connection that will run the claim. An empty batch name asks for
    // a claim by single records.
    RecordNames names{c.QuotedTable("docs"), c.QuotedColumn("docs", "image"), c.QuotedColumn("docs", "rev"),
                      byBatch ? c.QuotedColumn("docs", "batch") : QString()};
    return CheckoutRequest{"docs", names, {}, "0", user, maxFiles};
  }
  std::map<int, Row> Rows() {
    platform::data::RecordSet rows;
    rows.Open(db, "SELECT id, batch, rev FROM docs", platform::data::RecordSetOptions{0, true});
    std::map<int, Row> result;
    for (; !rows.Bof() && !rows.Eof(); rows.MoveNext())
      result[rows.Value(0).toInt()] = Row{rows.Value(1).toString(), rows.Value(2).toString()};
    return result;
  }

  // Runs `stations` stations at once, each on its own connection, and
  // returns what each claimed (or the text of what it threw).
  std::vector<CheckoutResult> RunStations(int stations, bool byBatch, qint32 maxFiles) {
    // Both vectors get their full size before a thread starts. Each station writes only its own
    // slot, so no lock is needed as long as they never grow.
    std::vector<CheckoutResult> results(static_cast<size_t>(stations));
    std::vector<std::string> failures(static_cast<size_t>(stations));
    std::latch ready(stations);
    std::vector<std::thread> threads;
    for (int s = 0; s < stations; ++s) {
      // The station number is captured by value because the loop changes it; the rest is captured
      // by reference and outlives the threads, which are joined below.
      threads.emplace_back([&, s] {
        // An exception leaving a thread's function would end the whole process, so its text is
        // kept and checked after the join.
        try {
          platform::data::Connection own;
          own.Open(backend->ConnectionString());
          const CheckoutRequest request = Request(own, QString("station%1").arg(s), byBatch, maxFiles);
          // Connecting and building the request are done by now, so what overlaps from here on is
          // the claims themselves.
          ready.arrive_and_wait();
          results[size_t(s)] = CheckOut(own, request);
        } catch (const std::exception& error) {
          failures[size_t(s)] = error.what();
        }
      });
    }
    for (std::thread& t : threads) t.join();
    for (int s = 0; s < stations; ++s) EXPECT_EQ(failures[size_t(s)], "") << "station " << s;
    return results;
  }

  // Every station holds exactly what it says it claimed, and with batches
  // each batch is held whole by one station or still waits.
  void CheckClaims(const std::vector<CheckoutResult>& results, bool byBatch) {
    const std::map<int, Row> rows = Rows();
    std::map<QString, qint64> held;
    std::map<QString, QSet<QString>> holdersOfBatch;
    for (const auto& [id, row] : rows) {
      if (row.rev != "0") ++held[row.rev];
      // Waiting records add "0" as a holder, so a batch claimed only in part shows two holders and
      // fails the size check below.
      holdersOfBatch[row.batch].insert(row.rev);
    }
    for (size_t s = 0; s < results.size(); ++s) {
      const QString station = QString("station%1").arg(s);
      // A station that holds nothing has no entry in the map, and the lookup then gives 0, which
      // must match its claim.
      EXPECT_EQ(results[s].claimed, held[station]) << station.toStdString();
      if (byBatch && results[s].claimed > 0) {
        const QSet<QString> holders = holdersOfBatch[results[s].batchId.toString()];
        EXPECT_EQ(holders, QSet<QString>{station}) << "batch " << results[s].batchId.toString().toStdString();
      }
    }
    if (byBatch) {
      for (const auto& [batch, holders] : holdersOfBatch) EXPECT_EQ(holders.size(), 1) << batch.toStdString();
    }
  }

  std::unique_ptr<data_testing::Backend> backend;
  platform::data::Connection db;
};

// A suite of its own over the same helpers, so the race test has its own name and the CheckoutTest
// cases are not repeated under it.
class StationsTest : public CheckoutTest {};

TEST_P(StationsTest, StationsStartedTogetherNeverShareARecordOrSplitABatch) {
  // Five stations get ten batches of three, thirty records. By single records they take 5 * 4 =
  // 20; by batch each takes one batch of 3, as a second would make 6 and pass the cap of 4. Two
  // stations get twelve records and take 8 or 6.
  const int stations = GetParam() == Kind::SQLite ? 2 : 5;
  for (const bool byBatch : {false, true}) {
    SCOPED_TRACE(byBatch ? "with a batch column" : "without a batch column");
    // More records wait than all stations together take.
    MakeRecords(stations * 2, 3);
    // The outcome of a race depends on timing, so it is run several times, with every record set
    // back to waiting before each round.
    for (int round = 0; round < 6; ++round) {
      SCOPED_TRACE(round);
      db.Execute("UPDATE docs SET rev = '0'");
      const std::vector<CheckoutResult> results = RunStations(stations, byBatch, 4);
      CheckClaims(results, byBatch);
      for (const CheckoutResult& result : results) {
        EXPECT_EQ(result.held, 0);
        EXPECT_EQ(result.claimed, byBatch ? 3 : 4);  // every station served
      }
    }
    db.Execute("DROP TABLE docs");
  }
}

INSTANTIATE_TEST_SUITE_P(Backends, StationsTest, ::testing::Values(Kind::SQLite, Kind::PostgreSQL),
                         [](const auto& info) { return data_testing::KindName(info.param); });

TEST_P(CheckoutTest, ClaimsAtMostTheCapOfWaitingRecordsInImageOrder) {
  MakeRecords(1, 6);
  // Id 0 comes first in image order but is no longer at the requested level, so a cap of 3 must
  // take ids 1, 2 and 3.
  db.Execute("UPDATE docs SET rev = '1' WHERE id = 0");  // another level
  const CheckoutResult result = CheckOut(db, Request(db, "ann", false, 3));
  EXPECT_EQ(result.claimed, 3);
  const std::map<int, Row> rows = Rows();
  for (const int id : {1, 2, 3}) EXPECT_EQ(rows.at(id).rev, "ann") << id;
  for (const int id : {4, 5}) EXPECT_EQ(rows.at(id).rev, "0") << id;
  EXPECT_EQ(rows.at(0).rev, "1");
}

TEST_P(CheckoutTest, SearchConditionsNarrowTheClaimButNotTheBatch) {
  MakeRecords(3, 2);
  CheckoutRequest request = Request(db, "ann", false, 10);
  // The pattern is passed as a bound value. It matches ids 1, 3 and 5, and the cap of 10 leaves
  // room for all three.
  request.where = BoundSql{"(" + db.QuotedColumn("docs", "name") + " LIKE ?)", {"%odd%"}};
  EXPECT_EQ(CheckOut(db, request).claimed, 3);
  for (const auto& [id, row] : Rows()) EXPECT_EQ(row.rev, id % 2 ? "ann" : "0") << id;
}

TEST_P(CheckoutTest, HeldRecordsAreWorkedOnWithoutANewClaim) {
  MakeRecords(2, 2);
  db.Execute("UPDATE docs SET rev = 'ann' WHERE id = 3");
  // Both forms run on the same rows, which works because neither may change them: id 3 stays with
  // ann and the other three keep waiting.
  for (const bool byBatch : {false, true}) {
    const CheckoutResult result = CheckOut(db, Request(db, "ann", byBatch, 10));
    EXPECT_EQ(result.held, 1);
    EXPECT_EQ(result.claimed, 0);
  }
  int waiting = 0;
  for (const auto& [id, row] : Rows()) waiting += row.rev == "0";
  EXPECT_EQ(waiting, 3);
}

TEST_P(CheckoutTest, ABatchAnotherStationHoldsIsPassedForTheNextOne) {
  MakeRecords(3, 2);
  // B00 is held by another station, so it no longer waits.
  db.Execute("UPDATE docs SET rev = 'bob' WHERE batch = 'B00'");
  // B01 is the first batch still waiting whole. The cap of 10 would also fit B02, but one
  // check-out takes one batch, hence 2 records.
  const CheckoutResult result = CheckOut(db, Request(db, "ann", true, 10));
  EXPECT_EQ(result.batchId.toString(), "B01");
  EXPECT_EQ(result.claimed, 2);
}

TEST_P(CheckoutTest, NoUserOrNoPrimaryKeyClaimsNothing) {
  MakeRecords(1, 3, false);
  try {
    CheckOut(db, Request(db, "ann", false, 10));
    ADD_FAILURE() << "a table without a key was claimed from";
  } catch (const platform::data::DbError& error) {
    EXPECT_EQ(error.number(), common::kNotUpdatable);
  }
  try {
    // The table still has no key, yet the missing login is the error expected, so the user is
    // checked ahead of the key.
    CheckOut(db, Request(db, "", true, 10));
    ADD_FAILURE() << "records were claimed without a user";
  } catch (const common::QmError& error) {
    EXPECT_EQ(error.number(), common::kCheckoutNeedsLogin);
  }
  // Neither refusal may leave a mark: all three records must still be waiting.
  for (const auto& [id, row] : Rows()) EXPECT_EQ(row.rev, "0") << id;
}

INSTANTIATE_TEST_SUITE_P(Backends, CheckoutTest, ::testing::Values(Kind::SQLite, Kind::PostgreSQL),
                         [](const auto& info) { return data_testing::KindName(info.param); });

}  // namespace
