#include "quillmark/options/db_field_rows.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>

namespace quillmark {

namespace {

enum DbColumn { kNum, kColumn, kEditable, kFilter };

}  // namespace

DbFieldRows::DbFieldRows(QWidget* parent)
    : FieldRowBlock(Shape{"fraDBFields",
                          "vscDBFields",
                          {{0, 500}, {560, 2500}, {3180, 600}, {3900, 2000}},
                          {"Field #", "Database Field Name", "Editable", "Filter"}},
                    parent) {
  MakeDesignRows();
}

std::vector<QWidget*> DbFieldRows::MakeRow(int i) {
  const auto named = [i](QWidget* control, const char* name, const char* tip) {
    control->setObjectName(QStringLiteral("%1_%2").arg(QLatin1String(name)).arg(i));
    if (tip) control->setToolTip(QString::fromLatin1(tip));
    return control;
  };
  auto* column = new QComboBox(Frame());
  column->setEditable(true);
  column->setInsertPolicy(QComboBox::NoInsert);
  auto* filter = new QComboBox(Frame());
  filter->setEditable(true);
  filter->setInsertPolicy(QComboBox::NoInsert);
  return {named(new QLabel(QString::number(i + 1), Frame()), "lblDBFieldNum", nullptr),
          named(column, "cboDBField", "Select the database field that will store the value for this index"),
          named(new QCheckBox(Frame()), "chkDBEdit", "Check to allow changes to this field in Update mode"),
          named(filter, "cboDBFilter", "Enter a value to automatically filter all searches for this field")};
}

QLabel* DbFieldRows::lblDBFieldNum(int i) const {
  return static_cast<QLabel*>(Cell(i, kNum));
}
QComboBox* DbFieldRows::cboDBField(int i) const {
  return static_cast<QComboBox*>(Cell(i, kColumn));
}
QCheckBox* DbFieldRows::chkDBEdit(int i) const {
  return static_cast<QCheckBox*>(Cell(i, kEditable));
}
QComboBox* DbFieldRows::cboDBFilter(int i) const {
  return static_cast<QComboBox*>(Cell(i, kFilter));
}

}  // namespace quillmark
