#pragma once
// The index panel's rows over the field table: which rows show, what their
// lists hold, how far the rows scroll and where the controls below the panel
// go. Positions are twips; the window converts them when it places widgets.

#include <QString>
#include <optional>

#include "quillmark/engine/state/quillmark_state.h"

namespace quillmark {

// The row pitch and the box's offset below its caption.
inline constexpr int kFieldRowPitch = 735;
inline constexpr int kFieldBoxOffset = 240;

// The designed places the panel's arithmetic starts from.
inline constexpr int kIndexFieldsTop = 1115;
inline constexpr int kSetButtonHeight = 495;
inline constexpr int kMouseFrameHeight = 1815;
inline constexpr int kImageFileBoxHeight = 315;

// The panel's shape after a rebuild.
struct PanelGeometry {
  int lastUsedField = 4;
  int displayFields = 5;
  int fieldsHeight = 0;  // fraIndexFields
  int scrollHeight = 0;  // vscIndex
  int scrollMaximum = 0;
  bool scrollVisible = false;
  int setButtonsTop = 0;    // cmdSetAll, cmdSetIndex
  int mouseTop = 0;         // frmMouse
  int imageLabelTop = 0;    // lblImageFile
  int imageBoxTop = 0;      // txtImageFile
  int imageButtonsTop = 0;  // cmdImageFile, cmdImageOpen
};

// DisplayFields as the rows use it. A job file can hold any number; one that
// could not make a page of rows counts as the default five.
int RowsPerPage(const QuillmarkState& qm);

// The scroll bar's maximum: one step per page of `displayFields` rows.
int ScrollMaximum(int lastUsedField, int displayFields);

// The shape of a panel whose last used field is `lastUsedField`.
PanelGeometry PanelGeometryFor(int lastUsedField, int displayFields);

// Tops of field `field`'s caption and box with `first` in the top row.
inline int CaptionTop(int field, int first) {
  return (field - first) * kFieldRowPitch;
}
inline int BoxTop(int field, int first) {
  return CaptionTop(field, first) + kFieldBoxOffset;
}

// The panel's contents across a panel `panelWidth` wide, from the scroll
// bar's width and the frame's and field box's widths before the change.
struct PanelWidths {
  int fieldWidth = 0;     // every field box and caption
  int frameWidth = 0;     // fraIndexFields grows or shrinks with the field width
  int scrollLeft = 0;     // vscIndex
  int imageBoxWidth = 0;  // txtImageFile
};
PanelWidths PanelWidthsFor(int panelWidth, int scrollWidth, int frameWidth, int fieldWidth);

// Where a field's drop-down list comes from: an "OCR" field's dictionary, a
// "List" field's template, else its database column; empty when it has none.
QString ListSourceOf(const QuillmarkState& qm, int field);

// Rebuilds the boxes of qm.panel from the field table (RefreshIndex): one
// per field 0..MaxFieldIndex, emptied, "Unused" ones hidden and disabled,
// the others captioned and given their value lists; boxes beyond the fields
// are dropped, and the panel is scrolled to the top. Stops at the first
// error, shows it under "Refresh Index Fields" and returns nothing; the
// boxes rebuilt so far stay.
std::optional<PanelGeometry> RefreshIndexFields(QuillmarkState& qm);

// Scrolls to `scrollValue` (vscIndex_Change): returns the field in the top
// row, which FirstShownField then holds.
int ScrollIndexFields(QuillmarkState& qm, int scrollValue);

class HeadlessMainWindow;

// Makes the headless window's RefreshIndex rebuild qm.panel as the window's
// panel does. Both must outlive the binding.
void BindHeadlessPanel(QuillmarkState& qm, HeadlessMainWindow& window);

}  // namespace quillmark
