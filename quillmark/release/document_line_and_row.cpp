#include "quillmark/release/document_line_and_row.h"

#include <QFileInfo>
#include <optional>
#include <utility>

#include "common/file_tools.h"
#include "common/text_file.h"
#include "platform/system/document_lock.h"
#include "quillmark/engine/batch/csv_line.h"
#include "quillmark/engine/batch/log_folder_lock.h"
#include "quillmark/engine/driver/run_job.h"
#include "quillmark/release/database_export.h"
#include "quillmark/release/export_tally.h"
#include "quillmark/release/index_log.h"
#include "quillmark/release/output_documents.h"
#include "quillmark/release/release_journal.h"

namespace quillmark {

using common::MsgButtons;
using common::MsgIcon;

namespace {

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

// PDF output: the line and the row wait for the PDF stage, so that they name
// the file as it finally is.
bool WaitsForPdfStage(const QuillmarkState& qm, const QString& document) {
  return qm.OutputIsPdf() && common::GetFileExtension(document) == QStringLiteral("TIF");
}

}  // namespace

// The index log line and the database row of a finished document, once,
// after the pages this station appended to it are in; the numbered files a
// page limit filled before it get theirs first.
void CompleteDocument(QuillmarkState& qm, BatchOutputs& outputs, qint32 i, const QString& document) {
  for (const auto& [k, file] : std::exchange(outputs.lines.heldCompletions, {})) CompleteDocument(qm, outputs, k, file);
  if (outputs.lines.completed.contains(document)) return;
  outputs.lines.completed.insert(document);
  // Its pages are linked in and flushed, and the document let go, before
  // its line and row: their failure boxes wait for a person.
  LetDocumentGo(outputs);
  // None of this batch's pages went in: no line, no row.
  if (!ExportDocOf(qm, document)) return;
  BatchState& batch = qm.batch;
  batch.CurrentFile = qm.Held(document);
  AfterFileMoved(qm, document);
  if (WaitsForPdfStage(qm, document)) {
    outputs.lines.waiting.push_back({i, document});
    return;
  }
  LogAndExport(qm, outputs, i, document, document);
}

void Record(QuillmarkState& qm, BatchOutputs& outputs, qint32 i, const Placement& p) {
  BatchState& batch = qm.batch;
  batch.CurrentFile = qm.Held(p.target);
  const QStringList row = ValuesOf(qm, i);
  const QString values = FieldsToCsv(qm, row, false);
  const QStringList used = UsedValues(qm, row);
  if (p.perFile) {
    AddExportPages(qm, p.target, values, 1, false, used);
    ExportDocOf(qm, p.target)->pages = 1;
  } else {
    AddExportPages(qm, p.target, values, p.sourcePages, p.appended, used);
    batch.PreviousOutputFile = p.target;
    outputs.lines.lastPlaced.insert(outputs.path(i), {i, p.target});
  }
  // A page whose link waits gets its section as it is linked in
  // (LetDocumentGo): a document that fails whole leaves none.
  if (!outputs.held.Pending(i)) WriteTextOutput(qm, outputs, i, p.target, p.perFile);
  // Gone from the batch, its pages are in: its text goes now, else with it
  // (LetDocumentGo).
  if (const QString source = BatchFilePath(qm, i); !QFileInfo::exists(source)) {
    try {
      RemoveSideText(outputs, i, source);
    } catch (const std::exception&) {
      // It stays with the batch's unreleased files.
    }
  }
  // A numbered file the page limit moved past, or filled, and a part of the
  // document (its TIFF, its PDF) that has its last page, is finished as it
  // stands; before the document's last page it waits for that page, as its
  // pages do (a page that fails on the way takes them all back).
  const bool last = outputs.IsLastPageOfDocument(i);
  const auto finish = [&](const QString& file) {
    if (last || p.perFile)
      CompleteDocument(qm, outputs, i, file);
    else
      outputs.lines.heldCompletions.push_back({i, file});
  };
  for (const QString& full : p.passed)
    if (ExportDocOf(qm, full)) finish(full);
  const qint16 limit = qm.job.MaxPagesPerOutputFile;
  const bool complete = qm.OutputFileType() == QStringLiteral("JPG") || !qm.job.OutputMultiPage ||
                        outputs.IsLastPageOfPart(i) || (limit > 0 && p.documentTotal == limit);
  if (complete) finish(p.target);
}

// A file that could not go into its document (it stays in the temporary
// folder) may have been that document's last: the pages that did go in
// still make a document, which gets its index log line and row, carrying
// the values of the last file that went in.
void CompleteWithoutFile(QuillmarkState& qm, BatchOutputs& outputs, qint32 i) {
  if (outputs.path(i).isEmpty() || !outputs.IsLastPageOfPart(i)) return;
  const auto placed = outputs.lines.lastPlaced.constFind(outputs.path(i));
  if (placed == outputs.lines.lastPlaced.cend()) return;
  // Its other part still to come, it waits for that, as in Record.
  if (!outputs.IsLastPageOfDocument(i))
    outputs.lines.heldCompletions.push_back(*placed);
  else
    CompleteDocument(qm, outputs, placed->first, placed->second);
}

void LogAndExport(QuillmarkState& qm, BatchOutputs& outputs, qint32 i, const QString& document,
                  const QString& finalFile) {
  BatchState& batch = qm.batch;
  ReleaseJournal* journal = outputs.journal;
  batch.CurrentFile = qm.Held(document);
  if (qm.job.LoggingEnabled) {
    try {
      const QByteArray line =
          common::EncodeText(IndexLogLine(qm, ValuesOf(qm, i), document, finalFile) + QStringLiteral("\r\n"));
      if (journal) {
        journal->AppendOnce(QStringLiteral("line"), document, batch.IndexLogPath, line, LogFolderWait(qm),
                            qm.Held(batch.IndexLogPath));
      } else {
        const common::HeldFile log = qm.Held(batch.IndexLogPath);
        const auto lock = LockInLogFolder(qm, log);
        common::AppendFileBytes(log.ToOpen(), line);
      }
    } catch (const std::exception& e) {
      if (dynamic_cast<const platform::system::DocumentBusy*>(&e)) NoteLogFolderWaitRanOut(qm);
      // The next run writes it (the journal stays open for it), in the place
      // its start recorded unless its bytes are there already.
      if (journal)
        journal->Finish(QStringLiteral("line"), document,
                        {{"failed", true}, {"document", ReleasedDocumentName(qm, document, finalFile)}});
      ShowIndexLogError(qm, e, batch.IndexLogPath, ReleasedDocumentName(qm, document, finalFile));
    }
  }
  batch.PreviousOutputFile = document;
  const QString mode = qm.job.DbMode;
  bool row = mode == QStringLiteral("Match");
  if (mode == QStringLiteral("Insert")) {
    const ExportDoc* doc = ExportDocOf(qm, document);
    row = !(qm.job.SkipDbInsertOnAppend && doc && doc->appended);
  }
  if (!row) return;
  const QString step = QStringLiteral("row");
  if (!journal) {
    ExportToDatabase(qm, i, finalFile);
    return;
  }
  if (journal->Done(step, document)) return;
  const bool insert = mode == QStringLiteral("Insert");
  std::optional<PlannedInsert> planned;
  if (const auto started = journal->Started(step, document)) {
    // An insert that went through before the kill is not made again, told
    // by a row like it that was not there when it began; where that cannot
    // be told, the row is written again and the possible duplicate named
    // rather than a row lost.
    const std::optional<bool> exists = insert ? PlannedInsertWentIn(qm, *started, finalFile) : false;
    if (exists && *exists) {
      journal->Finish(step, document);
      return;
    }
    if (!exists) {
      const QString note = QStringLiteral(
                               "The database row of %1 (batch %2) is written again after an "
                               "interrupted release: the table may hold it twice.")
                               .arg(ReleasedDocumentName(qm, document, finalFile), batch.CurrentBatchId);
      qm.ReportNote(note);
      qm.services.prompter().Message(note, QStringLiteral("Database Export"), MsgButtons::OK, MsgIcon::Information);
    }
  } else {
    if (insert) planned = PlanInsert(qm, i, finalFile, journal);
    journal->Start(step, document, planned ? planned->record : QJsonObject());
  }
  ExportToDatabase(qm, i, finalFile, planned ? &*planned : nullptr, journal);
  journal->Finish(step, document);
}

void WriteWaitingLinesAndRows(QuillmarkState& qm, BatchOutputs& outputs) {
  for (const auto& [i, document] : outputs.lines.waiting) {
    QString finalFile = document;
    if (outputs.journal) {
      const auto converted = outputs.journal->Done(QStringLiteral("pdf"), document);
      if (converted && !converted->value(QStringLiteral("failed")).toBool())
        finalFile = converted->value(QStringLiteral("pdf")).toString();
    }
    LogAndExport(qm, outputs, i, document, finalFile);
  }
  outputs.lines.waiting.clear();
}

}  // namespace quillmark
