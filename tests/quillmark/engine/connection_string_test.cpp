/*
 * Checks the connection string made from a data source text and the batch login, first as text and
 * then by connecting with it. A table of cases fixes the result for driver strings, DSN files,
 * database paths and plain source names. The second test registers a driver in a temporary folder,
 * makes two SQLite databases holding different values and reads a value back, so the answer shows
 * which database the driver opened. The login always travels through the shared state's batch
 * fields, which must be set before the string is built.
 */
#include <gtest/gtest.h>
#include <sql.h>
#include <sqlext.h>

#include <QProcess>
#include <cstdlib>

#include "quillmark/engine/names.h"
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
  // Braces around the login keep a semicolon inside its value, and a closing brace within is
  // doubled: a;b}c becomes {a;b}}c}. The database path rows drop the login altogether.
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
    // Both fields are assigned for each row, so no login carries over from the row before.
    qm.batch.LoginUserId = c.user;
    qm.batch.LoginPassword = c.password;
    EXPECT_EQ(BuildConnectionString(qm, c.source), c.expected) << c.source.toStdString();
  }
  EXPECT_TRUE(prompter.calls().empty());
}

// The first value of the one-column table `t`, read through the driver
// manager with the connection string; the driver's error text on failure.
QString QueryThroughOdbc(const QString& connection) {
  SQLHENV env = nullptr;
  SQLHDBC dbc = nullptr;
  SQLHSTMT stmt = nullptr;
  SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env);
  // The ODBC version has to be set before a connection handle can be allocated from the
  // environment.
  SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
  SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc);
  QByteArray in = connection.toUtf8();
  SQLCHAR out[2048];
  SQLSMALLINT outLength = 0;
  QString result;
  SQLRETURN rc = SQLDriverConnect(dbc, nullptr, reinterpret_cast<SQLCHAR*>(in.data()), SQL_NTS, out, sizeof out,
                                  &outLength, SQL_DRIVER_NOPROMPT);
  if (!SQL_SUCCEEDED(rc)) {
    SQLCHAR state[6] = {}, message[512] = {};
    SQLINTEGER native = 0;
    SQLSMALLINT length = 0;
    // The diagnostics belong to the connection handle, so they are read before it is freed.
    SQLGetDiagRec(SQL_HANDLE_DBC, dbc, 1, state, &native, message, sizeof message, &length);
    result = QStringLiteral("connect failed: %1 %2").arg(reinterpret_cast<char*>(state), reinterpret_cast<char*>(message));
  } else {
    SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt);
    rc = SQLExecDirect(stmt, reinterpret_cast<SQLCHAR*>(const_cast<char*>("SELECT name FROM t")), SQL_NTS);
    char value[256] = {};
    SQLLEN indicator = 0;
    // A table without rows ends as "query failed" too, because SQLFetch then returns SQL_NO_DATA.
    if (SQL_SUCCEEDED(rc) && SQLFetch(stmt) == SQL_SUCCESS &&
        SQL_SUCCEEDED(SQLGetData(stmt, 1, SQL_C_CHAR, value, sizeof value, &indicator))) {
      result = QString::fromUtf8(value);
    } else {
      result = QStringLiteral("query failed");
    }
    // Handles go in reverse order of creation: statement, connection, then environment.
    SQLFreeHandle(SQL_HANDLE_STMT, stmt);
    SQLDisconnect(dbc);
  }
  SQLFreeHandle(SQL_HANDLE_DBC, dbc);
  SQLFreeHandle(SQL_HANDLE_ENV, env);
  return result;
}

// The password holds "};Database=" and the path of wrong.db. Were its brace not doubled, the
// quoted value would end after "a" and the rest would be read as a keyword of its own.
TEST(BuildConnectionString, PasswordWithSemicolonAndBraceReachesTheRealDriver) {
  testing_support::TempFolder temp;
  temp.Write("odbcinst.ini",
             "[SQLite3]\nDescription=SQLite3 ODBC Driver\n"
             "Driver=/usr/lib/x86_64-linux-gnu/odbc/libsqlite3odbc.so\n");
  // Must come before the first connection, since the driver manager looks up the name SQLite3 in
  // the odbcinst.ini of this folder.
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
