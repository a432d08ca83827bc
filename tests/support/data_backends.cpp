/*
 * Gives a data test a database of its own behind one interface. MakeBackend checks the environment
 * settings, then returns either a SQLite file in a temporary folder or a newly created PostgreSQL
 * database. Tests connect with the strings the object builds, so it has to outlive their
 * connections: the PostgreSQL one drops its database when destroyed. ColumnValues reads a query's
 * results back as text.
 */
#include "tests/support/data_backends.h"

#include <gtest/gtest.h>

#include <QUuid>

#include "platform/data/connection.h"
#include "platform/data/record_set.h"

namespace data_testing {
namespace {

QString Env(const char* name) {
  return qEnvironmentVariable(name);
}

bool HaveOdbcConfiguration() {
  if (Env("ODBCSYSINI").isEmpty()) {
    ADD_FAILURE() << "ODBCSYSINI is not set: run the tests through scripts/test, or start "
                     "scripts/servers/postgresql and load the variables of its env file";
    return false;
  }
  return true;
}

// Nothing is created up front: SQLite makes test.db once a connection uses it. There is no login,
// so User() and Password() stay empty and both connection strings are the same.
class SQLiteBackend : public Backend {
 public:
  Kind kind() const override { return Kind::SQLite; }
  QString ConnectionString() const override {
    return QStringLiteral("Driver={SQLite3};Database=") + folder_.file("test.db");
  }
  QString ConnectionStringWithoutLogin() const override { return ConnectionString(); }
  QString TimestampType() const override { return QStringLiteral("DATETIME"); }
  QString AutoKeyType() const override { return QStringLiteral("INTEGER PRIMARY KEY"); }

 private:
  testing_support::TempFolder folder_;
};

QString PgServer(const QString& database) {
  return QStringLiteral("Driver={PostgreSQL Unicode};Server=%1;Port=%2;Database=%3")
      .arg(Env("QM_PG_HOST"), Env("QM_PG_PORT"), database);
}

class PostgresBackend : public Backend {
 public:
  explicit PostgresBackend(QString database) : database_(std::move(database)) {}
  // Connects to the administrative database, because PostgreSQL refuses to drop the one a session
  // is using. FORCE ends sessions a test left open, which would otherwise block the drop. The
  // exception is swallowed because one leaving a destructor would terminate the test program.
  ~PostgresBackend() override {
    try {
      platform::data::Connection admin;
      admin.Open(PgServer(Env("QM_PG_DATABASE")), User(), Password());
      admin.Execute(QStringLiteral("DROP DATABASE IF EXISTS %1 WITH (FORCE)").arg(database_));
    } catch (const std::exception&) {
    }
  }
  Kind kind() const override { return Kind::PostgreSQL; }
  QString ConnectionString() const override {
    return ConnectionStringWithoutLogin() + QStringLiteral(";UID=%1;PWD=%2").arg(User(), Password());
  }
  QString ConnectionStringWithoutLogin() const override { return PgServer(database_); }
  QString User() const override { return Env("QM_PG_USER"); }
  QString Password() const override { return Env("QM_PG_PASSWORD"); }
  QString TimestampType() const override { return QStringLiteral("TIMESTAMP"); }
  QString AutoKeyType() const override { return QStringLiteral("SERIAL PRIMARY KEY"); }

 private:
  QString database_;
};

}  // namespace

std::string KindName(Kind kind) {
  return kind == Kind::SQLite ? "SQLite" : "PostgreSQL";
}

std::unique_ptr<Backend> MakeBackend(Kind kind) {
  if (!HaveOdbcConfiguration()) return nullptr;
  if (kind == Kind::SQLite) return std::make_unique<SQLiteBackend>();

  if (Env("QM_PG_PORT").isEmpty() || Env("QM_PG_PASSWORD").isEmpty()) {
    ADD_FAILURE() << "The PostgreSQL test server is not running (QM_PG_PORT is not set): run the "
                     "tests through scripts/test";
    return nullptr;
  }
  // Each test gets a database of its own, so tests may run in parallel.
  const QString name = QStringLiteral("qmtest_") + QUuid::createUuid().toString(QUuid::Id128);
  try {
    platform::data::Connection admin;
    admin.Open(PgServer(Env("QM_PG_DATABASE")), Env("QM_PG_USER"), Env("QM_PG_PASSWORD"));
    // Id128 gives 32 lowercase hex digits without braces or hyphens, so the name (7 + 32 = 39
    // characters) needs no quoting and stays within PostgreSQL's 63-byte limit.
    admin.Execute(QStringLiteral("CREATE DATABASE %1").arg(name));
  } catch (const platform::data::DbError& e) {
    ADD_FAILURE() << "Cannot create a test database on the PostgreSQL server: " << e.description().toStdString();
    return nullptr;
  }
  return std::make_unique<PostgresBackend>(name);
}

QStringList ColumnValues(platform::data::Connection& connection, const QString& sql) {
  platform::data::RecordSet records;
  records.Open(connection, sql);
  QStringList values;
  // A stored "-" reads the same as a null here, while an empty string stays distinct.
  for (; !records.Eof(); records.MoveNext())
    values << (records.Value(0).isNull() ? QString("-") : records.Value(0).toString());
  records.Close();
  return values;
}

}  // namespace data_testing
