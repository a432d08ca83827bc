/*
 * Keeps the batch's barcodes in the order added, in a list created by the first add.
 */
#include "quillmark/engine/batch/scanned_barcodes.h"

namespace quillmark {

void AddScannedBarcode(QuillmarkState& qm, const QString& barcodes, const QString& file) {
  auto& list = qm.batch.ScannedBarcodes;
  if (!list) list.emplace();
  list->push_back(ScannedBarcode{file, barcodes});
}

QString BarcodeForFile(const QuillmarkState& qm, const QString& file) {
  const auto& list = qm.batch.ScannedBarcodes;
  if (!list) return {};
  // Searches newest first: a file added with A, then B, gives B.
  for (auto it = list->rbegin(); it != list->rend(); ++it) {
    if (it->file == file) return it->barcodes;
  }
  return {};
}

}  // namespace quillmark
