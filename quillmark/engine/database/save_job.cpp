#include "quillmark/engine/database/save_job.h"

#include <sys/statfs.h>
#include <unistd.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <map>

#include "quillmark/engine/names/connection_string.h"

namespace quillmark {
namespace {

QString JobHash(const QByteArray& text) {
  return QString::fromLatin1(QCryptographicHash::hash(text, QCryptographicHash::Sha256).toHex().left(16));
}

// The attributes of an ODBC connection string: keys case-folded, values
// trimmed and out of their braces.
std::map<QString, QString> SourceAttributes(const QString& text) {
  std::map<QString, QString> attributes;
  QString key;
  QString value;
  bool inKey = true;
  bool braced = false;
  const auto flush = [&] {
    const QString name = key.trimmed().toCaseFolded();
    QString v = value.trimmed();
    if (v.startsWith(u'{') && v.endsWith(u'}')) v = v.mid(1, v.size() - 2);
    if (!name.isEmpty()) attributes[name] = v;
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

QString SourceAttribute(const std::map<QString, QString>& attributes, std::initializer_list<const char*> keys) {
  for (const char* key : keys)
    if (const auto found = attributes.find(QString::fromLatin1(key)); found != attributes.end()) return found->second;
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

// Whether a host name means this machine: none (a local socket), a socket's
// folder, "localhost", a loopback address, or SQL Server's names for the
// local server.
bool IsLocalHost(const QString& host) {
  if (host.isEmpty() || host.startsWith(u'/') || host == QStringLiteral("localhost") ||
      host.endsWith(QStringLiteral(".localhost")) || host == QStringLiteral("(local)") || host == QStringLiteral("."))
    return true;
  static const QRegularExpression loopback(
      QStringLiteral("^(127(\\.[0-9]{1,3}){3}|\\[?(::1|0:0:0:0:0:0:0:1|::ffff:127(\\.[0-9]{1,3}){3})\\]?)$"));
  return loopback.match(host).hasMatch();
}

// A file's path with links resolved and "//" and "." collapsed; a file not
// there yet by its folder's.
QString ResolvedFilePath(const QString& path) {
  const QString clean = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
  const QString canonical = QFileInfo(clean).canonicalFilePath();
  if (!canonical.isEmpty()) return canonical;
  const QString folder = QFileInfo(QFileInfo(clean).path()).canonicalFilePath();
  return folder.isEmpty() ? clean : QDir::cleanPath(folder + u'/' + QFileInfo(clean).fileName());
}

// Whether a path lies on a file system other machines mount alike (NFS,
// SMB/CIFS, AFS, Ceph, 9P, Coda), told with statfs on it or the nearest
// folder above that is there. Anything else, or what cannot be told, is
// this machine's own.
bool OnNetworkFileSystem(const QString& path) {
  for (QString at = path; !at.isEmpty(); at = QFileInfo(at).path()) {
    struct statfs info {};
    if (::statfs(QFile::encodeName(at).constData(), &info) == 0) {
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

QString OfThisMachineAndAccount() {
  return QStringLiteral("machine=") + MachineId() + QStringLiteral("\naccount=") + QString::number(::geteuid());
}

// A file database or file data source by its path.
QString FileLines(const QString& kind, const QString& path) {
  const QString resolved = ResolvedFilePath(path);
  QString lines = QStringLiteral("kind=") + kind + QStringLiteral("\nfile=") + resolved;
  if (!OnNetworkFileSystem(resolved)) lines += u'\n' + OfThisMachineAndAccount();
  return lines;
}

}  // namespace

QString NormalisedDataSource(const QString& source) {
  const QString text = source.trimmed();
  if (NamesDatabaseFile(text)) return FileLines(QStringLiteral("sqlite"), text);
  static const QRegularExpression connection(QStringLiteral("^\\s*(Driver|DSN|FILEDSN|Provider)\\s*="),
                                             QRegularExpression::CaseInsensitiveOption);
  if (!connection.match(text).hasMatch()) {
    // A file data source by its path, or a data source name.
    if (text.startsWith(u'/')) return FileLines(QStringLiteral("filedsn"), DataSourceFile(text));
    return QStringLiteral("dsn=") + text + u'\n' + OfThisMachineAndAccount();
  }
  const std::map<QString, QString> attributes = SourceAttributes(text);
  const QString dsn = SourceAttribute(attributes, {"dsn"});
  if (!dsn.isEmpty()) return QStringLiteral("dsn=") + dsn + u'\n' + OfThisMachineAndAccount();
  const QString fileDsn = SourceAttribute(attributes, {"filedsn"});
  if (!fileDsn.isEmpty()) return FileLines(QStringLiteral("filedsn"), DataSourceFile(fileDsn));
  const QString kind = DriverKind(SourceAttribute(attributes, {"driver", "provider"}));
  const QString database = SourceAttribute(attributes, {"database", "dbq", "dbname", "db", "initial catalog", "data source"});
  if (kind == QStringLiteral("sqlite") || database.startsWith(u'/')) return FileLines(kind, database);
  QString host = SourceAttribute(attributes, {"server", "servername", "host", "hostname", "address", "addr"}).toCaseFolded();
  QString port = SourceAttribute(attributes, {"port"});
  // "host,port" (SQL Server) and "host:port" name the port too.
  static const QRegularExpression hostPort(QStringLiteral("^(.*[^:])[,:]([0-9]+)$"));
  if (const QRegularExpressionMatch match = hostPort.match(host); match.hasMatch() && !host.startsWith(u'[')) {
    host = match.captured(1);
    if (port.isEmpty()) port = match.captured(2);
  }
  if (port.isEmpty() && DefaultPort(kind) > 0) port = QString::number(DefaultPort(kind));
  QString lines = QStringLiteral("kind=") + kind + QStringLiteral("\nhost=") + host + u':' + QString::number(port.toInt()) +
                  QStringLiteral("\ndatabase=") + database;
  if (IsLocalHost(host)) lines += u'\n' + OfThisMachineAndAccount();
  return lines;
}

QString SaveJobIdentity(const QuillmarkState& qm) {
  return JobHash((NormalisedDataSource(qm.job.DbSource) + u'\n' + qm.job.DbTable.trimmed().toCaseFolded()).toUtf8());
}

QStringList AcceptedSaveJobs(const QuillmarkState& qm) {
  // The previous version's: the source's text without what it holds of a
  // password.
  static const QRegularExpression password(QStringLiteral("(^|;)\\s*(PWD|Password)\\s*=\\s*(\\{[^}]*\\}|[^;]*)"),
                                           QRegularExpression::CaseInsensitiveOption);
  QString source = qm.job.DbSource;
  source.replace(password, QStringLiteral("\\1"));
  const QString previous = JobHash((source.trimmed() + u'\n' + qm.job.DbTable.trimmed().toCaseFolded()).toUtf8());
  QStringList jobs{SaveJobIdentity(qm), previous};
  jobs.removeDuplicates();
  return jobs;
}

}  // namespace quillmark
