#pragma once
// What the index panel's field boxes hold: the engine reads and writes these,
// the window's combo boxes only show them.

#include <QString>
#include <QStringList>
#include <vector>

namespace quillmark {

enum class BoxColour { Black, Blue, Red };

struct FieldBox {
  QString text;
  BoxColour colour = BoxColour::Black;
  QStringList items;  // the box's drop-down list
  bool enabled = false;
  bool visible = false;
  QString caption;  // the label above the box
  // Where the caret stands in the text and what is selected from where: a
  // completion selects the part it added, so further typing replaces it.
  int caret = 0;
  int selectionStart = 0;
  int selectionLength = 0;
  // The operator edited the text since the database modes last loaded the
  // record into the box (Update mode's look-up runs only then).
  bool dataChanged = false;

  // Puts the caret at `position` (within the text) and selects from there
  // to the end of the text.
  void SelectFrom(int position) {
    caret = position < 0 ? 0 : (position > text.size() ? int(text.size()) : position);
    selectionStart = caret;
    selectionLength = int(text.size()) - caret;
  }
  QString SelectedText() const { return text.mid(selectionStart, selectionLength); }
};

struct IndexPanelModel {
  std::vector<FieldBox> boxes;  // one per field, index = field index
  // The scroll bar (vscIndex): one step is one page of rows.
  int scrollValue = 0;
  int scrollMaximum = 0;

  // Makes room for fields 0..maxFieldIndex, keeping the boxes there are.
  void Resize(int maxFieldIndex) { boxes.resize(static_cast<size_t>(maxFieldIndex + 1)); }
  FieldBox& box(int field) { return boxes.at(static_cast<size_t>(field)); }
  const FieldBox& box(int field) const { return boxes.at(static_cast<size_t>(field)); }
};

}  // namespace quillmark
