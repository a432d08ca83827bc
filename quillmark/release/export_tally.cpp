#include "quillmark/release/export_tally.h"

namespace quillmark {

qint32 FindExportDoc(const QuillmarkState& qm, const QString& path) {
  const auto& docs = qm.batch.ExportDocs;
  if (!docs) return -1;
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

}  // namespace quillmark
