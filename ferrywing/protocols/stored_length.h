#pragma once
// What a WebDAV server's answer says of the length it holds for the file
// just sent. A source may be deleted on the strength of it, so a length
// counts only when the answer is plainly about that file and gives one
// value; anything else is a doubt, said in words for the transfer log.

#include <QByteArray>
#include <QString>
#include <optional>

#include "ferrywing/protocols/http_response.h"

namespace ferrywing::http {

struct StoredLength {
  std::optional<qint64> length;
  // Why the answer cannot be believed; empty with a length, and empty too
  // when the answer holds no length at all (another question may be asked).
  QString doubt;
};

// A HEAD answer's Content-Length: once, or repeated (as several fields or a
// comma-separated list) with one value, as HTTP allows. Two different
// values, or one that is no whole number, are a doubt.
StoredLength LengthFromHead(const Response& response);

// A PROPFIND multistatus body about `path` (the path as sent, not encoded):
// the getcontentlength of the one response whose href is that path, written
// percent-encoded or as an absolute URI, from that response's 200 propstat,
// given exactly once. A length of another resource (the folder's), one
// under another status, two lengths, or two responses for the file are
// doubts.
StoredLength LengthFromPropfind(const QByteArray& body, const QString& path);

}  // namespace ferrywing::http
