#pragma once
// Every error number the programs show in their messages, in one place. The
// numbers are the ones operators and administrators know from the messages
// ("53 - File not found"), so they never change.

namespace common {

enum ErrorNumber : int {
  // Run-time errors of files, values and job files.
  kInvalidArgument = 5,         // "Invalid procedure call or argument"
  kOverflow = 6,                // "Overflow"
  kSubscriptOutOfRange = 9,     // "Subscript out of range"
  kTypeMismatch = 13,           // "Type mismatch"
  kInternalError = 51,          // "Internal error"
  kFileNotFound = 53,           // "File not found"
  kFileAlreadyOpen = 55,        // "File already open"
  kDeviceIoError = 57,          // "Device I/O error": a scanner failed while scanning
  kFileAlreadyExists = 58,      // "File already exists"
  kDiskFull = 61,               // "Disk full"
  kInputPastEndOfFile = 62,     // "Input past end of file"
  kDeviceUnavailable = 68,      // "Device unavailable": no scanner, or it cannot be opened
  kPermissionDenied = 70,       // "Permission denied"
  kPathFileAccessError = 75,    // "Path/File access error"
  kPathNotFound = 76,           // "Path not found"
  kObjectNotSet = 91,           // "Object variable or With block variable not set": no such list node
  kInvalidUseOfNull = 94,       // "Invalid use of Null": a table row without a required value
  kInvalidFileFormat = 321,     // "Invalid file format": a page file no reader takes
  kInvalidPropertyValue = 380,  // "Invalid property value": a pick-list row or font a control refuses
  kDuplicateKey = 457,          // "This key is already associated with an element of this collection"

  // Imaging and OCR.
  kZoneOutsidePage = 1017,  // an OCR zone not wholly on the page

  // Data access, as the data layer reports them.
  kNoCurrentRecord = 3021,
  kCallFailed = 3146,
  kNotUpdatable = 3251,
  kColumnNotFound = 3265,
  kTableNotFound = 3639,
  kLoginRefusedInDataControl = 3661,
  kDataSourceNotFound = 16389,
  kLoginRefusedOnOpen = -2147467259,  // 0x80004005, opening a connection
  kRowChanged = -2147217864,          // 0x80040E38

  // Listing the ODBC data sources.
  kOdbcEnvironmentHandle = -2147221503,  // 0x80040001
  kOdbc2Conformance = -2147221502,       // 0x80040002

  // Sending: a host name that does not resolve.
  kInvalidHostName = 23423,

  // A step of the batch whose subsystem is not part of this build.
  kBatchStepNotAvailable = 32100,
  // Base64: decoding into a file that is already there.
  kBase64FileExists = -2147220504,  // 0x800403E8

  // The auto-fill look-up: settings that name no usable field or column
  // class, and key values that do not read as their class.
  kAutofillSettingInvalid = 32120,
  kAutofillKeyValueInvalid = 32121,

  // E-mail: a header text that would add header lines, and a message the
  // mail server did not take.
  kMailHeaderInvalid = 32130,
  kMailSendFailed = 32131,
  // A message size of no files.
  kDivisionByZero = 11,
  // Printing: no printer, or its output could not be written.
  kPrintFailed = 32140,
  // The database modes: a search value its column cannot take, and a
  // record check-out without a logged-in user.
  kSearchValueInvalid = 32150,
  kCheckoutNeedsLogin = 32151,
};

}  // namespace common
