#include "frontleaf/engine/field_sources.h"

#include <QRegularExpression>

#include "common/qm_error.h"
#include "common/text_file.h"
#include "platform/data/connection.h"
#include "platform/data/record_set.h"

namespace frontleaf {
namespace {

// "Provider=Microsoft.Jet.OLEDB.4.0;Data Source=<path>": the path, or
// nothing when the string names another provider or none.
QString JetDatabaseFile(const QString& connectionString) {
  QString provider;
  QString file;
  for (const QString& part : connectionString.split(QLatin1Char(';'))) {
    const qsizetype eq = part.indexOf(QLatin1Char('='));
    if (eq < 0) continue;
    const QString key = part.left(eq).trimmed();
    const QString value = part.mid(eq + 1).trimmed();
    if (key.compare(QLatin1String("Provider"), Qt::CaseInsensitive) == 0) provider = value;
    if (key.compare(QLatin1String("Data Source"), Qt::CaseInsensitive) == 0) file = value;
  }
  if (!provider.startsWith(QLatin1String("Microsoft.Jet.OLEDB"), Qt::CaseInsensitive)) return {};
  return file;
}

}  // namespace

QStringList TextFileItems(const QString& path) {
  try {
    return common::ReadTextLines(path);
  } catch (const common::QmError& e) {
    // The error box shows only the description: without the path, the user
    // cannot tell which file of the sheet to look for.
    if (e.description().contains(path)) throw;
    throw common::QmError(e.number(), e.description() + QStringLiteral(": ") + path, path, e.detail());
  }
}

QString OdbcConnectionString(const QString& connectionString) {
  const QString file = JetDatabaseFile(connectionString);
  if (file.isEmpty()) return connectionString;
  return QStringLiteral("Driver={SQLite3};Database=") + platform::data::OdbcAttributeValue(file);
}

QVariantList DataSourceItems(const QString& reference) {
  const QStringList pieces = reference.split(QLatin1Char('|'));
  if (pieces.size() < 3)
    throw common::QmError(common::kSubscriptOutOfRange, common::DescriptionOf(common::kSubscriptOutOfRange));
  platform::data::Connection connection;
  connection.Open(OdbcConnectionString(pieces[0]));
  // The names come from a sheet file: they reach the SQL only as the
  // catalog spells them, in the driver's quotes.
  const QString table = connection.ResolveTable(pieces[1]);
  const QString sql =
      QStringLiteral("SELECT %1 FROM %2").arg(connection.QuotedColumn(table, pieces[2]), connection.Quote(table));
  platform::data::RecordSet records;
  records.Open(connection, sql, platform::data::RecordSetOptions{0, true});
  QVariantList items;
  while (!records.Eof()) {
    items << records.Value(0);
    records.MoveNext();
  }
  return items;
}

}  // namespace frontleaf
