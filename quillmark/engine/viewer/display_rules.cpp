/*
 * Decides from a path or the batch state how a shown file is handled. The type rules compare the
 * result of GetFileExtension exactly, so they rest on its upper-case form. The last two functions
 * work on held files: both ask the state for the job's name of a file, and both may go to the
 * disk, one to write a missing text file and one to compare two paths.
 */
#include "quillmark/engine/viewer/display_rules.h"

#include <QFileInfo>

#include "common/file_identity.h"
#include "common/file_tools.h"
#include "common/text_file.h"
#include "quillmark/engine/names/page_names.h"
#include "quillmark/engine/state/quillmark_state.h"

namespace quillmark {

Surface SurfaceFor(const QString& path) {
  const QString type = common::GetFileExtension(path);
  if (type == QStringLiteral("PDF")) return Surface::Pdf;
  for (const char* image : {"TIF", "JPG", "GIF", "BMP"})
    if (type == QLatin1String(image)) return Surface::Image;
  return Surface::Document;
}

bool DocumentSurfaceHides(const QString& path) {
  const QString type = common::GetFileExtension(path);
  return type == QStringLiteral("HTM") || type == QStringLiteral("XML");
}

bool OpensInOwnProgram(const QString& fileTypesToProcess, const QString& path) {
  const qsizetype bar = fileTypesToProcess.indexOf(QLatin1Char('|'));
  if (bar < 0) return false;
  const QString type = common::GetFileExtension(path);
  // The search starts at the bar, so types in front of it do not count: with "PDF|HTM" an HTM file
  // qualifies and a PDF file does not. An empty type is turned away first because every text
  // contains the empty one.
  return !type.isEmpty() && fileTypesToProcess.mid(bar).contains(type);
}

std::optional<common::HeldFile> OcrTextFile(const QuillmarkState& qm) {
  const BatchState& batch = qm.batch;
  if (!batch.BatchFiles || batch.BatchFiles->empty()) return std::nullopt;
  const qint32 i = batch.CurrentFileIndex;
  if (i < 0 || size_t(i) >= batch.BatchFiles->size()) return std::nullopt;
  const BatchFileEntry& entry = (*batch.BatchFiles)[size_t(i)];
  if (entry[BatchFile::SideText].isEmpty()) return std::nullopt;
  // The batch list names its files as the job does.
  if (common::JoinPath(batch.BatchFolder, entry[BatchFile::Name]) != qm.AsNamed(batch.CurrentFile)) return std::nullopt;
  const common::HeldFile textFile = ChangeExtension(batch.CurrentFile, QStringLiteral("TXT"));
  // Written only when missing, so a text file already beside the page is kept as it is.
  if (!QFileInfo::exists(textFile.ToOpen())) common::WriteTextFile(textFile.ToOpen(), entry[BatchFile::SideText]);
  return textFile;
}

PathForAnotherProcess PathForAnotherProcessOf(const QuillmarkState& qm, const common::HeldFile& file) {
  const QString named = qm.AsNamed(file);
  if (named == file.ToOpen()) return {named, {}};
  // The paths differ here, so the name is handed on only if both lead to one file.
  if (common::SameFile(file.ToOpen(), named)) return {named, {}};
  return {{},
          QStringLiteral("%1 no longer leads to the file shown: a folder on its way leads elsewhere since the batch "
                         "started, and another program would open another file there")
              .arg(named)};
}

}  // namespace quillmark
