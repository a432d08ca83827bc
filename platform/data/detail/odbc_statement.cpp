/*
 * Runs one SQL statement through an ODBC statement handle and turns results into QVariants and
 * failed return codes into DbError. Execute prepares the text, has Bind place each value in a
 * Param buffer held by the statement, and runs it. For a query, Columns then describes the result,
 * and its list is passed to Fetch, which reads one row per call through ReadValue until it returns
 * false. Text crosses the ODBC boundary as UTF-8 in both directions.
 */
#include "platform/data/detail/odbc_statement.h"

#include <QDate>
#include <QDateTime>
#include <QTime>
#include <algorithm>

namespace platform::data::detail {

QByteArray Utf8(const QString& text) {
  return text.toUtf8();
}

// Collects the handle's diagnostic records, counted from 1, until SQLGetDiagRec has no more. All
// messages are joined for the description, but only one record gives the state and native code.
// With 01000 followed by 28000, the second replaces the first and the result is LoginRefused; a
// later 08001 would change nothing, since the kept state is no longer a warning.
DbError ErrorOf(SQLSMALLINT handleType, SQLHANDLE handle, const char* context) {
  QString firstState;
  SQLINTEGER firstNative = 0;
  QStringList messages;
  for (SQLSMALLINT i = 1;; ++i) {
    SQLCHAR state[6] = {};
    SQLINTEGER native = 0;
    SQLCHAR message[2048] = {};
    SQLSMALLINT length = 0;
    // A message longer than the buffer is cut and comes back as SQL_SUCCESS_WITH_INFO, which still
    // counts as a record.
    SQLRETURN rc = SQLGetDiagRec(handleType, handle, i, state, &native, message, sizeof message, &length);
    if (!SQL_SUCCEEDED(rc)) break;
    QString text = QString::fromUtf8(reinterpret_cast<const char*>(message)).trimmed();
    // The first record that is more than a warning (class 01) says what
    // failed; a driver manager may put a warning before it.
    const QString thisState = QString::fromLatin1(reinterpret_cast<const char*>(state));
    if (i == 1 || (firstState.startsWith(QLatin1String("01")) && !thisState.startsWith(QLatin1String("01")))) {
      firstState = thisState;
      firstNative = native;
    }
    if (!text.isEmpty()) messages << text;
  }
  // With no message text the error names the ODBC call instead, as in "SQLPrepare failed". If
  // there was no record at all, the state stays empty, matches no rule and is classified as Other.
  if (messages.isEmpty()) messages << QString::fromLatin1(context) + QStringLiteral(" failed");
  const QString description = messages.join(QLatin1Char('\n'));
  return DbError(ClassifyDiagnostic(firstState, description), description, firstState, static_cast<int>(firstNative));
}

// SQL_NO_DATA passes because an ODBC 3 driver may return it from SQLExecute when an update or
// delete matched no row, which is a result and not a failure.
void Check(SQLRETURN rc, SQLSMALLINT handleType, SQLHANDLE handle, const char* context) {
  if (SQL_SUCCEEDED(rc) || rc == SQL_NO_DATA) return;
  throw ErrorOf(handleType, handle, context);
}

Statement::Statement(SQLHDBC dbc) : dbc_(dbc) {
  // The detail:: prefix is needed because the class's own two-argument Check hides the free
  // function. Diagnostics are read from the connection, as there is no statement handle yet to
  // ask.
  detail::Check(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt_), SQL_HANDLE_DBC, dbc, "SQLAllocHandle");
}

Statement::~Statement() {
  if (stmt_ != SQL_NULL_HSTMT) SQLFreeHandle(SQL_HANDLE_STMT, stmt_);
}

void Statement::SetMaxRows(qint64 rows) {
  // A hint only: some drivers ignore it, so readers stop by themselves too.
  SQLSetStmtAttr(stmt_, SQL_ATTR_MAX_ROWS, reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>(rows)), 0);
}

void Statement::Execute(const QString& sql, const QVariantList& params) {
  const QByteArray text = Utf8(sql);
  // The length is given in UTF-8 bytes, not in characters. The cast only satisfies ODBC's
  // non-const parameter type.
  Check(SQLPrepare(stmt_, reinterpret_cast<SQLCHAR*>(const_cast<char*>(text.constData())),
                   static_cast<SQLINTEGER>(text.size())),
        "SQLPrepare");
  params_.clear();
  for (int i = 0; i < params.size(); ++i) {
    // The driver keeps the addresses of these buffers and reads them in SQLExecute, after Bind has
    // returned. Elements of params_ must therefore stay where they are while later ones are added.
    params_.emplace_back();
    Bind(static_cast<SQLUSMALLINT>(i + 1), params[i], params_.back());
  }
  Check(SQLExecute(stmt_), "SQLExecute");
}

