/*
 * Builds the names of page files, batches, logs and output folders from job settings, field values
 * and the batch time. Field values bound for file names, log names or folders pass through
 * SafeNamePart, while batch IDs take them as they are. GetFilenameNumber adds the page suffix that
 * GetFilenameBase peels off, so both depend on the same FilenameSeparator. The four Get functions
 * catch errors, show them and return an empty string; SafeNamePart and CreateFieldFolders throw to
 * their caller.
 */
#include "quillmark/engine/names.h"

#include <QDir>
#include <QFileInfo>
#include <exception>

#include "common/file_tools.h"
#include "common/qm_error.h"
#include "platform/system/system_names.h"
#include "quillmark/engine/module_error.h"
#include "quillmark/engine/names_detail.h"
#include "quillmark/engine/strip_characters.h"

namespace quillmark {
namespace {

using names_detail::BatchTime;
using names_detail::FieldAt;
using names_detail::FileValue;
using names_detail::TrimBlanks;

// Gives -1 for a path without a folder, so adding 1 yields the start of the file name in either
// case.
qsizetype LastSeparator(const QString& path) { return std::max(path.lastIndexOf('/'), path.lastIndexOf('\\')); }

// Accepts ASCII digits only, unlike QChar::isDigit, which also takes the digits of other scripts.
bool IsDigits(const QString& text) {
  if (text.isEmpty()) return false;
  for (QChar c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// Date of a batch or log name by level: 1 year, 2 month, 3 day, 4 hour, 5 time.
QString DatePart(const QDateTime& when, int level) {
  QString out;
  // The parts add up: level 3 gives 2005-03-07, level 5 gives 2005-03-07@140509, and level 0 gives
  // nothing.
  if (level >= 1) out += when.toString(QStringLiteral("yyyy"));
  if (level >= 2) out += when.toString(QStringLiteral("-MM"));
  if (level >= 3) out += when.toString(QStringLiteral("-dd"));
  if (level >= 4) out += when.toString(QStringLiteral("@HH"));
  if (level >= 5) out += when.toString(QStringLiteral("mmss"));
  return out;
}

bool HasControlCharacter(const QString& text) {
  for (QChar c : text) {
    if (c.category() == QChar::Other_Control) return true;
  }
  return false;
}

QString WithoutUnsafe(const QString& text) {
  QString out;
  for (QChar c : text) {
    if (c == '/' || c == '\\' || c.category() == QChar::Other_Control) continue;
    out.append(c);
  }
  // Trimming comes last because dropping a separator can leave a blank at the end, as in "ACME /".
  return TrimBlanks(out);
}

// As a folder level, "." would add nothing and ".." would climb to the parent, so both are refused
// along with separators.
bool IsUsableName(const QString& name) {
  return !name.isEmpty() && name != QStringLiteral(".") && name != QStringLiteral("..") &&
         !name.contains('/') && !name.contains('\\') && !HasControlCharacter(name);
}

}  // namespace

QString SafeNamePart(QuillmarkState& qm, qint16 field, const QString& value) {
  QString name = WithoutUnsafe(StripFileCharacters(qm, field, value, false));
  // BlankValueText is a setting and gets the same cleaning as a value; it also replaces values
  // such as ".." that are not empty.
  if (!IsUsableName(name)) name = WithoutUnsafe(StripFileCharacters(qm, -1, qm.program.BlankValueText, false));
  if (!IsUsableName(name)) {
    throw common::QmError(common::kPathFileAccessError,
                          QStringLiteral("The value \"%1\" cannot be used as a file or folder name").arg(value));
  }
  return name;
}

QString GetFilenameNumber(QuillmarkState& qm, const QString& path, qint32 page) {
  try {
    if (page == 1 && !qm.program.NumberFirstFile) return path;
    // Taking the base first replaces an old page suffix instead of stacking a second one: with
    // separator "_", page 3 of scan_0002.tif starts with scan_0003, not scan_0002_0003.
    const QString numbered = GetFilenameBase(qm, path) + qm.job.FilenameSeparator +
                             common::PadNumber(page, 4) + '.' + common::GetFileExtension(path);
    const qsizetype sep = LastSeparator(path);
    // The folder keeps the separator it was given with.
    return path.left(sep + 1) + numbered;
  } catch (const std::exception& e) {
    ShowModuleError(qm, e, QStringLiteral("Get Filename Number"));
    return {};
  }
}

QString GetFilenameBase(QuillmarkState& qm, const QString& path) {
  try {
    // The extension is that of the file name, never of a dotted folder.
    QString text = path.mid(LastSeparator(path) + 1);
    const qsizetype dot = text.lastIndexOf('.');
    // A dot marks an extension only with at most four characters after it: page.tiff becomes page,
    // but rev.20051 stays whole.
    if (dot >= 0 && text.size() - dot - 1 <= 4) text.truncate(dot);
    const QString& sep = qm.job.FilenameSeparator;
    // Removes suffixes from the end until one is not four digits: with "_", scan_0001_0002 becomes
    // scan, while scan_12 stays. With an empty separator a suffix cannot be told from the name, so
    // none is removed.
    while (!sep.isEmpty()) {
      const qsizetype at = text.lastIndexOf(sep);
      if (at < 0) break;
      const QString suffix = text.mid(at + sep.size());
      if (suffix.size() != 4 || !IsDigits(suffix) || text.size() <= sep.size() + 3) break;
      text.truncate(at);
    }
    return text;
  } catch (const std::exception& e) {
    ShowModuleError(qm, e, QStringLiteral("Get Filename Base"));
    return {};
  }
}

QString GetFilename(QuillmarkState& qm) {
  try {
    const QString stamp = BatchTime(qm).toString(QStringLiteral("yyyyMMddHHmmss"));
    QString name;
    if (!qm.batch.JobIdle && (qm.job.DbMode == QStringLiteral("Update") || qm.job.PreIndexBatch)) {
      for (qint16 k = 0; k <= qm.MaxFieldIndex; ++k) {
        const FieldRow& row = FieldAt(qm, k);
        if (row[Field::FieldType] == QStringLiteral("Unused") || !IsSet(row[Field::FieldInFilename])) continue;
        const auto value = FileValue(qm, 0, k);
        // A field without a value is left out, but an empty value still goes to SafeNamePart and
        // becomes BlankValueText.
        if (!value) continue;
        name += SafeNamePart(qm, k, *value) + qm.job.FilenameSeparator;
      }
      // Cuts the separator after the last value; the name is still empty here when no field
      // contributed.
      name.chop(qMin(name.size(), qm.job.FilenameSeparator.size()));
    }
    if (name.isEmpty() && !qm.batch.CurrentFile.isEmpty()) name = common::GetFileNamePart(qm.batch.CurrentFile);
    if (name.isEmpty()) name = stamp;
    return TrimBlanks(name);
  } catch (const std::exception& e) {
    ShowModuleError(qm, e, QStringLiteral("Get Filename"));
    return {};
  }
}

QString GetBatchName(QuillmarkState& qm, qint16 kind) {
  try {
    // Kind 12 becomes base 2 in example form. Kinds 4 to 9 and those from 14 up fail the range
    // check below, which also keeps the kFixed index in bounds.
    const bool example = kind >= kExampleOffset;
    const int base = example ? kind - kExampleOffset : kind;
    if (base < kBatchId || base > kAuditLogName) {
      throw common::QmError(common::kInvalidArgument, common::DescriptionOf(common::kInvalidArgument));
    }
    const bool isLogName = base != kBatchId;
    // Also true for the batch ID, which therefore takes its ID field from IndexLogIdField,
    // although its source is empty and its level fixed at 5.
    const bool indexSide = base <= kIndexLogName;
    const QString& sep = qm.job.FilenameSeparator;
    const QString source = base == kBatchId ? QString() : indexSide ? qm.job.IndexLogSource : qm.job.BatchLogSource;
    const qint16 idField = indexSide ? qm.job.IndexLogIdField : qm.job.BatchLogIdField;
    const int level = base == kBatchId ? 5 : indexSide ? qm.job.IndexLogInterval : qm.job.BatchLogInterval;
    static const char* const kFixed[] = {"", "IndexLog.idx", "BatchLog.log", "BatchAudit.aud"};
    const QString fixed = QString::fromLatin1(kFixed[base]);

    // A log's name must stay one file name in the log folder, whatever the
    // user typed at login or keyed into the ID field.
    auto user = [&] {
      return isLogName && !example ? SafeNamePart(qm, -1, qm.batch.LoginUserId) : qm.batch.LoginUserId;
    };
    QString prefix;
    if (source == QStringLiteral("UserID")) {
      prefix = user();
    } else if (source == QStringLiteral("Computer")) {
      prefix = platform::system::ComputerName();
    } else if (source == QStringLiteral("Both")) {
      prefix = platform::system::ComputerName() + sep + user();
    } else {
      // Any other source text is itself the prefix; when empty, as for the batch ID, no prefix is
      // added.
      prefix = source;
    }

    QString name;
    if (!prefix.isEmpty()) name += prefix + sep;
    // A negative index means no ID field. Until file 0 has an index row, a real name goes without
    // the ID part.
    if (idField >= 0) {
      if (example) {
        name += FieldAt(qm, idField)[Field::FieldName] + sep;
      } else if (qm.batch.IndexValues && !qm.batch.IndexValues->empty() && qm.batch.IndexValues->front()) {
        FieldAt(qm, idField);  // a field the job does not have is an error
        const QString value = FileValue(qm, 0, idField).value_or(QString());
        name += (isLogName ? SafeNamePart(qm, -1, value) : value) + sep;
      }
    }
    // With separator "_", user ann as source, no ID field and level 3, the index log becomes
    // ann_2005-03-07_IndexLog.idx.
    name += DatePart(BatchTime(qm), level);
    if (!fixed.isEmpty()) {
      if (!name.isEmpty()) name += sep;
      name += fixed;
    }
    return name;
  } catch (const std::exception& e) {
    ShowModuleError(qm, e, QStringLiteral("Get Batch Name"));
    return {};
  }
}

QString ChangeExtension(const QString& path, const QString& extension) {
  const qsizetype nameStart = LastSeparator(path) + 1;
  const qsizetype dot = path.lastIndexOf('.');
  // The last dot may belong to a folder, as in v1.2/scan, or be missing (-1); both lie before the
  // name. Otherwise the dot is kept, so the extension is passed without one.
  if (dot < nameStart) return path;
  return path.left(dot + 1) + extension;
}

QString FieldsToCsv(QuillmarkState& qm, const QStringList& values, bool quote) {
  QString out;
  bool any = false;
  // Stops at the shortest of the values, MaxFieldIndex and the definitions, so a short value list
  // gives fewer columns instead of a read past its end.
  for (qsizetype k = 0; k < values.size() && k <= qm.MaxFieldIndex && k < qsizetype(qm.FieldDefs.size()); ++k) {
    if (qm.FieldDefs[size_t(k)][Field::FieldType] == QStringLiteral("Unused")) continue;
    out += quote ? '"' + values[k] + '"' : values[k];
    out += ',';
    any = true;
  }
  if (any) out.chop(1);
  return out;
}

// Without a comma lastIndexOf gives -1, so the text is taken from position 0.
QString TextAfterLastComma(const QString& text) { return text.mid(text.lastIndexOf(',') + 1); }

QString CreateFieldFolders(QuillmarkState& qm) {
  const QString output = qm.OutputFolder();
  const QString root = QDir::cleanPath(output);
  QString relative;
  // Field order sets the nesting. mkdir makes a single level, so each pass relies on the folder of
  // the pass before it, and the first on the output folder.
  for (qint16 k = 0; k <= qm.MaxFieldIndex && k < qsizetype(qm.FieldDefs.size()); ++k) {
    const FieldRow& row = qm.FieldDefs[size_t(k)];
    if (row[Field::FieldType] == QStringLiteral("Unused") || !IsSet(row[Field::FieldFolder])) continue;
    // A missing value counts as empty here and becomes BlankValueText, so the folder depth does
    // not vary with the values, whereas GetFilename skips such a field.
    const QString value = FileValue(qm, qm.batch.CurrentFileIndex, k).value_or(QString());
    relative += '/' + SafeNamePart(qm, k, value);
    const QString folder = QDir::cleanPath(output + relative);
    // The slash after the root shuts out siblings: with root /out, a plain prefix test would
    // accept /out2/ACME. A root of "/" already ends in one.
    if (!folder.startsWith(root == QStringLiteral("/") ? root : root + '/')) {
      throw common::QmError(common::kPathFileAccessError,
                            QStringLiteral("The folder %1 lies outside the output folder").arg(folder));
    }
    // A folder that cannot be created is left for the move into it to report.
    if (!QFileInfo(folder).isDir()) QDir().mkdir(folder);
  }
  return relative;
}

}  // namespace quillmark
