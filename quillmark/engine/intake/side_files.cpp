#include "quillmark/engine/intake/side_files.h"

#include <QFileInfo>

#include "common/file_tools.h"
#include "common/text_file.h"
#include "platform/doctext/document_text.h"
#include "quillmark/engine/intake/intake_files.h"
#include "quillmark/engine/names/page_names.h"
#include "quillmark/engine/pdf/pdf_conversion.h"

namespace quillmark {

QString SideFileOf(const QString& path) {
  const QString spelt = ChangeExtension(path, QStringLiteral("TXT"));
  return common::FindPathNoCase(spelt);
}

common::HeldFile SideFileOf(const common::HeldFile& path) {
  return common::HeldFile(SideFileOf(path.ToOpen()));
}

bool WantsSideFile(QuillmarkState& qm, const QString& extension) {
  if (extension == QStringLiteral("DOC")) return qm.job.OcrEnabled;
  static const QStringList always{"PDF", "XLS", "PPT", "RTF", "HTM"};
  return always.contains(extension);
}

void WriteInputSideFile(QuillmarkState& qm, const common::HeldFile& held, const QString& extension) {
  const QString& source = held.ToOpen();
  const QString side = SideFileOf(source);
  try {
    if (extension == QStringLiteral("PDF")) {
      ConvertPdfToText(qm, source, side);
    } else if (extension == QStringLiteral("HTM")) {
      CopyFileOver(source, side);
    } else {
      common::WriteTextFile(side, platform::doctext::DocumentText(source));
    }
  } catch (const std::exception&) {
    // Extraction never stops intake: the document travels without its text.
  }
}

QString ReadSideText(const QString& sidePath) {
  if (!QFileInfo(sidePath).isFile()) return {};
  try {
    // Beside an input file, in a folder other accounts may write: a link
    // there would bring another file's words into the batch's outputs.
    return common::DecodeText(common::ReadSharedFile(sidePath));
  } catch (const std::exception&) {
    return {};
  }
}

bool SideTextsGoOut(const QuillmarkState& qm) {
  return qm.program.OutputOcrText;
}

}  // namespace quillmark
