/*
 * Opens an ODBC connection and builds parameterised statements on it from table names, column
 * names and values. Names pass through ResolveTable() and FindColumn(), which match them against
 * the driver's catalog, and Quote() then puts the catalog's spelling into the SQL; values travel
 * as parameters, coerced to the column's type. The helpers append to a shared params list while
 * they build text, so they must run in the order their markers appear in the statement. Handles
 * owns the ODBC handles and the name caches, so closing drops both together. Transactions work by
 * switching auto-commit off and on again.
 */
#include "platform/data/connection.h"

#include <sql.h>
#include <sqlext.h>

#include <QRegularExpression>
#include <algorithm>
#include <map>
#include <optional>

#include "platform/data/detail/odbc_statement.h"

namespace platform::data {

// Also cleans up a half-made connection: Open() fills one of these step by step, and the
// destructor releases only what was obtained.
struct Connection::Handles {
  SQLHENV env = SQL_NULL_HENV;
  SQLHDBC dbc = SQL_NULL_HDBC;
  bool open = false;
  QString quote;
  QString dbms;
  // Catalog spellings found so far, by lower-case name.
  std::map<QString, QString> tables;
  // Keyed by the catalog's spelling that ResolveTable() returns, not by the lower-case name.
  std::map<QString, std::vector<ColumnInfo>> columns;

  // ODBC requires this order: disconnect, free the connection, then free the environment it was
  // allocated from.
  ~Handles() {
    if (open) SQLDisconnect(dbc);
    if (dbc != SQL_NULL_HDBC) SQLFreeHandle(SQL_HANDLE_DBC, dbc);
    if (env != SQL_NULL_HENV) SQLFreeHandle(SQL_HANDLE_ENV, env);
  }
};

namespace {

// A text column of a catalog result.
QString TextAt(const QVariantList& row, int index) {
  return index < row.size() ? row[index].toString() : QString();
}

// Also guards the uses of h_ that follow, since IsOpen() is false while h_ is null.
void RequireOpen(bool open) {
  if (!open) throw DbError(Failure::Other, QStringLiteral("The connection is not open."));
}

// These statements are meant for chosen rows; one without a condition would
// change the whole table.
void RequireConditions(const std::vector<ColumnValue>& where) {
  if (where.empty()) throw DbError(Failure::Other, QStringLiteral("An update or delete needs at least one condition."));
}

}  // namespace

// A closing brace inside is doubled so that it does not end the value: a}b becomes {a}}b}.
QString OdbcBraced(const QString& value) {
  QString escaped = value;
  escaped.replace(QLatin1Char('}'), QLatin1String("}}"));
  return QLatin1Char('{') + escaped + QLatin1Char('}');
}

// Braces only what would break the key=value list or lose its outer blanks: a;b becomes {a;b},
// while abc stays as it is.
QString OdbcAttributeValue(const QString& value) {
  static const QRegularExpression special(QStringLiteral("[;{}=]|^\\s|\\s$"));
  return value.contains(special) ? OdbcBraced(value) : value;
}

Connection::Connection() = default;
Connection::~Connection() = default;

void* Connection::handle() const {
  return h_ ? h_->dbc : nullptr;
}

QString Connection::DbmsName() const {
  return h_ ? h_->dbms : QString();
}

bool Connection::IsOpen() const {
  return h_ && h_->open;
}

void Connection::Close() {
  h_.reset();
}

// Closes the current connection first, then works on a local Handles that moves into h_ only at
// the end. An exception on the way frees what was allocated and leaves this object closed.
void Connection::Open(const QString& connectionString, const QString& user, const QString& password) {
  Close();
  auto h = std::make_unique<Handles>();
  if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &h->env)))
    throw DbError(Failure::Other, QStringLiteral("The ODBC environment cannot be created."));
  // The version has to be set before a connection handle can be allocated from the environment.
  SQLSetEnvAttr(h->env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
  detail::Check(SQLAllocHandle(SQL_HANDLE_DBC, h->env, &h->dbc), SQL_HANDLE_ENV, h->env, "SQLAllocHandle");
  SQLSetConnectAttr(h->dbc, SQL_ATTR_LOGIN_TIMEOUT, reinterpret_cast<SQLPOINTER>(30), 0);

  QString text = connectionString;
  if (!user.isEmpty()) text += QStringLiteral(";UID=") + OdbcAttributeValue(user);
  if (!password.isEmpty()) text += QStringLiteral(";PWD=") + OdbcBraced(password);
  QByteArray bytes = detail::Utf8(text);
  SQLCHAR out[1024];
  SQLSMALLINT outLength = 0;
  SQLRETURN rc =
      SQLDriverConnect(h->dbc, nullptr, reinterpret_cast<SQLCHAR*>(bytes.data()),
                       static_cast<SQLSMALLINT>(bytes.size()), out, sizeof out, &outLength, SQL_DRIVER_NOPROMPT);
  // Overwrites the driver's copy of the string, password included, before an error can be thrown.
  bytes.fill('\0');
  if (!SQL_SUCCEEDED(rc)) throw detail::ErrorOf(SQL_HANDLE_DBC, h->dbc, "SQLDriverConnect");
  // Set before anything else can throw, so that the destructor disconnects from here on.
  h->open = true;

  SQLCHAR quote[8] = {};
  SQLSMALLINT quoteLength = 0;
  // ODBC drivers without quoted identifiers report a blank, which trimming turns into an empty
  // string; that case and a failed call both fall back to the double quote.
  if (SQL_SUCCEEDED(SQLGetInfo(h->dbc, SQL_IDENTIFIER_QUOTE_CHAR, quote, sizeof quote, &quoteLength)))
    h->quote = QString::fromUtf8(reinterpret_cast<const char*>(quote)).trimmed();
  if (h->quote.isEmpty()) h->quote = QStringLiteral("\"");
  SQLCHAR dbms[128] = {};
  SQLSMALLINT dbmsLength = 0;
  if (SQL_SUCCEEDED(SQLGetInfo(h->dbc, SQL_DBMS_NAME, dbms, sizeof dbms, &dbmsLength)))
    h->dbms = QString::fromUtf8(reinterpret_cast<const char*>(dbms));
  h_ = std::move(h);
}

