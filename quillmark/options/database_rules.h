#pragma once
// The Database page's rules as plain functions over texts: how its boxes
// become settings, the date delimiter a data source implies, the strings
// the connection helpers write, the mode rule over the field rows, and the
// blank database's copy that never replaces a file.

#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

#include "common/prompter.h"

namespace quillmark {

// The mode list's entries in order; each is stored by its first word.
const QStringList& DbModeEntries();
// The connection actions in list order.
const QStringList& DbActionEntries();

// The stored mode of the mode box's text: the text up to its first blank,
// the whole text when it has none ("Update Existing Records" is "Update"),
// in the list's spelling when it names one of its modes ("update" is "Update").
QString StoredDbMode(const QString& boxText);

// The revision level box's text as its setting: -1 for "None", an empty
// text or a text that is no number; a number as that number. A number that
// does not fit 16 bits throws common::QmError kOverflow.
qint16 RevisionLevelFromText(const QString& text);
// The text the box shows for a stored level: "None" below 0.
QString RevisionLevelText(qint16 level);
// The revision levels offered: "None", then "0" up to maxFieldIndex.
QStringList RevisionLevelList(qint16 maxFieldIndex);

// The batch ID column box's text as its setting: "None" is no column.
QString BatchIdColumnFromText(const QString& text);

// The date delimiter a data source implies: "#" for an Access file name
// (any case) or a database file path, "'" for a SQL Server connection (the
// OLE DB provider's or FreeTDS's name, any case); none otherwise.
std::optional<QString> DateDelimiterFor(const QString& source);

// The data source "Select SQL Server DB" writes: the FreeTDS driver with the
// server and database braced, so an answer cannot add attributes of its own.
QString SqlServerSource(const QString& server, const QString& database);

// The outcome of the mode rule for the page to show.
struct DbModeRuleOutcome {
  bool batchControlsEnabled = true;  // the six Batch controls
  bool uncheckPreIndex = false;      // "Pre-index batch"
};

// cboDBMode_Click over the type texts of every made field row (hidden rows
// included): in a Retrieve mode each Autonumber and then each Autofill row
// is offered the type "Text" (rows numbered from 1); Yes rewrites its entry.
DbModeRuleOutcome ApplyDbModeRule(const QString& modeText, std::vector<QString>& rowTypes, common::Prompter& prompter);

// The column names Create Blank DB gives the first rows: "FIELD1" to
// "FIELD25", at most one for each of `rows`.
QStringList BlankDbFieldColumns(int rows);

// Copies `from` to `to` only when `to` does not exist, also when it appears
// meanwhile; a partial copy is removed.
enum class CopyResult { Copied, TargetExists, Failed };
CopyResult CopyWithoutReplacing(const QString& from, const QString& to);

}  // namespace quillmark
