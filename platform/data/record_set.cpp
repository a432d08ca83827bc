/*
 * Runs a query to the end, holds its rows in memory with a cursor over them, and writes row
 * changes back as single INSERT, UPDATE and DELETE statements. Each row carries its current values
 * beside those last read or stored; the current ones fill the statement, the others build the
 * WHERE text that finds the row again. Moves and AddNew first store a pending row, so they can
 * write to the database and throw. Deleted rows stay in the vector with a mark, and counting and
 * moving skip them. The table name found by Open decides whether changes are allowed.
 */
#include "platform/data/record_set.h"

#include <sql.h>
#include <sqlext.h>

#include <algorithm>

#include "platform/data/detail/odbc_statement.h"

namespace platform::data {
namespace {

DbError NoCurrentRecord() {
  return DbError(Failure::NoCurrentRecord,
                 QStringLiteral("Either BOF or EOF is True, or the current record has been deleted. "
                                "Requested operation requires a current record."));
}

// Two nulls count as the same whatever their types, and a null differs from every real value, 0
// included.
bool SameValue(const QVariant& a, const QVariant& b) {
  if (a.isNull() || b.isNull()) return a.isNull() && b.isNull();
  return a == b;
}

}  // namespace

void RecordSet::Open(Connection& connection, const QString& sql, const QVariantList& params, const Options& options) {
  // Closing first means that a failure further down leaves the record set closed, not showing the
  // rows of the previous query. Pending changes are dropped, not stored.
  Close();
  if (!connection.IsOpen()) throw DbError(Failure::Other, QStringLiteral("The connection is not open."));
  detail::Statement stmt(static_cast<SQLHDBC>(connection.handle()));
  if (options.maxRecords > 0) stmt.SetMaxRows(options.maxRecords);
  stmt.Execute(sql, params);
  const auto columns = stmt.Columns();

  std::vector<Row> rows;
  QVariantList values;
  // The cap is tested before Fetch, so with maxRecords 2 the third row is never fetched. A cap of
  // 0 or less reads everything.
  while ((options.maxRecords <= 0 || static_cast<qint32>(rows.size()) < options.maxRecords) &&
         stmt.Fetch(columns, values)) {
    Row row;
    row.values = values;
    row.original = values;
    row.changed.assign(columns.size(), false);
    rows.push_back(std::move(row));
  }

  columns_.clear();
  QString table;
  bool oneTable = !columns.empty();
  for (const auto& c : columns) {
    columns_.push_back(Column{c.name, c.baseColumn, c.sqlType});
    // A single column without a base table, or with a different one, makes the whole result
    // unwritable: tables A, A give A, while A, B or A and an empty name leave table_ empty.
    if (c.baseTable.isEmpty() || (!table.isEmpty() && c.baseTable != table)) oneTable = false;
    if (table.isEmpty()) table = c.baseTable;
  }
  table_ = oneTable ? table : QString();
  connection_ = &connection;
  options_ = options;
  rows_ = std::move(rows);
  position_ = rows_.empty() ? -1 : 0;
  keysLoaded_ = false;
  keys_.clear();
  guards_.clear();
}

// Guards and cached keys are indexes into columns_, so they must go together with it. The write
// check is not reset and still applies after the next Open.
void RecordSet::Close() {
  connection_ = nullptr;
  rows_.clear();
  columns_.clear();
  position_ = -1;
  table_.clear();
  keysLoaded_ = false;
  keys_.clear();
  guards_.clear();
}

void RecordSet::RequireOpen() const {
  if (!connection_) throw DbError(Failure::Other, QStringLiteral("The record set is not open."));
}

bool RecordSet::Bof() const {
  RequireOpen();
  // When every row is deleted, or none was read, both Bof and Eof are true regardless of
  // position_.
  return position_ < 0 || RecordCount() == 0;
}

bool RecordSet::Eof() const {
  RequireOpen();
  return position_ >= static_cast<int>(rows_.size()) || RecordCount() == 0;
}

qint32 RecordSet::RecordCount() const {
  qint32 count = 0;
  for (const Row& r : rows_) count += r.deleted ? 0 : 1;
  return count;
}

qint32 RecordSet::AbsolutePosition() const {
  if (position_ < 0 || position_ >= static_cast<int>(rows_.size()) || rows_[position_].deleted) return 0;
  qint32 n = 0;
  // Deleted rows do not count: with rows live, deleted, live and position_ 2 the result is 2.
  for (int i = 0; i <= position_; ++i) n += rows_[i].deleted ? 0 : 1;
  return n;
}

void RecordSet::StorePending() {
  // Before the first row, after the last or on a deleted row there is nothing to store, so moves
  // from there go on without an error.
  if (position_ < 0 || position_ >= static_cast<int>(rows_.size())) return;
  const Row& row = rows_[position_];
  if (row.deleted) return;
  bool pending = row.isNew;
  for (bool c : row.changed) pending = pending || c;
  if (pending) Update();
}

// Moves from `position` in `step` direction to the first row not deleted.
void RecordSet::MoveTo(int position, int step) {
  // Storing comes before position_ changes: if the write throws, the cursor stays on the row with
  // its pending changes. Storing neither adds nor removes elements of rows_, so the target the
  // caller computed stays valid.
  StorePending();
  const int count = static_cast<int>(rows_.size());
  while (position >= 0 && position < count && rows_[position].deleted) position += step;
  // The skip can run off either end. With three rows of which the last is deleted, MoveNext from
  // index 1 goes from 2 to 3, which is the EOF position.
  position_ = position < 0 ? -1 : (position >= count ? count : position);
}

void RecordSet::MoveFirst() {
  RequireOpen();
  MoveTo(0, 1);
}

void RecordSet::MoveLast() {
  RequireOpen();
  MoveTo(static_cast<int>(rows_.size()) - 1, -1);
}

void RecordSet::MoveNext() {
  RequireOpen();
  if (Eof()) throw NoCurrentRecord();
  // From BOF, position_ is -1, so this lands on the first row that is not deleted.
  MoveTo(position_ + 1, 1);
}

void RecordSet::MovePrevious() {
  RequireOpen();
  if (Bof()) throw NoCurrentRecord();
  MoveTo(position_ - 1, -1);
}

RecordSet::Row& RecordSet::CurrentRow() {
  RequireOpen();
  if (position_ < 0 || position_ >= static_cast<int>(rows_.size()) || rows_[position_].deleted) throw NoCurrentRecord();
  return rows_[position_];
}

const RecordSet::Row& RecordSet::CurrentRow() const {
  // The cast is sound because the other overload only checks and returns a reference, changing no
  // member.
  return const_cast<RecordSet*>(this)->CurrentRow();
}

QStringList RecordSet::ColumnNames() const {
  QStringList names;
  for (const Column& c : columns_) names << c.name;
  return names;
}

int RecordSet::IndexOf(const QString& column) const {
  for (size_t i = 0; i < columns_.size(); ++i) {
    // When two result columns share a name, the first one is found.
    if (columns_[i].name.compare(column, Qt::CaseInsensitive) == 0) return static_cast<int>(i);
  }
  throw DbError(Failure::ColumnNotFound, QStringLiteral("Item cannot be found in the collection corresponding to the "
                                                        "requested name or ordinal."));
}

void RecordSet::CheckIndex(int index) const {
  if (index < 0 || index >= static_cast<int>(columns_.size()))
    throw DbError(Failure::ColumnNotFound, QStringLiteral("Item cannot be found in the collection corresponding to the "
                                                          "requested name or ordinal."));
}

QVariant RecordSet::Value(const QString& column) const {
  return Value(IndexOf(column));
}

QVariant RecordSet::Value(int index) const {
  RequireOpen();
  CheckIndex(index);
  return CurrentRow().values[index];
}

void RecordSet::SetValue(const QString& column, const QVariant& value) {
  RequireOpen();
  SetValue(IndexOf(column), value);
}

void RecordSet::SetValue(int index, const QVariant& value) {
  RequireOpen();
  CheckIndex(index);
  RequireWritable();
  Row& row = CurrentRow();
  // The value is converted to the column's SQL type before it is kept. The column is marked
  // changed even if the value equals the old one, so it still appears in the SET list.
  row.values[index] = CoerceToColumn(value, columns_[index].sqlType);
  row.changed[index] = true;
}

void RecordSet::RequireWritable() {
  if (options_.readOnly)
    throw DbError(Failure::NotUpdatable, QStringLiteral("Current Recordset does not support updating."));
  if (table_.isEmpty())
    throw DbError(Failure::NotUpdatable,
                  QStringLiteral("The rows of this query do not come from one table and cannot be changed."));
}

void RecordSet::AddNew() {
  AddNew({});
}

void RecordSet::AddNew(const std::vector<ColumnValue>& values) {
  RequireOpen();
  RequireWritable();
  // An earlier pending row is stored first. If that throws, no new row is added, so there is at
  // most one unstored new row and it is the last element.
  StorePending();
  Row row;
  row.isNew = true;
  row.values = QVariantList(static_cast<qsizetype>(columns_.size()));
  row.original = row.values;
  row.changed.assign(columns_.size(), false);
  rows_.push_back(std::move(row));
  position_ = static_cast<int>(rows_.size()) - 1;
  // Going through SetValue marks just the given columns as changed, and InsertRow names only
  // those.
  for (const ColumnValue& v : values) SetValue(v.column, v.value);
}

// Finds each primary key column among the result's columns by its base name, so an alias in the
// query does not matter. The result is cached only on success; a failed lookup throws and is tried
// again on the next call.
const std::vector<int>& RecordSet::KeyColumns() {
  if (keysLoaded_) return keys_;
  const QStringList key = connection_->PrimaryKey(table_);
  if (key.isEmpty())
    throw DbError(Failure::NotUpdatable,
                  QStringLiteral("The table '%1' has no primary key, so a row cannot be addressed "
                                 "for updating or deleting.")
                      .arg(table_));
  std::vector<int> indexes;
  for (const QString& name : key) {
    int found = -1;
    for (size_t i = 0; i < columns_.size(); ++i) {
      if (columns_[i].baseColumn.compare(name, Qt::CaseInsensitive) == 0) found = static_cast<int>(i);
    }
    if (found < 0)
      throw DbError(Failure::NotUpdatable,
                    QStringLiteral("The query does not read the key column '%1' of the table '%2', "
                                   "so a row cannot be addressed.")
                        .arg(name, table_));
    indexes.push_back(found);
  }
  keys_ = indexes;
  keysLoaded_ = true;
  return keys_;
}

// Uses the values read, not the current ones, so a row whose key was edited is still found under
// its old key. Nulls need IS NULL because "= NULL" matches nothing in SQL. Values are appended to
// params in the order of their markers.
QString RecordSet::KeyCondition(const Row& row, QVariantList& params) {
  QStringList conditions;
  for (int k : KeyColumns()) {
    const QString column = connection_->Quote(columns_[k].baseColumn);
    if (row.original[k].isNull()) {
      conditions << column + QStringLiteral(" IS NULL");
    } else {
      conditions << column + QStringLiteral(" = ?");
      params << row.original[k];
    }
  }
  return conditions.join(QStringLiteral(" AND "));
}

QString RecordSet::ReadValueCondition(const Row& row, int index, QVariantList& params) {
  const QString column = connection_->Quote(columns_[size_t(index)].baseColumn);
  if (row.original[index].isNull()) return QStringLiteral(" AND ") + column + QStringLiteral(" IS NULL");
  params << row.original[index];
  return QStringLiteral(" AND ") + column + QStringLiteral(" = ?");
}

// The key condition must come first: it has no leading AND, while each guard's text starts with
// one. It is never empty, since KeyColumns throws for a table without a key.
QString RecordSet::GuardedCondition(const Row& row, QVariantList& params) {
  QString where = KeyCondition(row, params);
  for (int g : guards_) where += ReadValueCondition(row, g, params);
  return where;
}

void RecordSet::SetGuardColumns(const QStringList& columns) {
  RequireOpen();
  // Collected in a local list first, so an unknown name throws and leaves the previous guards in
  // force.
  std::vector<int> guards;
  for (const QString& column : columns) guards.push_back(IndexOf(column));
  guards_ = std::move(guards);
}

void RecordSet::Update() {
  RequireOpen();
  Row& row = CurrentRow();
  bool changed = row.isNew;
  for (bool c : row.changed) changed = changed || c;
  // Returning before RequireWritable lets Update be called on an untouched row even in a read-only
  // record set.
  if (!changed) return;
  RequireWritable();
  if (writeCheck_) writeCheck_();
  if (row.isNew)
    InsertRow(row);
  else
    UpdateRow(row);
}

void RecordSet::CancelUpdate() {
  RequireOpen();
  if (position_ < 0 || position_ >= static_cast<int>(rows_.size())) return;
  Row& row = rows_[size_t(position_)];
  if (row.isNew) {
    rows_.erase(rows_.begin() + position_);
    // The new row was the last one, so the cursor falls back to the last remaining row, not to the
    // row that was current before AddNew.
    position_ = rows_.empty() ? -1 : std::min(position_, static_cast<int>(rows_.size()) - 1);
    return;
  }
  row.values = row.original;
  row.changed.assign(columns_.size(), false);
}

void RecordSet::InsertRow(Row& row) {
  QStringList names;
  QStringList markers;
  QVariantList params;
  for (size_t i = 0; i < columns_.size(); ++i) {
    // Columns that were not set are left out, so the database fills in their defaults instead of
    // receiving nulls.
    if (!row.changed[i]) continue;
    names << connection_->Quote(columns_[i].baseColumn);
    markers << QStringLiteral("?");
    params << row.values[i];
  }
  QStringList all;
  for (const Column& c : columns_) all << connection_->Quote(c.baseColumn);
  const QString table = connection_->Quote(table_);
  const QString insert = names.isEmpty()
                             ? QStringLiteral("INSERT INTO %1 DEFAULT VALUES").arg(table)
                             : QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                                   .arg(table, names.join(QLatin1Char(',')), markers.join(QLatin1Char(',')));
  // The stored row is read back whole, with its defaults and generated key,
  // so it can be changed or deleted afterwards. The SQLite driver runs an
  // INSERT without giving its RETURNING rows, so there the row is found by
  // the row ID SQLite gave it.
  const QString columnList = all.join(QLatin1Char(','));
  const bool sqlite = connection_->DbmsName().compare(QLatin1String("SQLite"), Qt::CaseInsensitive) == 0;
  detail::Statement stmt(static_cast<SQLHDBC>(connection_->handle()));
  if (sqlite) {
    connection_->Execute(insert, params);
    // SQLite keeps last_insert_rowid() per connection, so this must run on the connection that did
    // the insert and before another insert there.
    stmt.Execute(QStringLiteral("SELECT %1 FROM %2 WHERE rowid = last_insert_rowid()").arg(columnList, table), {});
  } else {
    stmt.Execute(insert + QStringLiteral(" RETURNING ") + columnList, params);
  }
  const auto columns = stmt.Columns();
  QVariantList stored;
  // If no matching row comes back, the values that were sent are kept and become the ones later
  // conditions compare with.
  if (!columns.empty() && stmt.Fetch(columns, stored) && stored.size() == row.values.size()) row.values = stored;
  row.original = row.values;
  row.changed.assign(columns_.size(), false);
  row.isNew = false;
}

void RecordSet::UpdateRow(Row& row) {
  QStringList assignments;
  QVariantList params;
  for (size_t i = 0; i < columns_.size(); ++i) {
    if (!row.changed[i]) continue;
    assignments << connection_->Quote(columns_[i].baseColumn) + QStringLiteral(" = ?");
    params << row.values[i];
  }
  // The SET values are already in params, so the condition's values follow them, as the markers
  // do. Changing Name from A to B in the row with Id 7 gives SET Name = ? WHERE Id = ? AND Name =
  // ? with B, 7, A.
  QString where = GuardedCondition(row, params);
  for (size_t i = 0; i < columns_.size(); ++i) {
    // A column set to the value it already had needs no check of its own, and guard columns are
    // already in the condition.
    if (!row.changed[i] || SameValue(row.values[i], row.original[i])) continue;
    if (std::find(guards_.begin(), guards_.end(), int(i)) != guards_.end()) continue;
    where += ReadValueCondition(row, int(i), params);
  }
  const qint64 count =
      connection_->Execute(QStringLiteral("UPDATE %1 SET %2 WHERE %3")
                               .arg(connection_->Quote(table_), assignments.join(QLatin1Char(',')), where),
                           params);
  // The old values are replaced only after this test, so after the throw the row keeps its changes
  // and CancelUpdate can still restore what was read.
  if (count == 0)
    throw DbError(Failure::RowChanged, QStringLiteral("Row cannot be located for updating. Some values may have been "
                                                      "changed since it was last read."));
  row.original = row.values;
  row.changed.assign(columns_.size(), false);
}

void RecordSet::Delete() {
  RequireOpen();
  Row& row = CurrentRow();
  RequireWritable();
  if (!row.isNew && writeCheck_) writeCheck_();
  // A new row was never stored, so it is only marked here, with no statement and no write check.
  if (!row.isNew) {
    QVariantList params;
    const QString where = GuardedCondition(row, params);
    const qint64 count =
        connection_->Execute(QStringLiteral("DELETE FROM %1 WHERE %2").arg(connection_->Quote(table_), where), params);
    if (count == 0)
      throw DbError(Failure::RowChanged, QStringLiteral("Row cannot be located for deleting. It may have been deleted "
                                                        "since it was last read."));
  }
  // The element stays in place, so position_ and the indexes of the other rows remain valid;
  // CurrentRow refuses it from now on.
  row.deleted = true;
  row.changed.assign(columns_.size(), false);
  row.isNew = false;
}

}  // namespace platform::data
