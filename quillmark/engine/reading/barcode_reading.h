#pragma once

#include <QString>
#include <vector>

#include "platform/barcode/barcode_reader.h"
#include "quillmark/engine/state/quillmark_state.h"

namespace quillmark {

// The barcodes of page `page` (1-based) of the file, of the job's
// symbologies, that lie in the zone of a Barcode field: their values trimmed
// of blanks and joined by "|", in the reader's order (top to bottom, left to
// right). Empty when there are none or the page cannot be read.
QString BarcodeImage(QuillmarkState& qm, const QString& file, int page = 1);

// Whether a barcode's rectangle (image pixels; right and bottom just past
// the symbol) lies whole in the zone of some Barcode field, or some Barcode
// field has no zone (all four numbers 0). False without Barcode fields.
bool BarcodeArea(const QuillmarkState& qm, qint32 left, qint32 top, qint32 right, qint32 bottom);
bool BarcodeArea(const FieldTable& fields, qint16 maxFieldIndex, qint32 left, qint32 top, qint32 right,
                 qint32 bottom);

// Notes that a reading of the page failed (the first one counts), so the
// auto-indexer can stop a batch nobody will look at before its release.
void NoteReadingFailure(QuillmarkState& qm, const QString& file, const QString& reason);

// What BarcodeImage returns for the barcodes a reader found on the page.
QString BarcodesInZones(const FieldTable& fields, qint16 maxFieldIndex,
                        const std::vector<platform::barcode::Barcode>& barcodes);

}  // namespace quillmark
