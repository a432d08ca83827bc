#include "platform/data/claim.h"

#include <gtest/gtest.h>

#include <atomic>
#include <latch>
#include <thread>

#include "platform/data/record_set.h"
#include "tests/support/data_backends.h"

using namespace platform::data;
using data_testing::Kind;

namespace {

class ClaimTest : public ::testing::TestWithParam<Kind> {
 protected:
  void SetUp() override {
    backend = data_testing::MakeBackend(GetParam());
    ASSERT_TRUE(backend);
    a.Open(backend->ConnectionString());
    b.Open(backend->ConnectionString());
    a.Execute("CREATE TABLE jobs (id INTEGER PRIMARY KEY, holder VARCHAR(20))");
    a.Execute("INSERT INTO jobs VALUES (1, '0'), (2, '0')");
  }
  QString Holder(int id) {
    RecordSet rows;
    rows.Open(a, "SELECT holder FROM jobs WHERE id = ?", QVariantList{id});
    return rows.Value(0).toString();
  }

  std::unique_ptr<data_testing::Backend> backend;
  Connection a;
  Connection b;
};

TEST_P(ClaimTest, NamesTheProductAndItsSkipClause) {
  EXPECT_EQ(ProductOf(a), GetParam() == Kind::SQLite ? Product::SQLite : Product::PostgreSQL);
  EXPECT_EQ(SkipLockedClause(ProductOf(a)), GetParam() == Kind::SQLite ? "" : " FOR UPDATE SKIP LOCKED");
}

// The second station's claim starts while the first holds its transaction;
// it runs after the first committed and, requiring the row to still wait,
// changes nothing.
TEST_P(ClaimTest, ASecondClaimWaitsForTheFirstAndFindsTheRowTaken) {
  qint64 second = -1;
  std::string failure;
  {
    ClaimTransaction first(a);
    EXPECT_EQ(a.Execute("UPDATE jobs SET holder = ? WHERE id = 1 AND holder = ?", {"ann", "0"}), 1);
    std::thread station([&] {
      try {
        ClaimTransaction claim(b);
        second = b.Execute("UPDATE jobs SET holder = ? WHERE id = 1 AND holder = ?", {"bob", "0"});
        claim.Commit();
      } catch (const std::exception& error) {
        failure = error.what();
      }
    });
    // SQLite makes the second wait at its begin, PostgreSQL at the row.
    first.Commit();
    station.join();
  }
  EXPECT_EQ(failure, "");
  EXPECT_EQ(second, 0);
  EXPECT_EQ(Holder(1), "ann");
}

TEST_P(ClaimTest, AClaimNotCommittedLeavesTheRows) {
  {
    ClaimTransaction claim(a);
    a.Execute("UPDATE jobs SET holder = 'ann'");
  }
  EXPECT_EQ(Holder(1), "0");
  EXPECT_EQ(Holder(2), "0");
  // The connection is back in auto-commit: a plain statement stays.
  a.Execute("UPDATE jobs SET holder = 'cy' WHERE id = 2");
  EXPECT_EQ(Holder(2), "cy");
}

INSTANTIATE_TEST_SUITE_P(Backends, ClaimTest, ::testing::Values(Kind::SQLite, Kind::PostgreSQL),
                         [](const auto& info) { return data_testing::KindName(info.param); });

TEST(ClaimDeadlock, IsALostRaceOnPostgreSQL) {
  auto backend = data_testing::MakeBackend(Kind::PostgreSQL);
  ASSERT_TRUE(backend);
  Connection a, b;
  a.Open(backend->ConnectionString());
  b.Open(backend->ConnectionString());
  a.Execute("CREATE TABLE jobs (id INTEGER PRIMARY KEY, holder VARCHAR(20))");
  a.Execute("INSERT INTO jobs VALUES (1, '0'), (2, '0')");
  // Each station takes one row, then wants the other's: the server ends one,
  // whose undoing lets the other finish.
  std::atomic<int> lost = 0;
  std::atomic<int> committed = 0;
  std::latch bothHoldOne(2);
  auto station = [&](Connection& c, int mine, int theirs) {
    try {
      ClaimTransaction claim(c);
      c.Execute("UPDATE jobs SET holder = 'x' WHERE id = ?", {mine});
      bothHoldOne.arrive_and_wait();
      c.Execute("UPDATE jobs SET holder = 'x' WHERE id = ?", {theirs});
      claim.Commit();
      ++committed;
    } catch (const DbError& error) {
      if (IsLostRace(error)) ++lost;
    }
  };
  std::thread one([&] { station(a, 1, 2); });
  station(b, 2, 1);
  one.join();
  EXPECT_EQ(lost, 1);
  EXPECT_EQ(committed, 1);
}

}  // namespace
