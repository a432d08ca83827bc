/*
 * Reads HTTP/1.x answers piece by piece as bytes arrive, and prepares text for requests. Feed
 * appends to buffer_ and Parse moves phase_ from the head to a body that is counted, chunked or
 * open until the connection closes, and then to Done. When bytes run out, Parse returns and a
 * later Feed resumes in the same phase. Complete and Failed last until Next, which resets the
 * answer but keeps unread bytes, as they may belong to the following one.
 */
#include "ferrywing/protocols/http_response.h"

#include <QUrl>
#include <utility>

#include "common/name_bytes.h"

namespace ferrywing::http {

namespace {

bool IsValidStatusLine(const QByteArray& line) {
  // "HTTP/1.x NNN" and an optional reason.
  if (line.size() < 12 || !line.startsWith("HTTP/1.") || line[8] != ' ') return false;
  for (int i = 9; i < 12; ++i) {
    if (line[i] < '0' || line[i] > '9') return false;
  }
  // "HTTP/1.1 200" is exactly 12 characters, with the code at 9 to 11; anything longer must go on
  // with a blank.
  return line.size() == 12 || line[12] == ' ';
}

}  // namespace

ResponseReader::Status ResponseReader::Feed(const QByteArray& bytes) {
  if (status_ != Status::NeedMore) {
    // The current answer is already settled, so these bytes just wait in the buffer until Next
    // parses them.
    buffer_ += bytes;
    return status_;
  }
  buffer_ += bytes;
  return Parse();
}

ResponseReader::Status ResponseReader::FeedEnd() {
  if (status_ != Status::NeedMore) return status_;
  // In this phase the close is the regular end of the body; in any other unfinished phase it cuts
  // the answer short.
  if (phase_ == Phase::UntilClose) {
    phase_ = Phase::Done;
    return status_ = Status::Complete;
  }
  // An interim 1xx answer leaves the phase at Head but fills response_.head, so a close after one
  // counts as the middle of an answer.
  return Fail(phase_ == Phase::Head && buffer_.isEmpty() && response_.head.isEmpty()
                  ? QStringLiteral("Connection closed by server")
                  : QStringLiteral("The connection closed in the middle of the server's answer."));
}

void ResponseReader::Next() {
  response_ = Response();
  phase_ = Phase::Head;
  remaining_ = 0;
  // The flag covers one answer: it moves into headOnly_ and is cleared for those that follow.
  headOnly_ = std::exchange(headOnlyNext_, false);
  status_ = Status::NeedMore;
  error_.clear();
  // Parse returns status_ unchanged while it waits for bytes, so the reset to NeedMore has to come
  // first. The outcome of this call is left in status_.
  if (!buffer_.isEmpty()) Parse();
}

ResponseReader::Status ResponseReader::Fail(const QString& reason) {
  error_ = reason;
  buffer_.clear();
  return status_ = Status::Failed;
}

std::optional<QByteArray> ResponseReader::TakeLine() {
  const qsizetype end = buffer_.indexOf("\r\n");
  // No value means the line is still incomplete and the buffer is untouched; an empty value is a
  // real blank line, which ends the trailer.
  if (end < 0) return std::nullopt;
  QByteArray line = buffer_.left(end);
  buffer_.remove(0, end + 2);
  return line;
}

bool ResponseReader::TakeBody(qint64 count) {
  const qint64 take = std::min<qint64>(count, buffer_.size());
  response_.bodyLength += take;
  // Checked before the bytes are appended, so the stored body stays within the limit. On false,
  // status_ is already Failed and the callers return it.
  if (response_.bodyLength > kBodyLimit) {
    Fail(QStringLiteral("The server's answer is longer than 1 MiB."));
    return false;
  }
  response_.body += buffer_.left(take);
  buffer_.remove(0, take);
  remaining_ -= take;
  return true;
}

ResponseReader::Status ResponseReader::Parse() {
  // A break below leaves just the switch, so the loop goes straight on with the next phase on the
  // bytes already buffered.
  while (true) {
    switch (phase_) {
      case Phase::Head: {
        const qsizetype lineEnd = buffer_.indexOf("\r\n");
        if (lineEnd < 0) {
          if (buffer_.size() > kHeadLimit) return Fail(QStringLiteral("The server's header block is over 64 KiB."));
          // Refuses a foreign protocol after 12 bytes instead of waiting for a line end that may
          // not come.
          if (buffer_.size() >= 12 && !buffer_.startsWith("HTTP/1.")) {
            return Fail(QStringLiteral("The server's answer is not HTTP/1.x."));
          }
          return status_;
        }
        const QByteArray statusLine = buffer_.left(lineEnd);
        if (!IsValidStatusLine(statusLine)) {
          return Fail(QStringLiteral("The server's answer is not HTTP/1.x: ") +
                      QString::fromLatin1(statusLine.left(80)));
        }
        const qsizetype headEnd = buffer_.indexOf("\r\n\r\n");
        if (headEnd < 0 || headEnd + 4 > kHeadLimit) {
          // Without a blank line headEnd is -1 and the sum is 3, so the buffer's size alone
          // decides.
          if (buffer_.size() > kHeadLimit || headEnd + 4 > kHeadLimit) {
            return Fail(QStringLiteral("The server's header block is over 64 KiB."));
          }
          return status_;
        }
        response_ = Response();
        response_.head = buffer_.left(headEnd + 4);
        response_.statusLine = statusLine;
        response_.code = statusLine.mid(9, 3).toInt();
        buffer_.remove(0, headEnd + 4);
        for (const QByteArray& line : response_.head.left(headEnd).split('\n').mid(1)) {
          // Splitting at LF leaves a CR on the header lines except the last, whose CR LF was cut
          // off with the blank line.
          const QByteArray text = line.endsWith('\r') ? line.chopped(1) : line;
          const qsizetype colon = text.indexOf(':');
          if (colon <= 0) continue;
          response_.headers.append({text.left(colon).trimmed(), text.mid(colon + 1).trimmed()});
        }
        const int code = response_.code;
        // The phase is still Head, so the loop parses the next head, which replaces this response.
        if (code >= 100 && code < 200) continue;  // an interim answer: the real one follows
        const std::optional<QByteArray> encoding = HeaderValue(response_, "Transfer-Encoding");
        const std::optional<QByteArray> length = HeaderValue(response_, "Content-Length");
        // These answers have no body even when a Content-Length is present. Testing the headers
        // first would make the reader wait for bytes that do not come.
        if (code == 204 || code == 304 || headOnly_) {
          phase_ = Phase::Done;
        } else if (encoding && encoding->toLower().contains("chunked")) {
          // Chunked framing is tested before Content-Length and wins when both are given.
          phase_ = Phase::ChunkSize;
        } else if (length) {
          bool ok = false;
          remaining_ = length->toLongLong(&ok);
          if (!ok || remaining_ < 0) return Fail(QStringLiteral("The server sent a broken Content-Length."));
          phase_ = Phase::Length;
        } else {
          phase_ = Phase::UntilClose;
        }
        break;
      }
      case Phase::Length:
        if (!TakeBody(remaining_)) return status_;
        if (remaining_ > 0) return status_;
        phase_ = Phase::Done;
        break;
      case Phase::ChunkSize: {
        const std::optional<QByteArray> line = TakeLine();
        if (!line) {
          if (buffer_.size() > 1024) return Fail(QStringLiteral("The server sent a broken chunk."));
          return status_;
        }
        bool ok = false;
        // Drops any chunk extension: "1A;x=1" gives "1A", which is 26 bytes.
        const QByteArray size = line->split(';').first().trimmed();
        remaining_ = size.toLongLong(&ok, 16);
        if (!ok || remaining_ < 0 || size.size() > 15) return Fail(QStringLiteral("The server sent a broken chunk."));
        // A zero-size chunk ends the data; trailer lines up to a blank one are then read and
        // dropped.
        phase_ = remaining_ == 0 ? Phase::Trailer : Phase::ChunkData;
        break;
      }
      case Phase::ChunkData:
        if (!TakeBody(remaining_)) return status_;
        if (remaining_ > 0) return status_;
        phase_ = Phase::ChunkEnd;
        break;
      case Phase::ChunkEnd:
        if (buffer_.size() < 2) return status_;
        if (!buffer_.startsWith("\r\n")) return Fail(QStringLiteral("The server sent a broken chunk."));
        buffer_.remove(0, 2);
        phase_ = Phase::ChunkSize;
        break;
      case Phase::Trailer: {
        const std::optional<QByteArray> line = TakeLine();
        if (!line) {
          if (buffer_.size() > kHeadLimit) return Fail(QStringLiteral("The server's header block is over 64 KiB."));
          return status_;
        }
        if (line->isEmpty()) phase_ = Phase::Done;
        break;
      }
      case Phase::UntilClose:
        if (!TakeBody(buffer_.size())) return status_;
        // The status stays NeedMore however much arrives; FeedEnd is what completes this body.
        return status_;
      case Phase::Done: return status_ = Status::Complete;
    }
  }
}

std::optional<QByteArray> HeaderValue(const Response& response, const QByteArray& name) {
  for (const auto& [key, value] : response.headers) {
    if (key.compare(name, Qt::CaseInsensitive) == 0) return value;
  }
  return std::nullopt;
}

std::optional<QString> NtlmChallenge(const Response& response) {
  // A server can offer several schemes, each in its own header, so all are searched; HeaderValue
  // would stop at the first. A bare "NTLM" carries no challenge and is passed over.
  for (const auto& [key, value] : response.headers) {
    if (key.compare("WWW-Authenticate", Qt::CaseInsensitive) != 0) continue;
    if (value.startsWith("NTLM ") && value.size() > 5) return QString::fromLatin1(value.mid(5).trimmed());
  }
  return std::nullopt;
}

QByteArray EncodeTarget(const QString& path) {
  // Each byte of a name, text or not (common/name_bytes.h).
  return common::NameBytes(path).toPercentEncoding("/");
}

bool IsSafeForRequest(const QString& text) {
  // A CR or LF here would end the request line or header early and turn the rest into lines of its
  // own.
  return !text.contains(QLatin1Char('\r')) && !text.contains(QLatin1Char('\n')) && !text.contains(QChar(0));
}

}  // namespace ferrywing::http
