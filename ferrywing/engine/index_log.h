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

// An index log's lines name files to send and remove, so a log is read only
// from a trusted hand: its owner is this account or root, or an account of
// a group this process is in (a member listed under any entry of the
// group's number, or one whose primary group it is). Another account's
// access-control list entry for this one makes it no such account, and a
// log every account may write is refused whoever owns it. Read once, as a
// file named by itself is sent (along the walk of listed_folders.h, never
// through a final link, a pipe not waited on). Throws common::QmError
// naming the log, its owner and mode, and how to share a log.
QByteArray ReadTrustedIndexLog(const QString& path);

}  // namespace ferrywing
