/*
 * Lays out a scrolling block of field rows, each a line of controls kept in column order. The
 * twips tops in tops_ run parallel to rows_, and Place turns a row's top and the column edges into
 * pixel geometry. FollowCount makes missing rows, shows or hides the others and sets the scroll
 * range; a change of the bar's value reaches ScrollRows, which shifts the tops and places the rows
 * again. The derived class supplies the controls through MakeRow and must call MakeDesignRows from
 * its own constructor.
 */
#include "quillmark/options/field_rows.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QScrollBar>
#include <algorithm>
#include <cmath>

#include "quillmark/engine/state/field_defs.h"
#include "quillmark/options/field_count.h"
#include "quillmark/options/leave_handler.h"

namespace quillmark {

namespace {

// The drawn rows, in twips: five rows 360 apart, the first at 120, in a
// frame that shows the five of them and ends where a sixth would begin, so
// no strip of the next row shows under the fifth.
constexpr int kDesignRows = 5;
constexpr int kFirstTop = 120;
constexpr int kRowSpacing = 360;
constexpr int kRowHeight = 300;
constexpr int kFrameHeight = kFirstTop + kDesignRows * kRowSpacing;
constexpr int kHeadingHeight = 240;
constexpr int kScrollWidth = 255;

// The order must match the columns in the constructor's shape and the list MakeRow returns, since
// Cell casts by position without a check.
enum IndexColumn { kNum, kType, kName, kTemplate, kRequired, kFolder, kFilename, kCarry };

}  // namespace

FieldRowBlock::FieldRowBlock(Shape shape, double pixelsPerTwip, QWidget* parent)
    : QWidget(parent), shape_(std::move(shape)), scale_(pixelsPerTwip) {
  // At least one column is required, as back() on an empty vector is undefined. The Index page's
  // last column gives 5600 + 560 + 60 = 6220 twips.
  const Column& last = shape_.columns.back();
  const int frameWidth = last.left + last.width + 60;
  const int frameTop = shape_.headings.empty() ? 0 : kHeadingHeight;
  // A heading runs to the next one, so one can stand over several columns.
  for (std::size_t c = 0; c < shape_.headings.size(); ++c) {
    if (*shape_.headings[c] == '\0') continue;
    // Empty headings are skipped to find the right edge: Template runs from 2750 to 3920, while
    // the Required label covers the four switch columns and ends at 6220 + 255 = 6475.
    std::size_t next = c + 1;
    while (next < shape_.headings.size() && *shape_.headings[next] == '\0') ++next;
    // The last heading may run on over the scroll bar.
    const int right = next < shape_.headings.size() ? shape_.columns[next].left : frameWidth + kScrollWidth;
    auto* heading = new QLabel(QString::fromLatin1(shape_.headings[c]), this);
    heading->setGeometry(Px(shape_.columns[c].left), 0, Px(right - shape_.columns[c].left), Px(kHeadingHeight));
  }
  frame_ = new QFrame(this);
  frame_->setObjectName(QString::fromLatin1(shape_.frameName));
  frame_->setFrameShape(QFrame::NoFrame);
  frame_->setGeometry(0, Px(frameTop), Px(frameWidth), Px(kFrameHeight));
  scroll_ = new QScrollBar(Qt::Vertical, this);
  scroll_->setObjectName(QString::fromLatin1(shape_.scrollName));
  scroll_->setGeometry(Px(frameWidth), Px(frameTop), Px(kScrollWidth), Px(kFrameHeight));
  scroll_->setRange(0, 0);
  scroll_->setPageStep(1);
  connect(scroll_, &QScrollBar::valueChanged, this, [this] { ScrollRows(); });
  setFixedSize(Px(frameWidth + kScrollWidth), Px(frameTop + kFrameHeight));
}

FieldRowBlock::~FieldRowBlock() = default;

int FieldRowBlock::Px(int twips) const {
  return static_cast<int>(std::lround(twips * scale_));
}

QWidget* FieldRowBlock::Named(QWidget* control, const char* name, int row, const char* tip) {
  control->setObjectName(QStringLiteral("%1_%2").arg(QLatin1String(name)).arg(row));
  if (tip) control->setToolTip(QString::fromLatin1(tip));
  return control;
}

QComboBox* FieldRowBlock::EditableList() const {
  auto* list = new QComboBox(frame_);
  list->setEditable(true);
  list->setInsertPolicy(QComboBox::NoInsert);
  return list;
}

void FieldRowBlock::MakeDesignRows() {
  // Set before the rows are made, since row 0 takes its top from it.
  firstRowTop_ = kFirstTop;
  FollowCount(kDesignRows - 1);
}

void FieldRowBlock::Place(int row) {
  for (std::size_t c = 0; c < shape_.columns.size(); ++c)
    rows_[row][c]->setGeometry(Px(shape_.columns[c].left), Px(tops_[row]), Px(shape_.columns[c].width), Px(kRowHeight));
}

void FieldRowBlock::FollowCount(qint16 maxFieldIndex) {
  // Lowering the maximum below the bar's value makes Qt lower the value too, which runs ScrollRows
  // before the rows below are shown or hidden.
  scroll_->setMaximum(RowScrollMaximum(maxFieldIndex));
  // With five rows made, index 4 only shows or hides, while index 7 makes rows 5, 6 and 7.
  if (maxFieldIndex >= CreatedRows()) {
    for (const auto& row : rows_)
      for (QWidget* control : row) control->setVisible(true);
    // Taken from the current tops, which scrolling shifts alike, so new rows continue the scrolled
    // positions without a gap or overlap.
    const int spacing = CreatedRows() >= 2 ? tops_[1] - tops_[0] : kRowSpacing;
    for (int i = CreatedRows(); i <= maxFieldIndex; ++i) {
      rows_.push_back(MakeRow(i));
      tops_.push_back(i == 0 ? firstRowTop_ : tops_[i - 1] + spacing);
      Place(i);
      // The tab order runs row by row.
      QWidget* before = i > 0 ? rows_[i - 1].back() : nullptr;
      for (QWidget* control : rows_[i]) {
        if (before) QWidget::setTabOrder(before, control);
        before = control;
        control->setVisible(true);
      }
    }
  } else {
    for (int i = 0; i < CreatedRows(); ++i)
      for (QWidget* control : rows_[i]) control->setVisible(i <= maxFieldIndex);
  }
}

void FieldRowBlock::ScrollRows() {
  if (rows_.empty()) return;
  const int step = RowScrollStep(tops_.front(), tops_.back(), CreatedRows());
  // The shift is measured from where the rows stand to an absolute target, so a second call for
  // the same value moves nothing.
  const int shift = tops_.front() - RowScrollTarget(firstRowTop_, step, scroll_->value());
  for (int i = 0; i < CreatedRows(); ++i) {
    tops_[i] -= shift;
    Place(i);
  }
}

IndexFieldRows::IndexFieldRows(double pixelsPerTwip, QWidget* parent)
    : FieldRowBlock(
          Shape{"fraIndexFields",
                "VScroll1",
                {{0, 250}, {260, 1300}, {1580, 1150}, {2750, 1150}, {3920, 560}, {4480, 560}, {5040, 560}, {5600, 560}},
                {"", "Type", "Name", "Template", "Required  Folder  Filename  Forward", "", "", ""}},
          pixelsPerTwip, parent) {
  MakeDesignRows();
}

std::vector<QWidget*> IndexFieldRows::MakeRow(int i) {
  QComboBox* type = EditableList();
  type->addItems(FieldTypeNames());
  // Adding entries to an empty box selects the first, so the text of a new row is set afterwards.
  type->setEditText(QStringLiteral("Unused"));
  // The callback is looked up when the box is left, so it can be assigned after the constructor
  // has made the first five rows.
  OnLeave(type, [this, i] {
    if (TypeValidated) TypeValidated(i);
  });
  return {Named(new QLabel(QString::number(i + 1), Frame()), "lblIndexNum", i),
          Named(type, "cboIndexType", i),
          Named(new QLineEdit(Frame()), "txtIndexName", i),
          Named(new QLineEdit(Frame()), "txtIndexDefault", i),
          Named(new QCheckBox(Frame()), "chkRequired", i),
          Named(new QCheckBox(Frame()), "chkFolder", i),
          Named(new QCheckBox(Frame()), "chkFilename", i),
          Named(new QCheckBox(Frame()), "chkCarry", i)};
}

QLabel* IndexFieldRows::lblIndexNum(int i) const {
  // A row not yet made throws std::out_of_range from Cell, here and in the getters below.
  return Cell<QLabel>(i, kNum);
}
QComboBox* IndexFieldRows::cboIndexType(int i) const {
  return Cell<QComboBox>(i, kType);
}
QLineEdit* IndexFieldRows::txtIndexName(int i) const {
  return Cell<QLineEdit>(i, kName);
}
QLineEdit* IndexFieldRows::txtIndexDefault(int i) const {
  return Cell<QLineEdit>(i, kTemplate);
}
QCheckBox* IndexFieldRows::chkRequired(int i) const {
  return Cell<QCheckBox>(i, kRequired);
}
QCheckBox* IndexFieldRows::chkFolder(int i) const {
  return Cell<QCheckBox>(i, kFolder);
}
QCheckBox* IndexFieldRows::chkFilename(int i) const {
  return Cell<QCheckBox>(i, kFilename);
}
QCheckBox* IndexFieldRows::chkCarry(int i) const {
  return Cell<QCheckBox>(i, kCarry);
}

}  // namespace quillmark
