#include "ferrywing/protocols/stored_length.h"

#include <QRegularExpression>
#include <QXmlStreamReader>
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

// The segments of a path: runs of "/" taken as one (servers merge them),
// each segment percent-decoded by itself, so "%2F" stays inside its
// segment.
QStringList PathSegments(const QString& rawPath, bool encoded) {
  static const QRegularExpression slashes(QStringLiteral("/{2,}"));
  QString path = rawPath;
  if (!path.startsWith(QLatin1Char('/'))) path.prepend(QLatin1Char('/'));
  QStringList segments = path.replace(slashes, QStringLiteral("/")).split(QLatin1Char('/'));
  if (encoded) {
    for (QString& segment : segments) segment = QString::fromUtf8(QByteArray::fromPercentEncoding(segment.toUtf8()));
  }
  return segments;
}

int DefaultPort(const QString& scheme) {
  return scheme == QLatin1String("https") ? 443 : 80;
}

// What an href names: its origin (the request's for a path alone) and its
// path's segments; nothing for a reference that is neither.
struct HrefTarget {
  RequestOrigin origin;
  QStringList segments;
};
std::optional<HrefTarget> TargetOf(const QString& href, const RequestOrigin& request) {
  const QString text = href.trimmed();
  if (text.startsWith(QLatin1Char('/')) && !text.startsWith(QLatin1String("//"))) {
    return HrefTarget{request, PathSegments(text.section(QLatin1Char('?'), 0, 0).section(QLatin1Char('#'), 0, 0), true)};
  }
  static const QRegularExpression absolute(
      QStringLiteral("^([A-Za-z][A-Za-z0-9+.-]*):(?://(?:[^/?#@]*@)?(\\[[^\\]]*\\]|[^/?#:]*)(?::([0-9]*))?)?([^?#]*)"));
  const QRegularExpressionMatch m = absolute.match(text);
  if (!m.hasMatch()) return std::nullopt;
  HrefTarget target;
  target.origin.scheme = m.captured(1).toLower();
  QString host = m.captured(2);
  if (host.startsWith(QLatin1Char('['))) host = host.mid(1, host.size() - 2);
  target.origin.host = host;
  bool ok = false;
  const int port = m.captured(3).toInt(&ok);
  target.origin.port = ok ? port : DefaultPort(target.origin.scheme);
  target.segments = PathSegments(m.captured(4), true);
  return target;
}

bool SameOrigin(const RequestOrigin& a, const RequestOrigin& b) {
  return a.scheme.compare(b.scheme, Qt::CaseInsensitive) == 0 && a.host.compare(b.host, Qt::CaseInsensitive) == 0 &&
         a.port == b.port;
}

QString OriginText(const RequestOrigin& origin) {
  const QString host = origin.host.contains(QLatin1Char(':')) ? QLatin1Char('[') + origin.host + QLatin1Char(']')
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
  const QStringList wanted = PathSegments(path, false);
  const Entry* found = nullptr;
  // The path on another server: never the file sent, but worth naming.
  QString elsewhere;
  for (const Entry& entry : *entries) {
    bool about = false;
    for (const QString& href : entry.hrefs) {
      const std::optional<HrefTarget> target = TargetOf(href, origin);
      if (!target || target->segments != wanted) continue;
      if (SameOrigin(target->origin, origin)) {
        about = true;
      } else if (elsewhere.isEmpty()) {
        elsewhere = OriginText(target->origin);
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
