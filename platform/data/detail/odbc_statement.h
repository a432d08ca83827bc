#pragma once
// One ODBC statement handle and what the data layer does with it: bind
// values, run, read the result's columns and rows. Internal to platform_data.

#include <sql.h>
#include <sqlext.h>
#include <QString>
#include <QVariant>
#include <QVariantList>

#include <deque>
#include <vector>

#include "platform/data/db_error.h"

namespace platform::data::detail {

// Throws the DbError of the handle's first diagnostic record when `rc`
// failed. `context` is used when the driver gives no diagnostic.
void Check(SQLRETURN rc, SQLSMALLINT handleType, SQLHANDLE handle, const char* context);

DbError ErrorOf(SQLSMALLINT handleType, SQLHANDLE handle, const char* context);

QByteArray Utf8(const QString& text);

struct ResultColumn {
  QString name;
  SQLSMALLINT sqlType = 0;
  SQLULEN size = 0;
  SQLSMALLINT decimals = 0;
  bool isUnsigned = false;
  QString baseTable;   // the table the column comes from, where the driver says
  QString baseColumn;  // its name there
};

class Statement {
 public:
  explicit Statement(SQLHDBC dbc);
  ~Statement();
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  SQLHSTMT handle() const { return stmt_; }

  // Prepares the statement, binds each value to its "?" in order and runs it.
  void Execute(const QString& sql, const QVariantList& params);
  void SetMaxRows(qint64 rows);
  // Rows the statement changed; -1 when the driver cannot tell.
  qint64 RowCount();

  std::vector<ResultColumn> Columns();
  // The next row's values, one per column; false at the end.
  bool Fetch(const std::vector<ResultColumn>& columns, QVariantList& row);

  void Check(SQLRETURN rc, const char* context) { detail::Check(rc, SQL_HANDLE_STMT, stmt_, context); }

 private:
  struct Param {
    QByteArray bytes;
    SQL_TIMESTAMP_STRUCT timestamp{};
    SQL_DATE_STRUCT date{};
    SQL_TIME_STRUCT time{};
    qint64 integer = 0;
    double real = 0;
    unsigned char bit = 0;
    SQLLEN indicator = 0;
  };
  void Bind(SQLUSMALLINT number, const QVariant& value, Param& param);
  QVariant ReadValue(SQLUSMALLINT number, const ResultColumn& column);

  SQLHDBC dbc_;
  SQLHSTMT stmt_ = SQL_NULL_HSTMT;
  std::deque<Param> params_;  // stays put while bound
};

}  // namespace platform::data::detail
