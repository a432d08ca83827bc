#include "ferrywing/protocols/stored_length.h"

#include <QHostAddress>
#include <QRegularExpression>
#include <QXmlStreamReader>
#include <cctype>
#include <vector>

#include "ferrywing/protocols/log_sink.h"

namespace ferrywing::http {

namespace {

// A byte count as HTTP and WebDAV write it: decimal digits only.
std::optional<qint64> ByteCount(QByteArrayView text) {
  static const QRegularExpression digits(QStringLiteral("^[0-9]{1,18}$"));
  const QString value = QString::fromLatin1(text.trimmed());
  if (!digits.match(value).hasMatch()) return std::nullopt;
  return value.toLongLong();
}

// A path as the bytes its segments name. It is split on each "/" as
// written first, so an encoded "/" is data inside its segment, never a
// separator; then each segment's escapes are decoded by themselves to the
// bytes they stand for, without reading them as UTF-8 ("%FF" is the byte
// 0xFF, never a replacement character that a file may be named with).
// Nothing when a "%" is not followed by two hex digits (RFC 3986 section
// 2.1): such a text names no resource, and a lenient decoder would read it
// as some other one.
using Segments = QList<QByteArray>;
std::optional<Segments> DecodedSegments(const QByteArray& path) {
  Segments segments;
  for (const QByteArray& raw : path.split('/')) {
    QByteArray segment;
    segment.reserve(raw.size());
    for (qsizetype k = 0; k < raw.size(); ++k) {
      if (raw[k] != '%') {
        segment.append(raw[k]);
        continue;
      }
      if (k + 2 >= raw.size() || !std::isxdigit(uchar(raw[k + 1])) || !std::isxdigit(uchar(raw[k + 2]))) {
        return std::nullopt;
      }
      segment.append(char(QByteArray::fromHex(raw.mid(k + 1, 2)).at(0)));
      k += 2;
    }
    segments.append(segment);
  }
  return segments;
}

// RFC 3986 section 5.2.4 over decoded segments, the first being the empty
// one before an absolute path's "/": "." and ".." taken out. A segment is a
// dot segment by the bytes it names, so an encoded dot ("%2e") is a dot as
// RFC 3986 section 6.2.2.2 has it, and nothing else can make one, as only
// "." and "%2E" decode to a dot.
Segments WithoutDotSegments(const Segments& in) {
  Segments out{in.value(0)};
  for (qsizetype k = 1; k < in.size(); ++k) {
    const QByteArray& segment = in[k];
    if (segment == "." || segment == "..") {
      if (segment == ".." && out.size() > 1) out.removeLast();
      // "/a/b/.." is "/a/": the folder, not a file named "a".
      if (k == in.size() - 1) out.append(QByteArray());
      continue;
    }
    out.append(segment);
  }
  return out;
}

// What a written path names: its segments decoded, then its dot segments
// removed. Nothing when a segment is not well encoded.
std::optional<Segments> NormalPath(const QByteArray& path) {
  const std::optional<Segments> segments = DecodedSegments(path);
  if (!segments) return std::nullopt;
  return WithoutDotSegments(*segments);
}

int DefaultPort(const QString& scheme) {
  return scheme == QLatin1String("https") ? 443 : 80;
}

// The parts of a URI reference (RFC 3986 appendix B). A query, an empty one
// included, makes another resource; the fragment names a part of one and
// is left out.
struct Reference {
  std::optional<QString> scheme;
  std::optional<QString> authority;
  QString path;
  bool query = false;
};
Reference SplitReference(const QString& text) {
  static const QRegularExpression parts(QStringLiteral("^(?:([^:/?#]+):)?(?://([^/?#]*))?([^?#]*)(\\?[^#]*)?"));
  const QRegularExpressionMatch m = parts.match(text);
  Reference reference;
  if (m.capturedStart(1) >= 0) reference.scheme = m.captured(1).toLower();
  if (m.capturedStart(2) >= 0) reference.authority = m.captured(2);
  reference.path = m.captured(3);
  reference.query = m.capturedStart(4) >= 0;
  return reference;
}

// The literals in brackets that RFC 3986 section 3.2.2 allows: an IPv6
// address, or an IPvFuture ("v", hex digits, "." and at least one more
// character).
bool IsIpv6(const QString& text) {
  static const QRegularExpression v6(QStringLiteral("^[0-9A-Fa-f:.]+$"));
  return v6.match(text).hasMatch() && QHostAddress(text).protocol() == QAbstractSocket::IPv6Protocol;
}
bool IsIpFuture(const QString& text) {
  static const QRegularExpression future(QStringLiteral("^[vV][0-9A-Fa-f]+\\.[A-Za-z0-9._~!$&'()*+,;=:-]+$"));
  return future.match(text).hasMatch();
}

// The host and port of an authority ("user@host:port", "[v6]:port"); an
// empty port is the scheme's default (RFC 3986 section 3.2.3). Nothing, with
// the reason, when the host in brackets is no IPv6 or IPvFuture literal, a
// host outside brackets holds a ":" (an IPv6 address written without them
// says nothing certain of where its port starts), or the port is given and
// is no number from 1 to 65535.
std::optional<RequestOrigin> OriginOf(const QString& scheme, QString authority, QString& why) {
  authority = authority.mid(authority.lastIndexOf(QLatin1Char('@')) + 1);
  RequestOrigin origin{scheme, authority, DefaultPort(scheme)};
  QString port;
  if (authority.startsWith(QLatin1Char('['))) {
    const qsizetype close = authority.indexOf(QLatin1Char(']'));
    const QString rest = close < 0 ? QString() : authority.mid(close + 1);
    if (close < 0 || (!rest.isEmpty() && !rest.startsWith(QLatin1Char(':')))) {
      why = QStringLiteral("its host is no well-formed address");
      return std::nullopt;
    }
    origin.host = authority.mid(1, close - 1);
    if (IsIpFuture(origin.host)) {
      // Kept in its brackets: no name or address is written so.
      origin.host = authority.left(close + 1);
    } else if (!IsIpv6(origin.host)) {
      why = QStringLiteral("its host in brackets is no IPv6 address");
      return std::nullopt;
    }
    if (!rest.isEmpty()) port = rest.mid(1);
  } else if (authority.count(QLatin1Char(':')) > 1) {
    why = QStringLiteral("its host has a \":\" outside brackets");
    return std::nullopt;
  } else if (const qsizetype colon = authority.indexOf(QLatin1Char(':')); colon >= 0) {
    origin.host = authority.left(colon);
    port = authority.mid(colon + 1);
  }
  if (port.isEmpty()) return origin;
  static const QRegularExpression digits(QStringLiteral("^[0-9]{1,5}$"));
  const int number = digits.match(port).hasMatch() ? port.toInt() : 0;
  if (number < 1 || number > 65535) {
    why = QStringLiteral("its port is no number from 1 to 65535");
    return std::nullopt;
  }
  origin.port = number;
  return origin;
}

// A host as compared: an address in its one written form ("::1" for
// "0:0:0:0:0:0:0:1"), a name without regard to case and without the final
// dot that makes it fully qualified.
QString ComparableHost(const QString& host) {
  const QHostAddress address(host);
  if (!address.isNull()) return address.toString();
  QString name = host.toLower();
  if (name.size() > 1 && name.endsWith(QLatin1Char('.'))) name.chop(1);
  return name;
}

// What an href names: its origin, its path's segments and whether it has a
// query, the reference resolved against the request's URI (RFC 3986
// section 5.2) and its path normalised as the request's is. Nothing, with
// the reason in `why`, when it is no well-formed reference.
struct HrefTarget {
  RequestOrigin origin;
  Segments segments;
  bool query = false;
};
std::optional<HrefTarget> TargetOf(const QString& href, const QByteArray& requestPath, const RequestOrigin& request,
                                   QString& why) {
  const Reference reference = SplitReference(href.trimmed());
  HrefTarget target{request, {}, reference.query};
  QByteArray path = reference.path.toUtf8();
  if (reference.scheme || reference.authority) {
    const QString scheme = reference.scheme.value_or(request.scheme);
    if (reference.authority) {
      const std::optional<RequestOrigin> origin = OriginOf(scheme, *reference.authority, why);
      if (!origin) return std::nullopt;
      target.origin = *origin;
    } else {
      target.origin = RequestOrigin{scheme, QString(), DefaultPort(scheme)};
    }
  } else if (path.isEmpty()) {
    // The request's own URI, with the reference's query if it has one.
    path = requestPath;
  } else if (!path.startsWith('/')) {
    // Merged with the request's path up to its last "/".
    path.prepend(requestPath.left(requestPath.lastIndexOf('/') + 1));
  }
  const std::optional<Segments> segments = NormalPath(path);
  if (!segments) {
    why = QStringLiteral("a \"%\" in it is not followed by two hex digits");
    return std::nullopt;
  }
  target.segments = *segments;
  return target;
}

// The segments with the empty ones between others left out: what a server
// that merges runs of "/" would take a path for.
Segments Merged(const Segments& segments) {
  Segments merged;
  for (qsizetype k = 0; k < segments.size(); ++k) {
    if (k == 0 || !segments[k].isEmpty()) merged.append(segments[k]);
  }
  return merged;
}

bool SameOrigin(const RequestOrigin& a, const RequestOrigin& b) {
  return a.scheme.compare(b.scheme, Qt::CaseInsensitive) == 0 && ComparableHost(a.host) == ComparableHost(b.host) &&
         a.port == b.port;
}

QString OriginText(const RequestOrigin& origin) {
  const QString host = origin.host.contains(QLatin1Char(':')) && !origin.host.startsWith(QLatin1Char('['))
                           ? QLatin1Char('[') + origin.host + QLatin1Char(']')
                           : origin.host;
  return QStringLiteral("%1://%2:%3").arg(origin.scheme, host).arg(origin.port);
}

// One <response> of a multistatus body, as far as a length goes.
struct Entry {
  QStringList hrefs;
  QStringList lengthsAt200;  // getcontentlength texts of its 200 propstats
  QStringList otherStatuses;  // statuses of other propstats that held a length
};

bool IsDav(const QXmlStreamReader& xml, const char* name) {
  return xml.namespaceUri() == QLatin1String("DAV:") && xml.name() == QLatin1String(name);
}

// The responses of a multistatus body; nothing when it is no well-formed XML.
std::optional<std::vector<Entry>> Entries(const QByteArray& body, QString& error) {
  std::vector<Entry> entries;
  QXmlStreamReader xml(body);
  // The element names open from the response down, so that an href or a
  // length counts only in its place: response/href,
  // response/propstat/prop/getcontentlength, response/propstat/status.
  QStringList open;
  QStringList propstatLengths;
  QString propstatStatus;
  while (!xml.atEnd()) {
    const QXmlStreamReader::TokenType token = xml.readNext();
    if (token == QXmlStreamReader::StartElement) {
      const QString here = open.join(QLatin1Char('/'));
      const bool dav = xml.namespaceUri() == QLatin1String("DAV:");
      const QString name = dav ? xml.name().toString() : QStringLiteral("?");
      if (open.isEmpty() && dav && name == QLatin1String("response")) {
        entries.emplace_back();
      } else if (here == QLatin1String("response") && IsDav(xml, "href")) {
        entries.back().hrefs.append(xml.readElementText());
        continue;
      } else if (here == QLatin1String("response") && IsDav(xml, "propstat")) {
        propstatLengths.clear();
        propstatStatus.clear();
      } else if (here == QLatin1String("response/propstat") && IsDav(xml, "status")) {
        propstatStatus = xml.readElementText().trimmed();
        continue;
      } else if (here == QLatin1String("response/propstat/prop") && IsDav(xml, "getcontentlength")) {
        propstatLengths.append(xml.readElementText());
        continue;
      }
      if (!open.isEmpty() || name == QLatin1String("response")) open.append(name);
    } else if (token == QXmlStreamReader::EndElement && !open.isEmpty()) {
      if (open.join(QLatin1Char('/')) == QLatin1String("response/propstat") && !propstatLengths.isEmpty()) {
        // "HTTP/1.1 200 OK": the code is the second word.
        if (propstatStatus.section(QLatin1Char(' '), 1, 1) == QLatin1String("200")) {
          entries.back().lengthsAt200 += propstatLengths;
        } else {
          entries.back().otherStatuses.append(propstatStatus);
        }
      }
      open.removeLast();
    }
  }
  if (xml.hasError()) {
    error = xml.errorString();
    return std::nullopt;
  }
  return entries;
}

}  // namespace

StoredLength LengthFromHead(const Response& response) {
  std::optional<qint64> length;
  for (const auto& [key, value] : response.headers) {
    if (key.compare("Transfer-Encoding", Qt::CaseInsensitive) == 0) return {};
  }
  for (const auto& [key, value] : response.headers) {
    if (key.compare("Content-Length", Qt::CaseInsensitive) != 0) continue;
    for (const QByteArray& item : value.split(',')) {
      const std::optional<qint64> count = ByteCount(item);
      if (!count) {
        return {std::nullopt, QStringLiteral("its HEAD answer gave a length that is no whole number of bytes: %1")
                                  .arg(LineSafe(QString::fromLatin1(value), 40))};
      }
      if (length && *length != *count) {
        return {std::nullopt,
                QStringLiteral("its HEAD answer gave two different lengths, %1 and %2").arg(*length).arg(*count)};
      }
      length = count;
    }
  }
  return {length, {}};
}

StoredLength LengthFromPropfind(const QByteArray& body, const QString& path, const RequestOrigin& origin) {
  const auto doubt = [](const QString& why) { return StoredLength{std::nullopt, QStringLiteral("its PROPFIND answer ") + why}; };
  QString error;
  const std::optional<std::vector<Entry>> entries = Entries(body, error);
  if (!entries) return doubt(QStringLiteral("is no well-formed XML (%1)").arg(LineSafe(error, 80)));
  // The request's own path as it went on the wire, normalised as an href
  // is: "/x/../in/a.bin" asks for what "/in/a.bin" names.
  QByteArray requestPath = EncodeTarget(path);
  if (!requestPath.startsWith('/')) requestPath.prepend('/');
  const Segments wanted = *NormalPath(requestPath);
  const Entry* found = nullptr;
  // The path on another server: never the file sent, but worth naming.
  QString elsewhere;
  // An href that comes near the file's without naming it, and why not.
  QString near;
  for (const Entry& entry : *entries) {
    bool about = false;
    for (const QString& href : entry.hrefs) {
      // An href that names no resource for certain may be about any: the
      // whole answer is in doubt.
      QString why;
      const std::optional<HrefTarget> target = TargetOf(href, requestPath, origin, why);
      if (!target) {
        return doubt(QStringLiteral("gave an href that names no resource for certain, \"%1\": %2")
                         .arg(LineSafe(href, 80), why));
      }
      const bool sameOrigin = SameOrigin(target->origin, origin);
      if (target->segments == wanted && !target->query) {
        if (sameOrigin) {
          about = true;
        } else if (elsewhere.isEmpty()) {
          elsewhere = OriginText(target->origin);
        }
      } else if (sameOrigin && near.isEmpty()) {
        // A query names another resource, and so does an empty segment the
        // request has not: most servers keep "/in//a.bin" apart.
        if (target->segments == wanted) {
          near = QStringLiteral("\"%1\", which has a query and so names another resource").arg(LineSafe(href, 80));
        } else if (Merged(target->segments) == Merged(wanted)) {
          near = QStringLiteral("\"%1\", which has an empty segment and so names another path").arg(LineSafe(href, 80));
        }
      }
    }
    if (!about) continue;
    if (found) return doubt(QStringLiteral("held more than one response about ") + path);
    found = &entry;
  }
  if (!found && !elsewhere.isEmpty()) {
    return doubt(QStringLiteral("named %1 only on another server (%2), not on %3")
                     .arg(path, LineSafe(elsewhere, 80), OriginText(origin)));
  }
  if (!found && !near.isEmpty()) {
    return doubt(QStringLiteral("held no response about %1, only one about %2").arg(path, near));
  }
  if (!found) return doubt(QStringLiteral("held no response about ") + path);
  if (found->lengthsAt200.size() > 1) return doubt(QStringLiteral("gave more than one length for ") + path);
  if (found->lengthsAt200.isEmpty()) {
    if (found->otherStatuses.isEmpty()) return doubt(QStringLiteral("gave no length for ") + path);
    return doubt(QStringLiteral("gave a length for %1 only under another status than 200 (\"%2\")")
                     .arg(path, LineSafe(found->otherStatuses.first(), 40)));
  }
  const std::optional<qint64> length = ByteCount(found->lengthsAt200.first().toLatin1());
  if (!length) return doubt(QStringLiteral("gave a length for %1 that is no whole number of bytes").arg(path));
  return {length, {}};
}

}  // namespace ferrywing::http
