#pragma once
// The databases the data tests run on: a fresh SQLite file through the
// SQLite3 ODBC driver, and a fresh database on the PostgreSQL server that
// scripts/test starts (scripts/servers/postgresql). Both drivers are found
// through the ODBC configuration named by ODBCSYSINI; a test whose server or
// configuration is missing fails with a message saying so.

#include <QString>
#include <QStringList>
#include <memory>

#include "tests/support/test_support.h"

namespace platform::data {
class Connection;
}

namespace data_testing {

enum class Kind { SQLite, PostgreSQL };

std::string KindName(Kind kind);

class Backend {
 public:
  virtual ~Backend() = default;
  virtual Kind kind() const = 0;
  // A connection string for the test's own database, with its login.
  virtual QString ConnectionString() const = 0;
  // The same without the password, and the user and password on their own.
  virtual QString ConnectionStringWithoutLogin() const = 0;
  virtual QString User() const { return {}; }
  virtual QString Password() const { return {}; }
  // Column types for the DDL of the tests.
  virtual QString TimestampType() const = 0;
  virtual QString AutoKeyType() const = 0;
};

// Creates the database; returns null after a test failure explaining why it
// cannot (use ASSERT_TRUE on the result).
std::unique_ptr<Backend> MakeBackend(Kind kind);

// The first column of each row the query gives, "-" for a null.
QStringList ColumnValues(platform::data::Connection& connection, const QString& sql);

}  // namespace data_testing
