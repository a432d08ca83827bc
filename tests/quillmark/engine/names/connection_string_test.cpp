#include <gtest/gtest.h>

#include <QProcess>
#include <cstdlib>

#include "platform/data/connection.h"
#include "platform/data/record_set.h"
#include "quillmark/engine/names/connection_string.h"
#include "tests/support/test_support.h"

using namespace quillmark;

namespace {

TEST(BuildConnectionString, FormsOfTheDataSource) {
  QuillmarkState qm;
  common::ScriptedPrompter prompter;
  qm.services.Use(prompter);
  struct Case {
    QString source;
    QString user;
    QString password;
    QString expected;
  };
  const Case cases[] = {
      {"Driver=SQLite3;Database=/d/x.db", "", "", "Driver=SQLite3;Database=/d/x.db"},
      {"driver={PostgreSQL Unicode};Server=h", "jdoe", "pw", "driver={PostgreSQL Unicode};Server=h;UID={jdoe};PWD={pw}"},
      {" Provider=X;Data Source=y", "", "", " Provider=X;Data Source=y"},
      {"FileDSN=/etc/a.dsn", "", "", "FileDSN=/etc/a.dsn"},
      {"/data/jobs.DSN", "", "", "FILEDSN=/data/jobs.DSN"},
      {"/data/Index.db", "jdoe", "secret", "Driver=SQLite3;Database=/data/Index.db"},
      {"C:\\Data\\Index.mdb", "jdoe", "secret", "Driver=SQLite3;Database=C:\\Data\\Index.mdb"},
      {"Invoices", "", "", "DSN=Invoices"},
      {"Invoices", "jdoe", "", "DSN=Invoices"},  // a user without password gets none
      {"Invoices", "jdoe", "a;b}c", "DSN=Invoices;UID={jdoe};PWD={a;b}}c}"},
      {"Invoices", "x}y", "p", "DSN=Invoices;UID={x}}y};PWD={p}"},
  };
  for (const Case& c : cases) {
    qm.batch.LoginUserId = c.user;
    qm.batch.LoginPassword = c.password;
    EXPECT_EQ(BuildConnectionString(qm, c.source), c.expected) << c.source.toStdString();
  }
  EXPECT_TRUE(prompter.calls().empty());
}

// The first value of the one-column table `t`, read through our data layer
// with the connection string; the error text on failure.
QString QueryThroughOdbc(const QString& connection) {
  try {
    platform::data::Connection db;
    db.Open(connection);
    platform::data::RecordSet rows;
    rows.Open(db, "SELECT name FROM t");
    return rows.Eof() ? QStringLiteral("no rows") : rows.Value(0).toString();
  } catch (const std::exception& e) {
    return QString::fromUtf8(e.what());
  }
}

TEST(BuildConnectionString, PasswordWithSemicolonAndBraceReachesTheRealDriver) {
  testing_support::TempFolder temp;
  temp.Write("odbcinst.ini",
             "[SQLite3]\nDescription=SQLite3 ODBC Driver\n"
             "Driver=/usr/lib/x86_64-linux-gnu/odbc/libsqlite3odbc.so\n");
  ASSERT_EQ(setenv("ODBCSYSINI", temp.path().toLocal8Bit().constData(), 1), 0);
  ASSERT_EQ(QProcess::execute("sqlite3", {temp.file("right.db"), "CREATE TABLE t(name TEXT); INSERT INTO t VALUES('right');"}), 0);
  ASSERT_EQ(QProcess::execute("sqlite3", {temp.file("wrong.db"), "CREATE TABLE t(name TEXT); INSERT INTO t VALUES('wrong');"}), 0);

  QuillmarkState qm;
  qm.batch.LoginUserId = "j}doe";
  qm.batch.LoginPassword = "a};Database=" + temp.file("wrong.db") + ";x}";
  const QString connection = BuildConnectionString(qm, "Driver=SQLite3;Database=" + temp.file("right.db"));
  EXPECT_EQ(connection, "Driver=SQLite3;Database=" + temp.file("right.db") + ";UID={j}}doe};PWD={a}};Database=" +
                            temp.file("wrong.db") + ";x}}}");
  EXPECT_EQ(QueryThroughOdbc(connection), "right");
  // The file database form connects as it stands.
  EXPECT_EQ(QueryThroughOdbc(BuildConnectionString(qm, temp.file("right.db"))), "right");
  unsetenv("ODBCSYSINI");
}

}  // namespace
