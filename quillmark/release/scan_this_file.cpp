#include "quillmark/release/scan_this_file.h"

#include "quillmark/engine/intake/scanning.h"
#include "quillmark/engine/names/page_names.h"
#include "quillmark/engine/ports/module_error.h"
#include "quillmark/release/output_path.h"

namespace quillmark {
namespace {

bool DatabaseRecordMode(const QuillmarkState& qm) {
  return qm.job.DbMode == QStringLiteral("Update") || qm.job.DbMode == QStringLiteral("Retrieve");
}

// The database modes build no batch list: the record is one new page, named
// like a fresh scan, with the record's values (the "Update" mode's row, or
// what the field boxes show). The scanner writes TIFF, so the page is a TIFF
// unless the job puts out JPEG pages.
QString RecordOutputPath(QuillmarkState& qm) {
  QuillmarkState page = qm;
  BatchState& batch = page.batch;
  QStringList values;
  if (batch.IndexValues && batch.CurrentFileIndex >= 0 && size_t(batch.CurrentFileIndex) < batch.IndexValues->size() &&
      (*batch.IndexValues)[size_t(batch.CurrentFileIndex)])
    values = *(*batch.IndexValues)[size_t(batch.CurrentFileIndex)];
  else
    for (int field = 0; field <= qm.MaxFieldIndex && size_t(field) < qm.panel.boxes.size(); ++field)
      values << qm.panel.box(field).text;
  const bool jpeg = qm.OutputFileType().compare(QStringLiteral("JPG"), Qt::CaseInsensitive) == 0;
  page.overrides.OutputFileType = jpeg ? QStringLiteral("JPG") : QStringLiteral("TIF");
  BatchFileEntry entry;
  entry[BatchFile::Name] = GetFilename(page) + QStringLiteral(".TIF");
  batch.BatchFiles = BatchFileList{entry};
  batch.IndexValues = IndexValueList{values};
  return GetOutputPath(page, 0);
}

}  // namespace

void ScanThisFile(QuillmarkState& qm) {
  try {
    // Scanned into the output folder the batch holds, whatever its name
    // leads to since the batch walked to it.
    qm.batch.CurrentFile =
        qm.Held(DatabaseRecordMode(qm) ? RecordOutputPath(qm) : GetOutputPath(qm, qm.batch.CurrentFileIndex));
  } catch (const std::exception& e) {
    ShowModuleError(qm, e, QStringLiteral("Scan This File"));
    return;
  }
  RescanPage(qm);
}

}  // namespace quillmark
