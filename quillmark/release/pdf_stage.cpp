#include "quillmark/release/pdf_stage.h"

#include <QFile>
#include <QFileInfo>

#include "common/file_tools.h"
#include "platform/imaging/page_file.h"
#include "platform/pdf/pdf_text.h"
#include "quillmark/engine/names/page_names.h"
#include "quillmark/engine/pdf/pdf_conversion.h"
#include "quillmark/release/export_tally.h"
#include "quillmark/release/release_journal.h"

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

// Converts one document into `pdf`; true when it holds `before` + the
// TIFF's pages afterwards.
bool ConvertDocument(QuillmarkState& qm, const QString& tif, const QString& pdf, qint32 before, qint32 pages,
                     const QString& keywords) {
  if (ConvertImageToPdf(qm, tif, pdf, keywords) != 1) return false;
  return platform::pdf::PdfPageCount(pdf) == before + pages;
}

// One document: converted (the TIFF then removed), or kept as TIFF. The
// journal's record of a conversion that began tells the PDF, its pages
// before and the TIFF's pages, so a conversion cut short is finished by the
// files: the pages all in, or made again.
bool Convert(QuillmarkState& qm, const ExportDoc& doc, const QString& tif, ReleaseJournal* journal) {
  const QString step = QStringLiteral("pdf");
  QString pdf;
  qint32 before = 0;
  qint32 pages = 0;
  QString scratch;
  const auto started = journal ? journal->Started(step, doc.path) : std::nullopt;
  if (started) {
    pdf = started->value(QStringLiteral("pdf")).toString();
    before = started->value(QStringLiteral("before")).toInt();
    pages = started->value(QStringLiteral("pages")).toInt();
    scratch = started->value(QStringLiteral("scratch")).toString();
    if (!scratch.isEmpty()) QFile::remove(scratch);
    if (before >= 0 && PdfPagesOrNone(pdf) == before + pages) {
      if (QFileInfo::exists(tif)) QFile::remove(tif);
      journal->Finish(step, doc.path, {{"pdf", pdf}});
      return true;
    }
  } else {
    pdf = common::FindPathNoCase(FreePdfName(qm, ChangeExtension(doc.path, QStringLiteral("PDF"))));
    before = PdfPagesOrNone(pdf);
    pages = platform::imaging::PageCount(tif);
    if (QFileInfo::exists(pdf)) scratch = FreePdfTarget(pdf);
    if (journal) {
      journal->Start(step, doc.path,
                     {{"pdf", pdf}, {"before", before}, {"pages", pages}, {"scratch", scratch}, {"file", tif}});
    }
  }
  const bool converted = before >= 0 && ConvertDocument(qm, tif, pdf, before, pages, doc.fieldValues);
  if (converted) {
    QFile::remove(tif);
    if (journal) journal->Finish(step, doc.path, {{"pdf", pdf}});
  } else if (journal) {
    journal->Finish(step, doc.path, {{"failed", true}});
  }
  return converted;
}

}  // namespace

bool ConvertFolderToPDF(QuillmarkState& qm, const QString&, ReleaseJournal* journal) {
  MainWindowPort& window = qm.services.window();
  try {
    return !EachExportDoc(qm, [&](const ExportDoc& doc) {
      const QString tif = ChangeExtension(doc.path, QStringLiteral("TIF"));
      const auto done = journal ? journal->Done(QStringLiteral("pdf"), doc.path) : std::nullopt;
      // A conversion that removed its TIFF and was stopped before it was
      // marked done is finished from its record.
      const bool started = journal && journal->Started(QStringLiteral("pdf"), doc.path);
      if (!done && (started || QFileInfo::exists(tif))) {
        bool converted = false;
        try {
          converted = Convert(qm, doc, tif, journal);
        } catch (const std::exception&) {
          converted = false;
          if (journal) journal->Finish(QStringLiteral("pdf"), doc.path, {{"failed", true}});
        }
        if (!converted) {
          const QString text = QStringLiteral("Failed to convert to PDF: ") + doc.path;
          const QString title = QStringLiteral("Error converting to PDF");
          // Nobody is there to choose: the document stays TIFF and the others
          // are still converted.
          qm.ReportLoss(QStringLiteral("%1 was not converted to PDF; it stays a TIFF file").arg(tif));
          if (qm.batch.AutomaticProcessing) {
            qm.services.prompter().Message(text, title, common::MsgButtons::OK, common::MsgIcon::Critical);
          } else if (qm.services.prompter().Message(text, title, common::MsgButtons::OKCancel,
                                                    common::MsgIcon::Critical) == common::MsgResult::Cancel) {
            qm.ReportLoss(QStringLiteral("the conversion to PDF was cancelled after %1: the documents after it "
                                         "stay TIFF")
                              .arg(doc.path));
            return false;
          }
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
