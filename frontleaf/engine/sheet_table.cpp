/*
 * Stores a sheet as rows of a database table and reads it back, and supplies data source names,
 * login strings and table names. Writing runs in one transaction: the table is created, or checked
 * and emptied, then the header row goes in, then the labels, then the bar codes. Reading takes the
 * mode and title from the first row and sorts the others into the two lists by their type.
 * SaveToDatabase and OpenFromDatabase wrap these two and show a message where the inner functions
 * throw.
 */
#include "frontleaf/engine/sheet_table.h"

#include <array>

#include "common/qm_error.h"
#include "frontleaf/engine/error_box.h"
#include "frontleaf/engine/field_sources.h"
#include "platform/data/connection.h"
#include "platform/data/data_sources.h"
#include "platform/data/record_set.h"

namespace frontleaf {
namespace {

using platform::data::ColumnValue;
using platform::data::Connection;

// The positions in this array carry meaning: the CREATE TABLE statement, the rows written and the
// rows read all refer to a column by its index here, so a change of order has to be made in every
// use.
const std::array<QString, 6> kColumns{"iFieldType", "vName", "vValue", "tExtraInfo", "iCursor", "iCycle"};

// A blank name or one with a control character, such as a tab or line break, is refused; blanks
// and punctuation inside a name pass, since CreateTable quotes it.
bool IsTableName(const QString& name) {
  if (name.trimmed().isEmpty()) return false;
  for (const QChar c : name) {
    if (c.category() == QChar::Other_Control) return false;
  }
  return true;
}

// A table may be emptied only when it is a cover sheet table: any other
// (a job's documents, say) would lose its rows to a mistyped choice.
void RequireSheetColumns(Connection& connection, const QString& table) {
  const auto columns = connection.Columns(table);
  // The count and the six names together leave no room for a further column. Case and order do not
  // matter, and column types are not looked at: VNAME passes for vName, while a seventh column
  // gets the table refused.
  bool sheet = columns.size() == kColumns.size();
  for (const QString& wanted : kColumns) {
    bool found = false;
    for (const auto& c : columns) found = found || c.name.compare(wanted, Qt::CaseInsensitive) == 0;
    sheet = sheet && found;
  }
  if (!sheet)
    throw common::QmError(
        common::kInvalidArgument,
        QStringLiteral("The table '%1' is not a cover sheet table; it was left unchanged.").arg(table));
}

void CreateTable(Connection& connection, const QString& table) {
  if (!IsTableName(table))
    throw common::QmError(common::kInvalidArgument,
                          QStringLiteral("A new table needs a name without control characters."));
  auto q = [&connection](const QString& name) { return connection.Quote(name); };
  // All the names go into one arg call, which fills the places in a single pass, so a "%2" inside
  // a table name is not taken for a place.
  connection.Execute(QStringLiteral("CREATE TABLE %1 (%2 int, %3 text, %4 text, %5 text, %6 int, %7 int)")
                         .arg(q(table), q(kColumns[0]), q(kColumns[1]), q(kColumns[2]), q(kColumns[3]), q(kColumns[4]),
                              q(kColumns[5])));
}

// A text that is never stored as NULL: an empty value is an empty text.
QVariant Text(const QString& text) {
  // RequiredText throws on a NULL name when the table is read, so a node without a name must store
  // an empty text.
  return QVariant(text.isNull() ? QStringLiteral("") : text);
}

std::vector<ColumnValue> RowOf(const fieldInfo& node) {
  // DisplayName has no column, which is why ReadSheetTable passes true for each bar code.
  return {{kColumns[0], node.FieldType},       {kColumns[1], Text(node.Name)}, {kColumns[2], Text(node.value)},
          {kColumns[3], Text(node.ExtraInfo)}, {kColumns[4], node.Cursor},     {kColumns[5], node.Cycle ? 1 : 0}};
}

[[noreturn]] void NullValue() {
  throw common::QmError(common::kInvalidUseOfNull, common::DescriptionOf(common::kInvalidUseOfNull));
}

QString RequiredText(const QVariant& v) {
  if (v.isNull()) NullValue();
  return v.toString();
}

int RequiredInt(const QVariant& v) {
  if (v.isNull()) NullValue();
  bool ok = false;
  const int number = v.toInt(&ok);
  if (!ok) throw common::QmError(common::kTypeMismatch, common::DescriptionOf(common::kTypeMismatch));
  return number;
}

}  // namespace

QStringList ListDataSources(common::Prompter& prompter) {
  const auto list = platform::data::ListDataSourceNames();
  using Failure = platform::data::DataSourceList::Failure;
  if (list.failure != Failure::None) {
    const bool environment = list.failure == Failure::EnvironmentHandle;
    const int number = environment ? common::kOdbcEnvironmentHandle : common::kOdbc2Conformance;
    const QString description = environment ? QStringLiteral("Unable to allocate an ODBC Environment Handle")
                                            : QStringLiteral("Unable to set ODBC2 conformance");
    prompter.Message(QStringLiteral("An error occured retrieving the ODBC Data Source Names. The error "
                                    "information is as follows:\nError Number: %1\nError Description: %2")
                         .arg(number)
                         .arg(description),
                     QStringLiteral("Error during initialization!"), common::MsgButtons::OK, common::MsgIcon::Critical);
  }
  return list.names;
}

QString ConnectionStringWithLogin(const QString& source, const QString& user, const QString& password) {
  // With source "DSN=a", user "ann" and password "b;c" the result is DSN=a;UID=ann;PWD={b;c}, so
  // the semicolon stays part of the password.
  return source + QStringLiteral(";UID=") + platform::data::OdbcAttributeValue(user) + QStringLiteral(";PWD=") +
         platform::data::OdbcBraced(password);
}

QStringList ExistingTables(Connection& connection) {
  QStringList names;
  for (const auto& entry : connection.TableEntries()) {
    // The exact comparison leaves out views and system tables, which ODBC lists under other types.
    if (entry.type == QLatin1String("TABLE")) names << entry.name;
  }
  return names;
}

void WriteSheetTable(Connection& connection, const QString& table, bool newTable, int mode, const QString& title,
                     const csData& sheet) {
  platform::data::Transaction transaction(connection);
  if (newTable) {
    CreateTable(connection, table);
  } else {
    // The check stands before the DELETE, as it throws for a table that must keep its rows.
    RequireSheetColumns(connection, table);
    connection.Execute(QStringLiteral("DELETE FROM ") + connection.QuotedTable(table));
  }
  connection.Insert(table, {{kColumns[0], -1},
                            {kColumns[1], Text(title)},
                            {kColumns[2], QVariant()},
                            {kColumns[3], QVariant()},
                            {kColumns[4], mode},
                            {kColumns[5], QVariant()}});
  for (const auto* list : {&sheet.FillIns(), &sheet.BarCodes()}) {
    for (const auto& node : *list) connection.Insert(table, RowOf(*node));
  }
  transaction.Commit();
}

StoredSheet ReadSheetTable(Connection& connection, const QString& table, common::Prompter& prompter) {
  platform::data::RecordSet rows;
  rows.Open(connection, QStringLiteral("SELECT * FROM ") + connection.QuotedTable(table),
            platform::data::RecordSetOptions{0, true});
  rows.MoveFirst();
  StoredSheet stored{RequiredInt(rows.Value(kColumns[4])) == 0 ? 0 : 1, RequiredText(rows.Value(kColumns[1])),
                     csData(prompter)};
  csData& sheet = stored.sheet;
  // Starting with MoveNext steps over the header row, which has been read above.
  for (rows.MoveNext(); !rows.Eof(); rows.MoveNext()) {
    const int type = RequiredInt(rows.Value(kColumns[0]));
    const QString name = RequiredText(rows.Value(kColumns[1]));
    // Value and extra information may be NULL and then read as empty texts; type, name and cursor
    // may not.
    const QString value = rows.Value(kColumns[2]).toString();
    const QString extra = rows.Value(kColumns[3]).toString();
    const int cursor = RequiredInt(rows.Value(kColumns[4]));
    const QVariant cycleValue = rows.Value(kColumns[5]);
    // Just 1 means cycling: NULL, 0 and 2 all read as false, while ReadBoolean takes any number
    // but 0 as true for a file.
    const bool cycle = !cycleValue.isNull() && cycleValue.toInt() == 1;
    if (type < kFirstBarCodeKind)
      sheet.InsertFieldInfo(sheet.CountFillIns() - 1, type, name, value, extra, cursor, cycle);
    else
      sheet.InsertBarCodeInfo(sheet.CountBarCodes() - 1, type, name, value, extra, cursor, cycle, true);
  }
  return stored;
}

bool SaveToDatabase(common::Prompter& prompter, Connection& connection, const QString& table, bool newTable, int mode,
                    const QString& title, const csData& sheet) {
  try {
    WriteSheetTable(connection, table, newTable, mode, title, sheet);
    return true;
  } catch (const std::exception& e) {
    // By now the transaction object in WriteSheetTable has been destroyed, so it is not kept open
    // while the message waits for an answer.
    ShowErrorMessage(prompter, QStringLiteral("There was an error saving to the database."), ErrorInfoOf(e),
                     QStringLiteral("Database Error"));
    return false;
  }
}

std::optional<StoredSheet> OpenFromDatabase(common::Prompter& prompter, Connection& connection, const QString& table) {
  try {
    return ReadSheetTable(connection, table, prompter);
  } catch (const std::exception& e) {
    ShowErrorMessage(prompter, QStringLiteral("There was an error loading the database."), ErrorInfoOf(e),
                     QStringLiteral("Database Error"));
    return std::nullopt;
  }
}

}  // namespace frontleaf
