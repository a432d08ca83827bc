#include "platform/doctext/document_text.h"

#include <QFile>
#include <QTemporaryDir>

#include "common/file_tools.h"
#include "common/qm_error.h"
#include "common/text_file.h"

#include "platform/doctext/detail/office_xml_text.h"
#include "platform/doctext/detail/zip_package.h"
#include "platform/doctext/document_kind.h"
#include "platform/doctext/legacy_document_text.h"
#include "platform/doctext/rtf_text.h"

namespace platform::doctext {
namespace {

// Documents larger than this are not read into memory (RTF is parsed from
// memory; legacy documents are copied for their converter).
constexpr qint64 kMaxReadBytes = 256 * 1024 * 1024;

// Opens a document the one way in, when it is small enough to be read whole.
bool OpenDocumentFile(QFile& file, const QString& path) {
  return common::OpenSharedFileForReading(file, path) && file.size() <= kMaxReadBytes;
}

std::optional<QString> PackageText(DocumentKind kind, const QString& path) {
  detail::ZipPackage zip;
  if (!zip.Open(path)) return std::nullopt;
  switch (kind) {
    case DocumentKind::Docx: return detail::DocxText(zip);
    case DocumentKind::Xlsx: return detail::XlsxText(zip);
    case DocumentKind::Pptx: return detail::PptxText(zip);
    default: return detail::OpenDocumentText(zip);
  }
}

std::optional<QString> RtfFileText(const QString& path) {
  QFile file;
  if (!OpenDocumentFile(file, path)) return std::nullopt;
  return RtfText(file.readAll());
}

// The converters open what they are given by name: a link or a pipe put at
// a document's name in an input folder other accounts may write, once its
// kind was read, would be followed or waited on. They get a copy of the
// bytes read the one way in, under the document's own name in a private
// temporary folder that goes with the call.
std::optional<QString> LegacyFileText(DocumentKind kind, const QString& path) {
  QFile file;
  if (!OpenDocumentFile(file, path)) return std::nullopt;
  const QByteArray bytes = file.readAll();
  if (bytes.size() != file.size()) return std::nullopt;
  const QTemporaryDir folder;
  if (!folder.isValid()) return std::nullopt;
  const QString copy = folder.filePath(common::GetFileNamePart(path));
  try {
    common::WriteFileBytesAtomic(copy, bytes);
  } catch (const common::QmError&) {
    return std::nullopt;  // no room for the copy: no text, as for any document that cannot be read
  }
  return LegacyDocumentText(kind, copy);
}

// Every reader gives its own line ends; the suite's texts use CR LF.
QString WithCrLf(QString text) {
  text.replace("\r\n", "\n");
  text.replace('\r', '\n');
  text.replace("\n", "\r\n");
  return text;
}

}  // namespace

QString DocumentText(const QString& path) {
  if (path.isEmpty()) return {};
  const DocumentKind kind = DetectDocumentKind(path);
  std::optional<QString> text;
  switch (kind) {
    case DocumentKind::Unknown: return {};
    case DocumentKind::Docx:
    case DocumentKind::Xlsx:
    case DocumentKind::Pptx:
    case DocumentKind::OpenDocument: text = PackageText(kind, path); break;
    case DocumentKind::Rtf: text = RtfFileText(path); break;
    case DocumentKind::LegacyWord:
    case DocumentKind::LegacyExcel:
    case DocumentKind::LegacyPowerPoint: text = LegacyFileText(kind, path); break;
  }
  return text ? WithCrLf(*text) : QString();
}

}  // namespace platform::doctext
