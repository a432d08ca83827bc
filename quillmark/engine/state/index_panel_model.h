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
};

struct IndexPanelModel {
  std::vector<FieldBox> boxes;  // one per field, index = field index

  // Makes room for fields 0..maxFieldIndex, keeping the boxes there are.
  void Resize(int maxFieldIndex) { boxes.resize(static_cast<size_t>(maxFieldIndex + 1)); }
  FieldBox& box(int field) { return boxes.at(static_cast<size_t>(field)); }
  const FieldBox& box(int field) const { return boxes.at(static_cast<size_t>(field)); }
};

}  // namespace quillmark
