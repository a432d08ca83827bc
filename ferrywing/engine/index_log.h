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
// links resolved by the walk (on the bytes of the real folders, never on
// names decoded again), lies outside the prefix folder or does not exist.
std::optional<QString> JoinUnderPrefix(const QString& prefix, const QString& path);

// A prefix without the separators it ends with ("/" itself stays).
QString WithoutTrailingSeparator(QString folder);

bool IsExistingFile(const QString& path);

// An index log's lines name files to send and remove, so a log is read only
// when every account that may write it (its owner, its group's members
// where the group may write, every account, and those its access-control
// list lets write: common/file_writers.h) is this account, root, or a
// member of one of the groups this process is in. Read once, as a file
// named by itself is sent (along the walk of listed_folders.h, never
// through a final link, a pipe not waited on). Throws common::QmError
// naming the log, the writer refused and how, and how to share a log.
QByteArray ReadTrustedIndexLog(const QString& path);

}  // namespace ferrywing
