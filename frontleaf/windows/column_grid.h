#pragma once
// The wizard's grid of a table's rows, in which the user selects one whole
// column. Only a column is chosen from it, so it shows the first rows only.

#include <QStandardItemModel>
#include <QTableView>

#include "platform/data/connection.h"

namespace frontleaf {

inline constexpr int kGridRows = 1000;

class ColumnGrid : public QTableView {
 public:
  explicit ColumnGrid(QWidget* parent = nullptr);

  // Shows the table's columns and its first kGridRows rows; `table` is a
  // name as the catalog gives it. Failures throw platform::data::DbError.
  void Bind(platform::data::Connection& connection, const QString& table);
  // No data source: no columns, no rows.
  void Unbind();

  // The first and last wholly selected columns; -1 when none is.
  int FirstSelectedColumn() const;
  int LastSelectedColumn() const;
  QString ColumnName(int column) const;

 private:
  QList<int> SelectedColumns() const;
  QStandardItemModel model_;
};

}  // namespace frontleaf
