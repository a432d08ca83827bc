/*
 * Takes a set of print choices through the system's dialog and onto paper. RunPrintDialog loads
 * the choices into the printer and the options tab, and writes the result back only after the
 * dialog is accepted. PrintPages then turns them into a page span and paints each page into a
 * rectangle worked out from image size, resolution and format. The shown document is only read;
 * other pages come from a second document opened on the same path.
 */
#include "quillmark/mainwindow/print_options.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>
#include <QRadioButton>
#include <QVBoxLayout>

#include "common/qm_error.h"
#include "platform/imaging/page_document.h"
#include "platform/imaging/widgets/page_view.h"

namespace quillmark {

PrintOptionsTab::PrintOptionsTab(const PrintChoices& choices, QWidget* parent)
    : QWidget(parent), formats_(new QButtonGroup(this)), marks_(new QCheckBox(tr("Print &marks"), this)) {
  setObjectName(QStringLiteral("PrintOptionsTab"));
  setWindowTitle(tr("Options"));
  auto* layout = new QVBoxLayout(this);
  const struct {
    PrintFormat format;
    const char* caption;
    const char* name;
  } kFormats[] = {
      {PrintFormat::FitToPage, "&Fit to page", "optFitToPage"},
      {PrintFormat::ActualSize, "&Actual size", "optActualSize"},
      {PrintFormat::PixelToPixel, "&Pixel to pixel", "optPixelToPixel"},
  };
  for (const auto& f : kFormats) {
    auto* button = new QRadioButton(tr(f.caption), this);
    button->setObjectName(QString::fromLatin1(f.name));
    // The enum value doubles as the button id, which lets Apply cast the checked id back to a
    // format. A new format needs a row in kFormats, since SetFormat dereferences the button it
    // looks up.
    formats_->addButton(button, int(f.format));
    layout->addWidget(button);
  }
  marks_->setObjectName(QStringLiteral("chkPrintMarks"));
  layout->addWidget(marks_);
  layout->addStretch();
  SetFormat(choices.format);
  SetMarks(choices.marks);
}

void PrintOptionsTab::Apply(PrintChoices& choices) const {
  choices.format = PrintFormat(formats_->checkedId());
  choices.marks = marks_->isChecked();
}

void PrintOptionsTab::SetFormat(PrintFormat format) {
  formats_->button(int(format))->setChecked(true);
}

void PrintOptionsTab::SetMarks(bool marks) {
  marks_->setChecked(marks);
}

bool RunPrintDialog(QPrinter& printer, PrintChoices& choices, int pageCount, QWidget* parent) {
  printer.setFromTo(choices.allPages ? 0 : choices.firstPage, choices.allPages ? 0 : choices.lastPage);
  printer.setPrintRange(choices.allPages ? QPrinter::AllPages : QPrinter::PageRange);
  QPrintDialog dialog(&printer, parent);
  // A page count of 0 still gives the valid limits 1 to 1.
  dialog.setMinMax(1, std::max(pageCount, 1));
  dialog.setOption(QAbstractPrintDialog::PrintPageRange, true);
  auto* options = new PrintOptionsTab(choices);
  // The dialog takes ownership of the tab, so options must be read before dialog goes out of
  // scope.
  dialog.setOptionTabs({options});
  if (dialog.exec() != QDialog::Accepted) return false;
  // Any answer other than an explicit page range counts as all pages, and firstPage and lastPage
  // then keep their earlier values.
  choices.allPages = printer.printRange() != QPrinter::PageRange;
  if (!choices.allPages) {
    choices.firstPage = printer.fromPage();
    choices.lastPage = printer.toPage();
  }
  options->Apply(choices);
  return true;
}

void PrintPages(QPrinter& printer, const platform::imaging::PageDocument& shown, const PrintChoices& choices) {
  const auto [first, last] = PrintRange(choices, shown.pageCount());
  // An empty range is refused before the painter starts, so no print job is begun for it.
  if (first > last)
    throw common::QmError(common::kPrintFailed, common::DescriptionOf(common::kPrintFailed), shown.path(),
                          QStringLiteral("the file has no page %1").arg(first));
  // Print pages are read on their own, so the shown page stays as it is.
  platform::imaging::PageDocument other;
  QPainter painter;
  if (!painter.begin(&printer)) {
    const QString where = printer.outputFileName().isEmpty()
                              ? QStringLiteral("no printer is available")
                              : QStringLiteral("cannot write ") + printer.outputFileName();
    throw common::QmError(common::kPrintFailed, common::DescriptionOf(common::kPrintFailed), shown.path(), where);
  }
  const double printerDpi = printer.resolution();
  // Only the size of the paint rectangle is used: its own offset is the margin, and the painter's
  // origin already lies at the printable area's corner unless the printer is in full-page mode.
  const QRectF paper(QPointF(0, 0), printer.pageLayout().paintRectPixels(printer.resolution()).size());
  for (int page = first; page <= last; ++page) {
    // begin() has already started the first sheet. Pages 2 to 4 therefore need two newPage calls,
    // and one more would put out a blank sheet.
    if (page > first) printer.newPage();
    const platform::imaging::PageDocument* document = &shown;
    if (page != shown.page()) {
      // Opened at the first page that isn't the shown one and then reused; printing just the shown
      // page never opens the file again.
      if (!other.isOpen()) other.Open(shown.path());
      other.SetPage(page);
      document = &other;
    }
    const platform::imaging::Page& p = document->current();
    const QRectF target = PrintTarget(p.image.size(), p.xDpi, paper, printerDpi, choices.format);
    platform::imaging::PaintPage(painter, *document, target, choices.marks && document == &shown);
  }
  // Ending the painter can still fail after every page was painted, so success is known only here.
  if (!painter.end())
    throw common::QmError(common::kPrintFailed, common::DescriptionOf(common::kPrintFailed), shown.path(),
                          QStringLiteral("the printer did not take the pages"));
}

}  // namespace quillmark
