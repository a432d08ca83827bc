#include "platform/doctext/document_text.h"

#include <QFile>

#include "common/text_file.h"

#include "platform/doctext/detail/office_xml_text.h"
#include "platform/doctext/detail/zip_package.h"
#include "platform/doctext/document_kind.h"
#include "platform/doctext/legacy_document_text.h"
#include "platform/doctext/rtf_text.h"

namespace platform::doctext {
namespace {

// RTF files larger than this are not read into memory.
constexpr qint64 kMaxRtfBytes = 256 * 1024 * 1024;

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
  if (!common::OpenSharedFileForReading(file, path) || file.size() > kMaxRtfBytes) return std::nullopt;
  return RtfText(file.readAll());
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
    case DocumentKind::LegacyPowerPoint: text = LegacyDocumentText(kind, path); break;
  }
  return text ? WithCrLf(*text) : QString();
}

}  // namespace platform::doctext
