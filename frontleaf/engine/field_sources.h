#pragma once
// Where populated and pick-list fields take their items from: the lines of a
// text file, or the values of one column of a data source, read whole on each
// call and closed again. Failures throw common::QmError or
// platform::data::DbError.

#include <QString>
#include <QStringList>
#include <QVariantList>

namespace frontleaf {

// The lines of a text file (UTF-8 or Windows-1252; CR LF, LF or CR; a last
// line without a line end counts).
QStringList TextFileItems(const QString& path);

// The column's values of every record, in the order the source returns them;
// a record whose column holds no value gives a null QVariant. `reference` is
// "connection string|table|column"; pieces after the third are ignored.
QVariantList DataSourceItems(const QString& reference);

// The connection string the data layer opens for one a sheet stores: a Jet
// provider string names a database file, which is the suite's SQLite file
// database; every other string is an ODBC connection string already.
QString OdbcConnectionString(const QString& connectionString);

}  // namespace frontleaf
