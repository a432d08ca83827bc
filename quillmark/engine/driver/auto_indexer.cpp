/*
 * Fills one row of index values per batch file, in a fixed order: straightening, file names,
 * barcodes, full-page text, zones, auto-fill, then clean-up and carry-forward. The order matters:
 * a barcode page decides which zones are read, and carry-forward copies from earlier rows.
 * RunState takes findings from one page to the next, while the settings of the zone in hand are
 * copied into qm.job. Steps that may yield are followed by a stop check before the batch lists are
 * used again. A single page shares the barcode and zone helpers, but its values go to the panel's
 * boxes.
 */
#include "quillmark/engine/driver/auto_indexer.h"

#include <QFileInfo>
#include <algorithm>
#include <optional>

#include "common/error_numbers.h"
#include "common/file_tools.h"
#include "common/qm_error.h"
#include "platform/imaging/page_document.h"
#include "quillmark/engine/batch/region_pixels.h"
#include "quillmark/engine/batch/scanned_barcodes.h"
#include "quillmark/engine/driver/field_values.h"
#include "quillmark/engine/intake/check_cancel.h"
#include "quillmark/engine/names/autonumbers.h"
#include "quillmark/engine/names/page_names.h"
#include "quillmark/engine/names/strip_characters.h"
#include "quillmark/engine/names/tokens.h"
#include "quillmark/engine/ports/module_error.h"
#include "quillmark/engine/reading/barcode_reading.h"
#include "quillmark/engine/reading/ocr_image.h"
#include "quillmark/engine/reading/ocr_text_region.h"
#include "quillmark/engine/reading/read_ahead.h"
#include "quillmark/engine/values/fuzzy_dictionary.h"
#include "quillmark/engine/values/template_extraction.h"
#include "quillmark/engine/values/text_cleanup.h"
#include "quillmark/engine/values/value_list.h"
#include "quillmark/engine/values/value_template.h"

