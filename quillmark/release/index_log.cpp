/*
 * Builds the comma-separated line that describes one released document and appends it to the index
 * log. WriteIndexLogLine gets the line from IndexLogLine, which takes the name from
 * ReleasedDocumentName and the page count from the export tally. An exception on the way ends in a
 * message box instead of reaching the caller.
 */
#include "quillmark/release/index_log.h"

#include "common/error_numbers.h"
#include "common/file_tools.h"
#include "common/qm_error.h"
#include "common/text_file.h"
#include "quillmark/engine/batch/csv_line.h"
#include "quillmark/engine/names/batch_names.h"
#include "quillmark/engine/names/page_names.h"
#include "quillmark/engine/ports/module_error.h"
#include "quillmark/release/export_tally.h"

namespace quillmark {
namespace {

QString OneLine(QString text) {
  // The pair goes first, so a Windows line end becomes one space and not two.
  text.replace(QStringLiteral("\r\n"), QStringLiteral(" "));
  text.replace('\r', ' ');
  text.replace('\n', ' ');
  return text;
}

QStringList OneLineEach(const QStringList& values) {
  QStringList out;
  out.reserve(values.size());
  for (const QString& value : values) out << OneLine(value);
  return out;
}

}  // namespace

QString ReleasedDocumentName(const QuillmarkState& qm, const QString& document, const QString& finalFile) {
  QString name = finalFile.isEmpty() ? document : finalFile;
  // Only TIFF documents become PDFs in the PDF stage; a DOC released as a
  // file of its own stays what it is.
  if (finalFile.isEmpty() && qm.OutputIsPdf() && common::GetFileExtension(name) == QStringLiteral("TIF")) {
    // The lookup runs in the held folder, and its result is turned back into the job's spelling
    // before the output folder is cut from it below.
    name = qm.AsNamed(common::FindPathNoCase(qm.Held(ChangeExtension(name, QStringLiteral("PDF")))));
  }
  if (!qm.job.IndexLogFullPath && !qm.OutputFolder().isEmpty()) name.remove(qm.OutputFolder(), Qt::CaseInsensitive);
  return name;
}

QString IndexLogLine(QuillmarkState& qm, const QStringList& values, const QString& document,
                     const QString& finalFile) {
  const qint32 entry = FindExportDoc(qm, document);
  // A negative entry must stop here, as it indexes the tally below.
  if (entry < 0) {
    throw common::QmError(common::kSubscriptOutOfRange, common::DescriptionOf(common::kSubscriptOutOfRange), document,
                          QStringLiteral("the document is not among the documents of this release"));
  }
  const bool quote = qm.job.LogQuotes;
  const QString name = OneLine(ReleasedDocumentName(qm, document, finalFile));
  QStringList tail{name};
  // Derived from the name already shortened, so both columns are relative or both are full.
  if (qm.job.FullPageOcr) tail << ChangeExtension(name, QStringLiteral("txt"));
  tail << QString::number((*qm.batch.ExportDocs)[size_t(entry)].pages) << OneLine(GetBatchName(qm, kBatchId));
  QString line;
  for (const QString& field : tail) line = AppendCsvField(field, line, quote);
  const QString fields = FieldsToCsv(qm, OneLineEach(values), quote);
  // With values X and Y, unquoted, the line is "X,Y,a.tif,3,B1", or "a.tif,3,B1,X,Y" reversed.
  if (qm.job.LogReverseFieldOrder) return line + ',' + fields;
  // Without field values the line starts at the document name, with no leading comma.
  return fields.isEmpty() ? line : fields + ',' + line;
}

void ShowIndexLogError(QuillmarkState& qm, const std::exception& e, const QString& logPath, const QString& name) {
  const common::QmError error = ToQmError(e);
  qm.services.prompter().Message(QStringLiteral("Err %1 - %2 while writing logfile.\nLog: %3\nImage: %4\n")
                                     .arg(error.number())
                                     .arg(error.description(), logPath, name),
                                 QStringLiteral("Error writing log"), common::MsgButtons::OK,
                                 common::MsgIcon::Critical);
}

void WriteIndexLogLine(QuillmarkState& qm, const QStringList& values, const QString& document, const QString& logPath) {
  if (!qm.job.LoggingEnabled) return;
  try {
    // The line is complete before the append begins, so a document missing from the tally leaves
    // the log untouched.
    common::AppendTextLine(qm.Held(logPath).ToOpen(), IndexLogLine(qm, values, document));
  } catch (const std::exception& e) {
    ShowIndexLogError(qm, e, logPath, ReleasedDocumentName(qm, document));
  }
}

}  // namespace quillmark
