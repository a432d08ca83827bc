/*
 * Supplies the columns and cell widgets of the database field rows, while the base class holds the
 * frame, the scrolling and the cells. The accessors find a widget by row and column position.
 */
#include "quillmark/options/db_field_rows.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>

namespace quillmark {

namespace {

// The values are positions in the list MakeRow returns, and the widths and headings follow the
// same order. Change all of them together.
enum DbColumn { kNum, kColumn, kEditable, kFilter };

}  // namespace

DbFieldRows::DbFieldRows(double pixelsPerTwip, QWidget* parent)
    : FieldRowBlock(Shape{"fraDBFields",
                          "vscDBFields",
                          {{0, 700}, {760, 2300}, {3160, 700}, {3960, 1900}},
                          {"Field #", "Database Field Name", "Editable", "Filter"}},
                    pixelsPerTwip, parent) {
  // Called from this constructor because a virtual call made during the base constructor would not
  // reach this class's MakeRow.
  MakeDesignRows();
}

// Row 0 is labelled 1.
std::vector<QWidget*> DbFieldRows::MakeRow(int i) {
  return {Named(new QLabel(QString::number(i + 1), Frame()), "lblDBFieldNum", i),
          Named(EditableList(), "cboDBField", i, "Select the database field that will store the value for this index"),
          Named(new QCheckBox(Frame()), "chkDBEdit", i, "Check to allow changes to this field in Update mode"),
          Named(EditableList(), "cboDBFilter", i, "Enter a value to automatically filter all searches for this field")};
}

QLabel* DbFieldRows::lblDBFieldNum(int i) const {
  return Cell<QLabel>(i, kNum);
}
QComboBox* DbFieldRows::cboDBField(int i) const {
  return Cell<QComboBox>(i, kColumn);
}
QCheckBox* DbFieldRows::chkDBEdit(int i) const {
  return Cell<QCheckBox>(i, kEditable);
}
QComboBox* DbFieldRows::cboDBFilter(int i) const {
  return Cell<QComboBox>(i, kFilter);
}

}  // namespace quillmark
