#include "quillmark/engine/database/save_job.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <cstring>
#include <utility>
#include <vector>

#include "common/file_tools.h"
#include "common/name_bytes.h"
#include "quillmark/engine/names/connection_string.h"

namespace quillmark {
namespace {

QString JobHash(const QByteArray& text) {
  return QString::fromLatin1(QCryptographicHash::hash(text, QCryptographicHash::Sha256).toHex().left(16));
}

// The attributes of an ODBC connection string in the order it gives them:
// keys case-folded, values trimmed and out of their braces.
using Attributes = std::vector<std::pair<QString, QString>>;

Attributes SourceAttributes(const QString& text) {
  Attributes attributes;
  QString key;
  QString value;
  bool inKey = true;
  bool braced = false;
  const auto flush = [&] {
    const QString name = key.trimmed().toCaseFolded();
    QString v = value.trimmed();
    if (v.startsWith(u'{') && v.endsWith(u'}')) v = v.mid(1, v.size() - 2);
    if (!name.isEmpty()) attributes.emplace_back(name, v);
    key.clear();
    value.clear();
    inKey = true;
  };
  for (const QChar c : text) {
    if (inKey) {
      if (c == u'=')
        inKey = false;
      else if (c == u';')
        flush();
      else
        key += c;
      continue;
    }
    if (c == u'{' && value.trimmed().isEmpty()) braced = true;
    if (c == u'}') braced = false;
    if (c == u';' && !braced) {
      flush();
      continue;
    }
    value += c;
  }
  flush();
  return attributes;
}

// The last attribute that names any of `keys`, as a driver reads a
// connection string (a later key overwrites an earlier one); none where no
// key is there.
const QString* LastOf(const Attributes& attributes, std::initializer_list<const char*> keys) {
  for (auto at = attributes.rbegin(); at != attributes.rend(); ++at)
    for (const char* key : keys)
      if (at->first == QLatin1String(key)) return &at->second;
  return nullptr;
}

QString LastAttribute(const Attributes& attributes, std::initializer_list<const char*> keys) {
  const QString* value = LastOf(attributes, keys);
  return value ? *value : QString();
}

// The value of the first of `keys` the text holds, as the earlier forms
// looked keys up.
QString SourceAttribute(const Attributes& attributes, std::initializer_list<const char*> keys) {
  for (const char* key : keys)
    if (const QString* value = LastOf(attributes, {key})) return *value;
  return {};
}

// The driver's kind, whatever its name or library is called.
QString DriverKind(const QString& driver) {
  const QString name = QFileInfo(driver.trimmed()).fileName().toCaseFolded();
  if (name.contains(QStringLiteral("sqlite"))) return QStringLiteral("sqlite");
  if (name.contains(QStringLiteral("postgres")) || name.contains(QStringLiteral("psqlodbc")))
    return QStringLiteral("postgresql");
  if (name.contains(QStringLiteral("freetds")) || name.contains(QStringLiteral("sql server")) ||
      name.contains(QStringLiteral("tdsodbc")))
    return QStringLiteral("sqlserver");
  if (name.contains(QStringLiteral("mysql")) || name.contains(QStringLiteral("mariadb"))) return QStringLiteral("mysql");
  return name;
}

int DefaultPort(const QString& kind) {
  if (kind == QStringLiteral("postgresql")) return 5432;
  if (kind == QStringLiteral("sqlserver")) return 1433;
  if (kind == QStringLiteral("mysql")) return 3306;
  return 0;
}

// Whether a host name meant this machine to the previous version: none (a
// local socket), a socket's folder, "localhost", a loopback address, or SQL
// Server's names for the local server.
bool WasLocalHost(const QString& host) {
  if (host.isEmpty() || host.startsWith(u'/') || host == QStringLiteral("localhost") ||
      host.endsWith(QStringLiteral(".localhost")) || host == QStringLiteral("(local)") || host == QStringLiteral("."))
    return true;
  static const QRegularExpression loopback(
      QStringLiteral("^(127(\\.[0-9]{1,3}){3}|\\[?(::1|0:0:0:0:0:0:0:1|::ffff:127(\\.[0-9]{1,3}){3})\\]?)$"));
  return loopback.match(host).hasMatch();
}

// This machine's own host name, case-folded, and its first label.
QStringList OwnHostNames() {
  char name[256] = {};
  if (::gethostname(name, sizeof name - 1) != 0 || name[0] == 0) return {};
  const QString full = QString::fromLocal8Bit(name).toCaseFolded();
  QStringList names{full, full.section(u'.', 0, 0)};
  names.removeDuplicates();
  return names;
}

// Whether a host (as SplitServer leaves it) was this machine to the
// version before this one: none (a local socket), a socket's folder,
// "localhost", any loopback address, SQL Server's names for the local
// server, or the machine's own name. Kept as it was for the identities that
// version wrote.
bool WasOneLocalHost(const QString& host) {
  if (host.isEmpty() || host.startsWith(u'/') || host == QStringLiteral("localhost") ||
      host.endsWith(QStringLiteral(".localhost")) || host == QStringLiteral("(local)") ||
      host == QStringLiteral("(localdb)") || host == QStringLiteral(".") || OwnHostNames().contains(host))
    return true;
  const QByteArray address = host.toLatin1();
  in_addr v4{};
  if (::inet_pton(AF_INET, address.constData(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
  in6_addr v6{};
  if (::inet_pton(AF_INET6, address.constData(), &v6) != 1) return false;
  if (IN6_IS_ADDR_LOOPBACK(&v6)) return true;
  return IN6_IS_ADDR_V4MAPPED(&v6) && v6.s6_addr[12] == 127;
}

QString ResolvedFilePath(const QString& path);

// An address in its one spelling: IPv4 as a dotted quad (every form
// inet_aton takes, as the resolver does: "127.1", "2130706433",
// "0x7f.0.0.1"), IPv6 as inet_ntop writes it, an IPv4-mapped IPv6 address
// as its IPv4 address. Empty for a text that is no address.
QString AddressSpelling(const QString& host) {
  static const QRegularExpression v4Form(QStringLiteral("^[0-9a-fx.]+$"));
  const QByteArray text = host.toLatin1();
  char out[INET6_ADDRSTRLEN] = {};
  in_addr v4{};
  if (v4Form.match(host).hasMatch() && !host.endsWith(u'.') && ::inet_aton(text.constData(), &v4) != 0)
    return QString::fromLatin1(::inet_ntop(AF_INET, &v4, out, sizeof out));
  in6_addr v6{};
  if (::inet_pton(AF_INET6, text.constData(), &v6) != 1) return {};
  if (IN6_IS_ADDR_V4MAPPED(&v6)) {
    std::memcpy(&v4.s_addr, &v6.s6_addr[12], 4);
    return QString::fromLatin1(::inet_ntop(AF_INET, &v4, out, sizeof out));
  }
  return QString::fromLatin1(::inet_ntop(AF_INET6, &v6, out, sizeof out));
}

// This machine's own interface addresses in AddressSpelling's form, beside
// loopback addresses other than 127.0.0.1 and ::1: those name a server
// bound to that address alone.
QStringList OwnAddresses() {
  QStringList addresses;
  struct ifaddrs* list = nullptr;
  if (::getifaddrs(&list) != 0) return addresses;
  for (const struct ifaddrs* at = list; at; at = at->ifa_next) {
    if (!at->ifa_addr) continue;
    char out[INET6_ADDRSTRLEN] = {};
    if (at->ifa_addr->sa_family == AF_INET) {
      const in_addr& v4 = reinterpret_cast<const sockaddr_in*>(at->ifa_addr)->sin_addr;
      if ((ntohl(v4.s_addr) >> 24) == 127 && ntohl(v4.s_addr) != INADDR_LOOPBACK) continue;
      addresses << QString::fromLatin1(::inet_ntop(AF_INET, &v4, out, sizeof out));
    } else if (at->ifa_addr->sa_family == AF_INET6) {
      const in6_addr& v6 = reinterpret_cast<const sockaddr_in6*>(at->ifa_addr)->sin6_addr;
      addresses << QString::fromLatin1(::inet_ntop(AF_INET6, &v6, out, sizeof out));
    }
  }
  ::freeifaddrs(list);
  addresses.removeDuplicates();
  return addresses;
}

// What a server's host (as SplitServer leaves it) named to the version
// before this one: this machine's own server (every spelling of 127.0.0.1
// and ::1, every name and address of the machine one), a socket's folder on
// this machine (links resolved), another address of this machine's
// loopback, or a host other machines name alike. Kept as it was for the
// identities that version wrote.
struct HostName {
  enum Kind { ThisMachine, Socket, OnThisMachine, Elsewhere } kind = Elsewhere;
  QString name;  // the socket's resolved folder, the address or the name
};

HostName OneTcpHostNameOf(const QString& kind, QString host) {
  if (host.startsWith(u'/')) return {HostName::Socket, ResolvedFilePath(host)};
  if (kind == QStringLiteral("postgresql")) {
    // No host: the socket folder libpq takes from PGHOST, else its own.
    if (host.isEmpty()) {
      const QString fromEnvironment = qEnvironmentVariable("PGHOST").trimmed();
      if (fromEnvironment.isEmpty() || fromEnvironment.startsWith(u'/'))
        return {HostName::Socket, ResolvedFilePath(fromEnvironment.isEmpty() ? QStringLiteral("/var/run/postgresql")
                                                                             : fromEnvironment)};
      host = fromEnvironment.toCaseFolded();
    }
    // A socket in the abstract namespace, by its name.
    if (host.startsWith(u'@')) return {HostName::Socket, host};
  }
  if (host.isEmpty() || host == QStringLiteral("(local)") || host == QStringLiteral("(localdb)") ||
      host == QStringLiteral("."))
    return {HostName::ThisMachine, {}};
  if (const QString address = AddressSpelling(host); !address.isEmpty()) {
    if (address == QStringLiteral("127.0.0.1") || address == QStringLiteral("::1") ||
        address == QStringLiteral("0.0.0.0") || address == QStringLiteral("::") || OwnAddresses().contains(address))
      return {HostName::ThisMachine, {}};
    if (address.startsWith(QStringLiteral("127."))) return {HostName::OnThisMachine, address};
    return {HostName::Elsewhere, address};
  }
  // A name with its final dot is the same name.
  if (host.endsWith(u'.') && host.size() > 1) host.chop(1);
  if (host == QStringLiteral("localhost") || host == QStringLiteral("localhost.localdomain") ||
      OwnHostNames().contains(host))
    return {HostName::ThisMachine, {}};
  // Another name under "localhost" is a loopback address of this machine,
  // not known to be the one "localhost" is.
  if (host.endsWith(QStringLiteral(".localhost"))) return {HostName::OnThisMachine, host};
  return {HostName::Elsewhere, host};
}

// A server's text as the connection string gives it, case-folded, parsed
// once: SQL Server's "tcp:" before it, "[address]:port" and "[address]",
// "host,port" and "host:port" (a bare IPv6 address has no port), and SQL
// Server's "host\instance".
struct Server {
  QString host;
  QString instance;
  QString port;
};

Server SplitServer(QString text) {
  Server server;
  text = text.trimmed().toCaseFolded();
  if (text.startsWith(QStringLiteral("tcp:"))) text = text.mid(4).trimmed();
  static const QRegularExpression bracketed(QStringLiteral("^\\[([^\\]]*)\\](?:[:,]([0-9]+))?$"));
  if (const QRegularExpressionMatch match = bracketed.match(text); match.hasMatch()) {
    server.host = match.captured(1);
    server.port = match.captured(2);
    return server;
  }
  static const QRegularExpression commaPort(QStringLiteral("^(.*),([0-9]+)$"));
  if (const QRegularExpressionMatch match = commaPort.match(text); match.hasMatch()) {
    text = match.captured(1);
    server.port = match.captured(2);
  }
  if (const qsizetype slash = text.indexOf(u'\\'); slash >= 0) {
    server.instance = text.mid(slash + 1);
    text = text.left(slash);
  }
  static const QRegularExpression colonPort(QStringLiteral("^([^:]*):([0-9]+)$"));
  if (const QRegularExpressionMatch match = colonPort.match(text); match.hasMatch() && server.port.isEmpty()) {
    text = match.captured(1);
    server.port = match.captured(2);
  }
  server.host = text;
  return server;
}

// A file's path with links resolved and "//" and "." collapsed; a file not
// there yet by its folder's.
QString ResolvedFilePath(const QString& path) {
  return common::ResolvedPath(path);
}

// Whether a path lies on a file system other machines mount alike (NFS,
// SMB/CIFS, AFS, Ceph, 9P, Coda), told with statfs on it or the nearest
// folder above that is there. Anything else, or what cannot be told, is
// this machine's own.
bool OnNetworkFileSystem(const QString& path) {
  for (QString at = path; !at.isEmpty(); at = QFileInfo(at).path()) {
    struct statfs info {};
    if (::statfs(common::NameBytes(at).constData(), &info) == 0) {
      switch (static_cast<unsigned long>(info.f_type)) {
        case 0x6969UL:      // NFS
        case 0x517BUL:      // SMB
        case 0xFF534D42UL:  // CIFS
        case 0xFE534D42UL:  // SMB2
        case 0x5346414FUL:  // AFS
        case 0x00C36400UL:  // Ceph
        case 0x01021997UL:  // 9P
        case 0x73757245UL:  // Coda
          return true;
        default:
          return false;
      }
    }
    if (at == QStringLiteral("/")) break;
  }
  return false;
}

// This machine's ID (/etc/machine-id, else D-Bus's copy of it); where there
// is none, this process's own, so that nothing marked here is judged as
// another machine's.
QString MachineId() {
  for (const char* file : {"/etc/machine-id", "/var/lib/dbus/machine-id"}) {
    QFile id(QString::fromLatin1(file));
    if (!id.open(QIODevice::ReadOnly)) continue;
    const QString text = QString::fromLatin1(id.read(256)).trimmed();
    if (!text.isEmpty()) return text;
  }
  static const QString own = QStringLiteral("process-") + QString::number(QRandomGenerator::system()->generate64(), 16);
  return own;
}

// The identity's form: this version's; the one before it (names of this
// machine only as "localhost" and its own names gave them, no hosts file
// read, an address with its zone taken for a name); the one before that
// (every TCP name of this machine's server one host, the default port where
// the source named none); the one before that (every local name of a server
// one host); or the one before that (a local name carried the account too).
enum class Form { Current, NoHostsFile, OneTcpHost, OneLocalHost, Previous };

// The lines of a name that means a database of this machine: its ID, and
// the account where the name means another database for each account.
QString OfThisMachine(Form form, bool perAccount) {
  QString lines = QStringLiteral("machine=") + MachineId();
  if (form == Form::Previous || perAccount) lines += QStringLiteral("\naccount=") + QString::number(::geteuid());
  return lines;
}

// A file database or file data source by its path: one database for every
// account of the machine.
QString FileLines(Form form, const QString& kind, const QString& path) {
  const QString resolved = ResolvedFilePath(path);
  QString lines = QStringLiteral("kind=") + kind + QStringLiteral("\nfile=") + resolved;
  if (!OnNetworkFileSystem(resolved)) lines += u'\n' + OfThisMachine(form, false);
  return lines;
}

// A server's lines as the previous version wrote them.
QString PreviousServerLines(const QString& kind, const QString& server, QString port, const QString& database) {
  QString host = server.toCaseFolded();
  static const QRegularExpression hostPort(QStringLiteral("^(.*[^:])[,:]([0-9]+)$"));
  if (const QRegularExpressionMatch match = hostPort.match(host); match.hasMatch() && !host.startsWith(u'[')) {
    host = match.captured(1);
    if (port.isEmpty()) port = match.captured(2);
  }
  if (port.isEmpty() && DefaultPort(kind) > 0) port = QString::number(DefaultPort(kind));
  QString lines = QStringLiteral("kind=") + kind + QStringLiteral("\nhost=") + host + u':' +
                  QString::number(port.toInt()) + QStringLiteral("\ndatabase=") + database;
  if (WasLocalHost(host)) lines += u'\n' + OfThisMachine(Form::Previous, true);
  return lines;
}

// A server's lines as the version before this one wrote them: every local
// name of a server, socket folders and all of 127/8 included, one host.
QString OneLocalHostServerLines(const QString& kind, const QString& text, QString port, const QString& database) {
  const Server server = SplitServer(text);
  if (port.isEmpty()) port = server.port;
  // A named instance is found by its name, not by the default port.
  if (port.isEmpty() && server.instance.isEmpty() && DefaultPort(kind) > 0) port = QString::number(DefaultPort(kind));
  const bool local = WasOneLocalHost(server.host);
  QString lines = QStringLiteral("kind=") + kind + QStringLiteral("\nhost=") +
                  (local ? QStringLiteral("this-machine") : server.host) + u':' + QString::number(port.toInt());
  if (!server.instance.isEmpty()) lines += QStringLiteral("\ninstance=") + server.instance;
  lines += QStringLiteral("\ndatabase=") + database;
  if (local)
    lines += u'\n' + OfThisMachine(Form::Current, database.isEmpty() || server.host == QStringLiteral("(localdb)"));
  return lines;
}

// A server's lines as the version before this one wrote them: every name
// of this machine's own server one host, "this-machine-tcp", with the
// machine's ID; a socket folder its own server, as another loopback
// address; the default port where the source names none.
QString OneTcpHostServerLines(const QString& kind, const QString& text, QString port, const QString& database) {
  const Server server = SplitServer(text);
  if (port.isEmpty()) port = server.port;
  // A named instance is found by its name, not by the default port.
  if (port.isEmpty() && server.instance.isEmpty() && DefaultPort(kind) > 0) port = QString::number(DefaultPort(kind));
  // A socket's folder is a path: its letter case is its own.
  const QString raw = text.trimmed();
  const HostName host = OneTcpHostNameOf(kind, raw.startsWith(u'/') ? raw : server.host);
  QString lines = QStringLiteral("kind=") + kind;
  switch (host.kind) {
    // Not the earlier forms' "this-machine", which took in socket folders
    // and all of 127/8: their marks are not this form's.
    case HostName::ThisMachine: lines += QStringLiteral("\nhost=this-machine-tcp"); break;
    case HostName::Socket: lines += QStringLiteral("\nsocket=") + host.name; break;
    case HostName::OnThisMachine:
    case HostName::Elsewhere: lines += QStringLiteral("\nhost=") + host.name; break;
  }
  lines += u':' + QString::number(port.toInt());
  if (!server.instance.isEmpty()) lines += QStringLiteral("\ninstance=") + server.instance;
  lines += QStringLiteral("\ndatabase=") + database;
  if (host.kind != HostName::Elsewhere)
    lines += u'\n' + OfThisMachine(Form::Current, database.isEmpty() || server.host == QStringLiteral("(localdb)"));
  return lines;
}

// Whether an address (in AddressSpelling's form) is this machine's: a
// loopback address, the unspecified address (which the system connects to
// this machine) or one of its interfaces'.
bool IsOwnAddress(const QString& address) {
  return address.startsWith(QStringLiteral("127.")) || address == QStringLiteral("::1") ||
         address == QStringLiteral("0.0.0.0") || address == QStringLiteral("::") || OwnAddresses().contains(address);
}

// The names the hosts file gives this machine: each name of a line whose
// address is a loopback address, the unspecified address, one of this
// machine's own or one with a zone (a link of this machine), case-folded
// and without a final dot. Read from the file alone, never from the
// resolver: a save must not wait on a name server. Empty where the file
// cannot be read.
QStringList HostsFileOwnNames(const QString& hostsFile) {
  QStringList names;
  QFile file(hostsFile);
  if (hostsFile.isEmpty() || !file.open(QIODevice::ReadOnly)) return names;
  for (const QByteArray& raw : file.readAll().split('\n')) {
    QString line = QString::fromLatin1(raw);
    if (const qsizetype hash = line.indexOf(u'#'); hash >= 0) line.truncate(hash);
    QStringList fields = line.simplified().split(u' ', Qt::SkipEmptyParts);
    if (fields.size() < 2) continue;
    const QString address = fields.takeFirst().toCaseFolded();
    const QString spelt = AddressSpelling(address);
    if (!address.contains(u'%') && (spelt.isEmpty() || !IsOwnAddress(spelt))) continue;
    for (QString name : fields) {
      name = name.toCaseFolded();
      if (name.endsWith(u'.')) name.chop(1);
      names << name;
    }
  }
  names.removeDuplicates();
  return names;
}

// Whether a host name (case-folded) leads to this machine wherever it is
// used: "localhost" and the names under it, "localhost.localdomain", the
// machine's own names, SQL Server's names for its local server, and, where
// `hostsNames` are given (HostsFileOwnNames), the names the hosts file gives
// this machine.
bool IsOwnName(QString name, const QStringList* hostsNames) {
  if (name.isEmpty() || name == QStringLiteral("(local)") || name == QStringLiteral("(localdb)") ||
      name == QStringLiteral("."))
    return true;
  if (name.endsWith(u'.')) name.chop(1);
  return name == QStringLiteral("localhost") || name.endsWith(QStringLiteral(".localhost")) ||
         name == QStringLiteral("localhost.localdomain") || OwnHostNames().contains(name) ||
         (hostsNames && hostsNames->contains(name));
}

// One host as a driver reaches it, as its line: a PostgreSQL socket's
// folder (links resolved) or abstract name, an address in its one
// spelling, or a name as written (case-folded; "localhost" may reach
// 127.0.0.1 or ::1, a name with its final dot is looked up without the
// resolver's search domains, so neither is any other spelling); and
// whether it is of this machine, where the same text on another machine
// reaches another server. An IPv6 address with its zone ("fe80::1%eth0")
// names a link of this machine: the address in its spelling, the zone as
// written. `hostsNames` are the hosts file's names of this machine; none
// for the form that read no hosts file and took a zone for a name.
struct HostLine {
  QString line;
  bool ofThisMachine = false;
};

HostLine HostLineOf(const QString& kind, const QString& host, const QStringList* hostsNames) {
  if (kind == QStringLiteral("postgresql") && host.startsWith(u'/'))
    return {QStringLiteral("socket=") + ResolvedFilePath(host), true};
  if (kind == QStringLiteral("postgresql") && host.startsWith(u'@')) return {QStringLiteral("socket=") + host, true};
  const QString folded = host.toCaseFolded();
  if (const QString address = AddressSpelling(folded); !address.isEmpty())
    return {QStringLiteral("address=") + address, IsOwnAddress(address)};
  if (const qsizetype zone = host.indexOf(u'%'); hostsNames && zone > 0) {
    if (const QString address = AddressSpelling(folded.left(zone)); address.contains(u':'))
      return {QStringLiteral("address=") + address + host.mid(zone), true};
  }
  return {QStringLiteral("name=") + folded, IsOwnName(folded, hostsNames)};
}

// A port as libpq reads it: a number with leading zeros or a sign is that
// number; anything else (a list, a word) stays as written, another port.
QString PortSpelling(const QString& port) {
  static const QRegularExpression number(QStringLiteral("^\\+?[0-9]{1,9}$"));
  QStringList ports;
  for (const QString& one : port.split(u',')) {
    const QString trimmed = one.trimmed();
    ports << (number.match(trimmed).hasMatch() ? QString::number(trimmed.toInt()) : trimmed);
  }
  return ports.join(u',');
}

// The settings of a libpq connection string, as psqlODBC passes its
// "pqopt" on: its "keyword = value" pairs (a value in single quotes or up to
// the next blank, "\" escaping the next character), or a URI's server part
// (without its user and password, as "uri") and its query's pairs.
Attributes ConninfoSettings(const QString& text) {
  Attributes settings;
  static const QRegularExpression uri(QStringLiteral("^postgres(?:ql)?://([^/?]*)[^?]*(?:\\?(.*))?$"),
                                      QRegularExpression::CaseInsensitiveOption);
  if (const QRegularExpressionMatch match = uri.match(text.trimmed()); match.hasMatch()) {
    const QString authority = match.captured(1);
    settings.emplace_back(QStringLiteral("uri"), authority.mid(authority.lastIndexOf(u'@') + 1));
    for (const QString& pair : match.captured(2).split(u'&', Qt::SkipEmptyParts))
      settings.emplace_back(pair.section(u'=', 0, 0).toCaseFolded(), pair.section(u'=', 1));
    return settings;
  }
  qsizetype at = 0;
  const auto skipBlanks = [&] {
    while (at < text.size() && text[at].isSpace()) ++at;
  };
  for (skipBlanks(); at < text.size(); skipBlanks()) {
    QString key;
    while (at < text.size() && text[at] != u'=' && !text[at].isSpace()) key += text[at++];
    skipBlanks();
    if (at >= text.size() || text[at] != u'=') break;  // libpq refuses it: no connection at all
    ++at;
    skipBlanks();
    const bool quoted = at < text.size() && text[at] == u'\'';
    if (quoted) ++at;
    QString value;
    while (at < text.size()) {
      const QChar c = text[at++];
      if (c == u'\\' && at < text.size()) {
        value += text[at++];
        continue;
      }
      if (quoted ? c == u'\'' : c.isSpace()) break;
      value += c;
    }
    settings.emplace_back(key.toCaseFolded(), value);
  }
  return settings;
}

// A PostgreSQL server's lines, read as the ODBC driver and libpq read them:
// the host is the last "Server" or "Servername" the source gives, else
// PGHOST, else libpq's own socket folder, each of a list ("a,b") in turn;
// the port the source's "Port", else PGPORT, else 5432. PGHOSTADDR, where
// set, is the address libpq connects to whatever the host; a service
// (PGSERVICE, or one "pqopt" names) may give the host and port.
QString PostgresServerLines(const Attributes& attributes, const QString& database, const QStringList* hostsNames,
                            bool& ofThisMachine) {
  const QString kind = QStringLiteral("postgresql");
  QString host = LastAttribute(attributes, {"server", "servername"});
  if (host.isEmpty()) host = qEnvironmentVariable("PGHOST").trimmed();
  QString port = LastAttribute(attributes, {"port"});
  if (port.isEmpty()) port = qEnvironmentVariable("PGPORT").trimmed();
  QString lines = QStringLiteral("kind=") + kind;
  for (const QString& one : host.split(u',')) {
    // An empty host, alone or in a list, is libpq's own socket folder.
    const HostLine line =
        HostLineOf(kind, one.trimmed().isEmpty() ? QStringLiteral("/var/run/postgresql") : one.trimmed(), hostsNames);
    lines += u'\n' + line.line;
    ofThisMachine = ofThisMachine || line.ofThisMachine;
  }
  lines += QStringLiteral("\nport=") + (port.isEmpty() ? QStringLiteral("5432") : PortSpelling(port));
  const QString hostAddress = qEnvironmentVariable("PGHOSTADDR").trimmed();
  for (const QString& one : hostAddress.isEmpty() ? QStringList() : hostAddress.split(u',')) {
    const QString address = AddressSpelling(one.trimmed().toCaseFolded());
    lines += QStringLiteral("\nhostaddr=") + (address.isEmpty() ? one.trimmed() : address);
    ofThisMachine = ofThisMachine || address.isEmpty() || IsOwnAddress(address);
  }
  // What "pqopt" passes on that chooses the server stands beside Server and
  // Port, whichever of the two the driver lets win; a service is read from
  // the account's and the machine's service files.
  QString service = qEnvironmentVariable("PGSERVICE").trimmed();
  for (const auto& [key, value] : ConninfoSettings(LastAttribute(attributes, {"pqopt"}))) {
    if (key == QStringLiteral("service")) service = value.trimmed();
    if (key != QStringLiteral("host") && key != QStringLiteral("hostaddr") && key != QStringLiteral("port") &&
        key != QStringLiteral("uri"))
      continue;
    lines += QStringLiteral("\npqopt-") + key + u'=' + value.trimmed().toCaseFolded();
    ofThisMachine = true;
  }
  if (!service.isEmpty()) {
    lines += QStringLiteral("\nservice=") + service + QStringLiteral("\nservice-files=") +
             qEnvironmentVariable("PGSERVICEFILE") + u'|' + qEnvironmentVariable("PGSYSCONFDIR") + u'|' +
             QString::number(::geteuid());
    ofThisMachine = true;
  }
  return lines + QStringLiteral("\ndatabase=") + database;
}

// Another server's lines: the host and port as SplitServer parses the text,
// the kind's default port where it names none (a named instance is found
// by its name).
QString OtherServerLines(const QString& kind, const QString& text, QString port, const QString& database,
                         const QStringList* hostsNames, bool& ofThisMachine) {
  const Server server = SplitServer(text);
  if (port.isEmpty()) port = server.port;
  if (port.isEmpty() && server.instance.isEmpty() && DefaultPort(kind) > 0) port = QString::number(DefaultPort(kind));
  const HostLine host = HostLineOf(kind, server.host, hostsNames);
  ofThisMachine = host.ofThisMachine;
  QString lines = QStringLiteral("kind=") + kind + u'\n' + host.line + QStringLiteral("\nport=") + PortSpelling(port);
  if (!server.instance.isEmpty()) lines += QStringLiteral("\ninstance=") + server.instance;
  return lines + QStringLiteral("\ndatabase=") + database;
}

// A server's lines: its host (or each of a list) and its port as the
// driver picks them, so that two sources are one job only where they reach
// one listening socket for certain. Every address of this machine,
// loopback or not, every local name and every socket folder is a server of
// its own, with the machine's ID; the account only where the server means
// another database for each account (a database left unnamed, which the
// server takes from the login, and SQL Server's per-user "(localdb)"). The
// "port=" line keeps these lines apart from every earlier form's but the
// one before this, which read no hosts file (`hostsNames` none).
QString ServerLines(const QString& kind, const Attributes& attributes, const QString& database,
                    const QStringList* hostsNames) {
  bool ofThisMachine = false;
  const QString server = SourceAttribute(attributes, {"server", "servername", "host", "hostname", "address", "addr"});
  QString lines = kind == QStringLiteral("postgresql")
                      ? PostgresServerLines(attributes, database, hostsNames, ofThisMachine)
                      : OtherServerLines(kind, server, SourceAttribute(attributes, {"port"}), database, hostsNames,
                                         ofThisMachine);
  if (ofThisMachine)
    lines += u'\n' + OfThisMachine(Form::Current,
                                   database.isEmpty() || SplitServer(server).host == QStringLiteral("(localdb)"));
  return lines;
}

QString Normalised(const QString& source, Form form, const QString& hostsFile) {
  const QString text = source.trimmed();
  if (NamesDatabaseFile(text)) return FileLines(form, QStringLiteral("sqlite"), text);
  static const QRegularExpression connection(QStringLiteral("^\\s*(Driver|DSN|FILEDSN|Provider)\\s*="),
                                             QRegularExpression::CaseInsensitiveOption);
  // A data source name may be the user's own: it carries the account.
  const QString dsnLines = QStringLiteral("dsn=%1\n") + OfThisMachine(form, true);
  if (!connection.match(text).hasMatch()) {
    // A file data source by its path, or a data source name.
    if (text.startsWith(u'/')) return FileLines(form, QStringLiteral("filedsn"), DataSourceFile(text));
    return dsnLines.arg(text);
  }
  const Attributes attributes = SourceAttributes(text);
  const QString dsn = SourceAttribute(attributes, {"dsn"});
  if (!dsn.isEmpty()) return dsnLines.arg(dsn);
  const QString fileDsn = SourceAttribute(attributes, {"filedsn"});
  if (!fileDsn.isEmpty()) return FileLines(form, QStringLiteral("filedsn"), DataSourceFile(fileDsn));
  const QString kind = DriverKind(SourceAttribute(attributes, {"driver", "provider"}));
  const QString database = SourceAttribute(attributes, {"database", "dbq", "dbname", "db", "initial catalog", "data source"});
  if (kind == QStringLiteral("sqlite") || database.startsWith(u'/')) return FileLines(form, kind, database);
  const QString server = SourceAttribute(attributes, {"server", "servername", "host", "hostname", "address", "addr"});
  const QString port = SourceAttribute(attributes, {"port"});
  if (form == Form::Previous) return PreviousServerLines(kind, server, port, database);
  if (form == Form::OneLocalHost) return OneLocalHostServerLines(kind, server, port, database);
  if (form == Form::OneTcpHost) return OneTcpHostServerLines(kind, server, port, database);
  if (form == Form::NoHostsFile) return ServerLines(kind, attributes, database, nullptr);
  const QStringList hostsNames = HostsFileOwnNames(hostsFile);
  return ServerLines(kind, attributes, database, &hostsNames);
}

QString JobOf(const QuillmarkState& qm, Form form) {
  return JobHash(
      (Normalised(qm.job.DbSource, form, qm.HostsFile) + u'\n' + qm.job.DbTable.trimmed().toCaseFolded()).toUtf8());
}

}  // namespace

QString NormalisedDataSource(const QString& source, const QString& hostsFile) {
  return Normalised(source, Form::Current, hostsFile);
}

QString SaveJobIdentity(const QuillmarkState& qm) {
  return JobOf(qm, Form::Current);
}

namespace {

// The identities of the earlier forms, each with whether this form splits
// what it took for one job into two.
struct EarlierJob {
  QString job;
  bool split;
};

std::vector<EarlierJob> EarlierJobs(const QuillmarkState& qm) {
  // The oldest form hashed the source's text without what it holds of a
  // password.
  static const QRegularExpression password(QStringLiteral("(^|;)\\s*(PWD|Password)\\s*=\\s*(\\{[^}]*\\}|[^;]*)"),
                                           QRegularExpression::CaseInsensitiveOption);
  QString source = qm.job.DbSource;
  source.replace(password, QStringLiteral("\\1"));
  const QString oldest = JobHash((source.trimmed() + u'\n' + qm.job.DbTable.trimmed().toCaseFolded()).toUtf8());
  // Every earlier form of a server's source read neither the port nor the
  // host the driver takes from the environment, nor the server's text as
  // the driver does, and made one job of names that may reach two servers
  // ("localhost" and ::1, a name with and without its final dot, the
  // machine's own addresses and 127.0.0.1): what it called one job may be
  // two. A file database or a data source name is read as before.
  const bool server = Normalised(qm.job.DbSource, Form::Current, qm.HostsFile).contains(QStringLiteral("\nport="));
  // The form before this one made one job of two machines' servers named
  // by a name the hosts file gives each machine itself: its marks may be
  // another machine's.
  return {{JobOf(qm, Form::NoHostsFile), server},
          {JobOf(qm, Form::OneTcpHost), server},
          {JobOf(qm, Form::OneLocalHost), server},
          {JobOf(qm, Form::Previous), server},
          {oldest, server}};
}

}  // namespace

QStringList AcceptedSaveJobs(const QuillmarkState& qm) {
  QStringList jobs{SaveJobIdentity(qm)};
  for (const EarlierJob& earlier : EarlierJobs(qm))
    if (!earlier.split) jobs << earlier.job;
  jobs.removeDuplicates();
  return jobs;
}

QStringList NamedOnlySaveJobs(const QuillmarkState& qm) {
  const QStringList accepted = AcceptedSaveJobs(qm);
  QStringList jobs;
  for (const EarlierJob& earlier : EarlierJobs(qm))
    if (earlier.split && !accepted.contains(earlier.job)) jobs << earlier.job;
  jobs.removeDuplicates();
  return jobs;
}

}  // namespace quillmark
