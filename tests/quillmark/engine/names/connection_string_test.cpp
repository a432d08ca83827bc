#include <gtest/gtest.h>

#include <QProcess>

#include "platform/data/connection.h"
#include "platform/data/record_set.h"
#include "quillmark/engine/names/connection_string.h"
#include "tests/support/data_backends.h"
#include "tests/support/stand_in_path.h"
#include "tests/support/test_support.h"

using namespace quillmark;

namespace {

const bool kOdbcSysIniSetAtStart = qEnvironmentVariableIsSet("ODBCSYSINI");
const QByteArray kOdbcSysIniAtStart = qgetenv("ODBCSYSINI");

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
      {"driver={PostgreSQL Unicode};Server=h", "jdoe", "pw", "driver={PostgreSQL Unicode};Server=h;UID=jdoe;PWD={pw}"},
      {" Provider=X;Data Source=y", "", "", " Provider=X;Data Source=y"},
      {"FileDSN=/etc/a.dsn", "", "", "FileDSN=/etc/a.dsn"},
      {"/data/jobs.DSN", "", "", "FILEDSN=/data/jobs.DSN"},
      {"/data/Index.db", "jdoe", "secret", "Driver=SQLite3;Database=/data/Index.db"},
      {"C:\\Data\\Index.mdb", "jdoe", "secret", "Driver=SQLite3;Database=C:\\Data\\Index.mdb"},
      {"Invoices", "", "", "DSN=Invoices"},
      {"Invoices", "jdoe", "", "DSN=Invoices"},  // a user without password gets none
      {"Invoices", "jdoe", "a;b}c", "DSN=Invoices;UID=jdoe;PWD={a;b}}c}"},
      {"Invoices", "x}y", "p", "DSN=Invoices;UID={x}}y};PWD={p}"},
      {"Invoices", " jdoe", "p", "DSN=Invoices;UID={ jdoe};PWD={p}"},
      {"Invoices", "a=b", "p", "DSN=Invoices;UID={a=b};PWD={p}"},
  };
  for (const Case& c : cases) {
    qm.batch.LoginUserId = c.user;
    qm.batch.LoginPassword = c.password;
    EXPECT_EQ(BuildConnectionString(qm, c.source), c.expected) << c.source.toStdString();
  }
  EXPECT_TRUE(prompter.calls().empty());
}

TEST(BuildConnectionString, FullPathsAreDatabaseFilesOnlyByTheirEnding) {
  QuillmarkState qm;
  common::ScriptedPrompter prompter;
  qm.services.Use(prompter);
  qm.batch.LoginUserId = "jdoe";
  qm.batch.LoginPassword = "pw";
  const std::pair<QString, QString> cases[] = {
      // A file data source needs no ".dsn", and a mistyped path is no database.
      {"/etc/odbc/Invoices", "FILEDSN=/etc/odbc/Invoices;UID=jdoe;PWD={pw}"},
      {"/data/Index.db.bak", "FILEDSN=/data/Index.db.bak;UID=jdoe;PWD={pw}"},
      {"/data/Index.Mdb", "FILEDSN=/data/Index.Mdb;UID=jdoe;PWD={pw}"},
      {"/data/Index.MDB", "Driver=SQLite3;Database=/data/Index.MDB;UID=jdoe;PWD={pw}"},
      {"/data/Index.mdb", "Driver=SQLite3;Database=/data/Index.mdb"},
      {"/data/Archive.sqlite", "Driver=SQLite3;Database=/data/Archive.sqlite"},
      {"/data/ARCHIVE.DB", "Driver=SQLite3;Database=/data/ARCHIVE.DB"},
      {"/data/Index.sdb", "FILEDSN=/data/Index.sdb;UID=jdoe;PWD={pw}"},
      // The login follows the setting's text, whatever it maps to.
      {"mdbSales", "DSN=mdbSales"},
      {"Data Source=x;Provider=y", "Data Source=x;Provider=y;UID=jdoe;PWD={pw}"},
  };
  for (const auto& [source, expected] : cases) {
    EXPECT_EQ(BuildConnectionString(qm, source), expected) << source.toStdString();
  }
  EXPECT_TRUE(prompter.calls().empty());
}

