/*
 * Turns the texts of the database page into stored settings and back, and holds the page's
 * decisions apart from its widgets. The functions keep no state between calls: they work on the
 * texts, lists and paths they are given, and questions go through the prompter the caller passes
 * in. Only the blank database copy touches the disk, and it reports its outcome as a value, so the
 * caller picks the message.
 */
#include "quillmark/options/database_rules.h"

#include <QFile>
#include <QLocale>
#include <algorithm>
#include <cmath>

#include "common/file_move.h"
#include "common/file_tools.h"
#include "common/qm_error.h"
#include "platform/data/connection.h"
#include "quillmark/engine/names/connection_string.h"
#include "quillmark/options/options_rules.h"

namespace quillmark {

namespace {

// Only the first 25 columns FIELD1 to FIELD25 are in the blank database.
constexpr int kBlankDbFieldColumns = 25;

// Rows arrive counted from 0 and are shown counted from 1, so row 2 is asked about as field 3. Any
// answer other than Yes leaves the type alone.
bool AskTextInstead(common::Prompter& prompter, const QString& type, std::size_t row) {
  const QString text =
      type + QStringLiteral(" field type is invalid for Retrieval Mode configurations.  Do you want to change field ") +
      QString::number(row + 1) + QStringLiteral(" to type Text?");
  return prompter.Message(text, QStringLiteral("Database Query Mode"), common::MsgButtons::YesNo,
                          common::MsgIcon::Information) == common::MsgResult::Yes;
}

}  // namespace

const QStringList& DbModeEntries() {
  static const QStringList entries = {
      QStringLiteral("Disabled"),
      QStringLiteral("Insert New Records"),
      QStringLiteral("Update Existing Records"),
      QStringLiteral("Retrieve and View Records"),
      QStringLiteral("Match and Attach Records"),
  };
  return entries;
}

const QStringList& DbActionEntries() {
  static const QStringList entries = {
      QStringLiteral("Configure ODBC"),       QStringLiteral("Create Blank DB"),
      QStringLiteral("Select Access DB"),     QStringLiteral("Select SQL Server DB"),
      QStringLiteral("Select ODBC File DSN"), QStringLiteral("Other Database Types"),
  };
  return entries;
}

// The program compares modes as the list spells them ("Update"), so a mode
// typed in another case is stored in the list's spelling.
QString StoredDbMode(const QString& boxText) {
  const qsizetype blank = boxText.indexOf(QLatin1Char(' '));
  const QString word = blank < 0 ? boxText : boxText.left(blank);
  // The comparison takes whole first words, so "insert New" becomes "Insert", while "Ins" matches
  // no entry and is returned as typed.
  for (const QString& entry : DbModeEntries()) {
    const QString listed = entry.section(QLatin1Char(' '), 0, 0);
    if (listed.compare(word, Qt::CaseInsensitive) == 0) return listed;
  }
  return word;
}

// The text is parsed as a double first so that words, blanks and non-finite values end as -1 here.
// Only a real number reaches ToInt16, whose overflow error goes on to the caller.
qint16 RevisionLevelFromText(const QString& text) {
  bool isNumber = false;
  const double value = QLocale::c().toDouble(text.trimmed(), &isNumber);
  if (!isNumber || !std::isfinite(value)) return -1;
  return ToInt16(text);
}

QString RevisionLevelText(qint16 level) {
  return level < 0 ? QStringLiteral("None") : QString::number(level);
}

QStringList RevisionLevelList(qint16 maxFieldIndex) {
  QStringList list = {QStringLiteral("None")};
  // The counter is an int, so it can step past the largest qint16 and end the loop. A maximum of 4
  // gives "None" and "0" to "4"; a negative one gives "None" alone.
  for (int b = 0; b <= maxFieldIndex; ++b) list << QString::number(b);
  return list;
}

QString BatchIdColumnFromText(const QString& text) {
  return text == QLatin1String("None") ? QString() : text;
}

// The file test runs first, so a source that matches both tests gets "#".
std::optional<QString> DateDelimiterFor(const QString& source) {
  if (source.contains(QStringLiteral("mdb"), Qt::CaseInsensitive) || NamesDatabaseFile(source))
    return QStringLiteral("#");
  if (source.contains(QStringLiteral("SQLOLEDB"), Qt::CaseInsensitive) ||
      source.contains(QStringLiteral("FreeTDS"), Qt::CaseInsensitive))
    return QStringLiteral("'");
  return std::nullopt;
}

QString SqlServerSource(const QString& server, const QString& database) {
  return QStringLiteral("Driver={FreeTDS};Server=") + platform::data::OdbcBraced(server) +
         QStringLiteral(";Database=") + platform::data::OdbcBraced(database);
}

// Both type names are compared with the row's current entry, so a row rewritten to "Text" for the
// first cannot match the second and is asked about once at most. Retrieve and Update modes turn
// the batch controls off; Retrieve alone also clears pre-indexing.
DbModeRuleOutcome ApplyDbModeRule(const QString& modeText, std::vector<QString>& rowTypes, common::Prompter& prompter) {
  const bool retrieve = modeText.contains(QStringLiteral("Retrieve"));
  if (retrieve) {
    for (std::size_t i = 0; i < rowTypes.size(); ++i) {
      for (const QString& type : {QStringLiteral("Autonumber"), QStringLiteral("Autofill")}) {
        if (rowTypes[i] == type && AskTextInstead(prompter, type, i)) rowTypes[i] = QStringLiteral("Text");
      }
    }
  }
  DbModeRuleOutcome outcome;
  outcome.batchControlsEnabled = !retrieve && !modeText.contains(QStringLiteral("Update"));
  outcome.uncheckPreIndex = retrieve;
  return outcome;
}

// With 3 rows this gives FIELD1 to FIELD3, with 40 rows it stops at FIELD25, and with 0 or fewer
// the list is empty.
QStringList BlankDbFieldColumns(int rows) {
  QStringList names;
  for (int i = 0; i < std::min(rows, kBlankDbFieldColumns); ++i) names << QStringLiteral("FIELD%1").arg(i + 1);
  return names;
}

CopyResult CopyWithoutReplacing(const QString& from, const QString& to) {
  // The copy is written whole under a hidden name and linked in by a rename
  // that never replaces a file made by anyone meanwhile.
  try {
    common::CopyFile(from, to, common::ExistingTarget::Refuse);
    return CopyResult::Copied;
  } catch (const common::QmError&) {
    // The error does not tell why the copy failed, so the disk is asked afterwards. A missing
    // source counts as Failed even when the target exists, because choosing another target would
    // not help.
    return common::EntryExists(to) && common::EntryExists(from) ? CopyResult::TargetExists : CopyResult::Failed;
  }
}

}  // namespace quillmark
