/*
 * Stamps an endorsement into the black-and-white pages a batch added to its documents, and draws
 * the deletion mark on an open page. ImprintFolder walks the export tally, composes each
 * document's text with ImprintTextFor and hands it to ImprintImage, which adds the page number
 * page by page and saves. The journal, when given, brackets each document with a start and a
 * finish, so a repeated run skips the finished ones. ImprintDelete stands apart from that path and
 * saves nothing.
 */
#include "quillmark/release/imprint.h"

#include <cmath>

#include "common/file_tools.h"
#include "platform/imaging/page_document.h"
#include "quillmark/engine/names/page_names.h"
#include "quillmark/engine/ports/module_error.h"
#include "quillmark/release/export_tally.h"
#include "quillmark/release/release_journal.h"

namespace quillmark {
namespace {

// The group holds the cross alone, so deleting the group removes an earlier cross and no other
// mark.
const QString kDeleteGroup = QStringLiteral("DELETE");

// The separator goes in only when there is text before it, so the first part never starts with
// one; an empty part still adds its separator.
QString Joined(const QString& text, const QString& separator, const QString& part) {
  return text.isEmpty() ? part : text + separator + part;
}

QString PageStamp(const QuillmarkState& qm, const QString& text, qint32 page) {
  if (!qm.job.ImprintPageNumbers) return text;
  return Joined(text, qm.job.ImprintSeparator, common::PadNumber(page, qm.job.ImprintPageNumberLength));
}

// From the bottom right the offsets are subtracted from the size of the current page: 100 on a
// page 2480 wide gives x = 2380. SetPage must therefore come first.
QPoint StampPosition(const QuillmarkState& qm, const platform::imaging::PageDocument& page) {
  const JobSettings& job = qm.job;
  if (!job.ImprintFromBottomRight) return {job.ImprintX, job.ImprintY};
  return {page.imageWidth() - job.ImprintX, page.imageHeight() - job.ImprintY};
}

// A PDF name counts only when the job makes PDFs and splits its input; ImprintImage then opens the
// TIF of the same name.
bool Stamped(const QuillmarkState& qm, const QString& file) {
  const QString extension = common::GetFileExtension(file);
  return extension == QStringLiteral("TIF") ||
         (extension == QStringLiteral("PDF") && qm.OutputIsPdf() && qm.job.SplitMultiPageInput);
}

}  // namespace

QString ImprintTextFor(const QuillmarkState& qm, const ExportDoc& doc, const QString& text) {
  const JobSettings& job = qm.job;
  QString s = text;
  s.replace(QStringLiteral("\\n"), QStringLiteral("\n\r"));
  if (job.ImprintDate)
    s = Joined(s, job.ImprintSeparator, qm.batch.BatchStartTime.toString(QStringLiteral("yyyy-MM-dd")));
  if (job.ImprintFileName) {
    QString name = common::GetFileNamePart(doc.path);
    name.remove('.' + common::GetFileExtension(doc.path), Qt::CaseSensitive);
    s = Joined(s, job.ImprintSeparator, name);
  }
  if (job.ImprintField >= 0 && !doc.usedValues.isEmpty()) {
    // A field number past the end takes the last value: 7 with three values reads index 2. The
    // check for an empty list keeps the index from becoming -1.
    const qsizetype at = std::min<qsizetype>(job.ImprintField, doc.usedValues.size() - 1);
    s = Joined(s, job.ImprintSeparator, doc.usedValues.at(at));
  }
  return s;
}

qint32 ImprintFolder(QuillmarkState& qm, const QString&, const QString& text, ReleaseJournal* journal) {
  const QString step = QStringLiteral("imprint");
  try {
    const bool done = EachExportDoc(qm, [&](const ExportDoc& doc) {
      if (journal && journal->Done(step, doc.path)) return true;
      // Started goes in before the first page is touched and Finish only after the last, so a
      // document cut short is not taken for done.
      if (journal && !journal->Started(step, doc.path)) journal->Start(step, doc.path, {{"file", doc.path}});
      if (ImprintImage(qm, doc.path, ImprintTextFor(qm, doc, text)) == 0) {
        if (journal) journal->Finish(step, doc.path);
        return true;
      }
      // ImprintImage has already shown its own error; this second box names the document at which
      // the run stopped.
      ShowModuleError(qm, common::QmError(common::kInvalidArgument, QStringLiteral("Imprinting stopped"), doc.path),
                      QStringLiteral("Imprint Folder"));
      return false;
    });
    return done ? 0 : 1;
  } catch (const std::exception& e) {
    ShowModuleError(qm, e, QStringLiteral("Imprint Folder"));
    return 1;
  }
}

qint32 ImprintImage(QuillmarkState& qm, const QString& file, const QString& text) {
  if (!Stamped(qm, file)) return 0;
  MainWindowPort& window = qm.services.window();
  try {
    platform::imaging::PageDocument page;
    // The document in the output folder the run holds, whatever its name
    // leads to now.
    page.Open(qm.Held(ChangeExtension(file, QStringLiteral("TIF"))).ToOpen());
    const qint32 last = page.pageCount();
    // Added pages are the last ones: 5 pages with 2 exported gives 4 to 5, and the stamp carries
    // those numbers. A count above the page total starts at 1; a count of 0 skips the loop.
    const qint32 first = std::max<qint32>(1, last - GetExportPages(qm, file) + 1);
    for (qint32 m = first; m <= last; ++m) {
      window.SetStatusPanel(3, QStringLiteral("Page %1 of %2").arg(m).arg(last));
      if (window.ProgressValue() < window.ProgressMaximum()) window.SetProgressValue(window.ProgressValue() + 1);
      page.SetPage(m);
      if (page.pageType() != platform::imaging::PageType::BlackAndWhite) continue;
      platform::imaging::StampStyle style;
      style.fontFamily = QStringLiteral("Arial");
      style.pointSize = qm.job.ImprintFontSize > 0 ? qm.job.ImprintFontSize : 12;
      style.bold = true;
      style.colour = Qt::black;
      page.SetStampStyle(style);
      page.AddTextStamp(StampPosition(qm, page), PageStamp(qm, text, m));
      page.BurnInMarks();
      // Saved before the next page is selected, so an error on page 5 leaves page 4 stamped.
      page.Save();
    }
    return 0;
  } catch (const std::exception& e) {
    ShowModuleError(qm, e, QStringLiteral("Imprint Image"));
    return 1;
  }
}

void ImprintDelete(platform::imaging::PageDocument& page) {
  try {
    if (!page.isOpen()) return;
    // Clearing the group first keeps repeated calls from piling up crosses.
    page.DeleteGroup(kDeleteGroup);
    page.AddGroup(kDeleteGroup);
    page.SetCurrentGroup(kDeleteGroup);
    platform::imaging::StampStyle style;
    style.fontFamily = QStringLiteral("Arial");
    style.pointSize = 300;
    style.bold = true;
    style.colour = platform::imaging::ColourFromCode(255);
    page.SetStampStyle(style);
    page.AddTextStamp(QPoint(int(std::lround(page.imageWidth() / 4.0)), int(std::lround(page.imageHeight() / 4.0))),
                      QStringLiteral("X"));
  } catch (const std::exception&) {
  }
}

}  // namespace quillmark
