#pragma once
// Where printed pages go. The program prints on the default printer; tests
// and machines without a printer print into a PDF file. One job per command:
// every page a command prints lands in the same job.

#include <QString>
#include <memory>

#include "frontleaf/engine/print_page.h"

namespace frontleaf {

class PrintJob {
 public:
  virtual ~PrintJob() = default;
  // Paints the page as its model stands now, on a page of its own.
  virtual bool PrintPage(const printFrm& page) = 0;
  // Ends the job; false when the printer refused it.
  virtual bool Finish() = 0;
};

class PagePrinter {
 public:
  virtual ~PagePrinter() = default;
  // A job, or nothing when no printer can take one.
  virtual std::unique_ptr<PrintJob> StartJob(const QString& documentName) = 0;
  // Whether StartPdfJob can put pages into a PDF file the user names, in
  // place of a printer that is not there.
  virtual bool PrintsToFiles() const { return false; }
  virtual std::unique_ptr<PrintJob> StartPdfJob(const QString& /*pdfFile*/, const QString& /*documentName*/) {
    return nullptr;
  }
};

// The system's default printer (CUPS), or, with a file name (unattended
// runs), PDF files: the first job of the session writes that file; a later
// one writes it only when it is gone, and otherwise the first free name
// after it ("out-2.pdf", "out-3.pdf"), so one command's pages never replace
// another's.
class QtPagePrinter : public PagePrinter {
 public:
  explicit QtPagePrinter(QString pdfFile = QString()) : pdfFile_(std::move(pdfFile)) {}
  std::unique_ptr<PrintJob> StartJob(const QString& documentName) override;
  bool PrintsToFiles() const override { return true; }
  std::unique_ptr<PrintJob> StartPdfJob(const QString& pdfFile, const QString& documentName) override;

 private:
  QString NextPdfFile();

  QString pdfFile_;
  int jobs_ = 0;
};

}  // namespace frontleaf
