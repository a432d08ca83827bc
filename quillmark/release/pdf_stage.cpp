#include "quillmark/release/pdf_stage.h"

#include <QFile>
#include <QFileInfo>

#include "common/file_tools.h"
#include "platform/imaging/page_file.h"
#include "platform/pdf/pdf_text.h"
#include "quillmark/engine/names/page_names.h"
#include "quillmark/engine/pdf/pdf_conversion.h"
#include "quillmark/release/export_tally.h"

namespace quillmark {
namespace {

qint32 PdfPagesOrNone(const QString& path) {
  return QFileInfo::exists(path) ? platform::pdf::PdfPageCount(path) : 0;
}

// Without OutputMultiPage a document never goes into an older PDF: the
// next free number is taken.
QString FreePdfName(QuillmarkState& qm, const QString& pdf) {
  if (qm.job.OutputMultiPage) return pdf;
  QString name = pdf;
  for (qint32 k = 1; common::ExistsNoCase(name); ++k) name = GetFilenameNumber(qm, pdf, k);
  return name;
}

// Converts one document; true when its PDF was written whole.
bool ConvertDocument(QuillmarkState& qm, const QString& tif, const QString& pdfName, const QString& keywords) {
  const QString pdf = common::FindPathNoCase(pdfName);
  const qint32 before = PdfPagesOrNone(pdf);
  if (before < 0) return false;
  const qint32 pages = platform::imaging::PageCount(tif);
  if (ConvertImageToPdf(qm, tif, pdf, keywords) != 1) return false;
  return platform::pdf::PdfPageCount(pdf) == before + pages;
}

}  // namespace

bool ConvertFolderToPDF(QuillmarkState& qm, const QString&) {
  MainWindowPort& window = qm.services.window();
  try {
    return !EachExportDoc(qm, [&](const ExportDoc& doc) {
      const QString tif = ChangeExtension(doc.path, QStringLiteral("TIF"));
      if (QFileInfo::exists(tif)) {
        bool converted = false;
        try {
          converted = ConvertDocument(qm, tif, FreePdfName(qm, ChangeExtension(doc.path, QStringLiteral("PDF"))),
                                      doc.fieldValues);
        } catch (const std::exception&) {
          converted = false;
        }
        if (converted) {
          QFile::remove(tif);
        } else if (qm.services.prompter().Message(QStringLiteral("Failed to convert to PDF: ") + doc.path,
                                                  QStringLiteral("Error converting to PDF"),
                                                  common::MsgButtons::OKCancel,
                                                  common::MsgIcon::Critical) == common::MsgResult::Cancel) {
          return false;
        }
      }
      window.SetProgressValue(window.ProgressValue() + doc.pages);
      return true;
    });
  } catch (const std::exception&) {
    return true;
  }
}

}  // namespace quillmark