// Stores a copy of the value in p, picks the matching C and SQL types, and gives the driver
// pointers into p, never into the caller's QVariant.
void Statement::Bind(SQLUSMALLINT number, const QVariant& value, Param& p) {
  SQLSMALLINT cType = SQL_C_CHAR;
  SQLSMALLINT sqlType = SQL_VARCHAR;
  SQLULEN size = 1;
  SQLSMALLINT digits = 0;
  SQLPOINTER data = nullptr;
  SQLLEN bufferLength = 0;

  if (value.isNull()) {
    // A null takes the parameter's own type where the driver can tell it, so
    // typed columns accept it.
    SQLSMALLINT described = 0;
    SQLULEN describedSize = 0;
    SQLSMALLINT describedDigits = 0;
    SQLSMALLINT nullable = 0;
    if (SQL_SUCCEEDED(SQLDescribeParam(stmt_, number, &described, &describedSize, &describedDigits, &nullable)) &&
        described != 0) {
      sqlType = described;
      // The size is kept at 1 or more because drivers may reject a zero column size. When the
      // driver can't describe the parameter, the null goes out as a VARCHAR of size 1.
      size = describedSize > 0 ? describedSize : 1;
      digits = describedDigits;
    }
    p.indicator = SQL_NULL_DATA;
    data = p.bytes.data();
  } else {
    switch (value.typeId()) {
      case QMetaType::Bool:
        cType = SQL_C_BIT;
        sqlType = SQL_BIT;
        p.bit = value.toBool() ? 1 : 0;
        data = &p.bit;
        p.indicator = 0;
        break;
      case QMetaType::Int:
      case QMetaType::UInt:
      case QMetaType::Short:
      case QMetaType::UShort:
        cType = SQL_C_SBIGINT;
        sqlType = SQL_INTEGER;
        p.integer = value.toLongLong();
        data = &p.integer;
        // Ten digits hold the largest 32-bit value, 2147483647; the 64-bit types below need 19 for
        // 9223372036854775807.
        size = 10;
        break;
      case QMetaType::LongLong:
      case QMetaType::ULongLong:
      case QMetaType::Long:
      case QMetaType::ULong:
        cType = SQL_C_SBIGINT;
        sqlType = SQL_BIGINT;
        p.integer = value.toLongLong();
        data = &p.integer;
        size = 19;
        break;
      case QMetaType::Double:
      case QMetaType::Float:
        cType = SQL_C_DOUBLE;
        sqlType = SQL_DOUBLE;
        p.real = value.toDouble();
        data = &p.real;
        size = 15;
        break;
      case QMetaType::QDateTime: {
        const QDateTime t = value.toDateTime();
        p.timestamp.year = static_cast<SQLSMALLINT>(t.date().year());
        p.timestamp.month = static_cast<SQLUSMALLINT>(t.date().month());
        p.timestamp.day = static_cast<SQLUSMALLINT>(t.date().day());
        p.timestamp.hour = static_cast<SQLUSMALLINT>(t.time().hour());
        p.timestamp.minute = static_cast<SQLUSMALLINT>(t.time().minute());
        p.timestamp.second = static_cast<SQLUSMALLINT>(t.time().second());
        // Whole seconds only: 10:15:30.750 is sent as 10:15:30. This agrees with the size of 19,
        // the length of "yyyy-mm-dd hh:mm:ss", and with zero decimal digits.
        p.timestamp.fraction = 0;
        cType = SQL_C_TYPE_TIMESTAMP;
        sqlType = SQL_TYPE_TIMESTAMP;
        size = 19;
        data = &p.timestamp;
        bufferLength = sizeof p.timestamp;
        break;
      }
      case QMetaType::QDate: {
        const QDate d = value.toDate();
        p.date.year = static_cast<SQLSMALLINT>(d.year());
        p.date.month = static_cast<SQLUSMALLINT>(d.month());
        p.date.day = static_cast<SQLUSMALLINT>(d.day());
        cType = SQL_C_TYPE_DATE;
        sqlType = SQL_TYPE_DATE;
        size = 10;
        data = &p.date;
        bufferLength = sizeof p.date;
        break;
      }
      case QMetaType::QTime: {
        const QTime t = value.toTime();
        p.time.hour = static_cast<SQLUSMALLINT>(t.hour());
        p.time.minute = static_cast<SQLUSMALLINT>(t.minute());
        p.time.second = static_cast<SQLUSMALLINT>(t.second());
        cType = SQL_C_TYPE_TIME;
        sqlType = SQL_TYPE_TIME;
        size = 8;
        data = &p.time;
        bufferLength = sizeof p.time;
        break;
      }
      case QMetaType::QByteArray:
        p.bytes = value.toByteArray();
        cType = SQL_C_BINARY;
        sqlType = p.bytes.size() > 8000 ? SQL_LONGVARBINARY : SQL_VARBINARY;
        // An empty array is declared with size 1, while its indicator of 0 tells the driver that
        // the value is empty and not NULL.
        size = std::max<SQLULEN>(1, static_cast<SQLULEN>(p.bytes.size()));
        data = p.bytes.data();
        bufferLength = p.bytes.size();
        p.indicator = p.bytes.size();
        break;
      default:
        p.bytes = Utf8(value.toString());
        // The limit counts UTF-8 bytes: 2001 two-byte letters make 4002 bytes and go as
        // SQL_LONGVARCHAR.
        sqlType = p.bytes.size() > 4000 ? SQL_LONGVARCHAR : SQL_VARCHAR;
        size = std::max<SQLULEN>(1, static_cast<SQLULEN>(p.bytes.size()));
        data = p.bytes.data();
        bufferLength = p.bytes.size();
        p.indicator = p.bytes.size();
        break;
    }
  }
  Check(
      SQLBindParameter(stmt_, number, SQL_PARAM_INPUT, cType, sqlType, size, digits, data, bufferLength, &p.indicator),
      "SQLBindParameter");
}

