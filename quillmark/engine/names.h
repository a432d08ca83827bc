#pragma once
// Every name Quillmark gives a page file, a batch or a log, the tokens of
// field templates, autonumbers, and the connection string of the job's
// database. Routines that fail in a way the user must see show the module
// error box themselves and return an empty result; NextAutonumber and
// RenumberAutonumbers leave errors to their caller.

#include <QString>
#include <QStringList>
#include <optional>

#include "quillmark/engine/quillmark_state.h"

namespace quillmark {

// Page files -----------------------------------------------------------------

// The name of page `page` of the file: [folder/]base + separator + four-digit
// page number + "." + the first three letters of the extension in upper case.
// Page 1 keeps the path unchanged unless NumberFirstFile is on.
QString GetFilenameNumber(QuillmarkState& qm, const QString& path, qint32 page);

// The file name without folder, extension and every trailing page suffix.
QString GetFilenameBase(QuillmarkState& qm, const QString& path);

// The base name of the next scanned file: the values of the file-name fields
// of file 0 (in Update mode or a pre-indexed batch), else the name of the
// current file, else the batch start as yyyyMMddhhmmss.
QString GetFilename(QuillmarkState& qm);

// Batch ID and log names -------------------------------------------------------

enum BatchNameKind : qint16 {
  kBatchId = 0,
  kIndexLogName = 1,
  kBatchLogName = 2,
  kAuditLogName = 3,
  kExampleOffset = 10,  // 10..13: the same names with field names for values
};

// The batch ID (kind 0) or the file name (no folder) of the index log (1),
// batch log (2) or audit log (3); kinds 10 to 13 the examples the options
// dialog shows for them.
QString GetBatchName(QuillmarkState& qm, qint16 kind);

// Tokens -----------------------------------------------------------------------

// The text with "%USERID%", "%BATCHID%", "%WINUSER%", "%COMPUTER%" and the
// date and time tokens replaced; dates come from the batch start.
QString GetFixedFieldString(QuillmarkState& qm, const QString& text);

// The field's template with its tokens replaced and, with `expandFields`,
// every "%FIELDn%" replaced by field n's value on the current file
// (BlankValueText when empty). Inserted values are never expanded again.
QString GetFixedFieldValue(QuillmarkState& qm, qint16 field, bool expandFields);

// Autonumbers --------------------------------------------------------------------

// The number at the end of an autonumber text, kept as its decimal digits so
// that a run of any length counts on. Leading zeros are not part of it; a
// text that does not end in a digit has the number 0.
class AutonumberNumber {
 public:
  AutonumberNumber() = default;
  // Digits with an optional leading "-"; anything else counts as 0.
  explicit AutonumberNumber(const QString& decimal);
  AutonumberNumber(qint64 value);  // NOLINT: a plain number is an autonumber

  // The decimal form: no leading zeros, "0" for zero.
  const QString& toString() const { return digits_; }
  // The value when it fits, else nothing.
  std::optional<qint64> toInt64() const;

  AutonumberNumber operator+(qint64 delta) const;
  AutonumberNumber operator-(qint64 delta) const { return *this + (-delta); }
  bool operator==(const AutonumberNumber& other) const { return digits_ == other.digits_; }

 private:
  QString digits_ = QStringLiteral("0");
};

AutonumberNumber GetAutonumberNumber(QuillmarkState& qm, const QString& text);

// The text less the decimal form of its number at the end: INV0041 gives
// INV00, 0000 gives 000.
QString GetAutonumberCharacters(QuillmarkState& qm, const QString& text);

// Advances the field's autonumber template and returns the new value with its
// tokens replaced. INV0099 becomes INV0100: the width is kept while the
// characters end in a zero.
QString NextAutonumber(QuillmarkState& qm, qint16 field);

// After the deletion mark of file `fileIndex` changed: gives files fileIndex
// to the last new autonumbers that continue from the file before it, under
// the rule of the first numbering ("Every Page" or "Blank Pages").
void RenumberAutonumbers(QuillmarkState& qm, qint32 fileIndex);

// Database -----------------------------------------------------------------------

// The ODBC connection string for the job's data source setting: a string
// that starts with Driver=, DSN=, FILEDSN= or Provider= as it stands; a
// full path ending in ".dsn" a file data source; any other full path a
// SQLite database file; anything else a data source name. With a login
// password, UID and PWD follow in brace form (not for a database file).
QString BuildConnectionString(QuillmarkState& qm, const QString& source);

// Small text routines --------------------------------------------------------------

// The path with the extension of its file name replaced by `extension`; the
// path unchanged when the file name has no ".".
QString ChangeExtension(const QString& path, const QString& extension);

// The values of the used fields, comma-separated, each in double quotes when
// `quote` is set.
QString FieldsToCsv(QuillmarkState& qm, const QStringList& values, bool quote);

// What follows the last ","; the whole text when it has none.
QString TextAfterLastComma(const QString& text);

// Creates the output sub-folders named by the folder fields' values on the
// current file, one level per field, and returns them relative to the output
// folder ("/ACME/2005"; empty without folder fields). Throws QmError when a
// value cannot be made into a folder name inside the output folder.
QString CreateFieldFolders(QuillmarkState& qm);

// One file or folder name made from a value: cleaned by StripFileCharacters,
// free of path separators and control characters, never "." or "..";
// empty becomes BlankValueText. Throws QmError when no such name results.
QString SafeNamePart(QuillmarkState& qm, qint16 field, const QString& value);

}  // namespace quillmark
