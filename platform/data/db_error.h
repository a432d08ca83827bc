#pragma once
// Failures of database work, with the error numbers the programs' callers tell
// apart. The number depends on what failed, never on the driver: each driver's
// report (SQLSTATE, message, native code) is classified by one table in
// db_error.cpp.

#include <QString>
#include <stdexcept>

#include "common/error_numbers.h"

namespace platform::data {

enum class Failure {
  LoginRefused,        // the server refused the user or password
  DataSourceNotFound,  // no such data source name
  TableNotFound,       // a table the statement or the settings name is missing
  ColumnNotFound,      // a column or field name that does not exist
  NoCurrentRecord,     // the record set is at BOF or EOF, or its row was deleted
  NotUpdatable,        // a read-only record set, or a table without a primary key
  RowChanged,          // the row to update or delete is gone or was changed meanwhile
  Other,               // anything else the driver reports
};

class DbError : public std::runtime_error {
 public:
  DbError(Failure failure, const QString& description, const QString& sqlState = {}, int nativeError = 0);

  Failure failure() const { return failure_; }
  // The number a connection, statement or record set reports (one of
  // common::ErrorNumber).
  int number() const;
  // The number the bound data control reports for the same failure.
  int dataControlNumber() const;
  const QString& description() const { return description_; }
  const QString& sqlState() const { return sqlState_; }
  int nativeError() const { return nativeError_; }

 private:
  Failure failure_;
  QString description_;
  QString sqlState_;
  int nativeError_;
};

// Classifies a driver's report.
Failure ClassifyDiagnostic(const QString& sqlState, const QString& message);

// The text with every password of a connection string ("PWD=...", "Password=...")
// masked, so a driver that echoes its connection string leaks nothing.
QString MaskSecrets(const QString& text);

}  // namespace platform::data
