#include "platform/pdf/pdf_append.h"

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include <QFile>

#include "common/text_file.h"
#include "platform/pdf/qpdf_errors.h"

namespace platform::pdf {

void AppendPdfPages(const QString& dest, const QString& source) {
  const QByteArray bytes = WithQmErrors([&] {
    QPDF target;
    target.setSuppressWarnings(true);
    target.processFile(QFile::encodeName(dest).constData());
    QPDF added;
    added.setSuppressWarnings(true);
    added.processFile(QFile::encodeName(source).constData());
    QPDFPageDocumentHelper pages(target);
    for (QPDFPageObjectHelper& page : QPDFPageDocumentHelper(added).getAllPages()) pages.addPage(page, false);
    QPDFWriter writer(target);
    writer.setOutputMemory();
    // The pages' data is copied as it stands, never decoded and packed again.
    writer.setDecodeLevel(qpdf_dl_none);
    writer.write();
    auto buffer = writer.getBufferSharedPointer();
    return QByteArray(reinterpret_cast<const char*>(buffer->getBuffer()), qsizetype(buffer->getSize()));
  });
  common::WriteFileBytesAtomic(dest, bytes);
}

}  // namespace platform::pdf
