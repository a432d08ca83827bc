#pragma once
// The field rows of the options dialog: one row per field on the Index page
// and one on the Database page, the five drawn rows and rows made in code up
// to 99. A block of rows sits in a frame that clips it, beside its scroll
// bar; positions are kept in twips and drawn at the block's scale. Rows are
// made once and never destroyed while the dialog is open; a row beyond the
// count is hidden and keeps what it holds.

#include <QWidget>
#include <functional>
#include <vector>

class QCheckBox;
class QComboBox;
class QFrame;
class QLabel;
class QLineEdit;
class QScrollBar;

namespace quillmark {

class FieldRowBlock : public QWidget {
  Q_OBJECT

 public:
  // A column's left edge and width in twips, within the frame.
  struct Column {
    int left;
    int width;
  };
  struct Shape {
    const char* frameName;
    const char* scrollName;
    std::vector<Column> columns;
    std::vector<const char*> headings;  // one per column; empty shows none
  };

  // The block draws its twips at the dialog's scale.
  FieldRowBlock(Shape shape, double pixelsPerTwip, QWidget* parent = nullptr);
  ~FieldRowBlock() override;

  // Rows made so far, hidden ones included.
  int CreatedRows() const { return static_cast<int>(rows_.size()); }
  // The twips top of row i's controls now.
  int RowTop(int i) const { return tops_.at(i); }
  QFrame* Frame() const { return frame_; }
  QScrollBar* ScrollBar() const { return scroll_; }

  // The count's effect: rows 0 to maxFieldIndex made and shown, the others
  // hidden, the scroll range set.
  void FollowCount(qint16 maxFieldIndex);
  // The scroll bar's change: the rows move so that the first row's top is
  // the target for the bar's value.
  void ScrollRows();
  // The first row's top when the dialog opened.
  int FirstRowTop() const { return firstRowTop_; }

 protected:
  // Makes the five drawn rows; each kind of block calls it once it is built.
  void MakeDesignRows();
  // Makes row i's controls in column order, children of the frame.
  virtual std::vector<QWidget*> MakeRow(int i) = 0;
  template <typename W>
  W* Cell(int row, int column) const {
    return static_cast<W*>(rows_.at(row).at(column));
  }
  // Names a row's control "<name>_<row>", as the dialog names its control arrays.
  static QWidget* Named(QWidget* control, const char* name, int row, const char* tip = nullptr);
  // A drop-down box in the frame that also takes typed text.
  QComboBox* EditableList() const;

 private:
  void Place(int row);
  int Px(int twips) const;

  Shape shape_;
  double scale_ = 1.0;
  int firstRowTop_ = 0;
  QFrame* frame_ = nullptr;
  QScrollBar* scroll_ = nullptr;
  std::vector<std::vector<QWidget*>> rows_;
  std::vector<int> tops_;
};

// The Index page's rows: number, type, name, template and the Required,
// Folder, Filename and Forward switches.
class IndexFieldRows : public FieldRowBlock {
  Q_OBJECT

 public:
  explicit IndexFieldRows(double pixelsPerTwip, QWidget* parent = nullptr);

  QLabel* lblIndexNum(int i) const;
  QComboBox* cboIndexType(int i) const;
  QLineEdit* txtIndexName(int i) const;
  QLineEdit* txtIndexDefault(int i) const;
  QCheckBox* chkRequired(int i) const;
  QCheckBox* chkFolder(int i) const;
  QCheckBox* chkFilename(int i) const;
  QCheckBox* chkCarry(int i) const;
  QScrollBar* VScroll1() const { return ScrollBar(); }

  // Run when a row's type box is left (its Validate), with the row.
  std::function<void(int)> TypeValidated;

 protected:
  std::vector<QWidget*> MakeRow(int i) override;
};

}  // namespace quillmark
