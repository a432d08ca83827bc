#include "quillmark/engine/batch/database.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QProcess>

#include "common/qm_error.h"
#include "platform/data/record_set.h"
#include "tests/support/test_support.h"

using namespace quillmark;

namespace {

// These open through the SQLite3 driver of the test command's ODBC
// configuration (ODBCSYSINI), as the rest of the database tests do.
struct OpenDataSourceTest : ::testing::Test {
  OpenDataSourceTest() {
    EXPECT_EQ(QProcess::execute("sqlite3",
                                {temp.file("jobs.db"), "CREATE TABLE t(name TEXT); INSERT INTO t VALUES('jobs');"}),
              0);
  }
  QString FirstName(const QString& source) {
    platform::data::Connection db;
    OpenDataSource(qm, db, source);
    platform::data::RecordSet rows;
    rows.Open(db, "SELECT name FROM t");
    return rows.Value(0).toString();
  }
  // The error text of opening the source, or "opened".
  QString OpenError(const QString& source) {
    try {
      platform::data::Connection db;
      OpenDataSource(qm, db, source);
      return QStringLiteral("opened");
    } catch (const common::QmError& e) {
      return QStringLiteral("%1 - %2").arg(e.number()).arg(e.description());
    }
  }
  QStringList Files() const { return QDir(temp.path()).entryList(QDir::Files, QDir::Name); }

  testing_support::TempFolder temp;
  QuillmarkState qm;
};

TEST_F(OpenDataSourceTest, DatabaseFilesAndFileDataSourcesOpen) {
  EXPECT_EQ(FirstName(temp.file("jobs.db")), "jobs");
  temp.Write("jobs.dsn", ("[ODBC]\nDRIVER=SQLite3\nDatabase=" + temp.file("jobs.db") + "\n").toUtf8());
  EXPECT_EQ(FirstName(temp.file("jobs.dsn")), "jobs");
  // The driver manager reads jobs.dsn for a name without the ending.
  EXPECT_EQ(FirstName(temp.file("jobs")), "jobs");
}

TEST_F(OpenDataSourceTest, AMissingFileIsAnErrorNamingItAndNothingIsMade) {
  const QStringList before = Files();
  const std::pair<QString, QString> cases[] = {
      {temp.file("Missing.db"), temp.file("Missing.db")},
      {temp.file("Missing.mdb"), temp.file("Missing.mdb")},
      {temp.file("jobs.d"), temp.file("jobs.d.dsn")},  // mistyped
      {temp.file("Invoices"), temp.file("Invoices.dsn")},
  };
  for (const auto& [source, file] : cases) {
    EXPECT_EQ(OpenError(source), "53 - File not found: " + file) << source.toStdString();
  }
  EXPECT_EQ(Files(), before);
}

}  // namespace
