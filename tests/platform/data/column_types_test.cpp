/*
 * Checks two conversions without opening a database: ODBC type codes to ADO codes and on to type
 * classes, and single values to the form their column takes. The first test walks a table of
 * codes. The second changes the process-wide default locale, so it has to put one back before it
 * ends.
 */
#include "platform/data/column_types.h"

#include <gtest/gtest.h>

#include <sql.h>
#include <sqlext.h>
#include <QDateTime>
#include <QLocale>

using namespace platform::data;

TEST(ColumnTypes, AdoCodesAndTheirClasses) {
  struct Case {
    int sqlType;
    int ado;
    const char* typeClass;
  };
  const Case cases[] = {
      {SQL_SMALLINT, 2, "Numeric"},     {SQL_INTEGER, 3, "Numeric"},         {SQL_REAL, 4, "Numeric"},
      {SQL_DOUBLE, 5, "Numeric"},       {SQL_BIGINT, 20, "Numeric"},         {SQL_NUMERIC, 131, "Numeric"},
      {SQL_TYPE_DATE, 133, "Date"},     {SQL_TYPE_TIME, 134, "Date"},        {SQL_TYPE_TIMESTAMP, 135, "Date"},
      {SQL_CHAR, 129, "String"},        {SQL_WCHAR, 130, "String"},          {SQL_VARCHAR, 200, "String"},
      {SQL_LONGVARCHAR, 201, "String"}, {SQL_WVARCHAR, 202, "String"},       {SQL_GUID, 72, "String"},
      {SQL_BIT, 11, "Unsupported"},     {SQL_VARBINARY, 204, "Unsupported"}, {SQL_LONGVARBINARY, 205, "Unsupported"},
      {12345, 0, "Unsupported"},
  };
  // The class is looked up from the expected ADO code, not from AdoTypeOf's result, so a fault in
  // one mapping does not show up as a fault in the other.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sqlType);
    EXPECT_EQ(AdoTypeOf(c.sqlType), c.ado);
    EXPECT_EQ(TypeClassName(TypeClassOf(c.ado)), c.typeClass);
  }
  // With the second argument true, SQL_INTEGER gives 19 instead of the 3 in the table.
  EXPECT_EQ(AdoTypeOf(SQL_INTEGER, true), 19);
  // Codes that no ODBC type gives still have their class.
  EXPECT_EQ(TypeClassOf(6), TypeClass::Numeric);
  EXPECT_EQ(TypeClassOf(7), TypeClass::Date);
  EXPECT_EQ(TypeClassOf(8), TypeClass::String);
}

TEST(ColumnTypes, ValuesTakeTheColumnsFormWhateverTheLocale) {
  // German writes 12,50 where the C locale writes 12.50, so code that used the default locale
  // would misread or misprint the numbers below.
  QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
  EXPECT_EQ(CoerceToColumn(QStringLiteral("12.50"), SQL_DOUBLE), QVariant(12.5));
  EXPECT_EQ(CoerceToColumn(QStringLiteral(" 25 "), SQL_INTEGER), QVariant(qlonglong(25)));
  EXPECT_EQ(CoerceToColumn(12.5, SQL_VARCHAR), QVariant(QStringLiteral("12.5")));
  EXPECT_EQ(CoerceToColumn(-1, SQL_VARCHAR), QVariant(QStringLiteral("-1")));
  EXPECT_EQ(CoerceToColumn(QStringLiteral("2005-03-07 14:05:09"), SQL_TYPE_TIMESTAMP),
            QVariant(QDateTime(QDate(2005, 3, 7), QTime(14, 5, 9))));
  // Text that is no number goes on unchanged for the database to refuse.
  EXPECT_EQ(CoerceToColumn(QStringLiteral("abc"), SQL_INTEGER), QVariant(QStringLiteral("abc")));
  EXPECT_TRUE(CoerceToColumn(QVariant(), SQL_INTEGER).isNull());
  // EXPECT checks do not leave the function, so this is reached even after one fails.
  QLocale::setDefault(QLocale::c());
}
