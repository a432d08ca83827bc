#pragma once
// A connection to an ODBC data source, opened from an ODBC connection string
// ("DSN=...", "FileDSN=...", "Driver={...};..."). Values always travel as
// bound parameters; table and column names are checked against the
// database's catalog and quoted in the catalog's spelling.
//
// Failures throw DbError. Neither the connection string nor the password ever
// appears in an error text.

#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantList>
#include <memory>
#include <utility>
#include <vector>

#include "platform/data/column_types.h"
#include "platform/data/db_error.h"

namespace platform::data {

// A connection string attribute value in ODBC brace form: ";" and "=" end
// nothing inside the braces, and a "}" is written twice.
QString OdbcBraced(const QString& value);

// An attribute value braced only when it must be (it holds ";", "{", "}" or
// "=", or starts or ends with a blank). psqlODBC keeps the braces of a braced
// UID as part of the user name, so a user name goes through this one; a
// password is always braced.
QString OdbcAttributeValue(const QString& value);

struct ColumnInfo {
  QString name;
  int sqlType = 0;  // the ODBC SQL type code
  int adoType = 0;  // the ADO data type code the callers test
  TypeClass typeClass = TypeClass::Unsupported;
};

// A table of the catalog and its TABLE_TYPE as the driver gives it ("TABLE",
// "VIEW", "SYSTEM TABLE", ...).
struct TableEntry {
  QString name;
  QString type;
};

// A column name and a value, for the checked statements below.
struct ColumnValue {
  QString column;
  QVariant value;  // a null QVariant is SQL NULL
};

class Connection {
 public:
  Connection();
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  // Opens the data source; a user and password, when given, are added to the
  // connection string as UID and PWD.
  void Open(const QString& connectionString, const QString& user = {}, const QString& password = {});
  bool IsOpen() const;
  void Close();

  // Runs one statement with `params` bound to its "?" markers in order and
  // returns the number of rows it changed (-1 when the driver cannot tell).
  qint64 Execute(const QString& sql, const QVariantList& params = {});

  // Catalog: the tables (and views) of the data source, in the driver's order,
  // and the columns of one table.
  QStringList Tables();
  std::vector<TableEntry> TableEntries();
  std::vector<ColumnInfo> Columns(const QString& table);
  // The primary key's columns in key order; empty when the table has none.
  QStringList PrimaryKey(const QString& table);

  // The catalog's spelling of a table or of a column of a table, matched
  // without regard to case. A missing table raises TableNotFound, a missing
  // column ColumnNotFound.
  QString ResolveTable(const QString& table);
  QString ResolveColumn(const QString& resolvedTable, const QString& column);
  // The name in the driver's identifier quotes, inner quotes doubled.
  QString Quote(const QString& identifier);
  // Resolve and quote in one step.
  QString QuotedTable(const QString& table) { return Quote(ResolveTable(table)); }
  QString QuotedColumn(const QString& resolvedTable, const QString& column) {
    return Quote(ResolveColumn(resolvedTable, column));
  }

  // Checked statements on one table: names resolved through the catalog,
  // every value bound in its column's type (see CoerceToColumn). A null value
  // in `where` matches NULL; an update or delete needs at least one condition.
  // Each returns the number of rows it changed.
  qint64 Insert(const QString& table, const std::vector<ColumnValue>& values);
  // The conditional update: changes only rows that still hold the `where`
  // values the caller read, so of two stations racing for one row the second
  // changes nothing and is told so by a count of 0.
  qint64 UpdateWhere(const QString& table, const std::vector<ColumnValue>& set, const std::vector<ColumnValue>& where);
  qint64 DeleteWhere(const QString& table, const std::vector<ColumnValue>& where);
  // The checked insert: adds the row only when the table holds none that
  // matches `absent`. The check and the insert are one statement in a
  // serializable transaction, so of two stations inserting the same key at
  // once the database lets one insert and tells the other 0 (one it ends
  // for the conflict tries again and is told 0 then). Returns the rows
  // inserted.
  qint64 InsertUnless(const QString& table, const std::vector<ColumnValue>& values,
                      const std::vector<ColumnValue>& absent);

  // Manual commit: from Begin until Commit or Rollback, statements form one
  // transaction; each of the two returns the connection to auto-commit.
  void BeginTransaction();
  void Commit();
  void Rollback();

  // The database product as the driver names it ("SQLite", "PostgreSQL").
  QString DbmsName() const;

  // For the record set.
  void* handle() const;

 private:
  void EndTransaction(bool commit);
  ColumnInfo FindColumn(const QString& resolvedTable, const QString& column);
  // "<quoted column><op>", with the value, in the column's type, added to params.
  QString Assignment(const QString& table, const ColumnValue& value, const QString& op, QVariantList& params);
  QString WhereClause(const QString& table, const std::vector<ColumnValue>& where, QVariantList& params);
  // The column list and the "?" list of an INSERT of `values`, bound in order.
  std::pair<QString, QString> InsertLists(const QString& table, const std::vector<ColumnValue>& values,
                                          QVariantList& params);

  struct Handles;
  std::unique_ptr<Handles> h_;
};

// A transaction that rolls back unless committed: leaving a scope by an
// exception keeps the rows as they were.
class Transaction {
 public:
  explicit Transaction(Connection& connection) : connection_(&connection) { connection.BeginTransaction(); }
  ~Transaction();
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;
  void Commit();

 private:
  Connection* connection_;
  bool done_ = false;
};

}  // namespace platform::data
