/*
 * Cuts the bytes of an FTP control connection into replies, and turns replies and listing lines
 * into values. TakeReply removes one whole reply from the caller's buffer, and the readers of
 * codes, sizes and directories then work on that reply's text. A reader that finds no size or code
 * answers with an empty optional or -1, so the caller can tell "not said" from a real zero.
 * Nothing but compiled patterns is kept between calls; the caller's buffer is what links one
 * TakeReply to the next.
 */
#include "ferrywing/protocols/ftp_reply.h"

#include <QRegularExpression>
#include <cmath>

#include "ferrywing/protocols/log_sink.h"

namespace ferrywing::ftp {

namespace {

// The size test comes first so that the three indexes are in range. The cast to uchar matters
// because isdigit is undefined for negative char values, which bytes above 127 can be.
bool IsCode(const QByteArray& line) {
  return line.size() >= 3 && std::isdigit(uchar(line[0])) && std::isdigit(uchar(line[1])) &&
         std::isdigit(uchar(line[2]));
}

// The end of the line that starts at `from` (just after its LF); -1 when the
// line is not complete yet.
qsizetype LineEnd(const QByteArray& buffer, qsizetype from) {
  const qsizetype lf = buffer.indexOf('\n', from);
  return lf < 0 ? -1 : lf + 1;
}

// A reply's lines without their CR LF (or LF); the empty text after the
// last line end is no line.
QStringList ReplyLines(const QString& reply) {
  QStringList lines = reply.split(QLatin1Char('\n'));
  if (!lines.isEmpty() && lines.last().isEmpty()) lines.removeLast();
  for (QString& line : lines) {
    if (line.endsWith(QLatin1Char('\r'))) line.chop(1);
  }
  return lines;
}

// A byte count written as decimal digits only, as both replies give it.
std::optional<qint64> WholeNumber(QStringView text) {
  // 18 digits stay below the 19-digit maximum of qint64, so the conversion at the end cannot
  // overflow.
  if (text.isEmpty() || text.size() > 18) return std::nullopt;
  for (const QChar c : text) {
    if (c < QLatin1Char('0') || c > QLatin1Char('9')) return std::nullopt;
  }
  return text.toLongLong();
}

}  // namespace

std::optional<qint64> SizeFromSizeReply(const QString& reply) {
  const QStringList lines = ReplyLines(reply);
  if (lines.size() != 1 || !lines[0].startsWith(QLatin1String("213 "))) return std::nullopt;
  return WholeNumber(QStringView(lines[0]).mid(4).trimmed());
}

// Has three outcomes: a size, a doubt in words, or an empty result when the reply is malformed or
// holds no usable size.
MlstSize SizeFromMlstReply(const QString& reply, const QStringList& paths) {
  const QStringList lines = ReplyLines(reply);
  if (lines.size() < 3 || !lines.first().startsWith(QLatin1String("250-")) ||
      !lines.last().startsWith(QLatin1String("250 "))) {
    return {};
  }
  std::optional<QString> factsLine;
  for (qsizetype k = 1; k + 1 < lines.size(); ++k) {
    if (!lines[k].startsWith(QLatin1Char(' '))) continue;
    if (factsLine) return {};  // one entry asked, two given: neither is trusted
    factsLine = lines[k];
  }
  if (!factsLine) return {};
  // " fact=value;fact=value; path": the facts end at the first blank.
  const qsizetype pathStart = factsLine->indexOf(QLatin1Char(' '), 1);
  if (pathStart < 0) return {};
  // For " type=file;size=42; /a/b.txt" the second blank is at 19, so the facts are the 18
  // characters "type=file;size=42;" and the path starts at 20.
  const QStringView facts = QStringView(*factsLine).mid(1, pathStart - 1);
  // Every fact ends with ";"; facts cut short are not read.
  if (!facts.endsWith(QLatin1Char(';'))) return {};
  std::optional<qint64> size;
  QStringList types;
  bool sizeSeen = false;
  for (const QStringView fact : facts.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
    const qsizetype eq = fact.indexOf(QLatin1Char('='));
    if (eq < 0) continue;
    const QStringView name = fact.left(eq);
    if (name.compare(QLatin1String("type"), Qt::CaseInsensitive) == 0) types.append(fact.mid(eq + 1).toString());
    if (name.compare(QLatin1String("size"), Qt::CaseInsensitive) != 0) continue;
    if (sizeSeen) return {};
    sizeSeen = true;
    size = WholeNumber(fact.mid(eq + 1));
  }
  // Tested before the type, so a reply without a usable size raises no doubt even when its entry
  // is a directory.
  if (!size) return {};
  // All type facts were collected, so a repeated one also ends here, as a doubt.
  if (types.size() != 1 || types[0].compare(QLatin1String("file"), Qt::CaseInsensitive) != 0) {
    const QString type = types.isEmpty() ? QStringLiteral("an entry of no type") : QStringLiteral("type=") + types.join(',');
    return {std::nullopt, QStringLiteral("its answer is about %1, not a file").arg(LineSafe(type, 40))};
  }
  // Runs of slashes are folded on both sides before comparing, so "/pub//a.txt" matches
  // "/pub/a.txt". Letter case still counts.
  static const QRegularExpression slashes(QStringLiteral("/{2,}"));
  const QString path = factsLine->mid(pathStart + 1).replace(slashes, QStringLiteral("/"));
  for (QString asked : paths) {
    if (asked.replace(slashes, QStringLiteral("/")) == path) return {size, {}};
  }
  return {std::nullopt, QStringLiteral("its answer is about another path: ") + LineSafe(path, 200)};
}

std::optional<QByteArray> TakeReply(QByteArray& buffer) {
  qsizetype end = LineEnd(buffer, 0);
  if (end < 0) return std::nullopt;
  const QByteArray first = buffer.left(end);
  // A first line that is not "ddd-" is a reply of its own, also when it is
  // no reply at all: judging then refuses it.
  if (IsCode(first) && first.size() > 3 && first[3] == '-') {
    const QByteArray closing = first.left(3) + ' ';
    while (true) {
      const qsizetype start = end;
      end = LineEnd(buffer, start);
      if (end < 0) return std::nullopt;
      // Text lines, lines with another code and further "ddd-" lines do not end the reply. After
      // "250-", only a complete line starting with "250 " does.
      if (buffer.mid(start, 4) == closing) break;
    }
  }
  QByteArray reply = buffer.left(end);
  // Removal waits until the whole reply is there, so the early returns leave the buffer as it was.
  // Bytes of a following reply stay for the next call.
  buffer.remove(0, end);
  return reply;
}

QString ReplyOverLimit(const QByteArray& reply) {
  for (qsizetype start = 0; start < reply.size();) {
    const qsizetype lf = reply.indexOf('\n', start);
    const qsizetype end = lf < 0 ? reply.size() : lf;
    // The length leaves out the LF but counts a CR. A last line without LF is measured as far as
    // it has arrived, so an endless line is caught before it ends.
    if (end - start > kReplyLineLimit) return QStringLiteral("A line of the server's reply is over 8 KiB.");
    if (lf < 0) break;
    start = lf + 1;
  }
  if (reply.size() > kReplyLimit) return QStringLiteral("The server's reply is over 64 KiB.");
  return {};
}

ReplyCode TakeReplyCode(const QString& reply) {
  ReplyCode result;
  // Set before the code is checked, so a reply with a bad code still carries its text.
  result.reason = reply.mid(4);
  if (reply.size() < 3) return result;
  bool ok = false;
  const QString digits = reply.left(3);
  const int code = digits.toInt(&ok);
  // toInt also accepts a sign or leading blanks, so "-12" would pass as a number; testing each
  // character refuses it.
  if (!ok || !digits[0].isDigit() || !digits[1].isDigit() || !digits[2].isDigit()) return result;
  result.code = code;
  return result;
}

QString PwdDirectory(const QString& reply) {
  const qsizetype open = reply.indexOf(QLatin1Char('"'));
  const qsizetype close = open < 0 ? -1 : reply.indexOf(QLatin1Char('"'), open + 1);
  if (close > open) return reply.mid(open + 1, close - open - 1);
  QString rest = reply.mid(4);
  const qsizetype lineEnd = rest.indexOf(QRegularExpression(QStringLiteral("[\r\n]")));
  return lineEnd < 0 ? rest : rest.left(lineEnd);
}

QStringList ListingNames(const QString& line) {
  // perms links owner group size month day (hh:mm | year), then one blank
  // and the name with its own blanks.
  static const QRegularExpression unixLine(QStringLiteral(
      R"(^d[rwxsStTl\-]{9}\S*\s+\d+\s+\S+\s+\S+\s+\d+\s+\S{3}\s+\d{1,2}\s+(?:\d{1,2}:\d{2}|\d{4}) (.+)$)"));
  QStringList names;
  if (line.startsWith(QLatin1Char('d'))) {
    const QRegularExpressionMatch m = unixLine.match(line);
    if (m.hasMatch()) {
      // "drwxr-xr-x 2 u g 4096 Jan 5 10:30 my docs" gives "my docs"; the last-word fallback below
      // would give just "docs".
      names.append(m.captured(1));
    } else {
      const qsizetype blank = line.lastIndexOf(QLatin1Char(' '));
      names.append(blank < 0 ? line : line.mid(blank + 1));
    }
  }
  // This test is independent of the one above, so a line that starts with "d" and also holds
  // "<DIR>" adds two names.
  const qsizetype dir = line.indexOf(QStringLiteral("<DIR>"));
  if (dir >= 0) {
    qsizetype at = dir + 5;
    while (at < line.size() && line[at] == QLatin1Char(' ')) ++at;
    if (at < line.size()) names.append(line.mid(at));
  }
  return names;
}

QString PortCommand(const QString& localAddress, int port) {
  return QStringLiteral("PORT %1,%2,%3")
      .arg(QString(localAddress).replace(QLatin1Char('.'), QLatin1Char(',')))
      .arg(port / 256)
      .arg(port % 256);
}

qint16 PercentDone(qint64 length, qint64 remaining) {
  // Also keeps an empty file from dividing by zero.
  if (remaining <= 0 || length <= 0) return 100;
  // Under the default rounding mode, 1 of 8 bytes sent is 12.5 and gives 12, while 3 of 8 is 37.5
  // and gives 38. 999 of 1000 already rounds to 100, so 100 does not prove that nothing remains.
  return qint16(std::nearbyint(double(length - remaining) / double(length) * 100.0));
}

bool IsSafeForCommand(const QString& text) {
  // A line end inside an argument would close the command early, and the server would read the
  // rest as another command.
  return !text.contains(QLatin1Char('\r')) && !text.contains(QLatin1Char('\n')) && !text.contains(QChar(0));
}

}  // namespace ferrywing::ftp
