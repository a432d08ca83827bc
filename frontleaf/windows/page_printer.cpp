#include "frontleaf/windows/page_printer.h"

#include <QDir>
#include <QFileInfo>
#include <QPainter>
#include <QPrinter>
#include <QPrinterInfo>
#include <algorithm>

#include "frontleaf/engine/page_painter.h"

namespace frontleaf {

namespace {

class QtPrintJob : public PrintJob {
 public:
  QtPrintJob(const QString& pdfFile, const QString& documentName) : printer_(QPrinter::HighResolution) {
    if (!pdfFile.isEmpty()) {
      printer_.setOutputFormat(QPrinter::PdfFormat);
      printer_.setOutputFileName(pdfFile);
      printer_.setPageSize(QPageSize(QPageSize::Letter));
    }
    printer_.setDocName(documentName);
    printer_.setFullPage(true);
  }

  bool PrintPage(const printFrm& page) override {
    if (failed_) return false;
    if (!painter_.isActive()) {
      if (!painter_.begin(&printer_)) return Fail();
    } else if (!printer_.newPage()) {
      return Fail();
    }
    // The page is printed at its own size from the paper's corner, a page
    // pixel 1/96 inch, as the window is drawn: shrinking it to the printable
    // area would make the bar codes' modules narrower than a scan reads.
    // Only paper too small for what the page holds shrinks it.
    const qreal trueSize = printer_.resolution() / 96.0;
    const qreal scale = std::min({trueSize, printer_.width() / kBarCodeRightLimit,
                                  printer_.height() / qreal(kPrintedPageBottom)});
    PaintPage(painter_, page, QRectF(0, 0, kPageWidth * scale, kPageHeight * scale));
    return true;
  }

  bool Finish() override {
    if (painter_.isActive() && !painter_.end()) failed_ = true;
    return !failed_ && printer_.printerState() != QPrinter::Error && printer_.printerState() != QPrinter::Aborted;
  }

  ~QtPrintJob() override {
    if (painter_.isActive()) painter_.end();
  }

 private:
  bool Fail() {
    failed_ = true;
    return false;
  }

  QPrinter printer_;
  QPainter painter_;
  bool failed_ = false;
};

}  // namespace

QString QtPagePrinter::NextPdfFile() {
  if (++jobs_ == 1 || !QFileInfo::exists(pdfFile_)) return pdfFile_;
  const QFileInfo first(pdfFile_);
  for (int n = 2;; ++n) {
    const QString name = first.dir().filePath(QStringLiteral("%1-%2.%3").arg(first.completeBaseName()).arg(n).arg(
        first.suffix().isEmpty() ? QStringLiteral("pdf") : first.suffix()));
    if (!QFileInfo::exists(name)) return name;
  }
}

std::unique_ptr<PrintJob> QtPagePrinter::StartJob(const QString& documentName) {
  if (!pdfFile_.isEmpty()) return std::make_unique<QtPrintJob>(NextPdfFile(), documentName);
  if (QPrinterInfo::defaultPrinter().isNull()) return nullptr;
  return std::make_unique<QtPrintJob>(QString(), documentName);
}

std::unique_ptr<PrintJob> QtPagePrinter::StartPdfJob(const QString& pdfFile, const QString& documentName) {
  return std::make_unique<QtPrintJob>(pdfFile, documentName);
}

}  // namespace frontleaf
