#pragma once
// Text files as every file format of the suite writes and reads them: UTF-8
// with CR LF line ends on the way out; UTF-8 on the way in, falling back to
// Windows-1252 for bytes that are not valid UTF-8 (so files made on Windows
// still load), with CR LF, LF or a lone CR ending a line.
//
// Failures throw common::QmError with the number of the system error.

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QStringList>
#include <vector>

namespace common {

enum class FileAccess {
  Shared,     // the user's default permissions
  OwnerOnly,  // 0600: files that may hold a password
};

QString DecodeText(const QByteArray& bytes);
// UTF-8; a name's byte that is no UTF-8 (kept as name_bytes.h keeps it) is
// written as the byte itself, so a file that stores names gives them back.
QByteArray EncodeText(const QString& text);

// One line of a file that stores names (an index log, a project file),
// decoded alone: one line that is not UTF-8 changes how no other line is
// read. `text` is the line as text files are read (UTF-8, or Windows-1252
// where the line is not UTF-8); `names` is the same line as names
// (name_bytes.h), each byte that is no UTF-8 kept, for the fields that name
// files. The two are alike where the line is UTF-8, and split alike at any
// ASCII separator.
struct TextLine {
  QString text;
  QString names;
};
// The lines of the bytes, split as SplitLines splits (CR LF, LF or a lone
// CR; a byte-order mark at the start dropped).
std::vector<TextLine> DecodeTextLines(const QByteArray& bytes);

// Lines of a text; a line break at the very end does not add an empty line.
QStringList SplitLines(const QString& text);
// Each line followed by CR LF.
QString JoinLines(const QStringList& lines);

QByteArray ReadFileBytes(const QString& path);
QString ReadTextFile(const QString& path);
QStringList ReadTextLines(const QString& path);

// Writes the whole file under a temporary name in the same folder, flushes it
// to disk and renames it over the target only when everything was written
// (common::FileReplacement): a failure leaves any old file as it was.
void WriteFileBytesAtomic(const QString& path, const QByteArray& bytes, FileAccess access = FileAccess::Shared);
void WriteTextFile(const QString& path, const QString& text, FileAccess access = FileAccess::Shared);
void WriteTextLines(const QString& path, const QStringList& lines, FileAccess access = FileAccess::Shared);

enum class AppendFlush {
  ToDisk,  // on disk before the call returns
  Later,   // left to the next flush of the file (or the system's own)
};

// Appends to the file, creating it when missing, and flushes it to disk: one
// flush per call, so a caller appends a whole entry at once. A write cut
// short leaves the file as it was.
void AppendFileBytes(const QString& path, const QByteArray& bytes, AppendFlush flush = AppendFlush::ToDisk);

// The one way into a folder other accounts may write (an output or log
// folder): opens `path` with the open(2) `flags` (with O_CREAT a new file
// gets 0666 less the umask) without following a final link and without
// waiting on a pipe, and only as a regular file. Returns the descriptor, or
// -1 when the file is not there and `flags` has no O_CREAT. Throws
// common::QmError (75, the path) naming the file, its owner and kind when
// the name is a link, not a regular file, or a file with more than one
// link in a folder other accounts may change (common/file_trust.h: a hard
// link carries its victim's owner; in a folder only the user may change,
// links are the user's own).
int OpenInSharedFolder(const QString& path, int flags);
// The same for the entry `name` of the folder open at `folderFd`, reached
// through a walk that never followed a link; `path` names it in messages.
int OpenInSharedFolderAt(int folderFd, const QString& name, const QString& path, int flags);

// The whole of a file read that way; empty when it is not there.
QByteArray ReadSharedFile(const QString& path);
// The whole of the file open at `fd` from its start, for a reader that
// judged the file by that descriptor; `path` names it in a failure. The
// descriptor stays open.
QByteArray ReadOpenFile(int fd, const QString& path);
// A file opened for reading that way, for a reader that takes a QFile; the
// QFile closes it. False when the file is not there; throws as
// OpenInSharedFolder.
bool OpenSharedFileForReading(QFile& file, const QString& path);
void AppendText(const QString& path, const QString& text);
// Appends the line and CR LF.
void AppendTextLine(const QString& path, const QString& line);

}  // namespace common
