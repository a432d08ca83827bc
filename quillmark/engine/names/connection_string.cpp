#include "quillmark/engine/names/connection_string.h"

#include <exception>

#include "common/file_tools.h"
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

// An attribute value in ODBC brace form: whatever it holds, ";" and "=" end
// nothing inside the braces, and a "}" is written twice.
QString Braced(const QString& value) {
  QString escaped = value;
  escaped.replace('}', QStringLiteral("}}"));
  return '{' + escaped + '}';
}

}  // namespace

QString BuildConnectionString(QuillmarkState& qm, const QString& source) {
  try {
    QString connection;
    bool databaseFile = false;
    if (IsConnectionString(source)) {
      connection = source;
    } else if (common::IsFullPath(source) && source.endsWith(QStringLiteral(".dsn"), Qt::CaseInsensitive)) {
      connection = QStringLiteral("FILEDSN=") + source;
    } else if (common::IsFullPath(source)) {
      connection = QStringLiteral("Driver=SQLite3;Database=") + source;
      databaseFile = true;
    } else {
      connection = QStringLiteral("DSN=") + source;
    }
    // A database file has no login of its own.
    if (!qm.batch.LoginPassword.isEmpty() && !databaseFile) {
      connection += QStringLiteral(";UID=") + Braced(qm.batch.LoginUserId) + QStringLiteral(";PWD=") +
                    Braced(qm.batch.LoginPassword);
    }
    return connection;
  } catch (const std::exception& e) {
    ShowModuleError(qm, e, QStringLiteral("Build Connection String"));
    return {};
  }
}

}  // namespace quillmark
