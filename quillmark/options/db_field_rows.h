#pragma once
// The Database page's field rows: number, database column, Editable and
// filter, with their scroll bar vscDBFields, in a frame that clips them. The
// field count makes, shows and hides them with the Index page's rows; the
// Database page places the block and fills the column lists.

#include "quillmark/options/field_rows.h"

namespace quillmark {

class DbFieldRows : public FieldRowBlock {
  Q_OBJECT

 public:
  explicit DbFieldRows(double pixelsPerTwip, QWidget* parent = nullptr);

  QLabel* lblDBFieldNum(int i) const;
  QComboBox* cboDBField(int i) const;
  QCheckBox* chkDBEdit(int i) const;
  QComboBox* cboDBFilter(int i) const;
  QScrollBar* vscDBFields() const { return ScrollBar(); }
  // The scroll bar's change event.
  void vscDBFields_Change() { ScrollRows(); }

 protected:
  std::vector<QWidget*> MakeRow(int i) override;
};

}  // namespace quillmark
