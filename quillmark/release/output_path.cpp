/*
 * Builds the path a batch file is released to from the job's field definitions and that file's
 * index values. The fields are gone through in order, and one may add a folder level, a part of
 * the file name, or both. The batch file's own type then decides the extension, and the result
 * must pass a containment check before it is returned.
 */
#include "quillmark/release/output_path.h"

#include <QDir>
#include <algorithm>

#include "common/file_tools.h"
#include "common/qm_error.h"
#include "quillmark/engine/names/page_names.h"
#include "quillmark/engine/names/strip_characters.h"

namespace quillmark {
namespace {

// Gives an empty string when the batch has no index values, i is out of range or the file has no
// entry.
QString ValueOf(const QuillmarkState& qm, qint32 i, qint16 field) {
  const auto& values = qm.batch.IndexValues;
  if (!values || i < 0 || size_t(i) >= values->size() || !(*values)[size_t(i)]) return {};
  return (*values)[size_t(i)]->value(field);
}

bool Uses(const QuillmarkState& qm, qint16 field, Field::Attribute flag) {
  const FieldRow& row = qm.FieldDefs[size_t(field)];
  return row[Field::FieldType] != QStringLiteral("Unused") && IsSet(row[flag]);
}

// Every part is cleaned above; this is the last word on where a document goes.
void RequireInside(const QString& outputFolder, const QString& path) {
  if (outputFolder.isEmpty()) return;
  // Cleaning folds ".." by text alone: "/out/../x/a.TIF" becomes "/x/a.TIF" and is refused. The
  // added slash keeps "/out2" from passing as inside "/out".
  const QString root = QDir::cleanPath(outputFolder);
  if (QDir::cleanPath(path).startsWith(root == QStringLiteral("/") ? root : root + '/')) return;
  throw common::QmError(common::kPathFileAccessError,
                        QStringLiteral("The document %1 would lie outside the output folder %2").arg(path, outputFolder),
                        path);
}

}  // namespace

QString GetOutputPath(QuillmarkState& qm, qint32 i) {
  const QString batchName = qm.batch.BatchFiles.value().at(size_t(i))[BatchFile::Name];
  const qint16 last = qint16(std::min<qsizetype>(qm.MaxFieldIndex, qsizetype(qm.FieldDefs.size()) - 1));
  QString folder = qm.OutputFolder();
  QStringList nameParts;
  for (qint16 f = 0; f <= last; ++f) {
    if (Uses(qm, f, Field::FieldFolder)) folder = common::JoinPath(folder, SafeNamePart(qm, f, ValueOf(qm, i, f)));
    if (Uses(qm, f, Field::FieldInFilename)) nameParts << SafeNamePart(qm, f, ValueOf(qm, i, f));
  }
  // A flagged field adds its part even when its value is empty, so the batch file's own name
  // serves only when no field is flagged.
  const QString name = nameParts.isEmpty() ? GetFilenameBase(qm, batchName) : nameParts.join(FilenameSeparatorPart(qm));
  static const QStringList images{"GIF", "JPG", "TIF", "BMP"};
  const QString extension = common::GetFileExtension(batchName);
  // Other files keep their whole extension: a ".docx" cut to ".DOC" would
  // name a format it is not in, and its program could not open it.
  const qsizetype dot = batchName.lastIndexOf('.');
  const QString own = dot < 0 ? QString() : batchName.mid(dot + 1).toUpper();
  const QString path =
      common::JoinPath(folder, name + '.' + (images.contains(extension) ? OutputFileTypePart(qm) : own));
  RequireInside(qm.OutputFolder(), path);
  return path;
}

}  // namespace quillmark