qint64 Statement::RowCount() {
  SQLLEN count = -1;
  // A failed count is reported as unknown and does not throw, so a statement that has already run
  // is not taken for a failed one.
  if (!SQL_SUCCEEDED(SQLRowCount(stmt_, &count))) return -1;
  return count;
}

// Describes the result columns in order; a statement without a result set gives an empty list. The
// base table and column are optional extras: a driver that can't tell them causes no error.
std::vector<ResultColumn> Statement::Columns() {
  SQLSMALLINT count = 0;
  Check(SQLNumResultCols(stmt_, &count), "SQLNumResultCols");
  std::vector<ResultColumn> columns;
  for (SQLUSMALLINT i = 1; i <= count; ++i) {
    ResultColumn c;
    SQLCHAR name[512] = {};
    SQLSMALLINT nameLength = 0;
    SQLSMALLINT nullable = 0;
    Check(SQLDescribeCol(stmt_, i, name, sizeof name, &nameLength, &c.sqlType, &c.size, &c.decimals, &nullable),
          "SQLDescribeCol");
    c.name = QString::fromUtf8(reinterpret_cast<const char*>(name));
    SQLLEN numeric = 0;
    // ODBC also answers SQL_TRUE for columns that aren't numeric, so isUnsigned has meaning only
    // for number columns.
    if (SQL_SUCCEEDED(SQLColAttribute(stmt_, i, SQL_DESC_UNSIGNED, nullptr, 0, nullptr, &numeric)))
      c.isUnsigned = numeric == SQL_TRUE;
    SQLCHAR text[512] = {};
    SQLSMALLINT length = 0;
    if (SQL_SUCCEEDED(SQLColAttribute(stmt_, i, SQL_DESC_BASE_TABLE_NAME, text, sizeof text, &length, nullptr)))
      c.baseTable = QString::fromUtf8(reinterpret_cast<const char*>(text));
    // The buffer still holds the table name; clearing it keeps that from being taken for the
    // column name if the driver succeeds without writing.
    text[0] = 0;
    if (SQL_SUCCEEDED(SQLColAttribute(stmt_, i, SQL_DESC_BASE_COLUMN_NAME, text, sizeof text, &length, nullptr)))
      c.baseColumn = QString::fromUtf8(reinterpret_cast<const char*>(text));
    // For "SELECT id AS k", a driver that knows the source gives id here; otherwise the result
    // name k stands in.
    if (c.baseColumn.isEmpty()) c.baseColumn = c.name;
    columns.push_back(c);
  }
  return columns;
}

// The columns must be those of this statement's result, in order, since position i is read as
// column i + 1. Values are read left to right, as many drivers require of SQLGetData. At the end
// of the rows the caller's row is left as it was.
bool Statement::Fetch(const std::vector<ResultColumn>& columns, QVariantList& row) {
  SQLRETURN rc = SQLFetch(stmt_);
  if (rc == SQL_NO_DATA) return false;
  Check(rc, "SQLFetch");
  row.clear();
  for (size_t i = 0; i < columns.size(); ++i) row << ReadValue(static_cast<SQLUSMALLINT>(i + 1), columns[i]);
  return true;
}