namespace quillmark {
namespace {

// With this setting the number moves on at a page whose barcodes start a document.
constexpr qint16 kIncrementBarcodes = 2;
// With this setting carry-forward draws a new number once a value has covered
// MaxPagesPerOutputFile pages.
constexpr qint16 kIncrementEveryMaxPages = 4;

// An index past the definitions gives an empty type, which matches no field kind, so loops up to
// MaxFieldIndex need no check of their own.
QString TypeOf(const QuillmarkState& qm, int field) {
  return size_t(field) < qm.FieldDefs.size() ? qm.FieldDefs[size_t(field)][Field::FieldType] : QString();
}

QString AttributeOf(const QuillmarkState& qm, int field, Field::Attribute attribute) {
  return size_t(field) < qm.FieldDefs.size() ? qm.FieldDefs[size_t(field)][attribute] : QString();
}

// Missing or non-numeric text gives 0, which is a valid choice for some attributes: an unset
// ZonePagesToProcess reads the zone on every page.
qint32 NumberOf(const QuillmarkState& qm, int field, Field::Attribute attribute) {
  return AttributeOf(qm, field, attribute).trimmed().toInt();
}

// The first three letters of the extension, upper case.
QString Extension3(const QString& path) {
  // Cutting to three letters makes TIFF and TIF the same, so comparisons need only the short form.
  return common::GetFileExtension(path).left(3).toUpper();
}

// A nested End Job (the Cancel button during a yield) may have emptied the
// batch lists: after every yield the loop asks this before it touches them.
bool Stopped(const QuillmarkState& qm) {
  return qm.form.CancelRequested || qm.batch.JobIdle || !qm.batch.BatchFiles || !qm.batch.IndexValues;
}

// Lives for one ProcessFolder or ProcessPage call; nothing in it survives into the next batch.
struct RunState {
  // Barcodes still to be handed out, separated by a bar; fields without a template use them up
  // from the front.
  QString documentBarcodes;
  bool pageStartsDocument = false;
  // Takes over pageStartsDocument before that is reset for the next file, so it speaks of the file
  // just before.
  bool previousStartedDocument = false;
  bool templatedBarcodeFieldExists = false;
  // Reset at each page that starts a document, and set when a templated field finds its barcode
  // there.
  bool templatedBarcodeFound = false;
  std::optional<QStringList> dictionary;
  // Null for a single page. In a batch it points to a local of ProcessFolder, so it may be used
  // only inside that loop.
  BatchReadAhead* ahead = nullptr;
};

// Barcode fields of a page that starts a document take the page's barcodes:
// by template, or the next one in reading order.
void FillBarcodeFields(QuillmarkState& qm, RunState& run, QStringList& values, int field) {
  // A templated field searches all remaining barcodes and takes none away, so a later field can
  // receive the same one.
  const QString templ = AttributeOf(qm, field, Field::FieldTemplate);
  if (!templ.isEmpty()) {
    values[field] = PickByTemplate(run.documentBarcodes, templ);
    if (!values[field].isEmpty()) run.templatedBarcodeFound = true;
    return;
  }
  // From "A1|B2|C3" the first field gets A1 and leaves "B2|C3"; after the third field the text is
  // empty, and further fields get empty values.
  values[field] = run.documentBarcodes.section(u'|', 0, 0);
  const qsizetype bar = run.documentBarcodes.indexOf(u'|');
  run.documentBarcodes = bar < 0 ? QString() : run.documentBarcodes.mid(bar + 1);
}

void CopyZone(QuillmarkState& qm, int field) {
  qm.job.OcrZoneX = NumberOf(qm, field, Field::ZoneX);
  qm.job.OcrZoneY = NumberOf(qm, field, Field::ZoneY);
  qm.job.OcrZoneWidth = NumberOf(qm, field, Field::ZoneWidth);
  qm.job.OcrZoneHeight = NumberOf(qm, field, Field::ZoneHeight);
}

// Must run before the zone's text is processed: ZoneValue takes the space, template and dictionary
// settings from qm.job, which otherwise still holds those of an earlier field.
void CopyOcrSettings(QuillmarkState& qm, int field) {
  CopyZone(qm, field);
  qm.job.OcrStripSpaces = IsSet(AttributeOf(qm, field, Field::ZoneStripSpaces));
  qm.job.OcrZoneTemplate = AttributeOf(qm, field, Field::FieldTemplate);
  qm.job.OcrZoneDictionary = AttributeOf(qm, field, Field::ZoneDictionary);
}

// The batch uses SkipWhenMissing, which keeps the text as recognised; the single page uses
// EmptyWhenMissing, which gives up the value.
enum class DictionaryUse { SkipWhenMissing, EmptyWhenMissing };

// Clean-up, case, template and dictionary of a recognised zone text; no
// value when the batch was cancelled meanwhile or (EmptyWhenMissing) the
// dictionary does not exist.
std::optional<QString> ZoneValue(QuillmarkState& qm, RunState& run, int field, QString text, DictionaryUse use) {
  const int trim = qm.program.TrimType;
  const int caseCode = NumberOf(qm, field, Field::ZoneCaseFixing);
  // The clean-up runs once, on one side of the template and dictionary steps: trim types below
  // kCleanMarker here, the others after them.
  if (qm.job.OcrStripSpaces && trim < kCleanMarker) text = CleanText(text, trim, QString());
  text = ConvertCase(text, caseCode);
  if (!qm.job.OcrZoneTemplate.isEmpty()) {
    // Both flags are written again for each templated field, so the extraction does not run with
    // those of the field before.
    qm.job.StripCharsBefore = IsSet(AttributeOf(qm, field, Field::ZoneStripBefore));
    qm.job.StripCharsAfter = IsSet(AttributeOf(qm, field, Field::ZoneStripAfter));
    text = ExtractByTemplate(qm, text, qm.job.OcrZoneTemplate, QStringLiteral("True"));
  }
  if (!qm.job.OcrZoneDictionary.isEmpty()) {
    // Resolved as every value list is (program folder, then database column).
    std::optional<QStringList> loaded;
    // A non-zero result means the load itself failed; the message below is then left out, and
    // appears only when the list is absent or empty.
    const qint16 failed = LoadValueList(qm, loaded, qm.job.OcrZoneDictionary);
    if (!failed && loaded && !loaded->isEmpty()) {
      run.dictionary = loaded;
      text = MatchDictionary(qm, text, *loaded);
    } else if (use == DictionaryUse::EmptyWhenMissing) {
      if (!failed)
        qm.services.prompter().Message(
            QStringLiteral("Dictionary file is missing.  OCR will not be performed on field %1.").arg(field),
            QStringLiteral("Error during OCR"), common::MsgButtons::OK, common::MsgIcon::Exclamation);
      return std::nullopt;
    }
  }
  if (qm.form.CancelRequested) return std::nullopt;
  if (qm.job.OcrStripSpaces && trim >= kCleanMarker) text = CleanText(text, trim, QString());
  // The case is applied a second time because the template and dictionary steps may have replaced
  // the text since the first.
  return ConvertCase(text, caseCode);
}

// Choices 2 and 3 depend on barcodes: if files 0 and 3 start documents, 2 reads files 0 and 3, and
// 3 reads files 1 and 4. With DeleteBarcodePage the starting pages are marked and get no zones, so
// 3 reaches the page that follows. Without barcode reading neither choice reads anything.
bool ZoneAllowed(const QuillmarkState& qm, const RunState& run, int field) {
  switch (NumberOf(qm, field, Field::ZonePagesToProcess)) {
    case 0: return true;
    case 1: return qm.batch.CurrentFileIndex == 0;
    case 2: return run.pageStartsDocument;
    case 3: return run.previousStartedDocument;
    default: return false;
  }
}

// The OMR value of the zone: "1" above the template's count of black pixels,
// "0" at or below it; empty when the page cannot be read. A page that is not
// black and white keeps the value it has.
void ReadOmrZone(QuillmarkState& qm, QStringList& values, int field) {
  const QString& path = qm.batch.CurrentFile.ToOpen();
  try {
    platform::imaging::PageDocument page;
    page.Open(path);
    if (page.pageType() != platform::imaging::PageType::BlackAndWhite) return;
  } catch (const std::exception& e) {
    // Emptied so that an earlier value cannot pass for a reading of this page.
    values[field].clear();
    NoteReadingFailure(qm, path,
                       QStringLiteral("its OMR zone of field %1 could not be read: %2").arg(field).arg(e.what()));
    return;
  }
  const qint32 count =
      CountRegionPixels(path, qm.job.OcrZoneX, qm.job.OcrZoneY, qm.job.OcrZoneWidth, qm.job.OcrZoneHeight);
  // A negative count means failure, not an empty zone; compared with the threshold it would come
  // out as "0".
  if (count < 0) {
    values[field].clear();
    NoteReadingFailure(qm, path, QStringLiteral("its OMR zone of field %1 could not be read").arg(field));
    return;
  }
  // A template of "50" gives "0" for 50 black pixels and "1" for 51. An empty template counts as
  // 0, so a single black pixel is enough.
  const qint32 threshold = AttributeOf(qm, field, Field::FieldTemplate).trimmed().toInt();
  values[field] = count > threshold ? QStringLiteral("1") : QStringLiteral("0");
}

// Creates the row if needed and pads it to MaxFieldIndex + 1 entries, so fields can be indexed
// directly. It dereferences IndexValues, so ask Stopped first after a yield, and fetch the
// reference again instead of keeping it across one.
QStringList& RowOf(QuillmarkState& qm, qint32 i) {
  IndexRow& row = (*qm.batch.IndexValues)[size_t(i)];
  if (!row) row.emplace();
  while (row->size() <= qm.MaxFieldIndex) row->append(QString());
  return *row;
}

// Returns false when the batch stopped during one of the step's yields.
bool ReadBarcodes(QuillmarkState& qm, RunState& run, qint32 i) {
  const JobSettings& job = qm.job;
  // Stays empty when the page choice rules this file out, which then counts as a page that starts
  // no document.
  QString text;
  if (job.BarcodeWhileScanning && job.ScanBeforeProcessing)
    text = BarcodeForFile(qm, qm.AsNamed(qm.batch.CurrentFile));  // recorded as the job names the page
  else if (job.BarcodePagesToProcess == 0 || job.BarcodePagesToProcess == 2 ||
           (job.BarcodePagesToProcess == 1 && qm.batch.CurrentFileIndex == 0))
    text = run.ahead ? run.ahead->BarcodeImage(qm.batch.CurrentFile.ToOpen())
                     : BarcodeImage(qm, qm.batch.CurrentFile.ToOpen());
  if (Stopped(qm)) return false;
  QStringList& values = RowOf(qm, i);
  // With page choice 2 a single barcode is not enough: "A1" starts nothing, "A1|B2" does.
  const bool starts = !text.isEmpty() && !(job.BarcodePagesToProcess == 2 && !text.contains(u'|'));
  if (!starts) {
    // A continuing page loses its barcode values, which lets carry-forward fill them later, and
    // shows the autonumber without moving it on.
    for (int field = 0; field <= qm.MaxFieldIndex; ++field) {
      const QString type = TypeOf(qm, field);
      if (type == QStringLiteral("Barcode")) values[field].clear();
      if (type == QStringLiteral("Autonumber") && job.AutonumberIncrement == kIncrementBarcodes)
        values[field] = GetFixedFieldString(qm, AttributeOf(qm, field, Field::FieldTemplate));
    }
    return true;
  }
  run.documentBarcodes = text;
  run.templatedBarcodeFound = false;
  // The mark also makes ProcessFile skip full-page recognition and zones for this page.
  if (job.DeleteBarcodePage) (*qm.batch.BatchFiles)[size_t(i)][BatchFile::Mark] = QStringLiteral("1");
  run.pageStartsDocument = true;
  for (int field = 0; field <= qm.MaxFieldIndex; ++field) {
    const QString type = TypeOf(qm, field);
    if (type == QStringLiteral("Barcode")) {
      FillBarcodeFields(qm, run, values, field);
    } else if (type == QStringLiteral("Autonumber") && job.AutonumberIncrement == kIncrementBarcodes) {
      // The first file uses the number as it stands. Where templated barcode fields exist, a page
      // whose barcodes match none of them starts a document but does not move the number on.
      if (i > 0 && (!run.templatedBarcodeFieldExists || run.templatedBarcodeFound)) NextAutonumber(qm, qint16(field));
      // The template is looked up after the call above, so a change made to it there is taken up.
      values[field] = GetFixedFieldString(qm, AttributeOf(qm, field, Field::FieldTemplate));
    }
  }
  return true;
}

bool ReadZones(QuillmarkState& qm, RunState& run, qint32 i) {
  for (int field = 0; field <= qm.MaxFieldIndex; ++field) {
    const QString type = TypeOf(qm, field);
    if ((type != QStringLiteral("OCR") && type != QStringLiteral("OMR")) || !ZoneAllowed(qm, run, field)) continue;
    CopyZone(qm, field);
    if (type == QStringLiteral("OMR")) {
      ReadOmrZone(qm, RowOf(qm, i), field);
      continue;
    }
    CopyOcrSettings(qm, field);
    QString text;
    // The text then comes from the side text stored with the file, so ProcessFile must have run
    // full-page recognition before the zones.
    if (Extension3(qm.AsNamed(qm.batch.CurrentFile)) != QStringLiteral("TIF") ||
        IsSet(AttributeOf(qm, field, Field::ZoneUseFullPageText))) {
      text = GetOCRTextRegion((*qm.batch.BatchFiles)[size_t(i)][BatchFile::SideText], qm.job.OcrZoneX, qm.job.OcrZoneY,
                              qm.job.OcrZoneWidth, qm.job.OcrZoneHeight);
      qm.form.OcrDone = true;
    } else {
      text = OCRImage(qm, qm.batch.CurrentFile.ToOpen(), false);
    }
    if (Stopped(qm)) return false;
    const std::optional<QString> value = ZoneValue(qm, run, field, text, DictionaryUse::SkipWhenMissing);
    // With SkipWhenMissing a missing value can only mean a cancel, so the whole batch stops here
    // and not just this field.
    if (Stopped(qm) || !value) return false;
    RowOf(qm, i)[field] = *value;
  }
  return true;
}

// Fills an empty value from the nearest earlier row that has one. With a limit of 3 and a value on
// file 0, files 1 and 2 take it with counts 2 and 3; at file 3 the count reaches 4, so the value
// is not copied. An autonumber set to increment every maximum of pages then draws a new number and
// starts again at 1.
void CarryForward(QuillmarkState& qm, qint32 i, int field, QStringList& values) {
  const QString type = TypeOf(qm, field);
  const bool pageField =
      type == QStringLiteral("Barcode") || type == QStringLiteral("OCR") || type == QStringLiteral("OMR");
  if (AttributeOf(qm, field, Field::FieldCarryForward) != QStringLiteral("1") || i <= 0) return;
  if (type != QStringLiteral("Autonumber") && !(pageField && qm.job.PreIndexBatch)) return;
  auto& counts = qm.form.CarryForwardCounts;
  // Counts start at 1 because the page that holds the value is itself one of the pages.
  if (counts.size() <= size_t(field)) counts.resize(size_t(field) + 1, 1);
  qint32& count = counts[size_t(field)];
  if (!values[field].isEmpty()) {
    count = 1;
    return;
  }
  const qint32 limit = qm.job.MaxPagesPerOutputFile;
  for (qint32 k = i - 1; k >= 0 && values[field].isEmpty(); --k) {
    ++count;
    // A limit of 0 or less means no limit.
    if (limit > 0 && count > limit) {
      if (type == QStringLiteral("Autonumber") && qm.job.AutonumberIncrement == kIncrementEveryMaxPages) {
        count = 1;
        values[field] = NextAutonumber(qm, qint16(field));
      }
      break;
    }
    values[field] = StoredValue(qm, k, field);
  }
}

void FinishFile(QuillmarkState& qm, qint32 i) {
  for (int field = 0; field <= qm.MaxFieldIndex; ++field) {
    QStringList& values = RowOf(qm, i);
    // Stripping comes before carry-forward, so a value made up only of removed characters counts
    // as empty and can be filled from an earlier row.
    values[field] = StripFileCharacters(qm, qint16(field), values[field], false);
    if (TypeOf(qm, field) == QStringLiteral("Autofill") && size_t(field) < qm.panel.boxes.size())
      values[field] = qm.panel.box(field).text;
    CarryForward(qm, i, field, values);
    if (TypeOf(qm, field) == QStringLiteral("Fixed")) {
      // The value is made before the row is fetched again, so no reference into the row is relied
      // on across the call.
      const QString fixed = GetFixedFieldValue(qm, qint16(field), true);
      RowOf(qm, i)[field] = fixed;
    }
  }
}

// PDF is not in the list, so a PDF is neither straightened nor followed by the yield in
// ProcessFile.
bool IsViewerImage(const QString& extension) {
  return extension == QStringLiteral("BMP") || extension == QStringLiteral("GIF") ||
         extension == QStringLiteral("JPG") || extension == QStringLiteral("TIF");
}

// Returns false when the batch stopped during the file's yields.
bool ProcessFile(QuillmarkState& qm, RunState& run, const QString& batchFolder, qint32 i) {
  BatchState& batch = qm.batch;
  const JobSettings& job = qm.job;
  MainWindowPort& window = qm.services.window();
  // A copy, because the yields below may empty the list while the name is still needed.
  const BatchFileEntry entry = (*batch.BatchFiles)[size_t(i)];
  const QString named = common::JoinPath(batchFolder, entry[BatchFile::Name]);
  batch.CurrentFile = qm.Held(named);
  batch.CurrentFileIndex = i;
  window.SetStatusPanel(1, named);
  window.SetStatusPanel(2, QStringLiteral("File %1 of %2").arg(i + 1).arg(batch.LastFileIndex + 1));
  // Must come before the reset on the next line, or choice 3 of ZoneAllowed would never apply.
  run.previousStartedDocument = run.pageStartsDocument;
  run.pageStartsDocument = false;

  const QString extension = Extension3(named);
  if (IsViewerImage(extension)) {
    // Display alone is enough to enter; DeskewAndRotate itself returns early when the job asks
    // nothing for this position.
    if (job.Deskew || job.Despeckle || job.RotateEvenPages > 0 || job.RotateOddPages > 0 ||
        job.DisplayWhileProcessing) {
      DeskewAndRotate(qm, batch.CurrentFile, i);
      window.SetZoom();
    }
    qm.services.pump().Yield();
    if (Stopped(qm)) return false;
  }
  window.SetProgressValue(i);

  for (int field = 0; field <= qm.MaxFieldIndex; ++field)
    if (TypeOf(qm, field) == QStringLiteral("Filename")) RowOf(qm, i)[field] = GetFilenameBase(qm, named);

  if (extension != QStringLiteral("PDF") && job.BarcodeEnabled && !ReadBarcodes(qm, run, i)) return false;

  // Reads the list and not the copied entry, since ReadBarcodes may have set the mark after the
  // copy was made.
  const auto marked = [&] { return (*batch.BatchFiles)[size_t(i)][BatchFile::Mark] == QStringLiteral("1"); };
  if (job.FullPageOcr && Extension3(entry[BatchFile::Name]) == QStringLiteral("TIF") && !marked()) {
    const QString text = OCRImage(qm, batch.CurrentFile.ToOpen(), true);
    if (Stopped(qm)) return false;
    (*batch.BatchFiles)[size_t(i)][BatchFile::SideText] = text;
  }
  if (job.OcrEnabled && !marked() && !ReadZones(qm, run, i)) return false;

  const qint16 key = job.AutofillKeyField;
  // A negative key field turns auto-fill off.
  if (key >= 0 && job.PreIndexBatch) {
    qm.panel.Resize(std::max<int>(qm.MaxFieldIndex, int(qm.panel.boxes.size()) - 1));
    // The key goes into its box first, auto-fill then works on the panel, and FinishFile copies
    // the boxes of the Autofill fields into the row.
    qm.panel.box(key).text = StripFileCharacters(qm, key, RowOf(qm, i).value(key), false);
    RequireSeam(qm.seams.RunAutoFill, "auto-fill")(qm);
    if (Stopped(qm)) return false;
  }
  FinishFile(qm, i);
  return true;
}

}  // namespace

qint16 ProcessFolder(QuillmarkState& qm, const QString& batchFolder) {
  MainWindowPort& window = qm.services.window();
  RunState run;
  qm.batch.CurrentFile = {};
  qm.form.ReadingFailure.clear();
  for (int field = 0; field <= qm.MaxFieldIndex; ++field)
    if (TypeOf(qm, field) == QStringLiteral("Barcode") && !AttributeOf(qm, field, Field::FieldTemplate).isEmpty())
      run.templatedBarcodeFieldExists = true;
  window.SetProgressCaption(QStringLiteral("Processing Progress"), true);
  // At least 1, so that a batch of one file does not get a range from 0 to 0.
  window.SetProgressRange(0, qm.batch.LastFileIndex < 1 ? 1 : qm.batch.LastFileIndex);
  try {
    if (QFileInfo(batchFolder).isDir()) {
      BatchReadAhead ahead(qm, batchFolder);
      run.ahead = &ahead;
      for (qint32 i = 0; i <= qm.batch.LastFileIndex; ++i) {
        // Asked before BatchFiles is touched, because a stopped batch may no longer have the list.
        if (CheckCancel(qm) || Stopped(qm)) return 0;
        if (size_t(i) >= qm.batch.BatchFiles->size()) break;
        ahead.Advance(i);
        // Cleared for each file, so the check after ProcessFile sees only this file's failure.
        qm.form.ReadingFailure.clear();
        if (!ProcessFile(qm, run, batchFolder, i)) return 0;
        // Values never read would be released as if they were: a batch that
        // goes out without anyone looking at it stops here, every page kept.
        if (!qm.form.ReadingFailure.isEmpty() && (qm.batch.AutomaticProcessing || qm.job.PreIndexBatch))
          throw common::QmError(common::kPathFileAccessError, common::DescriptionOf(common::kPathFileAccessError), {},
                                qm.form.ReadingFailure);
      }
    }
  } catch (const std::exception& e) {
    // An error that arrives after a cancel is taken as part of stopping and is not shown.
    if (qm.form.CancelRequested) return 0;
    ShowModuleError(qm, e, QStringLiteral("Process Folder"));
    return 1;
  }
  window.SetProgressCaption(QStringLiteral("Processing Progress"), false);
  return 0;
}

void ProcessPage(QuillmarkState& qm, const common::HeldFile& image, int page) {
  const QString& imagePath = image.ToOpen();
  RunState run;
  // Page 1 is position 0, so it gets the turn for odd pages.
  DeskewAndRotate(qm, image, page - 1, page);
  const int fieldCount = std::min<int>(qm.MaxFieldIndex + 1, 100);
  QStringList values;
  for (int field = 0; field < fieldCount; ++field) values << QString();
  if (qm.job.BarcodeEnabled) {
    run.documentBarcodes = BarcodeImage(qm, imagePath, page);
    if (!run.documentBarcodes.isEmpty())
      for (int field = 0; field < fieldCount; ++field)
        if (TypeOf(qm, field) == QStringLiteral("Barcode")) FillBarcodeFields(qm, run, values, field);
  }
  // ZoneAllowed is not asked here, so each OCR field is read whatever its page choice; OMR fields
  // are left out.
  if (qm.job.OcrEnabled) {
    for (int field = 0; field < fieldCount; ++field) {
      if (TypeOf(qm, field) != QStringLiteral("OCR")) continue;
      CopyOcrSettings(qm, field);
      const QString text = OCRImage(qm, imagePath, false, page);
      const std::optional<QString> value = ZoneValue(qm, run, field, text, DictionaryUse::EmptyWhenMissing);
      // Returns before the panel is touched, so a cancel leaves the boxes as they were.
      if (qm.form.CancelRequested) return;
      if (value) values[field] = *value;
    }
  }
  // Takes the larger of the two bounds, so boxes beyond the field count are not dropped.
  qm.panel.Resize(std::max<int>(qm.MaxFieldIndex, int(qm.panel.boxes.size()) - 1));
  for (int field = 0; field < fieldCount; ++field) {
    const QString value = StripFileCharacters(qm, qint16(field), values[field], false);
    // An empty result does not overwrite: the box keeps the text it had.
    if (value.isEmpty()) continue;
    qm.panel.box(field).text = value;
    if (qm.seams.FieldBoxChanged) qm.seams.FieldBoxChanged(qm, field);
  }
  qm.services.window().ShowFieldBoxes();
}

// Positions count from 0, so an even position is an odd page. DeskewAndRotate picks its turn by
// the same test, and the two must stay in step.
bool StraightensPage(const JobSettings& job, qint32 position) {
  return job.Deskew || job.Despeckle || (position % 2 == 0 ? job.RotateOddPages : job.RotateEvenPages) > 0;
}

void DeskewAndRotate(QuillmarkState& qm, const common::HeldFile& file, qint32 position, int page) {
  const JobSettings& job = qm.job;
  const qint16 degrees = position % 2 == 0 ? job.RotateOddPages : job.RotateEvenPages;
  // Rounds up to quarter turns: 90 gives 1, 180 gives 2, 270 gives 3, and 0 or less gives none.
  const int turns = (degrees > 0) + (degrees > 90) + (degrees > 180);
  if (!StraightensPage(job, position)) return;
  try {
    platform::imaging::PageDocument document;
    document.Open(file.ToOpen());
    if (page > 1) document.SetPage(page);
    if (job.Deskew) document.Deskew();
    if (job.Despeckle) document.Despeckle();
    for (int turn = 0; turn < turns; ++turn) document.RotateQuarterTurn();
    // Saved only after all steps are done, so a failure in one of them skips the write.
    document.Save();
    document.Close();
  } catch (const std::exception&) {
    // the page stays as it was
  }
}

}  // namespace quillmark
