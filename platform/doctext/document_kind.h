#pragma once
// Which reader a document needs, judged by its bytes.

#include <QString>

namespace platform::doctext {

enum class DocumentKind {
  Unknown,
  Docx,          // OOXML word-processing package
  Xlsx,          // OOXML spreadsheet package
  Pptx,          // OOXML presentation package
  OpenDocument,  // any ODF package with a content.xml (text, spreadsheet, presentation)
  Rtf,
  LegacyWord,        // OLE2 compound file with a WordDocument stream
  LegacyExcel,       // OLE2 compound file with a Workbook or Book stream
  LegacyPowerPoint,  // OLE2 compound file with a "PowerPoint Document" stream
};

// Unknown when nothing is there. The file is read the one way into a folder
// other accounts may write: a link, a pipe or a file the user may not read
// throws common::QmError naming it.
DocumentKind DetectDocumentKind(const QString& path);

}  // namespace platform::doctext
