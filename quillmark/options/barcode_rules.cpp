/*
 * Turns the barcode list's selection into the two stored forms, a bit mask and a text of ones and
 * zeros, and reads the text back. Both follow the order of BarcodeTypeNames, whose size sets the
 * limits everywhere.
 */
#include "quillmark/options/barcode_rules.h"

namespace quillmark {

const QStringList& BarcodeTypeNames() {
  static const QStringList names = {
      QStringLiteral("Unknown or all"),
      QStringLiteral("Industry 2 of 5"),
      QStringLiteral("Interleaved 2 of 5"),
      QStringLiteral("IATA 2 of 5"),
      QStringLiteral("Datalogic 2 of 5"),
      QStringLiteral("INVERT 2 of 5"),
      QStringLiteral("BCD Matrix"),
      QStringLiteral("Matrix 2 of 5"),
      QStringLiteral("Code 32"),
      QStringLiteral("Code 39 (3 of 9)"),
      QStringLiteral("Codabar 2"),
      QStringLiteral("Code 93"),
      QStringLiteral("Code 128"),
      QStringLiteral("EAN 13"),
      QStringLiteral("EAN 8"),
      QStringLiteral("UPCA"),
      QStringLiteral("UPCE"),
      QStringLiteral("Add 5"),
      QStringLiteral("Add 2"),
      QStringLiteral("UCC128/EAN128"),
      QStringLiteral("PDF417"),
      QStringLiteral("Patch Code"),
  };
  return names;
}

// Position 3 gives 1 shifted by 2, which is 4; the last position, 21, gives 1048576.
qint32 GetBCNumber(qint16 k) {
  if (k < 1 || k >= BarcodeTypeNames().size()) return 0;
  return qint32(1) << (k - 1);
}

// Selecting entries 1 and 3 gives mask 5 and a text starting 0101. Entry 0 shows in the text but
// adds no bit. A short input counts as unselected past its end.
BarcodeChoice BarcodeChoiceOf(const std::vector<bool>& selected) {
  BarcodeChoice choice;
  const qint16 count = qint16(BarcodeTypeNames().size());
  for (qint16 k = 0; k < count; ++k) {
    const bool on = size_t(k) < selected.size() && selected[size_t(k)];
    if (on) choice.mask |= GetBCNumber(k);
    choice.selection += QLatin1Char(on ? '1' : '0');
  }
  return choice;
}

std::vector<bool> SelectedBarcodeTypes(const QString& selection) {
  std::vector<bool> selected(size_t(BarcodeTypeNames().size()), false);
  // Characters beyond the list's end are ignored.
  for (size_t k = 0; k < selected.size() && k < size_t(selection.size()); ++k)
    selected[k] = selection[qsizetype(k)] == QLatin1Char('1');
  return selected;
}

}  // namespace quillmark
