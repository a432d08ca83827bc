#pragma once
// The rows of a query, fetched at once and kept on the client: moves in both
// directions, a row cap, BOF and EOF, fields by name or position, and adding,
// changing and deleting rows of the one table the query reads.
//
// A changed row is stored by Update() or by moving off it. Each change
// addresses exactly one row by its primary key and also requires the changed
// columns to still hold the values that were read, so a change made meanwhile
// by another station is reported (RowChanged) instead of overwritten. Guard
// columns (SetGuardColumns) tighten that: every stored change and every delete
// also requires them to hold what was read even when they were not changed, so
// a row another station took over meanwhile is left alone. A table without a
// primary key cannot be changed through a record set.

#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantList>
#include <functional>
#include <vector>

#include "platform/data/connection.h"

namespace platform::data {

struct RecordSetOptions {
  qint32 maxRecords = 0;  // 0: every row
  bool readOnly = false;
};

class RecordSet {
 public:
  using Options = RecordSetOptions;

  RecordSet() = default;
  RecordSet(const RecordSet&) = delete;
  RecordSet& operator=(const RecordSet&) = delete;

  // The connection must stay open while the record set is used.
  void Open(Connection& connection, const QString& sql, const QVariantList& params = {}, const Options& options = {});
  void Open(Connection& connection, const QString& sql, const Options& options) { Open(connection, sql, {}, options); }
  bool IsOpen() const { return connection_ != nullptr; }
  // The connection it was opened on; only while open.
  Connection& connection() const { return *connection_; }
  void Close();

  bool Bof() const;
  bool Eof() const;
  qint32 RecordCount() const;
  // 1-based position of the current row among the rows; 0 at BOF or EOF.
  qint32 AbsolutePosition() const;

  void MoveFirst();
  void MoveNext();
  void MovePrevious();
  void MoveLast();

  QStringList ColumnNames() const;
  QVariant Value(const QString& column) const;
  QVariant Value(int index) const;
  void SetValue(const QString& column, const QVariant& value);
  void SetValue(int index, const QVariant& value);

  // A new, empty row becomes current, optionally with values; it is stored by
  // Update() or by moving off it.
  void AddNew();
  void AddNew(const std::vector<ColumnValue>& values);
  // Columns every later Update or Delete of a row read from the table also
  // requires to still hold the values read (each a column of the query; an
  // unknown name raises ColumnNotFound). An empty list drops the guard.
  void SetGuardColumns(const QStringList& columns);
  // Runs before any row is written to or deleted from the table; what it
  // throws stops the write with nothing written (the changes stay pending).
  // An empty function drops the check.
  void SetWriteCheck(std::function<void()> check) { writeCheck_ = std::move(check); }

  // Stores the current row when it was changed or is new.
  void Update();
  // Drops the changes of the current row that were not stored; a new row
  // that was never stored goes away.
  void CancelUpdate();
  // Deletes the current row from the table. It stays current, without
  // values, until the next move.
  void Delete();

 private:
  struct Column {
    QString name;
    QString baseColumn;
    int sqlType = 0;
  };
  struct Row {
    QVariantList values;
    QVariantList original;
    std::vector<bool> changed;
    bool isNew = false;
    bool deleted = false;
  };

  void RequireOpen() const;
  Row& CurrentRow();
  const Row& CurrentRow() const;
  int IndexOf(const QString& column) const;
  void CheckIndex(int index) const;
  void RequireWritable();
  void StorePending();
  void MoveTo(int position, int step);
  // The key columns as indexes into the row, and the WHERE text for them.
  const std::vector<int>& KeyColumns();
  QString KeyCondition(const Row& row, QVariantList& params);
  // " AND <column> = ?" (or IS NULL) for the read value of column `index`.
  QString ReadValueCondition(const Row& row, int index, QVariantList& params);
  // The key condition plus the guard columns.
  QString GuardedCondition(const Row& row, QVariantList& params);
  void InsertRow(Row& row);
  void UpdateRow(Row& row);

  Connection* connection_ = nullptr;
  Options options_;
  std::vector<Column> columns_;
  std::vector<Row> rows_;
  int position_ = -1;  // -1 BOF, rows_.size() EOF
  QString table_;      // the one table the rows come from; empty when not one
  bool keysLoaded_ = false;
  std::vector<int> keys_;
  std::vector<int> guards_;
  std::function<void()> writeCheck_;
};

}  // namespace platform::data
