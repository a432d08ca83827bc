#include "quillmark/release/output_documents.h"

#include <QFileInfo>

#include "common/error_numbers.h"
#include "common/file_tools.h"
#include "common/qm_error.h"
#include "common/text_file.h"
#include "platform/imaging/page_file.h"
#include "platform/pdf/pdf_append.h"
#include "platform/pdf/pdf_text.h"
#include "platform/system/file_lock.h"
#include "quillmark/engine/batch/csv_line.h"
#include "quillmark/engine/driver/run_job.h"
#include "quillmark/engine/intake/intake_files.h"
#include "quillmark/engine/names/page_names.h"
#include "quillmark/engine/ports/module_error.h"
#include "quillmark/release/database_export.h"
#include "quillmark/release/export_tally.h"
#include "quillmark/release/index_log.h"
#include "quillmark/release/output_path.h"

namespace quillmark {
namespace {

using common::MsgButtons;
using common::MsgIcon;
using common::MsgResult;

const QString kPdf = QStringLiteral("PDF");

bool Exists(const QString& path) {
  return QFileInfo::exists(path);
}

// How one batch file goes into its document, decided before anything moves.
struct Placement {
  enum class Action { Move, ConvertToJpeg, Append };
  QString target;
  Action action = Action::Move;
  bool perFile = false;  // the separate-file and numbered routes: one output file per batch file
  qint16 sourcePages = 1;
  qint32 documentTotal = 0;
  bool appended = true;
  // Numbered files of this document the page limit moved past.
  QStringList passed;
};

bool PdfBesideExists(const QuillmarkState& qm, const QString& target) {
  return qm.OutputIsPdf() && common::ExistsNoCase(ChangeExtension(target, kPdf));
}

void PlaceSeparateFile(QuillmarkState& qm, Placement& p) {
  const QString base = p.target;
  for (qint32 n = 1; Exists(p.target); ++n) p.target = GetFilenameNumber(qm, base, n);
  p.perFile = true;
  p.appended = false;
}

void PlaceNumberedFile(QuillmarkState& qm, Placement& p, const QString& sourceExtension) {
  const QString base = p.target;
  qint32 n = 1;
  p.target = GetFilenameNumber(qm, base, n);
  while (Exists(p.target) || PdfBesideExists(qm, p.target)) p.target = GetFilenameNumber(qm, base, ++n);
  if (qm.OutputFileType() == QStringLiteral("JPG") && sourceExtension != QStringLiteral("JPG"))
    p.action = Placement::Action::ConvertToJpeg;
  p.perFile = true;
  p.appended = false;
}

void PlaceInDocument(QuillmarkState& qm, Placement& p, const QString& source, const QString& sourceExtension) {
  p.sourcePages = qint16(DocumentPageCount(source));
  const qint16 limit = qm.job.MaxPagesPerOutputFile;
  if (!Exists(p.target)) {
    p.appended = PdfBesideExists(qm, p.target);
    p.documentTotal = p.sourcePages;
    return;
  }
  if (limit > 0 && sourceExtension != kPdf) {
    p.documentTotal = DocumentPageCount(p.target) + p.sourcePages;
    const QString base =
        common::JoinPath(common::GetFolderPart(p.target), GetFilenameBase(qm, p.target) + '.' + OutputFileTypePart(qm));
    for (qint32 n = 1; Exists(p.target) && p.documentTotal > limit; ++n) {
      p.passed << p.target;
      p.target = GetFilenameNumber(qm, base, n);
      p.documentTotal = Exists(p.target) ? DocumentPageCount(p.target) + p.sourcePages : p.sourcePages;
    }
    // A numbered file this batch starts continues nothing.
    if (!Exists(p.target)) {
      p.appended = PdfBesideExists(qm, p.target);
      return;
    }
    p.action = Placement::Action::Append;
    return;
  }
  p.documentTotal = GetExportPages(qm, p.target) + p.sourcePages;
  p.action = Placement::Action::Append;
}

Placement Place(QuillmarkState& qm, const BatchOutputs& outputs, qint32 i, const QString& source) {
  if (outputs.path(i).isEmpty()) {
    throw common::QmError(common::kInvalidArgument, common::DescriptionOf(common::kInvalidArgument), source,
                          outputs.pathError(i));
  }
  Placement p;
  p.target = outputs.path(i);
  common::CreateFolderPath(common::GetFolderPart(p.target));
  if (qm.job.MaxPagesPerOutputFile > 0) p.target = GetFilenameNumber(qm, p.target, 1);
  const QString extension = common::GetFileExtension(source);
  if (extension == kPdf) p.target = ChangeExtension(p.target, kPdf);
  static const QStringList pageFiles{kPdf, "JPG", "BMP", "TIF", "GIF"};
  static const QStringList singlePageTypes{"JPG", "BMP", "GIF"};
  if (!pageFiles.contains(extension))
    PlaceSeparateFile(qm, p);
  else if (singlePageTypes.contains(qm.OutputFileType()) || !qm.job.OutputMultiPage)
    PlaceNumberedFile(qm, p, extension);
  else
    PlaceInDocument(qm, p, source, extension);
  return p;
}

void SaveAsJpeg(const QString& source, const QString& target) {
  const platform::imaging::Page page = platform::imaging::ReadPage(source, 1);
  platform::imaging::SavePage(target, page, platform::imaging::FileType::Jpeg, page.type, page.compression);
  RemoveFile(source);
}

void Carry(QuillmarkState& qm, const Placement& p, const QString& source) {
  qm.services.window().SetStatusPanel(
      1, QStringLiteral("Saving %1 to %2")
             .arg(p.action == Placement::Action::Append && qm.job.MaxPagesPerOutputFile <= 0
                      ? source
                      : common::GetFileNamePart(source),
                  p.target));
  switch (p.action) {
    case Placement::Action::Move: MoveNewFile(source, p.target); break;
    case Placement::Action::ConvertToJpeg: SaveAsJpeg(source, p.target); break;
    case Placement::Action::Append: AppendImageOrThrow(qm, source, p.target, true); break;
  }
}

bool AskRetryInUse(QuillmarkState& qm, const QString& path) {
  return qm.services.prompter().Message(
             QStringLiteral("File is in use: %1\rPlease close any applications with this file loaded and click OK "
                            "to retry.")
                 .arg(path),
             QStringLiteral("File In Use"), MsgButtons::OKCancel, MsgIcon::Exclamation) == MsgResult::OK;
}

// After a failed step: true to run it again. Otherwise the file stays in the
// temporary folder, which the end of the release hands to the aborted-batch
// folder, so the page is never lost.
bool RetryAfter(QuillmarkState& qm, const std::exception& e, const QString& source, const QString& target) {
  if (platform::system::IsFileInUse(source)) return AskRetryInUse(qm, source);
  if (!target.isEmpty() && platform::system::IsFileInUse(target)) return AskRetryInUse(qm, target);
  const common::QmError error = ToQmError(e);
  QString description = error.description();
  if (!error.detail().isEmpty()) description += QStringLiteral(" (") + error.detail() + ')';
  qm.services.prompter().Message(QStringLiteral("%1 - %2\nCurrent file is %3\nDestination is %4")
                                     .arg(error.number())
                                     .arg(description, source, target),
                                 QStringLiteral("Error moving file"), MsgButtons::OK, MsgIcon::Critical);
  return false;
}

QStringList ValuesOf(const QuillmarkState& qm, qint32 i) {
  const auto& values = qm.batch.IndexValues;
  if (!values || size_t(i) >= values->size() || !(*values)[size_t(i)]) return {};
  return *(*values)[size_t(i)];
}

QStringList UsedValues(const QuillmarkState& qm, const QStringList& row) {
  QStringList used;
  for (qint16 f = 0; f <= qm.MaxFieldIndex && size_t(f) < qm.FieldDefs.size(); ++f)
    if (qm.FieldDefs[size_t(f)][Field::FieldType] != QStringLiteral("Unused")) used << row.value(f);
  return used;
}

QString TextOutputExtension(const QString& ocrFileType) {
  if (ocrFileType == QStringLiteral("TEXT")) return QStringLiteral("txt");
  if (ocrFileType == QStringLiteral("HTML")) return QStringLiteral("htm");
  if (ocrFileType == QStringLiteral("WORD")) return QStringLiteral("doc");
  return {};
}

void WriteTextOutput(QuillmarkState& qm, const BatchOutputs& outputs, qint32 i, const Placement& p) {
  if (!qm.program.OutputOcrText) return;
  const QString extension = TextOutputExtension(qm.program.OcrFileType);
  QString text = qm.batch.BatchFiles->at(size_t(i))[BatchFile::SideText];
  if (extension.isEmpty() || (text.isEmpty() && (p.perFile || !outputs.DocumentHasText(i)))) return;
  const QString pageBreak = qm.program.PageBreakText;
  if (!pageBreak.isEmpty()) text.remove(pageBreak, Qt::CaseInsensitive);
  common::AppendText(ChangeExtension(p.target, extension),
                     text + QStringLiteral("\r\n") + pageBreak + QStringLiteral("\r\n"));
}

// The index log line and the database row of a finished document, once.
void CompleteDocument(QuillmarkState& qm, BatchOutputs& outputs, qint32 i, const QString& document) {
  if (outputs.completed.contains(document)) return;
  outputs.completed.insert(document);
  BatchState& batch = qm.batch;
  batch.CurrentFile = document;
  AfterFileMoved(qm, document);
  WriteIndexLogLine(qm, ValuesOf(qm, i), document, batch.IndexLogPath);
  batch.PreviousOutputFile = document;
  const QString mode = qm.job.DbMode;
  if (mode == QStringLiteral("Insert")) {
    const ExportDoc* doc = ExportDocOf(qm, document);
    if (!(qm.job.SkipDbInsertOnAppend && doc && doc->appended)) ExportToDatabase(qm, i);
  } else if (mode == QStringLiteral("Match")) {
    ExportToDatabase(qm, i);
  }
}

void Record(QuillmarkState& qm, BatchOutputs& outputs, qint32 i, const Placement& p) {
  BatchState& batch = qm.batch;
  batch.CurrentFile = p.target;
  const QStringList row = ValuesOf(qm, i);
  const QString values = FieldsToCsv(qm, row, false);
  const QStringList used = UsedValues(qm, row);
  if (p.perFile) {
    AddExportPages(qm, p.target, values, 1, false, used);
    ExportDocOf(qm, p.target)->pages = 1;
  } else {
    AddExportPages(qm, p.target, values, p.sourcePages, p.appended, used);
    batch.PreviousOutputFile = p.target;
  }
  WriteTextOutput(qm, outputs, i, p);
  // A numbered file the page limit moved past is finished as it stands.
  for (const QString& full : p.passed)
    if (ExportDocOf(qm, full)) CompleteDocument(qm, outputs, i, full);
  const qint16 limit = qm.job.MaxPagesPerOutputFile;
  const bool complete = qm.OutputFileType() == QStringLiteral("JPG") || !qm.job.OutputMultiPage ||
                        outputs.IsLastPageOfDocument(i) || (limit > 0 && p.documentTotal == limit);
  if (complete) CompleteDocument(qm, outputs, i, p.target);
}

}  // namespace

BatchOutputs::BatchOutputs(QuillmarkState& qm) {
  const BatchFileList& files = qm.batch.BatchFiles.value();
  const size_t count = std::min(files.size(), size_t(std::max<qint32>(qm.batch.LastFileIndex + 1, 0)));
  paths_.resize(count);
  errors_.resize(count);
  for (size_t i = 0; i < count; ++i) {
    try {
      paths_[i] = GetOutputPath(qm, qint32(i));
    } catch (const std::exception& e) {
      const common::QmError error = ToQmError(e);
      errors_[i] = error.description() + ' ' + error.detail();
    }
    if (paths_[i].isEmpty()) continue;
    if (files[i][BatchFile::Mark] != QStringLiteral("1")) last_.insert(paths_[i], qint32(i));
    if (!files[i][BatchFile::SideText].isEmpty()) withText_.insert(paths_[i]);
  }
}

bool BatchOutputs::IsLastPageOfDocument(qint32 i) const {
  const auto it = last_.constFind(path(i));
  return it == last_.cend() || *it <= i;
}

bool IsLastPageOfDocument(QuillmarkState& qm, qint32 i) {
  try {
    return BatchOutputs(qm).IsLastPageOfDocument(i);
  } catch (const std::exception& e) {
    const common::QmError error = ToQmError(e);
    qm.services.prompter().Message(QStringLiteral("Error %1 - %2").arg(error.number()).arg(error.description()),
                                   QStringLiteral("Error in Final Image Calculation"), MsgButtons::OK,
                                   MsgIcon::Critical);
    return true;
  }
}

QString BatchFilePath(const QuillmarkState& qm, qint32 i) {
  return common::JoinPath(qm.batch.BatchFolder, qm.batch.BatchFiles->at(size_t(i))[BatchFile::Name]);
}

qint32 DocumentPageCount(const QString& path) {
  if (common::GetFileExtension(path) != kPdf) return platform::imaging::PageCount(path);
  const int pages = platform::pdf::PdfPageCount(path);
  if (pages < 0) {
    throw common::QmError(common::kInvalidFileFormat, common::DescriptionOf(common::kInvalidFileFormat), path);
  }
  return pages;
}

void AppendImageOrThrow(QuillmarkState&, const QString& source, const QString& target, bool deleteSource) {
  if (common::GetFileExtension(source) == kPdf) {
    platform::pdf::AppendPdfPages(target, source);
  } else {
    const int pages = platform::imaging::PageCount(source);
    platform::imaging::AppendPages(ChangeExtension(target, QStringLiteral("TIF")), source, 1, pages);
  }
  if (deleteSource) RemoveFile(source);
}

qint32 AppendImage(QuillmarkState& qm, const QString& source, const QString& target, bool deleteSource) {
  try {
    AppendImageOrThrow(qm, source, target, deleteSource);
    return 0;
  } catch (const std::exception&) {
    return 1;
  }
}

void MoveIt(QuillmarkState& qm, BatchOutputs& outputs, qint32 i) {
  const QString source = BatchFilePath(qm, i);
  Placement placement;
  for (;;) {
    try {
      placement = Place(qm, outputs, i, source);
      Carry(qm, placement, source);
      break;
    } catch (const std::exception& e) {
      if (!RetryAfter(qm, e, source, placement.target)) return;
    }
  }
  try {
    Record(qm, outputs, i, placement);
  } catch (const std::exception& e) {
    RetryAfter(qm, e, source, placement.target);
  }
}

void ReleaseMarkedFile(QuillmarkState& qm, BatchOutputs& outputs, qint32 i) {
  qm.services.window().SetStatusPanel(1, QStringLiteral("Deleting current image."));
  const QString source = BatchFilePath(qm, i);
  for (;;) {
    try {
      if (DocumentPageCount(source) < 2) {
        RemoveFile(source);
        return;
      }
      platform::imaging::DeletePages(source, 1, 1);
      break;
    } catch (const std::exception& e) {
      if (!RetryAfter(qm, e, source, {})) return;
    }
  }
  MoveIt(qm, outputs, i);
}

}  // namespace quillmark