// Reads one column of the current row in the C type that suits its SQL type; NULL becomes a null
// QVariant. Types without a case of their own, decimals included, are fetched as text or bytes in
// the loop below.
QVariant Statement::ReadValue(SQLUSMALLINT number, const ResultColumn& column) {
  SQLLEN indicator = 0;
  switch (column.sqlType) {
    case SQL_SMALLINT:
    case SQL_INTEGER:
    case SQL_TINYINT:
    case SQL_BIGINT: {
      qint64 v = 0;
      Check(SQLGetData(stmt_, number, SQL_C_SBIGINT, &v, sizeof v, &indicator), "SQLGetData");
      return indicator == SQL_NULL_DATA ? QVariant() : QVariant(v);
    }
    case SQL_REAL:
    case SQL_FLOAT:
    case SQL_DOUBLE: {
      double v = 0;
      Check(SQLGetData(stmt_, number, SQL_C_DOUBLE, &v, sizeof v, &indicator), "SQLGetData");
      return indicator == SQL_NULL_DATA ? QVariant() : QVariant(v);
    }
    case SQL_BIT: {
      unsigned char v = 0;
      Check(SQLGetData(stmt_, number, SQL_C_BIT, &v, sizeof v, &indicator), "SQLGetData");
      return indicator == SQL_NULL_DATA ? QVariant() : QVariant(v != 0);
    }
    case SQL_TYPE_TIMESTAMP:
    case SQL_TIMESTAMP: {
      SQL_TIMESTAMP_STRUCT v{};
      Check(SQLGetData(stmt_, number, SQL_C_TYPE_TIMESTAMP, &v, sizeof v, &indicator), "SQLGetData");
      if (indicator == SQL_NULL_DATA) return {};
      // The fraction is in billionths of a second and QTime takes milliseconds, so 750000000
      // becomes 750.
      return QDateTime(QDate(v.year, v.month, v.day),
                       QTime(v.hour, v.minute, v.second, static_cast<int>(v.fraction / 1000000)));
    }
    case SQL_TYPE_DATE:
    case SQL_DATE: {
      SQL_DATE_STRUCT v{};
      Check(SQLGetData(stmt_, number, SQL_C_TYPE_DATE, &v, sizeof v, &indicator), "SQLGetData");
      return indicator == SQL_NULL_DATA ? QVariant() : QVariant(QDate(v.year, v.month, v.day));
    }
    case SQL_TYPE_TIME:
    case SQL_TIME: {
      SQL_TIME_STRUCT v{};
      Check(SQLGetData(stmt_, number, SQL_C_TYPE_TIME, &v, sizeof v, &indicator), "SQLGetData");
      return indicator == SQL_NULL_DATA ? QVariant() : QVariant(QTime(v.hour, v.minute, v.second));
    }
    default: break;
  }

  const bool binary =
      column.sqlType == SQL_BINARY || column.sqlType == SQL_VARBINARY || column.sqlType == SQL_LONGVARBINARY;
  // Text and binary values arrive in pieces of any length.
  QByteArray bytes;
  char chunk[4096];
  for (;;) {
    SQLRETURN rc = SQLGetData(stmt_, number, binary ? SQL_C_BINARY : SQL_C_CHAR, chunk, sizeof chunk, &indicator);
    if (rc == SQL_NO_DATA) break;
    Check(rc, "SQLGetData");
    if (indicator == SQL_NULL_DATA) return {};
    // Each character piece ends with a zero byte that is not data, leaving 4095 usable bytes of
    // 4096; binary pieces use the whole buffer.
    const qsizetype room = binary ? sizeof chunk : sizeof chunk - 1;
    // The indicator tells how much was left before this call, not how much arrived. A text of
    // 10000 bytes reports 10000, 5905 and 1810, and yields pieces of 4095, 4095 and 1810.
    qsizetype got = (indicator == SQL_NO_TOTAL || indicator > room) ? room : indicator;
    bytes.append(chunk, got);
    if (rc == SQL_SUCCESS) break;
  }
  if (binary) return bytes;
  // Decoding waits until the pieces are joined, because a multi-byte character may be split
  // between two of them.
  const QString text = QString::fromUtf8(bytes);
  if (column.sqlType == SQL_DECIMAL || column.sqlType == SQL_NUMERIC) {
    bool ok = false;
    // Decimals with no fraction digits stay exact as a qint64 where they fit. A 20-digit whole
    // number overflows that and becomes a double, as does "12.50" with two decimals; text that is
    // no number is returned unchanged.
    if (column.decimals == 0) {
      const qint64 whole = text.toLongLong(&ok);
      if (ok) return whole;
    }
    const double real = text.toDouble(&ok);
    if (ok) return real;
  }
  return text;
}

}  // namespace platform::data::detail
