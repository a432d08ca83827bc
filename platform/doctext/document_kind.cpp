#include "platform/doctext/document_kind.h"

#include <QFile>

#include "common/text_file.h"

#include "platform/doctext/detail/zip_package.h"

namespace platform::doctext {
namespace {

// Compound files larger than this are not searched for their stream names;
// no office document the batch handles comes near it.
constexpr qint64 kMaxCompoundFileBytes = 256 * 1024 * 1024;

QByteArray Utf16Name(const char* name) {
  QByteArray out;
  for (const char* c = name; *c; ++c) {
    out.append(*c);
    out.append('\0');
  }
  // Directory entry names are NUL-terminated, so "Book" does not match "Bookmarks".
  out.append('\0');
  out.append('\0');
  return out;
}

// The directory of a compound file stores each stream's name in UTF-16LE; the
// stream that holds the document tells which program made it.
DocumentKind KindOfCompoundFile(QFile& file) {
  if (file.size() > kMaxCompoundFileBytes) return DocumentKind::Unknown;
  file.seek(0);
  const QByteArray bytes = file.readAll();
  if (bytes.contains(Utf16Name("WordDocument"))) return DocumentKind::LegacyWord;
  if (bytes.contains(Utf16Name("Workbook")) || bytes.contains(Utf16Name("Book"))) return DocumentKind::LegacyExcel;
  if (bytes.contains(Utf16Name("PowerPoint Document"))) return DocumentKind::LegacyPowerPoint;
  return DocumentKind::Unknown;
}

DocumentKind KindOfPackage(const QString& path) {
  detail::ZipPackage zip;
  if (!zip.Open(path)) return DocumentKind::Unknown;
  if (zip.Has("word/document.xml")) return DocumentKind::Docx;
  if (zip.Has("xl/workbook.xml")) return DocumentKind::Xlsx;
  if (zip.Has("ppt/presentation.xml")) return DocumentKind::Pptx;
  if (zip.Has("content.xml")) return DocumentKind::OpenDocument;
  return DocumentKind::Unknown;
}

}  // namespace

DocumentKind DetectDocumentKind(const QString& path) {
  QFile file;
  if (!common::OpenSharedFileForReading(file, path)) return DocumentKind::Unknown;
  const QByteArray head = file.read(8);
  if (head.startsWith("PK\x03\x04")) return KindOfPackage(path);
  if (head.startsWith("{\\rtf")) return DocumentKind::Rtf;
  if (head == QByteArray("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8)) return KindOfCompoundFile(file);
  return DocumentKind::Unknown;
}

}  // namespace platform::doctext