qint64 Connection::Execute(const QString& sql, const QVariantList& params) {
  RequireOpen(IsOpen());
  detail::Statement stmt(h_->dbc);
  stmt.Execute(sql, params);
  return stmt.RowCount();
}

QStringList Connection::Tables() {
  QStringList names;
  for (const TableEntry& entry : TableEntries()) names << entry.name;
  return names;
}

// Null arguments put no limit on catalog, schema, name or type, so views and system tables are
// listed too if the driver reports them. Result columns 2 and 3 are the table's name and type.
std::vector<TableEntry> Connection::TableEntries() {
  RequireOpen(IsOpen());
  detail::Statement stmt(h_->dbc);
  stmt.Check(SQLTables(stmt.handle(), nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0), "SQLTables");
  const auto columns = stmt.Columns();
  std::vector<TableEntry> entries;
  QVariantList row;
  while (stmt.Fetch(columns, row)) entries.push_back(TableEntry{TextAt(row, 2), TextAt(row, 3)});
  return entries;
}

// ODBC has no call to begin a transaction: with auto-commit off, the next statement starts one,
// and it lasts until EndTransaction().
void Connection::BeginTransaction() {
  RequireOpen(IsOpen());
  detail::Check(SQLSetConnectAttr(h_->dbc, SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_OFF),
                                  SQL_IS_UINTEGER),
                SQL_HANDLE_DBC, h_->dbc, "SQLSetConnectAttr");
}

void Connection::EndTransaction(bool commit) {
  RequireOpen(IsOpen());
  const SQLRETURN rc = SQLEndTran(SQL_HANDLE_DBC, h_->dbc, commit ? SQL_COMMIT : SQL_ROLLBACK);
  // The end's diagnostics are read before the next call on the connection
  // clears them: a commit the server refused for a conflict says so (40001).
  std::optional<DbError> failure;
  try {
    detail::Check(rc, SQL_HANDLE_DBC, h_->dbc, "SQLEndTran");
  } catch (const DbError& e) {
    // Kept instead of thrown at once, so that auto-commit and the caches are dealt with first.
    failure = e;
  }
  // Back to auto-commit whatever the outcome, so no later statement joins
  // a transaction nobody ends.
  SQLSetConnectAttr(h_->dbc, SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_ON), SQL_IS_UINTEGER);
  // Names found inside a transaction that was undone may be gone.
  if (!commit || failure) {
    h_->tables.clear();
    h_->columns.clear();
  }
  if (failure) throw *failure;
}

