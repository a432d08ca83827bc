/*
 * Fills a grid with the first rows of a table and tells which whole columns are selected. Bind
 * loads the column names and cells into the model, and the two selection methods work from the
 * ascending list that SelectedColumns builds by asking about each column in turn.
 */
#include "frontleaf/windows/column_grid.h"

#include <QHeaderView>
#include <algorithm>

#include "platform/data/record_set.h"

namespace frontleaf {

ColumnGrid::ColumnGrid(QWidget* parent) : QTableView(parent) {
  setModel(&model_);
  setSelectionBehavior(QAbstractItemView::SelectColumns);
  setSelectionMode(QAbstractItemView::ExtendedSelection);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
}

void ColumnGrid::Unbind() {
  model_.clear();
}

void ColumnGrid::Bind(platform::data::Connection& connection, const QString& table) {
  // Clearing first leaves an empty grid, not the former table, when Open throws.
  Unbind();
  platform::data::RecordSet rows;
  rows.Open(connection, QStringLiteral("SELECT * FROM ") + connection.QuotedTable(table),
            platform::data::RecordSetOptions{kGridRows, true});
  const QStringList columns = rows.ColumnNames();
  model_.setColumnCount(static_cast<int>(columns.size()));
  model_.setHorizontalHeaderLabels(columns);
  for (int row = 0; row < kGridRows && !rows.Eof(); ++row, rows.MoveNext()) {
    QList<QStandardItem*> items;
    for (int c = 0; c < columns.size(); ++c) items << new QStandardItem(rows.Value(c).toString());
    // The model takes ownership of the items.
    model_.appendRow(items);
  }
}

QList<int> ColumnGrid::SelectedColumns() const {
  QList<int> columns;
  for (int c = 0; c < model_.columnCount(); ++c) {
    if (selectionModel()->isColumnSelected(c, QModelIndex())) columns << c;
  }
  return columns;
}

int ColumnGrid::FirstSelectedColumn() const {
  const auto columns = SelectedColumns();
  // With columns 2 and 4 selected this gives 2 and LastSelectedColumn gives 4; equal results mean
  // a single column, or none when both are -1.
  return columns.isEmpty() ? -1 : columns.front();
}

int ColumnGrid::LastSelectedColumn() const {
  const auto columns = SelectedColumns();
  return columns.isEmpty() ? -1 : columns.back();
}

QString ColumnGrid::ColumnName(int column) const {
  return model_.headerData(column, Qt::Horizontal).toString();
}

}  // namespace frontleaf
