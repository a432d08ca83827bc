#pragma once
// The cover sheet table: one table holds one sheet, a header row (-1, the
// title, the mode) followed by a row per label and per bar code, in the
// columns iFieldType int, vName, vValue, tExtraInfo text, iCursor, iCycle
// int. Names reach the SQL only as the catalog spells them, in the driver's
// quotes; values are bound.

#include <QString>
#include <QStringList>
#include <optional>

#include "common/prompter.h"
#include "frontleaf/engine/sheet_file.h"
#include "platform/data/connection.h"

namespace frontleaf {

// The user and system data source names; a failure shows the
// "Error during initialization!" box and gives the names found so far.
QStringList ListDataSources(common::Prompter& prompter);

// The source string with the user and password added, the password always
// in brace form and the user where it holds a character that could end or
// start an attribute, so neither can add or change an attribute.
QString ConnectionStringWithLogin(const QString& source, const QString& user, const QString& password);

// The tables whose TABLE_TYPE is exactly "TABLE", in the catalog's order.
QStringList ExistingTables(platform::data::Connection& connection);

// Writes the sheet into the table as one transaction: either the table holds
// exactly the header and the sheet's rows, or it is left as it was. With
// `newTable` the table is created first (a name that is empty or holds
// control characters is refused); otherwise only a table with the six
// columns of a cover sheet table is emptied, any other is refused untouched.
// Failures throw platform::data::DbError or common::QmError.
void WriteSheetTable(platform::data::Connection& connection, const QString& table, bool newTable, int mode,
                     const QString& title, const csData& sheet);

// Reads a sheet back: the first row is the header whatever its type (any
// mode but 0 reads as 1, user mode); every bar code gets DisplayName True.
// Failures throw as above.
StoredSheet ReadSheetTable(platform::data::Connection& connection, const QString& table, common::Prompter& prompter);

// The same, showing "There was an error saving to the database." or
// "There was an error loading the database." on failure.
bool SaveToDatabase(common::Prompter& prompter, platform::data::Connection& connection, const QString& table,
                    bool newTable, int mode, const QString& title, const csData& sheet);
std::optional<StoredSheet> OpenFromDatabase(common::Prompter& prompter, platform::data::Connection& connection,
                                            const QString& table);

}  // namespace frontleaf