void Connection::Commit() {
  EndTransaction(true);
}

void Connection::Rollback() {
  EndTransaction(false);
}

Transaction::~Transaction() {
  if (done_ || !connection_->IsOpen()) return;
  try {
    connection_->Rollback();
  } catch (const DbError&) {
    // The connection is failing already; the server undoes what it was not told to keep.
  }
}

void Transaction::Commit() {
  // Set before the call: if the commit throws, EndTransaction() has already ended the transaction
  // and the destructor must not roll back again.
  done_ = true;
  connection_->Commit();
}

// Reads the catalog once per table. The list, even an empty one, is then reused until the
// connection closes or a transaction is undone.
std::vector<ColumnInfo> Connection::Columns(const QString& table) {
  RequireOpen(IsOpen());
  const QString resolved = ResolveTable(table);
  auto cached = h_->columns.find(resolved);
  if (cached != h_->columns.end()) return cached->second;

  detail::Statement stmt(h_->dbc);
  QByteArray name = detail::Utf8(resolved);
  stmt.Check(SQLColumns(stmt.handle(), nullptr, 0, nullptr, 0, reinterpret_cast<SQLCHAR*>(name.data()),
                        static_cast<SQLSMALLINT>(name.size()), nullptr, 0),
             "SQLColumns");
  const auto columns = stmt.Columns();
  std::vector<ColumnInfo> list;
  QVariantList row;
  while (stmt.Fetch(columns, row)) {
    // The table argument is a pattern ("_" matches any character): keep only
    // the table itself.
    if (TextAt(row, 2) != resolved) continue;
    ColumnInfo info;
    info.name = TextAt(row, 3);
    // In the SQLColumns result, column 3 is the name, 4 the SQL type code and 5 the type's name.
    info.sqlType = row.value(4).toInt();
    const QString typeName = TextAt(row, 5);
    // psqlODBC reports a boolean column as text by default (BoolsAsChar):
    // its type name still says what it is.
    const bool isBoolean = typeName.compare(QLatin1String("bool"), Qt::CaseInsensitive) == 0 ||
                           typeName.compare(QLatin1String("boolean"), Qt::CaseInsensitive) == 0;
    // Only the ADO code and its class reflect the boolean; sqlType keeps the driver's value, which
    // CoerceToColumn() works from. An "int unsigned" column reported as SQL_INTEGER gets 19.
    info.adoType = AdoTypeOf(isBoolean ? SQL_BIT : info.sqlType,
                             typeName.contains(QLatin1String("unsigned"), Qt::CaseInsensitive));
    info.typeClass = TypeClassOf(info.adoType);
    list.push_back(info);
  }
  h_->columns[resolved] = list;
  return list;
}

QStringList Connection::PrimaryKey(const QString& table) {
  RequireOpen(IsOpen());
  const QString resolved = ResolveTable(table);
  detail::Statement stmt(h_->dbc);
  QByteArray name = detail::Utf8(resolved);
  stmt.Check(SQLPrimaryKeys(stmt.handle(), nullptr, 0, nullptr, 0, reinterpret_cast<SQLCHAR*>(name.data()),
                            static_cast<SQLSMALLINT>(name.size())),
             "SQLPrimaryKeys");
  const auto columns = stmt.Columns();
  // Pairs of position in the key and column name. Sorting them restores the key's order whatever
  // order the driver used: (2, b), (1, a) gives a, b. A table without a key gives an empty list.
  std::vector<std::pair<int, QString>> keys;
  QVariantList row;
  while (stmt.Fetch(columns, row)) {
    if (TextAt(row, 2) != resolved) continue;
    keys.emplace_back(row.value(4).toInt(), TextAt(row, 3));
  }
  std::sort(keys.begin(), keys.end());
  QStringList names;
  for (const auto& k : keys) names << k.second;
  return names;
}

