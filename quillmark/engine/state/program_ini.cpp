/*
 * Turns the "KEY: value" lines of an ini file into settings and works out the default folders.
 * LoadProgramIni sets the defaults first, then looks up each line's key in a table of setter
 * functions, which convert the text and write it into the shared state. The program folder must be
 * set before that, since both the ini file and the default Configs folder are found from it.
 * JobDialogFolder later reads the Configs folder that results.
 */
#include "quillmark/engine/state/program_ini.h"

#include <QDir>
#include <QFileInfo>
#include <functional>
#include <map>

#include "common/file_tools.h"
#include "common/text_file.h"
#include "common/truth_value.h"
#include "common/user_folders.h"

namespace quillmark {
namespace {

// The range is checked before the cast because rounding could leave what qint16 holds: "32767.4"
// gives 32767, while "32767.5" would round to 32768 and is refused. Fractions are accepted, so
// "27.6" gives 28.
std::optional<qint16> ToInt16(const QString& value) {
  bool ok = false;
  const double number = value.trimmed().toDouble(&ok);
  if (!ok || number < -32768.5 || number >= 32767.5) return std::nullopt;
  return static_cast<qint16>(qRound(number));
}

using Store = std::function<void(QuillmarkState&, const QString&)>;

// Takes the text as it comes, so a key with nothing after its colon replaces the default with an
// empty text.
Store Text(QString ProgramSettings::*member) {
  return [member](QuillmarkState& qm, const QString& v) { qm.program.*member = v; };
}
Store Flag(bool ProgramSettings::*member) {
  return [member](QuillmarkState& qm, const QString& v) {
    // An empty result means the text is no truth value; the setting then keeps what it had.
    if (auto f = common::ParseTruthValue(v)) qm.program.*member = *f;
  };
}
Store JobFlag(bool JobSettings::*member) {
  return [member](QuillmarkState& qm, const QString& v) {
    if (auto f = common::ParseTruthValue(v)) qm.job.*member = *f;
  };
}
// Job texts that the value "NONE" leaves alone.
Store JobText(QString JobSettings::*member, bool noneIgnored) {
  // The comparison is exact: "none" in lower case is stored like any other text.
  return [member, noneIgnored](QuillmarkState& qm, const QString& v) {
    if (!(noneIgnored && v == QStringLiteral("NONE"))) qm.job.*member = v;
  };
}

// The table is built on the first call and shared by later ones. A new key needs only an entry
// here, as LoadProgramIni skips keys it does not find.
const std::map<QString, Store>& Keys() {
  static const std::map<QString, Store> keys{
      {"DEFAULT", Text(&ProgramSettings::ConfigsFolder)},
      {"ABORTED_BATCH_FOLDER", Text(&ProgramSettings::AbortedBatchFolder)},
      {"PAGE_END_STR", Text(&ProgramSettings::PageBreakText)},
      {"TRIM_TYPE",
       [](QuillmarkState& qm, const QString& v) {
         if (auto n = ToInt16(v)) qm.program.TrimType = *n;
       }},
      {"OCR_FILE_TYPE",
       [](QuillmarkState& qm, const QString& v) {
         const QString upper = v.toUpper();
         const bool known = upper == "TEXT" || upper == "WORD" || upper == "HTML";
         // Unlike the numbers and flags, an unknown value does not leave the setting alone: "word"
         // gives "WORD", but "RTF" gives "TEXT" even if an earlier line had set "HTML".
         qm.program.OcrFileType = known ? upper : QStringLiteral("TEXT");
       }},
      {"OUTPUT_OCR_TEXT", Flag(&ProgramSettings::OutputOcrText)},
      {"BLANK_FIELD_STRING", Text(&ProgramSettings::BlankValueText)},
      {"ADMIN_PASSWORD", Text(&ProgramSettings::AdminPassword)},
      {"INVALID_FILE_CHAR", Text(&ProgramSettings::InvalidFileChar)},
      {"NUMBER_FIRST_FILE", Flag(&ProgramSettings::NumberFirstFile)},
      {"MAX_OCR_ERR_PERCENT",
       [](QuillmarkState& qm, const QString& v) {
         bool ok = false;
         const float number = v.trimmed().toFloat(&ok);
         if (ok) qm.program.MaxOcrErrPercent = number;
       }},
      {"SCAN_MODE",
       [](QuillmarkState& qm, const QString& v) {
         // Any other value changes nothing, so the default of 1 stands unless some line says
         // MEMORY.
         if (v.toUpper() == QStringLiteral("MEMORY")) qm.program.ScanMode = 2;
       }},
      {"ENABLE_OCR_PROMPT", Flag(&ProgramSettings::EnableOcrPrompt)},
      {"ENABLE_FILE_SENDING", Flag(&ProgramSettings::EnableFileSending)},
      // Job settings: the job defaults applied right after start-up replace
      // these, so they never reach a job.
      {"DISPLAY_WHILE_PROCESSING", JobFlag(&JobSettings::DisplayWhileProcessing)},
      {"SQL_DATE_CHAR", JobText(&JobSettings::SqlDateChar, false)},
      {"IGNORE_COMMAS_IN_LIST", JobFlag(&JobSettings::IgnoreCommasInList)},
      {"FORCE_VALUES_IN_LIST", JobFlag(&JobSettings::ForceValuesInList)},
      {"PAGE_COUNT_FIELD", JobText(&JobSettings::DbPageCountColumn, true)},
      {"FULL_TEXT_FIELD", JobText(&JobSettings::DbFullTextColumn, true)},
      {"STRIP_CHARS_BEFORE_VARS", JobFlag(&JobSettings::StripCharsBefore)},
      {"STRIP_CHARS_AFTER_VARS", JobFlag(&JobSettings::StripCharsAfter)},
      {"SKIP_BLANK_AUTONUMBER", JobFlag(&JobSettings::SkipBlankAutonumber)},
      {"APPEND_OCR_TO_FIELD", JobFlag(&JobSettings::AppendOcrToField)},
      {"OCR_TRAINING_FILE", JobText(&JobSettings::OcrTrainingFile, true)},
  };
  return keys;
}

}  // namespace

QString UserJobBase(const QuillmarkState& qm) {
  return common::UserFilesFolder(qm.ProgramFolder, QStringLiteral("Quillmark"));
}

QString JobDialogFolder(const QuillmarkState& qm) {
  const QString& configs = qm.program.ConfigsFolder;
  if (!configs.isEmpty() && QFileInfo(configs).isDir()) return configs;
  const QString base = UserJobBase(qm);
  // When the base is the program folder itself, it is returned without creating anything.
  if (base == qm.ProgramFolder) return base;
  const QString own = common::JoinPath(base, QStringLiteral("Configs"));
  // This path is built just as LoadProgramIni builds its default, so equality tells the user's own
  // Configs folder from one named elsewhere, and only the former is created.
  if (configs == own && common::CreateFolderPath(own)) return own;
  // The home folder is the last resort, when the base cannot be created either.
  return common::CreateFolderPath(base) ? base : QDir::homePath();
}

void LoadProgramIni(QuillmarkState& qm) {
  qm.program = ProgramSettings{};
  // Set before the lines are read, so that a DEFAULT line can replace it.
  qm.program.ConfigsFolder = common::JoinPath(UserJobBase(qm), QStringLiteral("Configs"));

  const QString path = common::FindFileNoCase(qm.ProgramFolder, QStringLiteral("Quillmark.ini"));
  if (!QFileInfo(path).isFile()) return;
  QStringList lines;
  try {
    lines = common::ReadTextLines(path);
  } catch (const std::exception&) {
    // A file that cannot be read counts like a missing one: the defaults set above stand.
    return;
  }
  for (const QString& line : lines) {
    // Only the first colon separates, so a value may hold further colons. When a key is repeated,
    // the later line is applied over the earlier one.
    const qsizetype colon = line.indexOf(':');
    if (colon < 0) continue;
    // The key is not trimmed: a blank before it or before the colon makes it unknown.
    const auto store = Keys().find(line.left(colon));
    if (store == Keys().end()) continue;
    // In "TRIM_TYPE: 12" the colon is at 9, so the value starts at 11 and is "12"; without the
    // blank, "TRIM_TYPE:12" yields "2".
    store->second(qm, common::TrimBlanks(line.mid(colon + 2)));
  }
}

}  // namespace quillmark
