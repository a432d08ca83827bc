/*
 * Queues the coming pages of a batch on the OCR engine and answers barcode questions from what was
 * found there. The constructor leaves engine_ null when there is nothing to gain, which turns
 * Advance into a no-op and BarcodeImage into a plain read. Advance, called as each file comes up,
 * drops the file before and fills a sliding window. Queue describes one page to the engine: its
 * path, its barcodes, a function that tells from them whether it starts a document, and one that
 * picks its recognitions from that answer.
 */
#include "quillmark/engine/reading/read_ahead.h"

#include <optional>
#include <vector>

#include "common/file_tools.h"
#include "platform/ocr/ocr_engine.h"
#include "quillmark/engine/batch/scanned_barcodes.h"
#include "quillmark/engine/driver/auto_indexer.h"
#include "quillmark/engine/reading/barcode_reading.h"
#include "quillmark/engine/reading/ocr_image.h"

namespace quillmark {
namespace {

using platform::barcode::Barcode;
using platform::ocr::OcrRequest;

// Only three characters are kept, so a "tiff" file counts as TIF.
QString Extension3(const QString& path) {
  return common::GetFileExtension(path).left(3).toUpper();
}

// Whether the job recognises text at all.
bool Recognises(const QuillmarkState& qm) {
  if (qm.job.FullPageOcr) return true;
  if (!qm.job.OcrEnabled) return false;
  for (int field = 0; field <= qm.MaxFieldIndex && size_t(field) < qm.FieldDefs.size(); ++field)
    if (qm.FieldDefs[size_t(field)][Field::FieldType] == QStringLiteral("OCR")) return true;
  return false;
}

// A zone recognition and which pages the field reads it on.
struct ZoneAhead {
  qint32 pagesToProcess;
  OcrRequest request;
};

}  // namespace

BatchReadAhead::BatchReadAhead(QuillmarkState& qm, const QString& batchFolder) : qm_(qm), folder_(batchFolder) {
  if (!Recognises(qm) || !qm.batch.BatchFiles) return;
  platform::ocr::OcrEngine& engine = qm.services.ocr();
  if (engine.workers() < 2) return;
  engine_ = &engine;
  // With 4 workers, at most 8 files after the current one are queued.
  window_ = 2 * engine.workers();
}

BatchReadAhead::~BatchReadAhead() {
  if (engine_) engine_->DropReadAhead();
}

// Reached as the batch's current file is (BatchState::CurrentFile), so the
// reading of the current page finds what was read ahead for it.
QString BatchReadAhead::PathOf(qint32 k) const {
  return qm_.Held(common::JoinPath(folder_, (*qm_.batch.BatchFiles)[size_t(k)][BatchFile::Name])).ToOpen();
}

void BatchReadAhead::Advance(qint32 i) {
  if (!engine_ || !qm_.batch.BatchFiles) return;
  if (!current_.isEmpty()) engine_->DropReadAhead(current_);
  // Limited by the table's size as well, so that PathOf and Queue stay within BatchFiles.
  const qint32 last = std::min<qint32>(qm_.batch.LastFileIndex, qint32(qm_.batch.BatchFiles->size()) - 1);
  if (i > last) return;
  current_ = PathOf(i);
  // Starting after queued_ keeps a file from being queued twice. With a window of 4, Advance(0)
  // queues files 0 to 4 and Advance(1) only file 5.
  for (qint32 k = std::max(queued_ + 1, i); k <= std::min(i + window_, last); ++k) Queue(k);
}

void BatchReadAhead::Queue(qint32 k) {
  queued_ = k;
  const QuillmarkState& qm = qm_;
  const JobSettings& job = qm.job;
  const BatchFileEntry& entry = (*qm.batch.BatchFiles)[size_t(k)];
  const QString path = PathOf(k);
  platform::ocr::PageReadAhead page;
  // A page the job straightens changes in its file when the batch gets to
  // it: it is read then, not before.
  if (StraightensPage(job, k)) {
    // The entry goes in without a path, so the engine still gets one entry for each file, in batch
    // order.
    engine_->ReadAhead(page);
    return;
  }
  page.imagePath = path;

  // Whether the page starts a document, as the auto-indexer decides it.
  const bool barcodeStep = job.BarcodeEnabled && Extension3(path) != QStringLiteral("PDF");
  const bool scanned = job.BarcodeWhileScanning && job.ScanBeforeProcessing;
  // Without scanned barcodes, 0 and 2 read them on each page and 1 only on file 0. With them, the
  // text comes from BarcodeForFile and the engine is asked for none.
  const qint16 pagesToProcess = job.BarcodePagesToProcess;
  const bool readsBarcodes =
      barcodeStep && !scanned && (pagesToProcess == 0 || pagesToProcess == 2 || (pagesToProcess == 1 && k == 0));
  const QString scannedText = barcodeStep && scanned ? BarcodeForFile(qm, path) : QString();
  if (readsBarcodes) page.barcodeSymbologies = quint32(job.BarcodeTypeMask);
  // The function may run after Queue has returned, so it holds copies of the fields and settings
  // instead of reaching into qm.
  page.mark = [readsBarcodes, scannedText, pagesToProcess, fields = qm.FieldDefs,
               maxField = qm.MaxFieldIndex](const std::vector<Barcode>& barcodes) {
    const QString text = readsBarcodes ? BarcodesInZones(fields, maxField, barcodes) : scannedText;
    // With 2, one value alone does not start a document: "A" gives false, "A|B" true. Otherwise
    // any text that is not empty does.
    return !text.isEmpty() && !(pagesToProcess == 2 && !text.contains(u'|'));
  };

  // The recognitions the auto-indexer will ask for, by the page's mark.
  std::optional<OcrRequest> full;
  if (job.FullPageOcr && Extension3(entry[BatchFile::Name]) == QStringLiteral("TIF"))
    full = OcrRequestFor(qm, path, std::nullopt);
  std::vector<ZoneAhead> zones;
  if (job.OcrEnabled && Extension3(path) == QStringLiteral("TIF")) {
    for (int field = 0; field <= qm.MaxFieldIndex && size_t(field) < qm.FieldDefs.size(); ++field) {
      const FieldRow& row = qm.FieldDefs[size_t(field)];
      // A field that takes its text from the full page needs no recognition of its own zone.
      if (row[Field::FieldType] != QStringLiteral("OCR") || IsSet(row[Field::ZoneUseFullPageText])) continue;
      const QRect zone(row[Field::ZoneX].trimmed().toInt(), row[Field::ZoneY].trimmed().toInt(),
                       row[Field::ZoneWidth].trimmed().toInt(), row[Field::ZoneHeight].trimmed().toInt());
      // Blank sizes convert to 0 and end here.
      if (zone.width() < 1 || zone.height() < 1) continue;
      zones.push_back({row[Field::ZonePagesToProcess].trimmed().toInt(), OcrRequestFor(qm, path, zone)});
    }
  }
  const bool listedMark = entry[BatchFile::Mark] == QStringLiteral("1");
  page.recognitions = [full, zones, listedMark, first = k == 0, deletesCover = job.DeleteBarcodePage](
                          bool starts, std::optional<bool> previousStarts) {
    std::vector<OcrRequest> requests;
    // Nothing is recognised on a page already marked in the list, nor on a barcode page the job
    // deletes.
    if (listedMark || (starts && deletesCover)) return requests;
    if (full) requests.push_back(*full);
    for (const ZoneAhead& zone : zones) {
      // 0 reads the zone on each page, 1 on the first file, 2 on a page that starts a document, 3
      // on the page after one; an unknown previous page counts as no start.
      const bool read = zone.pagesToProcess == 0 || (zone.pagesToProcess == 1 && first) ||
                        (zone.pagesToProcess == 2 && starts) || (zone.pagesToProcess == 3 && previousStarts.value_or(false));
      if (read) requests.push_back(zone.request);
    }
    return requests;
  };
  engine_->ReadAhead(std::move(page));
}

QString BatchReadAhead::BarcodeImage(const QString& file) {
  if (engine_) {
    const std::optional<std::vector<Barcode>> barcodes =
        engine_->ReadAheadBarcodes(file, quint32(qm_.job.BarcodeTypeMask));
    // An empty list is an answer too and gives an empty text. Only when the engine has nothing for
    // this file and these symbologies is the page read now.
    if (barcodes) return BarcodesInZones(qm_.FieldDefs, qm_.MaxFieldIndex, *barcodes);
  }
  return quillmark::BarcodeImage(qm_, file);
}

}  // namespace quillmark