QString Connection::ResolveTable(const QString& table) {
  RequireOpen(IsOpen());
  const QString key = table.toLower();
  auto found = h_->tables.find(key);
  if (found != h_->tables.end()) return found->second;
  QString match;
  for (const QString& name : Tables()) {
    if (name == table) {
      match = name;
      break;
    }
    // Remembers the first match that differs only in case but keeps looking, since an exact
    // spelling further on takes precedence.
    if (match.isEmpty() && name.compare(table, Qt::CaseInsensitive) == 0) match = name;
  }
  // An empty name is refused even if a catalog row without a name matched it.
  if (match.isEmpty() || table.isEmpty())
    throw DbError(Failure::TableNotFound, QStringLiteral("The table '%1' does not exist in the database.").arg(table));
  // Only names that were found are stored, so a table created after a failed lookup is found next
  // time.
  h_->tables[key] = match;
  return match;
}

ColumnInfo Connection::FindColumn(const QString& resolvedTable, const QString& column) {
  const auto columns = Columns(resolvedTable);
  // Points into the local list, so the result has to be returned as a copy.
  const ColumnInfo* match = nullptr;
  for (const ColumnInfo& info : columns) {
    if (info.name == column) return info;
    if (!match && info.name.compare(column, Qt::CaseInsensitive) == 0) match = &info;
  }
  if (!match || column.isEmpty())
    throw DbError(Failure::ColumnNotFound,
                  QStringLiteral("The column '%1' does not exist in the table '%2'.").arg(column, resolvedTable));
  return *match;
}

QString Connection::ResolveColumn(const QString& resolvedTable, const QString& column) {
  return FindColumn(resolvedTable, column).name;
}

// Appends one parameter and returns the quoted column followed by op. The caller supplies the
// marker: " = ?" for SET and WHERE, nothing for an insert's column list, where InsertLists() adds
// it separately.
QString Connection::Assignment(const QString& table, const ColumnValue& value, const QString& op,
                               QVariantList& params) {
  const ColumnInfo info = FindColumn(table, value.column);
  params << CoerceToColumn(value.value, info.sqlType);
  return Quote(info.name) + op;
}

QString Connection::Quote(const QString& identifier) {
  const QString q = h_ ? h_->quote : QStringLiteral("\"");
  QString inner = identifier;
  // A quote character inside the name is doubled so that it cannot end the identifier: a"b becomes
  // "a""b".
  inner.replace(q, q + q);
  return q + inner + q;
}

QString Connection::WhereClause(const QString& table, const std::vector<ColumnValue>& where, QVariantList& params) {
  QStringList conditions;
  for (const ColumnValue& c : where) {
    // In SQL "= NULL" matches no row, so a null value becomes IS NULL and adds no parameter. With
    // id 5 and a null note the text is "id" = ? AND "note" IS NULL, with 5 as the only parameter.
    if (c.value.isNull())
      conditions << QuotedColumn(table, c.column) + QStringLiteral(" IS NULL");
    else
      conditions << Assignment(table, c, QStringLiteral(" = ?"), params);
  }
  return conditions.join(QStringLiteral(" AND "));
}

std::pair<QString, QString> Connection::InsertLists(const QString& table, const std::vector<ColumnValue>& values,
                                                    QVariantList& params) {
  QStringList columns;
  QStringList markers;
  for (const ColumnValue& v : values) {
    columns << Assignment(table, v, QString(), params);
    markers << QStringLiteral("?");
  }
  return {columns.join(QLatin1Char(',')), markers.join(QLatin1Char(','))};
}

qint64 Connection::Insert(const QString& table, const std::vector<ColumnValue>& values) {
  const QString resolved = ResolveTable(table);
  QVariantList params;
  const auto [columns, markers] = InsertLists(resolved, values, params);
  // One arg() call fills all the places at once, so a %1 inside a name is not taken for a place to
  // fill.
  return Execute(QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)").arg(Quote(resolved), columns, markers), params);
}

