/*
 * Maps ODBC column types to ADO codes and those codes to comparison classes, and converts values
 * to suit a column before they are bound. The type functions chain: AdoTypeOf() turns the driver's
 * SQL type into a code, TypeClassOf() turns that into a class, and TypeClassName() gives its text.
 * CoerceToColumn() stands apart and works from the SQL type itself. Nothing here keeps state or
 * throws an error of its own: an unknown type ends as Unsupported, and a value that does not
 * convert comes back unchanged.
 */
#include "platform/data/column_types.h"

#include <sql.h>
#include <sqlext.h>
#include <QDate>
#include <QDateTime>
#include <QLocale>

namespace platform::data {

namespace ado {
// The numbers are ADO's own and reach callers through AdoTypeOf(), so they must not be renumbered.
enum : int {
  Empty = 0,
  SmallInt = 2,
  Integer = 3,
  Single = 4,
  Double = 5,
  Currency = 6,
  Date = 7,
  BSTR = 8,
  IDispatch = 9,
  Error = 10,
  Boolean = 11,
  Variant = 12,
  IUnknown = 13,
  Decimal = 14,
  TinyInt = 16,
  UnsignedTinyInt = 17,
  UnsignedSmallInt = 18,
  UnsignedInt = 19,
  BigInt = 20,
  UnsignedBigInt = 21,
  GUID = 72,
  Binary = 128,
  Char = 129,
  WChar = 130,
  Numeric = 131,
  UserDefined = 132,
  DBDate = 133,
  DBTime = 134,
  DBTimeStamp = 135,
  VarChar = 200,
  LongVarChar = 201,
  VarWChar = 202,
  LongVarWChar = 203,
  VarBinary = 204,
  LongVarBinary = 205,
};
}  // namespace ado

namespace {

bool IsIntegerType(int t) {
  return t == SQL_SMALLINT || t == SQL_INTEGER || t == SQL_TINYINT || t == SQL_BIGINT;
}
bool IsRealType(int t) {
  return t == SQL_REAL || t == SQL_FLOAT || t == SQL_DOUBLE || t == SQL_DECIMAL || t == SQL_NUMERIC;
}
bool IsTextType(int t) {
  return t == SQL_CHAR || t == SQL_VARCHAR || t == SQL_LONGVARCHAR || t == SQL_WCHAR || t == SQL_WVARCHAR ||
         t == SQL_WLONGVARCHAR;
}
// Drivers may report the ODBC 3 code or the older ODBC 2 one; both are accepted here and in
// IsDateType().
bool IsTimestampType(int t) {
  return t == SQL_TYPE_TIMESTAMP || t == SQL_TIMESTAMP;
}
bool IsDateType(int t) {
  return t == SQL_TYPE_DATE || t == SQL_DATE;
}

// Booleans are not counted as numbers, so CoerceToColumn() passes one on unchanged even for a text
// column.
bool IsNumber(const QVariant& v) {
  switch (v.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Double:
    case QMetaType::Float: return true;
    default: return false;
  }
}

}  // namespace

// isUnsigned matters only for the four integer types: SQL_INTEGER gives 3, or 19 when unsigned.
// DECIMAL and NUMERIC both become Numeric (131), so the Decimal code is never returned from here.
int AdoTypeOf(int sqlType, bool isUnsigned) {
  switch (sqlType) {
    case SQL_CHAR: return ado::Char;
    case SQL_VARCHAR: return ado::VarChar;
    case SQL_LONGVARCHAR: return ado::LongVarChar;
    case SQL_WCHAR: return ado::WChar;
    case SQL_WVARCHAR: return ado::VarWChar;
    case SQL_WLONGVARCHAR: return ado::LongVarWChar;
    case SQL_DECIMAL:
    case SQL_NUMERIC: return ado::Numeric;
    case SQL_SMALLINT: return isUnsigned ? ado::UnsignedSmallInt : ado::SmallInt;
    case SQL_INTEGER: return isUnsigned ? ado::UnsignedInt : ado::Integer;
    case SQL_TINYINT: return isUnsigned ? ado::UnsignedTinyInt : ado::TinyInt;
    case SQL_BIGINT: return isUnsigned ? ado::UnsignedBigInt : ado::BigInt;
    case SQL_REAL: return ado::Single;
    case SQL_FLOAT:
    case SQL_DOUBLE: return ado::Double;
    case SQL_BIT: return ado::Boolean;
    case SQL_TYPE_DATE:
    case SQL_DATE: return ado::DBDate;
    case SQL_TYPE_TIME:
    case SQL_TIME: return ado::DBTime;
    case SQL_TYPE_TIMESTAMP:
    case SQL_TIMESTAMP: return ado::DBTimeStamp;
    case SQL_GUID: return ado::GUID;
    case SQL_BINARY: return ado::Binary;
    case SQL_VARBINARY: return ado::VarBinary;
    case SQL_LONGVARBINARY: return ado::LongVarBinary;
    default: return ado::Empty;
  }
}

// Boolean and the binary codes fall to the default: SQL_BIT becomes 11 and then Unsupported. A
// time without a date counts as Date, and a GUID as String.
TypeClass TypeClassOf(int adoType) {
  switch (adoType) {
    case ado::SmallInt:
    case ado::Integer:
    case ado::Single:
    case ado::Double:
    case ado::Currency:
    case ado::Decimal:
    case ado::TinyInt:
    case ado::UnsignedTinyInt:
    case ado::UnsignedSmallInt:
    case ado::UnsignedInt:
    case ado::BigInt:
    case ado::UnsignedBigInt:
    case ado::Numeric: return TypeClass::Numeric;
    case ado::Date:
    case ado::DBDate:
    case ado::DBTime:
    case ado::DBTimeStamp: return TypeClass::Date;
    case ado::BSTR:
    case ado::Variant:
    case ado::GUID:
    case ado::Char:
    case ado::WChar:
    case ado::UserDefined:
    case ado::VarChar:
    case ado::LongVarChar:
    case ado::VarWChar:
    case ado::LongVarWChar: return TypeClass::String;
    default: return TypeClass::Unsupported;
  }
}

QString TypeClassName(TypeClass typeClass) {
  switch (typeClass) {
    case TypeClass::Numeric: return QStringLiteral("Numeric");
    case TypeClass::Date: return QStringLiteral("Date");
    case TypeClass::String: return QStringLiteral("String");
    case TypeClass::Unsupported: break;
  }
  return QStringLiteral("Unsupported");
}

// Each branch needs both a column type and a value type to match. A failed conversion leaves its
// branch without returning and reaches the last line, so " 42 " for an integer column becomes 42
// while "12.5" stays text.
QVariant CoerceToColumn(const QVariant& value, int sqlType) {
  if (value.isNull()) return value;
  const QLocale c = QLocale::c();
  const bool isText = value.typeId() == QMetaType::QString;
  if (IsIntegerType(sqlType) && isText) {
    bool ok = false;
    const qlonglong whole = c.toLongLong(value.toString().trimmed(), &ok);
    if (ok) return whole;
  } else if (IsRealType(sqlType) && isText) {
    bool ok = false;
    const double real = c.toDouble(value.toString().trimmed(), &ok);
    if (ok) return real;
  } else if (IsTextType(sqlType) && value.typeId() == QMetaType::QDateTime) {
    return value.toDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
  } else if (IsTextType(sqlType) && IsNumber(value)) {
    // Fifteen significant digits hide binary rounding noise: 0.1 + 0.2 is written as 0.3, not
    // 0.30000000000000004.
    if (value.typeId() == QMetaType::Double || value.typeId() == QMetaType::Float)
      return c.toString(value.toDouble(), 'g', 15);
    return c.toString(value.toLongLong());
  } else if (IsTimestampType(sqlType) && isText) {
    // Text with only a date takes the start of that day, so "2005-03-07" becomes 2005-03-07
    // 00:00:00 unless a clock change skips midnight. Text that fits none of the forms goes on
    // unchanged.
    const QString text = value.toString().trimmed();
    QDateTime t = QDateTime::fromString(text, QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    if (!t.isValid()) t = QDateTime::fromString(text, Qt::ISODate);
    if (!t.isValid()) {
      const QDate d = QDate::fromString(text, Qt::ISODate);
      if (d.isValid()) t = d.startOfDay();
    }
    if (t.isValid()) return t;
  } else if (IsDateType(sqlType) && isText) {
    const QDate d = QDate::fromString(value.toString().trimmed(), Qt::ISODate);
    if (d.isValid()) return d;
  }
  return value;
}

}  // namespace platform::data
