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
// values, or one that is no whole number, are a doubt. An answer that also
// carries Transfer-Encoding gives no length (HTTP/1.1 makes such a message
// an error, and its Content-Length says nothing).
StoredLength LengthFromHead(const Response& response);

// Where a request went, as an href must name it to be about the resource
// asked for.
struct RequestOrigin {
  QString scheme;  // "http" or "https"
  QString host;    // an IPv6 address without its brackets
  int port = 0;
};

// A PROPFIND multistatus body about `path` (the path as sent, not encoded):
// the getcontentlength of the one response whose href names exactly that
// resource, from that response's 200 propstat, given exactly once. An href
// is a URI reference (RFC 4918 lets a server answer with a relative one):
// it is resolved against the request's URI (RFC 3986 section 5) and
// compared whole. Its scheme, host (without regard to case, an address in
// any of its written forms, a name with or without its final dot) and port
// (the scheme's default when it gives none or an empty one) must be the
// request's. Its path is split on each "/" as written, each segment decoded
// by itself to bytes (an encoded "/" is data inside its segment; "%FF" is
// the byte, matching no name in UTF-8), dot segments removed after that (an
// encoded dot is a dot), and the segments compared as bytes with the
// request's own path normalised the same way ("/x/../in/" is "/in/"). An
// href with a query (an empty one too) or with an empty segment the request
// has not names another resource. A length of another resource (the
// folder's, or the path on another server, as a server behind a proxy may
// answer), one under another status, two lengths, two responses for the
// file, or an href that names no resource for certain (a "%" without two
// hex digits, a port that is no number from 1 to 65535, brackets around
// anything but an IPv6 or IPvFuture literal, a ":" in a host outside
// brackets) are doubts.
StoredLength LengthFromPropfind(const QByteArray& body, const QString& path, const RequestOrigin& origin);

}  // namespace ferrywing::http