// Inserts the row only if none matches absent, and returns the row count the driver reports. Not
// for use inside an open transaction: the one it runs itself would commit or undo the caller's
// work as well.
qint64 Connection::InsertUnless(const QString& table, const std::vector<ColumnValue>& values,
                                const std::vector<ColumnValue>& absent) {
  const QString resolved = ResolveTable(table);
  QVariantList params;
  const auto [columns, markers] = InsertLists(resolved, values, params);
  // Without conditions the inner WHERE would be empty and the statement invalid. The values'
  // parameters are already in params, ahead of those WhereClause() adds, as the markers require.
  RequireConditions(absent);
  const QString sql = QStringLiteral("INSERT INTO %1 (%2) SELECT %3 WHERE NOT EXISTS (SELECT 1 FROM %1 WHERE %4)")
                          .arg(Quote(resolved), columns, markers, WhereClause(resolved, absent, params));
  // Under a weaker isolation both stations could find no row and both
  // insert. A serializable transaction ends one of them instead (SQLSTATE
  // 40001), or makes it wait for the other.
  SQLULEN was = SQL_TXN_READ_COMMITTED;
  // If the driver does not report its level, was keeps READ COMMITTED, and that is what restore()
  // sets.
  SQLGetConnectAttr(h_->dbc, SQL_ATTR_TXN_ISOLATION, &was, 0, nullptr);
  detail::Check(SQLSetConnectAttr(h_->dbc, SQL_ATTR_TXN_ISOLATION, reinterpret_cast<SQLPOINTER>(SQL_TXN_SERIALIZABLE),
                                  SQL_IS_UINTEGER),
                SQL_HANDLE_DBC, h_->dbc, "SQLSetConnectAttr");
  const auto restore = [&] {
    SQLSetConnectAttr(h_->dbc, SQL_ATTR_TXN_ISOLATION, reinterpret_cast<SQLPOINTER>(was), SQL_IS_UINTEGER);
  };
  static constexpr int kTries = 100;
  for (int attempt = 1;; ++attempt) {
    try {
      // Declared inside the try so that it is rolled back, with auto-commit on again, before the
      // handler runs. The isolation level cannot be changed while a transaction is open, so
      // restore() depends on this.
      Transaction transaction(*this);
      const qint64 inserted = Execute(sql, params);
      transaction.Commit();
      restore();
      return inserted;
    } catch (const DbError& e) {
      // 40001 is a serialization failure and 40P01 PostgreSQL's deadlock. Both undo the whole
      // transaction, so running it again cannot insert twice. Other errors, and a conflict on the
      // hundredth try, go to the caller.
      const bool conflict = e.sqlState() == QStringLiteral("40001") || e.sqlState() == QStringLiteral("40P01");
      if (!conflict || attempt == kTries) {
        restore();
        throw;
      }
    }
  }
}

qint64 Connection::UpdateWhere(const QString& table, const std::vector<ColumnValue>& set,
                               const std::vector<ColumnValue>& where) {
  const QString resolved = ResolveTable(table);
  QStringList assignments;
  QVariantList params;
  // The new values are bound before the conditions because SET comes before WHERE: setting qty to
  // 3 where id is 7 gives the parameters 3, 7. A null here is bound as a value, while
  // WhereClause() turns one into IS NULL.
  for (const ColumnValue& v : set) assignments << Assignment(resolved, v, QStringLiteral(" = ?"), params);
  RequireConditions(where);
  const QString sql =
      QStringLiteral("UPDATE %1 SET %2 WHERE %3")
          .arg(Quote(resolved), assignments.join(QLatin1Char(',')), WhereClause(resolved, where, params));
  return Execute(sql, params);
}

qint64 Connection::DeleteWhere(const QString& table, const std::vector<ColumnValue>& where) {
  const QString resolved = ResolveTable(table);
  QVariantList params;
  // Checked before any SQL is built, so an empty list throws and no row is deleted.
  RequireConditions(where);
  const QString sql =
      QStringLiteral("DELETE FROM %1 WHERE %2").arg(Quote(resolved), WhereClause(resolved, where, params));
  return Execute(sql, params);
}

}  // namespace platform::data
