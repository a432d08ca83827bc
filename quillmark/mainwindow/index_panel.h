#pragma once
// The index field panel on the right of the main window (frmIndex): one
// caption and one combo box per used field over the engine's IndexPanelModel,
// the field rows' scroll bar, Save All / Save Index, the "Mouse Action" frame
// and the image file name box. Positions are kept in twips and set in pixels.

#include <QPointer>
#include <QWidget>
#include <vector>

class QComboBox;
class QEvent;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QScrollBar;

namespace quillmark {

struct QuillmarkState;
struct PanelGeometry;

class IndexPanel : public QWidget {
  Q_OBJECT

 public:
  explicit IndexPanel(QuillmarkState& qm, QWidget* parent = nullptr);

  // Rebuilds the rows from the field table (one row per field, "Unused"
  // rows hidden), their lists, the scroll range and the controls below.
  void RefreshIndex();
  // Lays the rows out for the scroll bar's value.
  void vscIndex_Change();
  // Sets the text colour of a field's box from the state of its value.
  void SetColor(int field);
  // Position of the first list entry of a box that begins with its text, or -1.
  int GetListIndex(int field) const;
  // Shows the model's texts, colours, lists and enabled states in the boxes.
  void ShowModel();
  // While a record save waits for its document the boxes keep the values it
  // took and take no typing. The focus leaves the panel for the wait and
  // comes back after it without the entry handlers seeing either move.
  void HoldBoxes(bool held);

  // The window's layout gives the panel its width (twips): the field width
  // follows from it, and the frame, scroll bar and image file box with it.
  void ApplyWidth(int panelTwips);

  // The panel's controls, named as the window's other code names them.
  QComboBox* cboIndex(int field) const;  // nullptr beyond the fields there are
  QLabel* lblIndex(int field) const;
  int FieldRowCount() const { return static_cast<int>(boxes_.size()); }
  QWidget* fraIndexFields() const { return fraIndexFields_; }
  QScrollBar* vscIndex() const { return vscIndex_; }
  QPushButton* cmdSetAll() const { return cmdSetAll_; }
  QPushButton* cmdSetIndex() const { return cmdSetIndex_; }
  QGroupBox* frmMouse() const { return frmMouse_; }
  QLabel* lblImageFile() const { return lblImageFile_; }
  QLineEdit* txtImageFile() const { return txtImageFile_; }
  QPushButton* cmdImageFile() const { return cmdImageFile_; }
  QPushButton* cmdImageOpen() const { return cmdImageOpen_; }

  // Entering, leaving and picking in a field box run the engine's entry
  // handlers; Return or Enter in a box presses Save Index.
  bool eventFilter(QObject* watched, QEvent* event) override;

  // The panel's arithmetic keeps twips; these are the current widths.
  int FieldWidthTwips() const { return fieldWidth_; }
  int FrameWidthTwips() const { return frameWidth_; }

 private:
  void SyncRows();
  void AddRow();
  void ShowRow(int field);
  void BoxEdited(int field, const QString& text);
  void BoxPicked(int field);
  void BoxEntered(int field);
  void BoxLeft(int field);
  int FieldOf(const QObject* watched) const;
  void ShowCaret(int field);
  void PlaceBelow(const PanelGeometry& geometry);
  void SetTwips(QWidget* w, int left, int top, int width, int height);

  int fieldWidth_ = 2155;  // cboIndex; the labels take the same once the window lays out
  int labelWidth_ = 2175;
  int frameWidth_ = 2655;
  int scrollLeft_ = 2280;
  int imageBoxWidth_ = 2535;
  bool showing_ = false;  // the model is being put into the boxes, not typed
  bool boxesHeld_ = false;
  bool focusUnseen_ = false;  // focus moves the entry handlers are not told of
  QPointer<QWidget> focusBeforeHold_;

  QuillmarkState& qm_;
  QWidget* fraIndexFields_ = nullptr;
  QScrollBar* vscIndex_ = nullptr;
  std::vector<QLabel*> labels_;
  std::vector<QComboBox*> boxes_;
  QPushButton* cmdSetAll_ = nullptr;
  QPushButton* cmdSetIndex_ = nullptr;
  QGroupBox* frmMouse_ = nullptr;
  QLabel* lblImageFile_ = nullptr;
  QLineEdit* txtImageFile_ = nullptr;
  QPushButton* cmdImageFile_ = nullptr;
  QPushButton* cmdImageOpen_ = nullptr;
};

}  // namespace quillmark
