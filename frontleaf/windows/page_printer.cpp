#include "frontleaf/windows/page_printer.h"

#include <QPainter>
#include <QPrinter>
#include <QPrinterInfo>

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
  }

  bool PrintPage(const printFrm& page) override {
    if (failed_) return false;
    if (!painter_.isActive()) {
      if (!painter_.begin(&printer_)) return Fail();
    } else if (!printer_.newPage()) {
      return Fail();
    }
    // The page keeps its proportions inside the printable area, drawn at the
    // printer's own resolution.
    const qreal scale = std::min(printer_.width() / qreal(kPageWidth), printer_.height() / qreal(kPageHeight));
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

std::unique_ptr<PrintJob> QtPagePrinter::StartJob(const QString& documentName) {
  if (pdfFile_.isEmpty() && QPrinterInfo::defaultPrinter().isNull()) return nullptr;
  return std::make_unique<QtPrintJob>(pdfFile_, documentName);
}

}  // namespace frontleaf
