#pragma once
// The text side of FTP: cutting the control connection's bytes into whole
// replies, reading a reply's code and reason, the PWD directory, the names a
// directory listing gives, and the PORT command. Pure functions, so the
// tests and the fuzz target reach them without a socket.

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <optional>

namespace ferrywing::ftp {

// Takes the first whole reply off the front of `buffer`: one "ddd " line, or
// "ddd-" and every line up to the line that starts with the same code and a
// blank. Lines end in CR LF (a bare LF is taken too). Nothing is taken while
// the reply is incomplete.
std::optional<QByteArray> TakeReply(QByteArray& buffer);

// What one reply may hold, as an HTTP header block is limited: a server that
// sends endless continuation lines, or bytes without a line end, fails the
// step instead of filling the memory.
inline constexpr qsizetype kReplyLineLimit = 8 * 1024;
inline constexpr qsizetype kReplyLimit = 64 * 1024;
// Why a reply, whole or still arriving, is refused: one of its lines or the
// whole over its limit. Empty while it is within them.
QString ReplyOverLimit(const QByteArray& reply);

// What a directory listing may hold: its lines, and all of it.
inline constexpr qsizetype kListingLineLimit = 8 * 1024;
inline constexpr qint64 kListingLimit = 16 * 1024 * 1024;

struct ReplyCode {
  int code = -1;   // -1 when the first three characters are no number
  QString reason;  // the text after the code and the character that follows it
};
ReplyCode TakeReplyCode(const QString& reply);

// The directory a 257 reply names: the text between the first pair of
// double quotes, or, without a pair, the text after the code to the line end.
QString PwdDirectory(const QString& reply);

// The directory name a listing line gives, if any. A Unix line for a
// directory ("drwx... date time name") gives the whole text after the time
// or year column; another line that begins with "d" gives its last word; a
// line holding "<DIR>" gives the text after it.
QStringList ListingNames(const QString& line);

// The size a SIZE reply gives: its one line "213 " and a whole number.
// Anything else (another code, more lines, a sign, a fraction, words after
// the number) gives nothing: the server did not say.
std::optional<qint64> SizeFromSizeReply(const QString& reply);

// The size an MLST reply gives: the "size" fact of its facts line, the one
// line of a "250-" reply that begins with a blank, read from the facts
// before the blank that starts the path. The first and last lines are the
// server's free text and may name the path, which can hold anything, so
// they are never read. A reply without exactly one facts line, or whose size
// is no whole number, gives no size and no doubt. A size counts only when
// the line is about the file asked for: its "type" fact "file" and its path
// one of `paths` (the name sent, or that name with the folder's absolute
// path); otherwise the size is a doubt, said in words.
struct MlstSize {
  std::optional<qint64> size;
  QString doubt;
};
MlstSize SizeFromMlstReply(const QString& reply, const QStringList& paths);

// "PORT h1,h2,h3,h4,p1,p2" for an IPv4 address in dotted form.
QString PortCommand(const QString& localAddress, int port);

// Whole percent of an upload, halves to the even neighbour; 100 when
// nothing remains.
qint16 PercentDone(qint64 length, qint64 remaining);

// Whether a text can go into a command line: no CR, LF or NUL.
bool IsSafeForCommand(const QString& text);

}  // namespace ferrywing::ftp
