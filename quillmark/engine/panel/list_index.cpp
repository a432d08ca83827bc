/*
 * Takes the first entry in list order that matches, so "ab" finds "Abbey" before a later exact
 * "AB".
 */
#include "quillmark/engine/panel/list_index.h"

#include "quillmark/engine/names/strip_characters.h"

namespace quillmark {

int GetListIndex(QuillmarkState& qm, int field, const QString& text, const QStringList& items) {
  for (int k = 0; k < items.size(); ++k) {
    // An entry shorter than the text stays whole here; empty text gives an empty head and so
    // matches entry 0.
    const QString head = items[k].left(text.size());
    if (text.compare(head, Qt::CaseInsensitive) == 0) return k;
    const QString cleaned = StripFileCharacters(qm, static_cast<qint16>(field), head, false);
    if (text.compare(cleaned, Qt::CaseInsensitive) == 0) return k;
  }
  return -1;
}

int GetListIndex(QuillmarkState& qm, int field) {
  if (field < 0 || size_t(field) >= qm.panel.boxes.size()) return -1;
  const FieldBox& box = qm.panel.box(field);
  return GetListIndex(qm, field, box.text, box.items);
}

}  // namespace quillmark
