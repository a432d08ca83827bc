/*
 * Reads and writes the job file from one ordered table, so that both directions agree on which
 * line holds which setting. Reading walks the table with a line cursor and compares each entry's
 * first version with the file's: an entry the file has takes the next line, one it lacks takes no
 * line and either gets a fallback or leaves the model alone. Conversions of older files are
 * entries too, placed right after the values they work on. Writing walks the same table without
 * version checks and so produces the current version. The model is filled in place, so an
 * exception leaves it partly changed.
 */
#include "quillmark/engine/job/job_file_layout.h"

#include <cmath>

#include "common/qm_error.h"

namespace quillmark::job_file {
namespace {

using J = JobSettings;
// As a fallback this leaves the model's value as it was when a file lacks the line, unlike "",
// which would store an empty text.
constexpr std::nullopt_t kKeeps = std::nullopt;

// `since` is the first file version that has the line. A fallback goes through Store like text
// from a file, so it must parse as the type of the setting it is for.
Line Value(const char* name, qint32 since, Setting setting, std::optional<const char*> fallback = kKeeps) {
  return Line{name, since, Kind::Value, setting, fallback};
}
// A version 1 file has this line too, but its text is read past and not stored.
Line SkippedInVersion1(const char* name, Setting setting) {
  Line line = Value(name, 1, setting);
  line.skippedInVersion1 = true;
  return line;
}
// `part` indexes the array built in Write: 0 state, 1 left, 2 top, 3 width, 4 height.
Line Window(const char* name, int part) {
  Line line{name, 21, Kind::Window, {}, kKeeps};
  line.windowPart = part;
  return line;
}
// An entry without a setting. Since version 1 is the lowest accepted, Read reaches it for each
// file that gets this far in the table.
Line Step(Kind kind) {
  return Line{"", 1, kind, {}, kKeeps};
}

// Stored for files older than version 38, which have no such line.
const char* const kDefaultFileTypes = "TIF,PDF,JPG,DOC,XLS,PPT,VSD,DWG,GIF,BMP";

[[noreturn]] void TypeMismatch() {
  throw common::QmError(common::kTypeMismatch, common::DescriptionOf(common::kTypeMismatch));
}

qint64 ToInteger(const QString& text, qint64 minimum, qint64 maximum) {
  bool ok = false;
  const double number = text.trimmed().toDouble(&ok);
  if (!ok || !std::isfinite(number)) TypeMismatch();
  // A tie goes to the even neighbour: 2.5 gives 2, 3.5 gives 4.
  const double rounded = std::nearbyint(number);  // to even, as the files' first reader rounded
  if (rounded < double(minimum) || rounded > double(maximum))
    throw common::QmError(common::kOverflow, QStringLiteral("Overflow"));
  return qint64(rounded);
}

// Takes the words in either case or a number, where anything but zero is true: "-1" and "1" are
// true, "0" is false. Empty text throws.
bool ToFlag(const QString& text) {
  const QString v = text.trimmed();
  if (v.compare(QStringLiteral("true"), Qt::CaseInsensitive) == 0) return true;
  if (v.compare(QStringLiteral("false"), Qt::CaseInsensitive) == 0) return false;
  bool ok = false;
  const double number = v.toDouble(&ok);
  if (!ok) TypeMismatch();
  return number != 0;
}

// The type of the member pointer held in the setting picks the conversion. Format must cover the
// same types: one missing here would be dropped on reading, one missing there written as an empty
// line.
void Store(JobSettings& job, const Setting& setting, const QString& text) {
  if (auto flag = std::get_if<bool J::*>(&setting))
    job.** flag = ToFlag(text);
  else if (auto i16 = std::get_if<qint16 J::*>(&setting))
    job.** i16 = qint16(ToInteger(text, -32768, 32767));
  else if (auto i32 = std::get_if<qint32 J::*>(&setting))
    job.** i32 = qint32(ToInteger(text, INT32_MIN, INT32_MAX));
  else if (auto str = std::get_if<QString J::*>(&setting))
    job.** str = text;
}

QString Format(const JobSettings& job, const Setting& setting) {
  if (auto flag = std::get_if<bool J::*>(&setting)) return FlagText(job.**flag);
  if (auto i16 = std::get_if<qint16 J::*>(&setting)) return QString::number(job.**i16);
  if (auto i32 = std::get_if<qint32 J::*>(&setting)) return QString::number(job.**i32);
  if (auto str = std::get_if<QString J::*>(&setting)) return job.**str;
  return {};
}

// One value, one line: a line break inside a value would move every later
// setting to the wrong line.
QString OneLine(QString text) {
  // The pair goes first, so that a Windows line break becomes one space and not two.
  text.replace(QStringLiteral("\r\n"), QStringLiteral(" "));
  text.replace('\r', ' ');
  text.replace('\n', ' ');
  return text;
}

// A forward-only cursor. It keeps a reference to the list, which must outlive it and stay
// unchanged, as must the texts Next hands out.
class LineReader {
 public:
  explicit LineReader(const QStringList& lines) : lines_(lines) {}
  const QString& Next() {
    // A file cut short ends in an error here instead of filling the remaining settings with
    // blanks.
    if (next_ >= lines_.size())
      throw common::QmError(common::kInputPastEndOfFile, QStringLiteral("Input past end of file"));
    return lines_[next_++];
  }
  bool AtEnd() const { return next_ >= lines_.size(); }

