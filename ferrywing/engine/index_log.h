#pragma once
// Reading Quillmark's index log as the sending program does: comma-separated
// values, each perhaps in double quotes, one line per document.

#include <QString>
#include <QStringList>
#include <optional>

namespace ferrywing {

// Takes the first field off the line. A quoted field ends at the next quote
// (the comma after it goes too); an unquoted one at the first comma; a line
// without a comma is its own last field. A quoted field without its closing
// quote throws 5.
QString TakeCsvField(QString& line);

// Every field of the line, in order.
QStringList CsvFields(QString line);

// The document path of a line: the third field from the end. A line of fewer
// than three fields throws 9.
QString DocumentPathOfLine(const QString& line);

// The prefix folder and a path from the log joined with exactly one "/", "\"
// in the path read as "/". Nothing when the result, with ".." and symbolic
// links resolved, lies outside the prefix folder or does not exist.
std::optional<QString> JoinUnderPrefix(const QString& prefix, const QString& path);

// A prefix without the separators it ends with ("/" itself stays).
QString WithoutTrailingSeparator(QString folder);

bool IsExistingFile(const QString& path);

}  // namespace ferrywing
