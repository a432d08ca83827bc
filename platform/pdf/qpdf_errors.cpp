/*
 * Sorts an exception into an error number by its dynamic type, keeping its text.
 */
#include "platform/pdf/qpdf_errors.h"

#include <qpdf/QPDFExc.hh>
#include <qpdf/QPDFSystemError.hh>

namespace platform::pdf {

common::QmError ToQmError(const std::exception& error) {
  const QString text = QString::fromStdString(error.what());
  // Needs the exception caught by reference; a copy sliced to std::exception would match neither
  // cast.
  if (const auto* system = dynamic_cast<const QPDFSystemError*>(&error)) {
    return common::QmError(common::QmError::FromErrno(system->getErrno()).number(), text);
  }
  if (dynamic_cast<const QPDFExc*>(&error)) return common::QmError(common::kInvalidFileFormat, text);
  return common::QmError(common::kInternalError, text);
}

}  // namespace platform::pdf
