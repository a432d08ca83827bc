/*
 * Support code that gives the dialog tests a view of a database apart from the dialogs under test.
 * Rows come from the command-line clients, table names from the data layer, and both start from
 * the connection string the tests connect with.
 */
#include "tests/frontleaf/dialog_driving.h"

#include <QRegularExpression>

namespace frontleaf_test {

QString Attribute(const QString& connectionString, const QString& key) {
  // The value ends at the next semicolon: "Server=h;Port=5432" gives 5432 for "port". Without a
  // match the result is an empty string.
  const QRegularExpression re(key + QStringLiteral("=([^;]*)"), QRegularExpression::CaseInsensitiveOption);
  return re.match(connectionString).captured(1);
}

QStringList SystemTables(const QString& connectionString) {
  platform::data::Connection connection;
  connection.Open(connectionString);
  QStringList names;
  for (const auto& entry : connection.TableEntries()) {
    if (entry.type.contains(QLatin1String("TABLE")) && entry.type != QLatin1String("TABLE")) names << entry.name;
  }
  return names;
}

void MakeForeignTable(data_testing::Kind kind, platform::data::Connection& connection) {
  if (kind != data_testing::Kind::PostgreSQL) return;
  // The order is fixed, since a server needs its wrapper and a foreign table its server. The
  // wrapper has no handler, so the table can be listed but not read.
  connection.Execute("CREATE FOREIGN DATA WRAPPER nowhere");
  connection.Execute("CREATE SERVER far FOREIGN DATA WRAPPER nowhere");
  connection.Execute("CREATE FOREIGN TABLE remote (a int) SERVER far");
}

QStringList ClientRows(const data_testing::Backend& backend, const QString& sql) {
  const QString cs = backend.ConnectionString();
  if (backend.kind() == data_testing::Kind::SQLite) {
    return testing_support::Tool("sqlite3", {"-separator", ",", "-nullvalue", "NULL", Attribute(cs, "Database"), sql})
        .split('\n', Qt::SkipEmptyParts);
  }
  // psql has no option that takes a password, so it goes through the environment and stays set for
  // the process.
  qputenv("PGPASSWORD", backend.Password().toUtf8());
  return testing_support::Tool(
             "psql", {"-X", "-At", "-F", ",", "-P", "null=NULL", "-h", Attribute(cs, "Server"), "-p",
                      Attribute(cs, "Port"), "-U", backend.User(), "-d", Attribute(cs, "Database"), "-c", sql})
      .split('\n', Qt::SkipEmptyParts);
}

}  // namespace frontleaf_test
