/*
 * Keeps the batch's list of written documents with their page counts, in shared batch state.
 * Adding and looking up both go through one linear path search, so a second add under a matching
 * path grows the existing entry. The list is absent until the first add, and readers treat that as
 * no documents. The walk over it checks again after each yield, since a cancel may drop the list.
 */
#include "quillmark/release/export_tally.h"

#include "quillmark/engine/intake/check_cancel.h"

namespace quillmark {

qint32 FindExportDoc(const QuillmarkState& qm, const QString& path) {
  const auto& docs = qm.batch.ExportDocs;
  if (!docs) return -1;
  // Plain concatenation: folder "C:/out/" and path "a.tif" match the entry "C:/out/a.tif", but a
  // full path does not find an entry stored as "a.tif".
  const QString underOutput = qm.OutputFolder() + path;
  for (size_t k = 0; k < docs->size(); ++k) {
    const QString& entry = (*docs)[k].path;
    if (entry == underOutput || entry == path) return qint32(k);
  }
  return -1;
}

qint32 TotalExportPages(const QuillmarkState& qm) {
  const auto& docs = qm.batch.ExportDocs;
  if (!docs) return 1;
  qint32 total = 0;
  for (const ExportDoc& doc : *docs) total += doc.pages;
  return total;
}

qint32 GetExportPages(const QuillmarkState& qm, const QString& path) {
  const qint32 k = FindExportDoc(qm, path);
  return k < 0 ? 0 : (*qm.batch.ExportDocs)[size_t(k)].pages;
}

// The pointer goes stale once AddExportPages appends another document or the list is reset, so
// look it up again after either.
ExportDoc* ExportDocOf(QuillmarkState& qm, const QString& path) {
  const qint32 k = FindExportDoc(qm, path);
  return k < 0 ? nullptr : &(*qm.batch.ExportDocs)[size_t(k)];
}

void AddExportPages(QuillmarkState& qm, const QString& path, const QString& fieldValues, qint16 pages, bool appended,
                    const QStringList& usedValues) {
  if (ExportDoc* doc = ExportDocOf(qm, path)) {
    doc->pages = qint16(doc->pages + pages);
    return;
  }
  if (!qm.batch.ExportDocs) qm.batch.ExportDocs.emplace();
  qm.batch.ExportDocs->push_back(ExportDoc{path, pages, fieldValues, appended, usedValues});
}

bool EachExportDoc(QuillmarkState& qm, const std::function<bool(const ExportDoc&)>& work) {
  MainWindowPort& window = qm.services.window();
  window.SetProgressRange(0, TotalExportPages(qm));
  window.SetProgressValue(0);
  const size_t count = qm.batch.ExportDocs ? qm.batch.ExportDocs->size() : 0;
  for (size_t i = 0; i < count; ++i) {
    // A copy, so the document outlives a list dropped during the yield or by `work`.
    const ExportDoc doc = qm.batch.ExportDocs->at(i);
    window.SetStatusPanel(1, doc.path);
    window.SetStatusPanel(2, QStringLiteral("File %1 of %2").arg(i + 1).arg(count));
    // The batch Cancel button may have ended the job during the yield.
    if (CheckCancel(qm) || !qm.batch.ExportDocs) return false;
    if (!work(doc)) return false;
  }
  return true;
}

}  // namespace quillmark
