/*
 * Turns control texts into job settings and back, and applies the rules that span several
 * settings. Counts, rotations and number boxes share one number parser, so they agree on what a
 * number is. The folder check and the JPG rules speak to the user through the prompter and return
 * what the dialog has to change on its controls. Zone attributes are split from the field table
 * into a buffer and joined with the rows again when a table is built.
 */
#include "quillmark/options/options_rules.h"

#include <QLocale>
#include <algorithm>
#include <cmath>
#include <limits>

namespace quillmark {

namespace {

const QString kInvalidSetting = QStringLiteral("Invalid Setting");
const QString kInvalidConfiguration = QStringLiteral("Invalid Configuration");

// The text as a finite number, or none.
std::optional<double> NumberOf(const QString& text) {
  // The C locale reads "1.5" the same under any regional setting; "inf" and "nan" convert too, so
  // the finite check turns them away.
  bool ok = false;
  const double value = QLocale::c().toDouble(text.trimmed(), &ok);
  if (!ok || !std::isfinite(value)) return std::nullopt;
  return value;
}

// Rounds before the range check: for 16 bits "2.5" gives 2, "32767.4" gives 32767, and "32767.5"
// becomes 32768 and throws kOverflow.
template <typename Int>
Int ToInteger(const QString& text) {
  const std::optional<double> number = NumberOf(text);
  if (!number) throw common::QmError(common::kTypeMismatch, common::DescriptionOf(common::kTypeMismatch));
  const double rounded = std::nearbyint(*number);  // the default rounding mode rounds half to even
  // Compared as doubles first, because casting a value outside the type's range is undefined
  // behaviour.
  if (rounded < std::numeric_limits<Int>::min() || rounded > std::numeric_limits<Int>::max())
    throw common::QmError(common::kOverflow, common::DescriptionOf(common::kOverflow));
  return static_cast<Int>(rounded);
}

}  // namespace

QString TrimTrailingSeparator(const QString& folder) {
  if (folder == QLatin1String("/")) return folder;
  if (folder.endsWith(QLatin1Char('/')) || folder.endsWith(QLatin1Char('\\'))) return folder.chopped(1);
  return folder;
}

qint16 ToInt16(const QString& text) {
  return ToInteger<qint16>(text);
}

qint32 ToInt32(const QString& text) {
  return ToInteger<qint32>(text);
}

// The parser is asked first, so an empty text gives 0 while "40000" still reaches ToInt16 and
// throws kOverflow.
qint16 RotationFromText(const QString& text) {
  return NumberOf(text) ? ToInt16(text) : 0;
}

QString RotationText(qint16 degrees) {
  return degrees > 0 ? QString::number(degrees) : QStringLiteral("None");
}

bool IsNumberBoxText(const QString& text) {
  return NumberOf(text).has_value();
}

QString ApplyErrorText(const common::QmError& error) {
  return QString::number(error.number()) + QStringLiteral(" - ") + error.description();
}

bool IsUpdateOrRetrieve(const QString& storedDbMode) {
  return storedDbMode == QLatin1String("Update") || storedDbMode == QLatin1String("Retrieve");
}

FolderCheckResult CheckBatchDirectories(FolderBoxes& boxes, const QString& dbModeListText, const QString& storedDbMode,
                                        bool& skipSameFolderPrompt, common::Prompter& prompter) {
  // Trimmed before any comparison, so "/in/" and "/in" count as the same folder; the caller's
  // boxes receive the trimmed texts.
  for (QString* box : {&boxes.output, &boxes.temp, &boxes.input, &boxes.log}) *box = TrimTrailingSeparator(*box);

  FolderCheckResult result;
  const bool queryModes =
      dbModeListText.contains(QLatin1String("Retrieve")) || dbModeListText.contains(QLatin1String("Update"));
  if (!queryModes && !boxes.input.isEmpty() && !skipSameFolderPrompt && boxes.input == boxes.output) {
    const common::MsgResult answer = prompter.Message(
        QStringLiteral("Input folder is same as Output folder.  This configuration is only recommended for Database "
                       "Query and Update configurations.  Are you sure you want to do this?"),
        QStringLiteral("Confirm Settings"), common::MsgButtons::YesNo, common::MsgIcon::Question);
    if (answer == common::MsgResult::Yes) {
      result.originals = OriginalsEffect::UncheckAndDisable;
      skipSameFolderPrompt = true;
    } else {
      // The flag stays false after a No, so the next check asks again.
      result.ok = false;
    }
  } else if (!IsUpdateOrRetrieve(storedDbMode)) {
    result.originals = OriginalsEffect::Enable;
  }
  if (boxes.temp == boxes.input) {
    prompter.Message(QStringLiteral("Input folder cannot be the same as temp folder."), kInvalidSetting,
                     common::MsgButtons::OK, common::MsgIcon::Exclamation);
    result.ok = false;
  }
  if (boxes.temp == boxes.output) {
    prompter.Message(QStringLiteral("Output folder cannot be the same as temp folder."), kInvalidSetting,
                     common::MsgButtons::OK, common::MsgIcon::Exclamation);
    result.ok = false;
  }
  return result;
}

QString BrowseFolder(common::FileDialogs& dialogs, const QString& current) {
  const std::optional<QString> chosen = dialogs.BrowseForFolder(QStringLiteral("Browse to folder"));
  if (!chosen || chosen->isEmpty()) return current;
  return TrimTrailingSeparator(*chosen);
}

QString ProgramCommandText(const QString& path) {
  if (!path.contains(QLatin1Char(' ')) && !path.contains(QLatin1Char('"'))) return path;
  QString inner = path;
  // Inner quotes are doubled before the outer pair is added, or that pair would be doubled as
  // well: a"b becomes "a""b".
  inner.replace(QLatin1String("\""), QLatin1String("\"\""));
  return QLatin1Char('"') + inner + QLatin1Char('"');
}

// Reports just the switches that were on. DeriveReadingSwitches sets OcrEnabled from the field
// types, so running it after these rules would turn OCR back on while an OCR or OMR field remains.
JpgRuleOutcome ApplyJpgRules(JobSettings& job, common::Prompter& prompter) {
  JpgRuleOutcome outcome;
  if (job.OutputFileType != QLatin1String("JPG")) return outcome;
  const auto tell = [&prompter](const QString& text) { prompter.Message(text, kInvalidConfiguration); };
  if (job.ImprintEnabled) {
    tell(QStringLiteral("Imprinting is not available for JPEG images.  Imprinting will be disabled."));
    job.ImprintEnabled = false;
    outcome.imprintOff = true;
  }
  if (job.OutputMultiPage) {
    tell(QStringLiteral("Multi-page files are not available for JPEG images.  Multi-page files will be disabled."));
    job.OutputMultiPage = false;
    outcome.multiPageOff = true;
  }
  if (job.OcrEnabled) {
    tell(QStringLiteral("OCR is not available for JPEG images.  OCR will be disabled."));
    job.OcrEnabled = false;
    outcome.ocrOff = true;
  }
  return outcome;
}

ZoneBuffer ZoneBufferOf(const FieldTable& table, qint16 maxFieldIndex) {
  // An index of -1 gives an empty buffer. With index 4 and a table of 3 rows, entries 3 and 4 stay
  // empty.
  ZoneBuffer buffer(std::max(0, maxFieldIndex + 1));
  for (std::size_t i = 0; i < buffer.size() && i < table.size(); ++i)
    std::copy(table[i].begin() + Field::ZoneX, table[i].end(), buffer[i].begin());
  return buffer;
}

// Starts from default rows and lays both halves over them, so a missing row or entry leaves its
// half at the defaults. An entry that exists but is empty does replace the default zone texts.
FieldTable BuildFieldTable(const FieldTable& rows, qint16 maxFieldIndex, const ZoneBuffer& buffer) {
  FieldTable table(std::max(0, maxFieldIndex + 1), DefaultFieldRow());
  for (std::size_t i = 0; i < table.size(); ++i) {
    if (i < rows.size()) std::copy(rows[i].begin(), rows[i].begin() + Field::ZoneX, table[i].begin());
    if (i < buffer.size()) std::copy(buffer[i].begin(), buffer[i].end(), table[i].begin() + Field::ZoneX);
  }
  return table;
}

// Scans the whole table without regard to MaxFieldIndex, so the table must already be cut to the
// field count, as BuildFieldTable does. Both switches are assigned either way: once the last
// Barcode field is gone, BarcodeEnabled becomes false.
void DeriveReadingSwitches(OptionsDraft& draft) {
  const auto hasType = [&draft](std::initializer_list<const char*> types) {
    for (const FieldRow& row : draft.FieldDefs)
      for (const char* type : types)
        if (row[Field::FieldType] == QLatin1String(type)) return true;
    return false;
  };
  draft.job.BarcodeEnabled = hasType({"Barcode"});
  draft.job.OcrEnabled = hasType({"OCR", "OMR"});
}

}  // namespace quillmark
