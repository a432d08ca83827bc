/*
 * Audits a batch against the document types in its audit field's value list before the batch is
 * released. The constructor fills the rows, reasons and field boxes, which the dialog then edits
 * in place through references. Scan turns a missing row into a new batch file, and Finish accepts
 * the audit once each row is either present or has a reason, appending the missing ones to the
 * log. The outcome goes back through the batch's JobIdle flag in the shared state: true to go on,
 * false after a cancel. Two free functions at the end give the dialog its position and scroll
 * range, and a third stands in for the audit where there is no display.
 */
#include "quillmark/release/batch_audit.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>
#include <cmath>
#include <optional>

#include "common/file_tools.h"
#include "common/qm_error.h"
#include "common/text_file.h"
#include "platform/imaging/page_file.h"
#include "platform/scan/scanner.h"
#include "quillmark/engine/batch/batch_checks.h"
#include "quillmark/engine/batch/csv_line.h"
#include "quillmark/engine/names/batch_names.h"
#include "quillmark/engine/names/page_names.h"
#include "quillmark/engine/ports/module_error.h"
#include "quillmark/engine/values/value_list.h"

namespace quillmark {
namespace {

const QString kReasonsFile = QStringLiteral("auditreasons.txt");

// Guards only the upper bound, so callers must pass a field of 0 or more.
bool IsUsed(const QuillmarkState& qm, int field) {
  return field < int(qm.FieldDefs.size()) && qm.FieldDefs[field][Field::FieldType] != QStringLiteral("Unused");
}

// The value list is optional for the whole batch and again for each file, and a file's list may be
// shorter than the field count; each of these gaps gives an empty string.
QString FileZeroValue(const QuillmarkState& qm, int field) {
  const auto& values = qm.batch.IndexValues;
  if (!values || values->empty() || !values->front() || field >= values->front()->size()) return {};
  return values->front()->at(field);
}

// One missing document is one line of the log, whatever its values hold.
QString OnOneLine(QString value) {
  return value.replace(QLatin1Char('\r'), QLatin1Char(' ')).replace(QLatin1Char('\n'), QLatin1Char(' '));
}

void ShowError(QuillmarkState& qm, const std::exception& e, const QString& title) {
  const common::QmError error = ToQmError(e);
  qm.services.prompter().Message(QStringLiteral("Error %1 - %2").arg(error.number()).arg(error.description()), title,
                                 common::MsgButtons::OK, common::MsgIcon::Critical);
}

// The scanner writes TIFF; a JPEG job's page is turned into JPEG before it
// takes its name, so the name always tells what the file holds.
void ScanPageAs(platform::scan::Scanner& scanner, const QString& path, bool& scanned) {
  if (!path.endsWith(QStringLiteral(".JPG"), Qt::CaseInsensitive)) {
    scanned = scanner.ScanPageInto(path);
    return;
  }
  // The temporary file sits in the target's folder and is removed when this function ends, whether
  // the scan succeeds, is cancelled or throws. It must be opened first, because a QTemporaryFile
  // has no real name until then.
  QTemporaryFile tiff(common::GetFolderPart(path) + QStringLiteral("/.audit-scan-XXXXXX.TIF"));
  if (!tiff.open())
    throw common::QmError(common::kPathFileAccessError, common::DescriptionOf(common::kPathFileAccessError), path);
  scanned = scanner.ScanPageInto(tiff.fileName());
  if (!scanned) return;
  // The JPEG is written under a temporary name and renamed into place whole.
  const platform::imaging::Page page = platform::imaging::ReadPage(tiff.fileName(), 1);
  platform::imaging::SavePage(path, page, platform::imaging::FileType::Jpeg, page.type, page.compression);
}

}  // namespace

BatchAudit::BatchAudit(QuillmarkState& qm) : qm_(qm) {
  batchId_ = GetBatchName(qm, kBatchId);
  qm.batch.CurrentBatchId = batchId_;
  const int auditField = qm.job.AuditField;
  // With MaxFieldIndex 4, an AuditField of 5 lands here. The batch ID is already set, but rows,
  // reasons, boxes and UserId stay empty.
  if (auditField > qm.MaxFieldIndex) {
    qm.services.prompter().Message(QStringLiteral("Batch audit feature is disabled in this version of Quillmark."),
                                   QStringLiteral("Feature Disabled"), common::MsgButtons::OK,
                                   common::MsgIcon::Information);
    // Nobody would move a mouse over a dialog without a display, so the
    // batch goes on at once rather than waiting for that.
    qm.batch.JobIdle = true;
    closesAtOnce_ = true;
    return;
  }
  LoadRows(auditField);
  LoadReasons();
  LoadBoxes(auditField);
  UserId = qm.batch.LoginUserId;
}

void BatchAudit::LoadRows(int auditField) {
  // Without a valid audit field there are no rows, so Finish then asks for nothing but a user ID.
  if (auditField < 0 || auditField >= int(qm_.FieldDefs.size())) return;
  std::optional<QStringList> list;
  LoadValueList(qm_, list, qm_.FieldDefs[auditField][Field::FieldTemplate]);
  for (const QString& entry : list.value_or(QStringList()))
    rows_.push_back(AuditRow{entry, IndexCheck(qm_, entry, auditField), {}});
}

void BatchAudit::LoadReasons() {
  const QString path = common::FindFileNoCase(qm_.ProgramFolder, kReasonsFile);
  if (!QFileInfo(path).isFile()) {
    qm_.services.prompter().Message(
        QStringLiteral("Missing file: ") + common::JoinPath(qm_.ProgramFolder, kReasonsFile) +
            QStringLiteral(" - Unable to load audit reasons list."),
        QStringLiteral("Error loading audit reasons"), common::MsgButtons::OK, common::MsgIcon::Exclamation);
    // A missing or unreadable list does not stop the audit: the reasons stay empty and the rows
    // can still be given one.
    return;
  }
  try {
    reasons_ = common::ReadTextLines(path);
  } catch (const std::exception& e) {
    ShowError(qm_, e, QStringLiteral("Error loading audit reasons"));
  }
}

void BatchAudit::LoadBoxes(int auditField) {
  // A box's index is its field number, which AddScannedFile relies on. With MaxFieldIndex 2, boxes
  // 3 and 4 are never reached and stay hidden.
  for (int f = 0; f < kAuditBatchBoxes && f <= qm_.MaxFieldIndex; ++f) {
    AuditBatchBox& box = boxes_[f];
    box.visible = f != auditField && IsUsed(qm_, f);
    if (!box.visible) continue;
    box.name = qm_.FieldDefs[f][Field::FieldName];
    box.text = FileZeroValue(qm_, f);
  }
}

QString BatchAudit::NewPagePath() {
  const QString base = GetFilename(qm_);
  if (base.isEmpty()) return {};
  const QString extension =
      qm_.OutputFileType() == QStringLiteral("JPG") ? QStringLiteral("JPG") : QStringLiteral("TIF");
  const QString first = common::JoinPath(qm_.batch.BatchFolder, base + QLatin1Char('.') + extension);
  // Every scan of one batch starts from the same name (file 0's values), so a
  // taken name moves on to the next page number, as batch scanning does.
  QString path = first;
  // Each try numbers the first name, not the previous one, so suffixes do not pile up. An empty
  // result ends the loop and makes Scan give up without a message.
  for (qint32 n = 2; !path.isEmpty() && common::ExistsNoCase(path); ++n) path = GetFilenameNumber(qm_, first, n);
  return path;
}

bool BatchAudit::Scan(int row) {
  // A row already present is refused, so one document type cannot be scanned into the batch twice
  // from here.
  if (row < 0 || row >= int(rows_.size()) || rows_[row].present) return false;
  const QString path = NewPagePath();
  if (path.isEmpty()) return false;
  platform::scan::Scanner& scanner = qm_.services.scanner();
  // The scanner is shared, so its settings-dialog flag is saved here and put back on both the
  // normal and the error path.
  const bool showSettings = scanner.ShowSettings();
  bool scanned = false;
  try {
    scanner.SetShowSettings(true);
    scanner.Open();
    ScanPageAs(scanner, path, scanned);
    scanner.Close();
    scanner.SetShowSettings(showSettings);
  } catch (const std::exception& e) {
    scanner.Close();
    scanner.SetShowSettings(showSettings);
    ShowError(qm_, e, QStringLiteral("Error During Scan"));
    return false;
  }
  // A cancelled scan stops before the batch state is touched.
  if (!scanned) return false;
  AddScannedFile(row, path);
  return true;
}

void BatchAudit::AddScannedFile(int row, const QString& path) {
  BatchState& batch = qm_.batch;
  const int auditField = qm_.job.AuditField;
  // With LastFileIndex 2 the new file gets index 3 and both lists grow to 4 entries.
  const qint32 index = ++batch.LastFileIndex;
  if (!batch.BatchFiles) batch.BatchFiles.emplace();
  if (!batch.IndexValues) batch.IndexValues.emplace();
  batch.BatchFiles->resize(index + 1);
  batch.IndexValues->resize(index + 1);

  // The new file inherits file 0's entry, then gets its own name, extension and mark. At index 0
  // the front entry is the new file itself, so there is nothing to copy.
  BatchFileEntry file = index > 0 ? batch.BatchFiles->front() : BatchFileEntry{};
  file[BatchFile::Name] = common::GetFileNamePart(path);
  file[BatchFile::Extension] = common::GetFileExtension(path);
  file[BatchFile::Mark] = QStringLiteral("0");
  (*batch.BatchFiles)[index] = file;

  // Fields without a box here (beyond the fifth) keep file 0's values.
  QStringList values = index > 0 ? batch.IndexValues->front().value_or(QStringList()) : QStringList();
  while (values.size() <= qm_.MaxFieldIndex) values.append(QString());
  // Hidden boxes hold empty text; without this check they would blank the values taken from file
  // 0.
  for (int f = 0; f < kAuditBatchBoxes && f < values.size(); ++f)
    if (f != auditField && IsUsed(qm_, f)) values[f] = boxes_[f].text;
  if (auditField >= 0 && auditField < values.size()) values[auditField] = TextAfterLastComma(rows_[row].entry);
  (*batch.IndexValues)[index] = values;

  // From here on the row needs no reason and drops out of the log.
  rows_[row].present = true;
}

QStringList BatchAudit::LogLines() const {
  QStringList lines;
  const bool quote = qm_.job.LogQuotes;
  for (const AuditRow& row : rows_) {
    if (row.present) continue;
    // Columns run user ID, visible boxes, document type, reason: two visible boxes give five. Each
    // call receives the line so far and returns it extended.
    QString line = AppendCsvField(OnOneLine(UserId), QString(), quote);
    for (const AuditBatchBox& box : boxes_)
      if (box.visible) line = AppendCsvField(OnOneLine(box.text), line, quote);
    line = AppendCsvField(OnOneLine(TextAfterLastComma(row.entry)), line, quote);
    line = AppendCsvField(OnOneLine(row.reason), line, quote);
    lines.append(line);
  }
  return lines;
}

bool BatchAudit::Finish() {
  bool complete = !UserId.isEmpty();
  for (const AuditRow& row : rows_)
    if (!row.present && row.reason.isEmpty()) complete = false;
  if (!complete) {
    qm_.services.prompter().Message(
        QStringLiteral("Please complete all required fields and scan all required documents."),
        QStringLiteral("Audit incomplete!"), common::MsgButtons::OK);
    return false;
  }
  const QStringList lines = LogLines();
  // When nothing is missing, no log is touched and the audit simply succeeds.
  if (!lines.isEmpty()) {
    const QString name = GetBatchName(qm_, kAuditLogName);
    if (name.isEmpty()) return false;
    try {
      // One append for the whole audit, so a failure never leaves half of it.
      common::AppendText(qm_.Held(common::JoinPath(qm_.job.LogFolder, name)).ToOpen(),
                         lines.join(QStringLiteral("\r\n")) + "\r\n");
    } catch (const std::exception& e) {
      ShowError(qm_, e, QStringLiteral("Error writing audit log"));
      return false;
    }
  }
  // Set only after the log was written; an earlier return leaves JobIdle as it was and the dialog
  // open.
  qm_.batch.JobIdle = true;
  return true;
}

// Pages already scanned in stay in the batch; cancelling does not take them back.
void BatchAudit::Cancel() {
  qm_.batch.JobIdle = false;
}

WindowPlacement CentreAudit(const WindowPlacement& main) {
  WindowPlacement dialog;
  dialog.width = kAuditWidth;
  dialog.height = kAuditHeight;
  // Halves round to the nearest even number in the default rounding mode: a main window 12002 wide
  // gives 4097 / 2 = 2048.5, so an offset of 2048. A main window smaller than the dialog gives a
  // negative offset.
  dialog.top = main.top + int(std::nearbyint((main.height - kAuditHeight) / 2.0));
  dialog.left = main.left + int(std::nearbyint((main.width - kAuditWidth) / 2.0));
  return dialog;
}

int AuditScrollMaximum(int rows) {
  // The frame shows about 11.49 rows. For 20 rows this is 19 - 11.49 + 1 = 8.51, rounded to 9;
  // scrolled there, the last row starts at 3250 and ends at 3575, inside the frame's 3735. For 11
  // rows it is 0.
  return int(std::nearbyint((rows - 1) - double(kAuditFrameHeight) / kAuditRowPitch + 1));
}

bool AuditWithoutDisplay(QuillmarkState& qm) {
  qm.services.prompter().Message(
      QStringLiteral("The batch audit needs an operator at a display; the batch was not released."),
      QStringLiteral("Index Field Audit"), common::MsgButtons::OK, common::MsgIcon::Critical);
  qm.batch.JobIdle = false;
  return false;
}

}  // namespace quillmark