TEST(DataSourceFile, TheFileTheDriverManagerReads) {
  const std::pair<QString, QString> cases[] = {
      {"/data/Index.db", "/data/Index.db"},
      {"C:\\Data\\Index.mdb", "C:\\Data\\Index.mdb"},
      {"/etc/odbc/jobs.dsn", "/etc/odbc/jobs.dsn"},
      {"/etc/odbc/jobs", "/etc/odbc/jobs.dsn"},
      {"/etc/odbc/jobs.DSN", "/etc/odbc/jobs.DSN.dsn"},
      {"Invoices", ""},
      {"Driver=SQLite3;Database=/data/Index.db", ""},
  };
  for (const auto& [source, expected] : cases) EXPECT_EQ(DataSourceFile(source), expected) << source.toStdString();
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

// psqlODBC takes the braces of "UID={...}" as part of the user name, so a
// job's login reaches the server only with a plain user name. (Before the
// test below: unixODBC keeps the first driver list it read.)
TEST(BuildConnectionString, LoginReachesTheRealPostgreSQLServer) {
  const auto backend = data_testing::MakeBackend(data_testing::Kind::PostgreSQL);
  ASSERT_TRUE(backend);
  QuillmarkState qm;
  qm.batch.LoginUserId = backend->User();
  qm.batch.LoginPassword = backend->Password();
  const QString connection = BuildConnectionString(qm, backend->ConnectionStringWithoutLogin());
  platform::data::Connection db;
  EXPECT_NO_THROW(db.Open(connection));
}

TEST(BuildConnectionString, PasswordWithSemicolonAndBraceReachesTheRealDriver) {
  testing_support::TempFolder temp;
  temp.Write("odbcinst.ini",
             "[SQLite3]\nDescription=SQLite3 ODBC Driver\n"
             "Driver=/usr/lib/x86_64-linux-gnu/odbc/libsqlite3odbc.so\n");
  const testing_support::ScopedEnvironment odbc("ODBCSYSINI", temp.path());
  ASSERT_EQ(QProcess::execute("sqlite3",
                              {temp.file("right.db"), "CREATE TABLE t(name TEXT); INSERT INTO t VALUES('right');"}),
            0);
  ASSERT_EQ(QProcess::execute("sqlite3",
                              {temp.file("wrong.db"), "CREATE TABLE t(name TEXT); INSERT INTO t VALUES('wrong');"}),
            0);

  QuillmarkState qm;
  qm.batch.LoginUserId = "j}doe";
  qm.batch.LoginPassword = "a};Database=" + temp.file("wrong.db") + ";x}";
  const QString connection = BuildConnectionString(qm, "Driver=SQLite3;Database=" + temp.file("right.db"));
  EXPECT_EQ(connection, "Driver=SQLite3;Database=" + temp.file("right.db") +
                            ";UID={j}}doe};PWD={a}};Database=" + temp.file("wrong.db") + ";x}}}");
  EXPECT_EQ(QueryThroughOdbc(connection), "right");
  // The file database form connects as it stands.
  EXPECT_EQ(QueryThroughOdbc(BuildConnectionString(qm, temp.file("right.db"))), "right");
}

// Runs after the test above in the same process: the databases of the
// later tests are found through the test command's configuration again.
TEST(BuildConnectionString, TheTestCommandsOdbcConfigurationIsBack) {
  EXPECT_EQ(qgetenv("ODBCSYSINI"), kOdbcSysIniAtStart);
  EXPECT_EQ(qEnvironmentVariableIsSet("ODBCSYSINI"), kOdbcSysIniSetAtStart);
}

}  // namespace
