#pragma once
// The barcode types a job can ask for, as the Barcode page lists them. Job
// files store a type by its list position (one character of the selection
// text) and by its bit in the mask, so no entry may move or change its bit.

#include <QString>
#include <QStringList>
#include <vector>

namespace quillmark {

// The 22 entries of the Barcode page's type list, in list order.
const QStringList& BarcodeTypeNames();

// The mask bit of list position k: none for "Unknown or all" (0), 1 for
// position 1 and 2^(k-1) above it. Positions outside the list have no bit.
qint32 GetBCNumber(qint16 k);

struct BarcodeChoice {
  qint32 mask = 0;
  QString selection;  // one "1" or "0" per list entry
};

// What the list's selection stores: the union of the selected entries' bits
// and one character per entry.
BarcodeChoice BarcodeChoiceOf(const std::vector<bool>& selected);

// Which entries a stored selection text selects: the k-th character "1"
// selects entry k; a shorter text leaves the entries past its end unselected.
std::vector<bool> SelectedBarcodeTypes(const QString& selection);

}  // namespace quillmark
