#include "platform/pdf/qpdf_support.h"

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFExc.hh>
#include <qpdf/QPDFSystemError.hh>
#include <qpdf/QPDFWriter.hh>

#include "common/text_file.h"

namespace platform::pdf {

common::QmError ToQmError(const std::exception& error) {
  const QString text = QString::fromStdString(error.what());
  if (const auto* system = dynamic_cast<const QPDFSystemError*>(&error)) {
    return common::QmError(common::QmError::FromErrno(system->getErrno()).number(), text);
  }
  if (dynamic_cast<const QPDFExc*>(&error)) return common::QmError(common::kInvalidFileFormat, text);
  return common::QmError(common::kInternalError, text);
}

void WritePdfFile(QPDF& document, const QString& path) {
  const QByteArray bytes = WithQmErrors([&] {
    QPDFWriter writer(document);
    writer.setOutputMemory();
    writer.setDecodeLevel(qpdf_dl_none);
    writer.write();
    auto buffer = writer.getBufferSharedPointer();
    return QByteArray(reinterpret_cast<const char*>(buffer->getBuffer()), qsizetype(buffer->getSize()));
  });
  common::WriteFileBytesAtomic(path, bytes);
}

}  // namespace platform::pdf
