/*
 * Finds the barcodes of a page and keeps the values that the zones of the Barcode fields accept.
 * BarcodeImage reads the page and hands what it found to BarcodesInZones, which tests each
 * rectangle with BarcodeArea. These two need only the field table, so barcodes read elsewhere can
 * go through the same test.
 */
#include "quillmark/engine/reading/barcode_reading.h"

#include "common/file_tools.h"
#include "platform/barcode/barcode_reader.h"
#include "platform/imaging/page_file.h"

namespace quillmark {

QString BarcodeImage(QuillmarkState& qm, const QString& file, int page) {
  std::vector<platform::barcode::Barcode> barcodes;
  try {
    barcodes = platform::barcode::ReadBarcodes(platform::imaging::ReadPage(file, page).image,
                                               quint32(qm.job.BarcodeTypeMask));
  } catch (const std::exception& e) {
    // The empty text returned here is also what a page without barcodes gives; only this note
    // tells the two apart.
    NoteReadingFailure(qm, file, QStringLiteral("its barcodes could not be read: %1").arg(QString::fromUtf8(e.what())));
    return {};
  }
  return BarcodesInZones(qm.FieldDefs, qm.MaxFieldIndex, barcodes);
}

void NoteReadingFailure(QuillmarkState& qm, const QString& file, const QString& reason) {
  // The page may be read where the batch holds it; it is named as the job does.
  if (qm.form.ReadingFailure.isEmpty())
    qm.form.ReadingFailure = QStringLiteral("%1: %2").arg(qm.AsNamed(file), qm.AsNamed(reason));
}

QString BarcodesInZones(const FieldTable& fields, qint16 maxFieldIndex,
                        const std::vector<platform::barcode::Barcode>& barcodes) {
  QStringList values;
  for (const auto& barcode : barcodes) {
    const QRect& r = barcode.rect;
    // The edges lie just past the symbol: x 100 and width 50 give right 150, which still fits a
    // zone at 100 of width 50.
    if (BarcodeArea(fields, maxFieldIndex, r.x(), r.y(), r.x() + r.width(), r.y() + r.height())) {
      values << common::TrimBlanks(barcode.value);
    }
  }
  return values.join('|');
}

bool BarcodeArea(const QuillmarkState& qm, qint32 left, qint32 top, qint32 right, qint32 bottom) {
  return BarcodeArea(qm.FieldDefs, qm.MaxFieldIndex, left, top, right, bottom);
}

bool BarcodeArea(const FieldTable& fields, qint16 maxFieldIndex, qint32 left, qint32 top, qint32 right,
                 qint32 bottom) {
  bool inside = false;
  for (qint16 f = 0; f <= maxFieldIndex && size_t(f) < fields.size(); ++f) {
    const FieldRow& row = fields[size_t(f)];
    if (row[Field::FieldType] != QStringLiteral("Barcode")) continue;
    const qint64 x = row[Field::ZoneX].toLongLong(), y = row[Field::ZoneY].toLongLong();
    const qint64 w = row[Field::ZoneWidth].toLongLong(), h = row[Field::ZoneHeight].toLongLong();
    // Blank zone values convert to 0, so a Barcode field without numbers accepts a barcode
    // anywhere on the page.
    if (x + y + w + h == 0) inside = true;
    if (left >= x && top >= y && right <= x + w && bottom <= y + h) inside = true;
  }
  return inside;
}

}  // namespace quillmark
