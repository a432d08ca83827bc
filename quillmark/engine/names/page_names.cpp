#include "quillmark/engine/names/page_names.h"

#include <exception>

#include "common/file_tools.h"
#include "quillmark/engine/names/names_detail.h"
#include "quillmark/engine/names/strip_characters.h"
#include "quillmark/engine/ports/module_error.h"

namespace quillmark {
namespace {

using names_detail::BatchTime;
using names_detail::FieldAt;
using names_detail::FileValue;
using names_detail::TrimBlanks;

qsizetype LastSeparator(const QString& path) {
  return std::max(path.lastIndexOf('/'), path.lastIndexOf('\\'));
}

bool IsDigits(const QString& text) {
  if (text.isEmpty()) return false;
  for (QChar c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

QString Separator(QuillmarkState& qm) {
  return FilenameSeparatorPart(qm);
}

// The name less an extension of at most four characters.
QString WithoutExtension(QString name) {
  const qsizetype dot = name.lastIndexOf('.');
  if (dot >= 0 && name.size() - dot - 1 <= 4) name.truncate(dot);
  return name;
}

}  // namespace

QString GetFilenameNumber(QuillmarkState& qm, const QString& path, qint32 page) {
  try {
    if (page == 1 && !qm.program.NumberFirstFile) return path;
    const QString numbered =
        GetFilenameBase(qm, path) + Separator(qm) + common::PadNumber(page, 4) + '.' + common::GetFileExtension(path);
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
    QString text = WithoutExtension(path.mid(LastSeparator(path) + 1));
    const QString sep = Separator(qm);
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
      const QString sep = Separator(qm);
      for (qint16 k = 0; k <= qm.MaxFieldIndex; ++k) {
        const FieldRow& row = FieldAt(qm, k);
        if (row[Field::FieldType] == QStringLiteral("Unused") || !IsSet(row[Field::FieldInFilename])) continue;
        const auto value = FileValue(qm, 0, k);
        if (!value) continue;
        name += SafeNamePart(qm, k, *value) + sep;
      }
      name.chop(qMin(name.size(), sep.size()));
    }
    // A base name: the callers add the extension, so the current file's own
    // one goes, or each batch would add another (Batch.TIF.TIF).
    if (name.isEmpty() && !qm.batch.CurrentFile.IsEmpty())
      name = WithoutExtension(common::GetFileNamePart(qm.AsNamed(qm.batch.CurrentFile)));
    if (name.isEmpty()) name = stamp;
    return TrimBlanks(name);
  } catch (const std::exception& e) {
    ShowModuleError(qm, e, QStringLiteral("Get Filename"));
    return {};
  }
}

// Both come from the job file, which may have come from anywhere: a name
// must stay in its folder whatever they hold.
QString FilenameSeparatorPart(QuillmarkState& qm) {
  return SettingNamePart(qm, QStringLiteral("FilenameSeparator"), qm.job.FilenameSeparator);
}

QString OutputFileTypePart(QuillmarkState& qm) {
  return SettingNamePart(qm, QStringLiteral("OutputFileType"), qm.OutputFileType());
}

common::HeldFile ChangeExtension(const common::HeldFile& path, const QString& extension) {
  return common::HeldFile(ChangeExtension(path.ToOpen(), extension));
}

QString ChangeExtension(const QString& path, const QString& extension) {
  const qsizetype nameStart = LastSeparator(path) + 1;
  const qsizetype dot = path.lastIndexOf('.');
  if (dot < nameStart) return path;
  return path.left(dot + 1) + extension;
}

}  // namespace quillmark