 private:
  const QStringList& lines_;
  qsizetype next_ = 0;
};

// Needs maxFieldIndex set already, since nothing in the file marks the end of the block. A version
// 1 file has 9 attributes per field, so with the fallback index 4 the block takes 5 x 9 = 45
// lines.
void ReadFieldBlock(LineReader& in, qint32 version, JobModel& model) {
  // Replaces all rows, so no field of the job the model started from survives. The index is that
  // of the last field, hence one row more.
  model.fields.assign(size_t(model.maxFieldIndex) + 1, FieldRow{});
  for (FieldRow& row : model.fields) {
    for (const AttributeLine& a : AttributeLayout()) {
      if (a.since <= version) {
        row[size_t(a.attribute)] = in.Next();
      } else if (a.flagFallback) {
        row[size_t(a.attribute)] = version >= 19 ? FlagText(model.job.*a.flagFallback) : QString();
      } else {
        row[size_t(a.attribute)] = QString::fromLatin1(a.fallback);
      }
    }
  }
}

// Turns the older field types into the job-wide autofill key. If field 2 is a "Match Key" with the
// template "CustNo", AutofillKeyColumn becomes "CustNo", AutofillKeyField 2 and the field's type
// "Text". With several such fields the last one wins.
void ConvertMatchKeys(JobModel& model) {
  for (size_t k = 0; k < model.fields.size(); ++k) {
    QString& type = model.fields[k][Field::FieldType];
    if (type == QStringLiteral("Match Key")) {
      model.job.AutofillKeyColumn = model.fields[k][Field::FieldTemplate];
      model.job.AutofillKeyField = qint16(k);
      type = QStringLiteral("Text");
    } else if (type == QStringLiteral("Match Fill")) {
      type = QStringLiteral("Autofill");
    }
  }
}

// The comparison is case-sensitive: "insert" or an empty text gives "Disabled", just as an unknown
// word does.
QString NormalisedDbMode(const QString& mode) {
  if (mode == QStringLiteral("Query")) return QStringLiteral("Retrieve");
  for (const char* known : {"Insert", "Update", "Retrieve", "Match"}) {
    if (mode == QLatin1String(known)) return mode;
  }
  return QStringLiteral("Disabled");
}

}  // namespace

// The order here is the order of lines in the file; the names are not used to find anything. An
// entry added, moved or removed shifts the lines after it, so a new one needs a `since` above the
// versions already written. The steps depend on their place: the match key step follows the
// autofill source and table, the mode step follows DbMode, and the field block follows the field
// index.
const std::vector<Line>& Layout() {
  static const std::vector<Line> layout{
      Line{"1", 1, Kind::Version, {}, kKeeps},
      Window("2", 0),
      Window("3", 1),
      Window("4", 2),
      Window("5", 3),
      Window("6", 4),
      Value("7", 1, &J::ImprintEnabled),
      Value("8", 1, &J::ImprintText),
      Value("9", 1, &J::ImprintFileName),
      Value("10", 1, &J::ImprintPageNumbers),
      Value("11", 1, &J::ImprintFromBottomRight),
      Value("12", 1, &J::ImprintX),
      Value("13", 1, &J::ImprintY),
      Value("14", 1, &J::ImprintFontSize),
      Value("15", 1, &J::ImprintPageNumberLength),
      Value("16", 20, &J::ImprintSeparator),
      Value("17", 20, &J::ImprintField),
      Value("18", 20, &J::ImprintDate),
      Value("19", 1, &J::BarcodeEnabled),
      Value("20", 1, &J::BarcodeTypeMask),
      Value("21", 1, &J::BarcodeTypeSelection),
      Value("22", 1, &J::DeleteBarcodePage),
      Value("23", 1, &J::ReservedFlag23),
      Value("24", 1, &J::ReservedFlag24),
      Value("25", 31, &J::BarcodeWhileScanning),
      Value("26", 41, &J::BarcodePagesToProcess),
      Value("27", 1, &J::InputFolder),
      Value("28", 1, &J::OutputFolder),
      Value("29", 5, &J::TempFolder),
      Value("30", 8, &J::LogFolder),
      Value("31", 37, &J::PreProcessCommand),
      Value("32", 23, &J::PostProcessCommand),
      Value("33", 1, &J::KeepOriginals),
      Value("34", 1, &J::ProcessSubfolders),
      Value("35", 1, &J::OutputIsPdf),
      Value("36", 1, &J::PreIndexBatch),
      Value("37", 1, &J::ScanBeforeProcessing),
      Value("38", 1, &J::OutputMultiPage),
      Value("39", 10, &J::ResaveConfigAfterBatch),
      Value("40", 1, &J::Deskew),
      Value("41", 1, &J::Despeckle),
      Value("42", 1, &J::BlankPageMaxBytes),
      Value("43", 9, &J::MaxPagesPerOutputFile),
      Value("44", 9, &J::MaxFilesPerJob),
      Value("45", 15, &J::RotateEvenPages),
      Value("46", 15, &J::RotateOddPages),
      Value("47", 35, &J::SplitMultiPageInput, "True"),
      Value("48", 38, &J::FileTypesToProcess, kDefaultFileTypes),
      Value("49", 1, &J::OcrEnabled),
      Value("50", 12, &J::FullPageOcr),
      Value("51", 1, &J::OcrZoneTemplate),
      Value("52", 1, &J::OcrZoneDictionary),
      Value("53", 1, &J::OcrZoneX),
      Value("54", 1, &J::OcrZoneY),
      Value("55", 1, &J::OcrZoneWidth),
      Value("56", 1, &J::OcrZoneHeight),
      Value("57", 1, &J::ReservedFlag57),
      Value("58", 1, &J::ReservedFlag58),
      Value("59", 1, &J::OcrZoneFromBottomRight),
      Value("60", 1, &J::OcrStripSpaces),
      Value("61", 1, &J::LoggingEnabled),
      Value("62", 1, &J::ReservedText62),
      SkippedInVersion1("63", &J::ReservedFlag63),
      Value("64", 6, &J::ReservedFlag64),
      SkippedInVersion1("65", &J::IndexLogFullPath),
      SkippedInVersion1("66", &J::ReservedFlag66),
      Value("67", 3, &J::IndexLogIdField),
      Value("68", 7, &J::IndexLogInterval),
      Value("69", 7, &J::BatchLogIdField),
      Value("70", 7, &J::BatchLogInterval),
      Value("71", 13, &J::BatchLogSource),
      Value("72", 13, &J::IndexLogSource),
      Value("73", 18, &J::LogQuotes),
      Value("74", 24, &J::LogReverseFieldOrder),
      Line{"75", 25, Kind::MaxFieldIndex, {}, "4"},
      Step(Kind::FieldBlock),
      Value("A", 11, &J::AuditField),
      Value("B", 11, &J::DefaultField),
      Value("C", 1, &J::OutputFileType),
      Value("D", 17, &J::AutonumberIncrement),
      Value("E", 20, &J::FilenameSeparator),
      Value("F", 26, &J::AutofillSource),
      Value("G", 26, &J::AutofillTable),
      Step(Kind::MatchKeyStep),
      Value("H", 27, &J::DisplayFields, "5"),
      Value("I", 30, &J::AutofillKeyColumn),
      Value("J", 30, &J::AutofillKeyField),
      Value("K", 42, &J::AutofillKeyColumn2),
      Value("L", 42, &J::AutofillKeyField2),
      Value("M", 1, &J::DbMode),
      Step(Kind::DbModeStep),
      Value("N", 1, &J::DbSource),
      Value("O", 1, &J::DbTable),
      Value("P", 1, &J::DbImageColumn),
      Value("Q", 1, &J::DbRevisionColumn),
      Value("R", 1, &J::DbRevisionLevel),
      Value("S", 4, &J::DbRenameFiles),
      Value("T", 11, &J::DbBatchIdColumn),
      Value("U", 14, &J::DbBatchLogTable),
      Step(Kind::OldFileEnd),
      Value("V", 8, &J::mDuplex),
      Value("W", 8, &J::mSettings),
      Value("X", 22, &J::mScanMore),
      Value("Y", 32, &J::DisplayWhileProcessing),
      Value("Z", 32, &J::ForceValuesInList),
      Value("AA", 32, &J::SkipBlankAutonumber),
      Value("AB", 32, &J::AppendOcrToField),
      Value("AC", 32, &J::StripCharsBefore),
      Value("AD", 32, &J::StripCharsAfter),
      Value("AE", 32, &J::DbFullTextColumn),
      Value("AF", 32, &J::DbPageCountColumn),
      Value("AG", 33, &J::OcrTrainingFile),
      Value("AH", 33, &J::IgnoreCommasInList),
      Value("AI", 33, &J::SqlDateChar),
      Line{"AJ", 34, Kind::ZoomLock, &J::DisableZoomLocking, kKeeps},
      Value("AK", 41, &J::SkipDbInsertOnAppend),
      Value("AL", 40, &J::cboAndOr),
      Value("AM", 40, &J::mShowPrintSettings),
      Value("AN", 40, &J::mShowEMailSettings),
      Value("AO", 8, &J::RequireLogon),
      Line{"", 8, Kind::UserList, {}, kKeeps},
  };
  return layout;
}

// The order of one field's lines inside the field block, used by both reading and writing. The
// same rule on `since` applies, and a shift here repeats for each field.
const std::vector<AttributeLine>& AttributeLayout() {
  static const std::vector<AttributeLine> layout{
      {Field::FieldType, 1, ""},
      {Field::FieldName, 1, ""},
      {Field::FieldTemplate, 1, ""},
      {Field::FieldRequired, 1, ""},
      {Field::FieldFolder, 1, ""},
      {Field::FieldInFilename, 1, ""},
      {Field::FieldDbColumn, 1, ""},
      {Field::FieldDbEditable, 1, ""},
      {Field::FieldDbFilter, 1, ""},
      {Field::FieldCarryForward, 16, "True"},
      {Field::ZoneX, 19, "0"},
      {Field::ZoneY, 19, "0"},
      {Field::ZoneWidth, 19, "0"},
      {Field::ZoneHeight, 19, "0"},
      {Field::ZoneStripSpaces, 19, "False"},
      {Field::ZoneDictionary, 19, ""},
      {Field::ZonePagesToProcess, 28, "0"},
      {Field::ZoneCaseFixing, 29, "0"},
      {Field::ZoneUseFullPageText, 36, "False"},
      {Field::ZoneStripBefore, 39, "", &J::StripCharsBefore},
      {Field::ZoneStripAfter, 39, "", &J::StripCharsAfter},
  };
  return layout;
}

// Uses a cursor of its own, so Read still has to step over the first line. The range is left to
// the callers: any 32-bit number is returned.
qint32 ReadVersion(const QStringList& lines) {
  LineReader in(lines);
  return qint32(ToInteger(in.Next(), INT32_MIN, INT32_MAX));
}

// The model comes in holding the values that are to stay where the file has no line and no
// fallback. beforeMatchKey may be empty; it runs just before old match keys are converted.
void Read(const QStringList& lines, JobModel& model, const std::function<void()>& beforeMatchKey) {
  LineReader in(lines);
  const qint32 version = ReadVersion(lines);
  if (version < 1 || version > kCurrentVersion) {
    throw common::QmError(common::kInvalidArgument, QStringLiteral("Unknown job file version %1").arg(version));
  }
  for (const Line& line : Layout()) {
    // No line may be taken here, or the later settings would shift. A version 34 file, for
    // example, gets "True" for SplitMultiPageInput (from 35) and keeps the model's
    // PreProcessCommand (from 37).
    if (line.since > version) {
      if (line.fallback) {
        if (line.kind == Kind::MaxFieldIndex)
          model.maxFieldIndex = qint16(QString::fromLatin1(*line.fallback).toInt());
        else
          Store(model.job, line.setting, QString::fromLatin1(*line.fallback));
      }
      continue;
    }
    switch (line.kind) {
      case Kind::Version:
      // Stepped over only: the version is known by now, and the saved window placement is not
      // applied.
      case Kind::Window: in.Next(); break;
      case Kind::Value: {
        const QString& text = in.Next();
        // The line has been taken even when it is not stored, which keeps the cursor in step.
        if (!(line.skippedInVersion1 && version == 1)) Store(model.job, line.setting, text);
        break;
      }
      case Kind::MaxFieldIndex: {
        const auto max = ToInteger(in.Next(), -32768, 32767);
        // Checked before the field block sizes its rows by it. The message counts fields, not the
        // index: 3 is reported as 4 fields.
        if (max < 4 || max > 98) {
          throw common::QmError(common::kInvalidArgument,
                                QStringLiteral("The job file gives %1 index fields; a job has 5 to 99").arg(max + 1));
        }
        model.maxFieldIndex = qint16(max);
        break;
      }
      case Kind::FieldBlock: ReadFieldBlock(in, version, model); break;
      case Kind::MatchKeyStep:
        // These versions have the autofill source and table (from 26) but not yet the key column
        // and field (from 30), so the key still sits in the field types.
        if (version >= 26 && version <= 29 &&
            (!model.job.AutofillSource.isEmpty() || !model.job.AutofillTable.isEmpty())) {
          if (beforeMatchKey) beforeMatchKey();
          ConvertMatchKeys(model);
        }
        break;
      case Kind::DbModeStep: model.job.DbMode = NormalisedDbMode(model.job.DbMode); break;
      case Kind::OldFileEnd:
        // The entries below start at version 8 or later and have no fallbacks, so there is nothing
        // left to do for these files.
        if (version <= 7) return;
        break;
      case Kind::ZoomLock:
        model.job.DisableZoomLocking = ToFlag(in.Next());
        // The two flags are opposites and must change together, because Write derives this line
        // from mEnableFieldZoom.
        model.job.mEnableFieldZoom = !model.job.DisableZoomLocking;
        break;
      case Kind::UserList: {
        // Non-empty lines in file order, and always one empty entry last.
        QStringList users{QString()};
        // The last entry is a free slot that an empty line leaves free: "op1", "", "op2" gives
        // "op1", "op2", "". Without any lines the list is one empty entry.
        while (!in.AtEnd()) {
          users.last() = in.Next();
          if (!users.last().isEmpty()) users.append(QString());
        }
        model.job.LoginUserList = users;
        break;
      }
    }
  }
}

QStringList Write(const JobModel& model, const WindowPlacement& window) {
  QStringList out;
  for (const Line& line : Layout()) {
    switch (line.kind) {
      case Kind::Version: out << QString::number(kCurrentVersion); break;
      case Kind::Window: {
        const int parts[] = {window.state, window.left, window.top, window.width, window.height};
        out << QString::number(parts[line.windowPart]);
        break;
      }
      case Kind::Value: out << OneLine(Format(model.job, line.setting)); break;
      case Kind::MaxFieldIndex: out << QString::number(model.maxFieldIndex); break;
      case Kind::FieldBlock:
        for (qint32 k = 0; k <= model.maxFieldIndex; ++k) {
          // Rows missing from the model are filled with defaults, as the reader expects exactly
          // maxFieldIndex + 1 of them. With index 4 that makes 5 x 21 = 105 lines.
          const FieldRow row = k < qint32(model.fields.size()) ? model.fields[size_t(k)] : DefaultFieldRow();
          for (const AttributeLine& a : AttributeLayout()) out << OneLine(row[size_t(a.attribute)]);
        }
        break;
      case Kind::ZoomLock: out << FlagText(!model.job.mEnableFieldZoom); break;
      case Kind::UserList:
        for (const QString& user : model.job.LoginUserList) {
          // Drops the empty closing entry, which Read adds again.
          if (!user.isEmpty()) out << OneLine(user);
        }
        break;
      // These only act on reading and have no line in the file.
      case Kind::MatchKeyStep:
      case Kind::DbModeStep:
      case Kind::OldFileEnd: break;
    }
  }
  return out;
}

}  // namespace quillmark::job_file
