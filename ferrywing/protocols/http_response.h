#pragma once
// HTTP/1.1 answers as the WebDAV client reads them, and what goes into its
// requests: pure functions and a reader without sockets, so a hostile server's
// bytes can be fed to them directly.

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <optional>

namespace ferrywing::http {

struct Response {
  int code = 0;
  QByteArray statusLine;
  QByteArray head;  // status line and headers, as received
  QList<QPair<QByteArray, QByteArray>> headers;
  qint64 bodyLength = 0;
  QByteArray body;  // kept up to the reader's body limit
};

// Reads one whole answer (1xx answers are skipped): the status line, the
// headers, and a body by Content-Length, chunked, or until the connection
// closes. A status line that is not "HTTP/1.x" and three digits, a header
// block over the head limit, a body over the body limit or broken chunks
// fail the answer.
class ResponseReader {
 public:
  enum class Status { NeedMore, Complete, Failed };
  static constexpr qsizetype kHeadLimit = 64 * 1024;
  static constexpr qint64 kBodyLimit = 1024 * 1024;

  // Appends the bytes and reads on.
  Status Feed(const QByteArray& bytes);
  // The connection closed: a body read until the close is complete.
  Status FeedEnd();
  // Starts on the next answer; bytes after the last one are kept.
  void Next();
  // The answer being read is one to a HEAD request: its head is all of it,
  // whatever Content-Length says. Holds until Next.
  void ExpectHeadOnly() { headOnly_ = true; }
  // The same for the answer after the one being read.
  void ExpectHeadOnlyNext() { headOnlyNext_ = true; }

  const Response& response() const { return response_; }
  const QString& error() const { return error_; }
  Status status() const { return status_; }

 private:
  enum class Phase { Head, Length, ChunkSize, ChunkData, ChunkEnd, Trailer, UntilClose, Done };
  Status Parse();
  Status Fail(const QString& reason);
  bool TakeBody(qint64 count);
  std::optional<QByteArray> TakeLine();

  QByteArray buffer_;
  Response response_;
  Phase phase_ = Phase::Head;
  qint64 remaining_ = 0;
  bool headOnly_ = false;
  bool headOnlyNext_ = false;
  Status status_ = Status::NeedMore;
  QString error_;
};

// The value of a header (the first of that name, case-insensitive).
std::optional<QByteArray> HeaderValue(const Response& response, const QByteArray& name);
// The Base64 challenge of the "WWW-Authenticate: NTLM <token>" header itself.
std::optional<QString> NtlmChallenge(const Response& response);

// The request target: UTF-8, percent-encoded as RFC 3986 asks, "/" kept.
QByteArray EncodeTarget(const QString& path);
// Whether a text may go into a request line or a header: no CR, LF or NUL.
bool IsSafeForRequest(const QString& text);

}  // namespace ferrywing::http
