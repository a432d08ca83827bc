#include "platform/pdf/pdf_append.h"

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>

#include <QFile>

#include "platform/pdf/qpdf_support.h"

namespace platform::pdf {

void AppendPdfPages(const QString& dest, const QString& source) {
  QPDF target;
  QPDF added;
  WithQmErrors([&] {
    target.setSuppressWarnings(true);
    target.processFile(QFile::encodeName(dest).constData());
    added.setSuppressWarnings(true);
    added.processFile(QFile::encodeName(source).constData());
    QPDFPageDocumentHelper pages(target);
    for (QPDFPageObjectHelper& page : QPDFPageDocumentHelper(added).getAllPages()) pages.addPage(page, false);
  });
  WritePdfFile(target, dest);
}

}  // namespace platform::pdf
