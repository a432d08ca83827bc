#pragma once
// The barcodes read while scanning, kept per page file for the auto-indexer.

#include <QString>

#include "quillmark/engine/state/quillmark_state.h"

namespace quillmark {

// Appends the pair (file, barcodes) to ScannedBarcodes, also when the
// barcode text is empty; the list lives for the whole run.
void AddScannedBarcode(QuillmarkState& qm, const QString& barcodes, const QString& file);

// The barcode text of the last pair recorded for exactly this file name
// (case counts: it is the path the scanner wrote); empty when there is none.
QString BarcodeForFile(const QuillmarkState& qm, const QString& file);

}  // namespace quillmark
