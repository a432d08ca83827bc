#include "quillmark/engine/names/connection_string.h"

#include <exception>

#include "common/file_tools.h"
#include "platform/data/connection.h"
#include "quillmark/engine/ports/module_error.h"

namespace quillmark {
namespace {

// A connection string already: its first key names the driver, data source
// or provider.
bool IsConnectionString(const QString& source) {
  const qsizetype eq = source.indexOf('=');
  if (eq < 0) return false;
  const QString key = source.left(eq).trimmed();
  for (const char* known : {"Driver", "DSN", "FILEDSN", "Provider"}) {
    if (key.compare(QLatin1String(known), Qt::CaseInsensitive) == 0) return true;
  }
  return false;
}

// Our own SQLite files, such as the blank database a new job copies.
bool IsOwnDatabaseFile(const QString& source) {
  if (!common::IsFullPath(source)) return false;
  for (const char* ending : {".db", ".DB", ".sqlite", ".SQLITE"}) {
    if (source.endsWith(QLatin1String(ending))) return true;
  }
  return false;
}

// Only these two spellings: "Index.Mdb" is a file data source.
bool IsDatabaseFile(const QString& source) {
  return IsOwnDatabaseFile(source) || (common::IsFullPath(source) && (source.endsWith(QStringLiteral("mdb")) ||
                                                                      source.endsWith(QStringLiteral("MDB"))));
}

}  // namespace

QString BuildConnectionString(QuillmarkState& qm, const QString& source) {
  try {
    QString connection;
    if (IsConnectionString(source)) {
      connection = source;
    } else if (IsDatabaseFile(source)) {
      connection = QStringLiteral("Driver=SQLite3;Database=") + source;
    } else if (common::IsFullPath(source)) {
      connection = QStringLiteral("FILEDSN=") + source;
    } else if (source.contains(QStringLiteral("Provider"), Qt::CaseInsensitive)) {
      connection = source;
    } else {
      connection = QStringLiteral("DSN=") + source;
    }
    // An Access file has no login of its own, and neither has its SQLite
    // stand-in; an Access file named in upper case gets one all the same.
    if (!qm.batch.LoginPassword.isEmpty() && !source.contains(QStringLiteral("mdb")) && !IsOwnDatabaseFile(source)) {
      connection += QStringLiteral(";UID=") + platform::data::OdbcAttributeValue(qm.batch.LoginUserId) +
                    QStringLiteral(";PWD=") + platform::data::OdbcBraced(qm.batch.LoginPassword);
    }
    return connection;
  } catch (const std::exception& e) {
    ShowModuleError(qm, e, QStringLiteral("Build Connection String"));
    return {};
  }
}

QString DataSourceFile(const QString& source) {
  if (IsConnectionString(source) || !common::IsFullPath(source)) return {};
  if (IsDatabaseFile(source)) return source;
  return source.endsWith(QStringLiteral(".dsn")) ? source : source + QStringLiteral(".dsn");
}

bool NamesDatabaseFile(const QString& source) {
  return !IsConnectionString(source) && IsDatabaseFile(source);
}

}  // namespace quillmark
