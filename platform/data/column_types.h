#pragma once
// Column types as the callers see them: the ADO data type code that an ODBC
// SQL type corresponds to, and the class ("Numeric", "Date", "String",
// "Unsupported") that decides how a key value is compared.

#include <QString>
#include <QVariant>

namespace platform::data {

enum class TypeClass { Numeric, Date, String, Unsupported };

// The ADO data type code of an ODBC SQL type (SQL_INTEGER gives 3, adInteger);
// 0 (adEmpty) for a type without one. `isUnsigned` picks the unsigned codes.
int AdoTypeOf(int sqlType, bool isUnsigned = false);

// The class of an ADO data type code.
TypeClass TypeClassOf(int adoType);

// "Numeric", "Date", "String" or "Unsupported".
QString TypeClassName(TypeClass typeClass);

// A value in the form a column of ODBC `sqlType` takes: numbers from text
// read with "." whatever the locale, text from numbers written with "." and
// from times as 2005-03-07 14:05:09, dates from ISO text. Values that do not convert are passed on as they are
// and left to the database to refuse.
QVariant CoerceToColumn(const QVariant& value, int sqlType);

}  // namespace platform::data
