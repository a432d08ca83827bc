/*
 * Turns error numbers and errno values into exceptions whose text is ready to show. A failed
 * system call enters through FromErrno, which picks a number, looks up its wording in
 * DescriptionOf and hands both to the constructor, keeping the raw errno beside them. Callers with
 * a number of their own can construct the error directly. Nothing here keeps state between calls.
 */
#include "common/qm_error.h"

#include <cerrno>
#include <cstring>

namespace common {

// what() is built once, here, from number and description alone; path and detail must be read
// through their accessors.
QmError::QmError(int number, const QString& description, const QString& path, const QString& detail)
    : std::runtime_error(QString("%1 - %2").arg(number).arg(description).toStdString()),
      number_(number),
      description_(description),
      path_(path),
      detail_(detail) {}

QString DescriptionOf(int number) {
  switch (number) {
    case kInvalidArgument: return "Invalid procedure call or argument";
    case kOverflow: return "Overflow";
    case kSubscriptOutOfRange: return "Subscript out of range";
    case kTypeMismatch: return "Type mismatch";
    case kInternalError: return "Internal error";
    case kFileNotFound: return "File not found";
    case kObjectNotSet: return "Object variable or With block variable not set";
    case kInvalidUseOfNull: return "Invalid use of Null";
    case kInvalidPropertyValue: return "Invalid property value";
    case kFileAlreadyOpen: return "File already open";
    case kDeviceIoError: return "Device I/O error";
    case kDeviceUnavailable: return "Device unavailable";
    case kFileAlreadyExists: return "File already exists";
    case kDiskFull: return "Disk full";
    case kInputPastEndOfFile: return "Input past end of file";
    case kPermissionDenied: return "Permission denied";
    case kPathFileAccessError: return "Path/File access error";
    case kPathNotFound: return "Path not found";
    case kInvalidFileFormat: return "Invalid file format";
    case kDuplicateKey: return "This key is already associated with an element of this collection";
    case kBatchStepNotAvailable: return "This step of the batch is not available";
    case kBase64FileExists: return "File already exists.";
    case kAutofillSettingInvalid: return "The auto-fill settings cannot be used";
    case kAutofillKeyValueInvalid: return "The auto-fill key value does not fit its column";
    case kSearchValueInvalid: return "The search value does not fit its column";
    case kCheckoutNeedsLogin: return "A login is needed to check out records";
    case kMailHeaderInvalid: return "A line break is not allowed in a mail address or subject";
    case kMailSendFailed: return "The mail could not be sent";
    case kDivisionByZero: return "Division by zero";
    case kPrintFailed: return "The file could not be printed";
    // Any number not listed still gets a usable text, so a lookup never fails or comes back empty.
    default: return "Application-defined or object-defined error";
  }
}

// Many errno values share one number, so the mapping cannot be reversed: ENOTEMPTY gives "File
// already exists", and only detail() and systemError() still tell it from EEXIST.
QmError QmError::FromErrno(int err, const QString& path) {
  int number;
  switch (err) {
    case ENOENT: number = kFileNotFound; break;
    case EACCES:
    case EPERM:
    case EROFS:
    case EBUSY:
    case ETXTBSY: number = kPermissionDenied; break;
    case EEXIST:
    case ENOTEMPTY: number = kFileAlreadyExists; break;
    case ENOSPC:
    case EDQUOT:
    case EFBIG: number = kDiskFull; break;
    case ENOTDIR: number = kPathNotFound; break;
    case EISDIR:
    case ENAMETOOLONG:
    case EINVAL: number = kPathFileAccessError; break;
    default: number = kPathFileAccessError; break;
  }
  // strerror's text is copied into a QString at once, since a later call may overwrite its buffer.
  // WithSystemError returns a reference to the temporary, which the return by value copies before
  // it dies.
  return QmError(number, DescriptionOf(number), path, QString::fromLocal8Bit(std::strerror(err))).WithSystemError(err);
}

}  // namespace common
