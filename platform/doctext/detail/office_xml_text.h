#pragma once
// Text of the XML office packages. Paragraphs and rows end in "\n"; the cells
// of a row are separated by tabs; slides and sheets by an empty line. Each
// reader gives nothing when a part it needs is missing or is not well-formed.

#include <QString>
#include <optional>

namespace platform::doctext::detail {

class ZipPackage;

std::optional<QString> DocxText(const ZipPackage& zip);
std::optional<QString> XlsxText(const ZipPackage& zip);
std::optional<QString> PptxText(const ZipPackage& zip);
std::optional<QString> OpenDocumentText(const ZipPackage& zip);

}  // namespace platform::doctext::detail
