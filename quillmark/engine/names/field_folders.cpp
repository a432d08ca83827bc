#include "quillmark/engine/names/field_folders.h"

#include <QDir>
#include <QFileInfo>

#include "common/qm_error.h"
#include "quillmark/engine/names/names_detail.h"
#include "quillmark/engine/names/strip_characters.h"

namespace quillmark {

using names_detail::FileValue;

QString CreateFieldFolders(QuillmarkState& qm) {
  const QString output = qm.OutputFolder();
  const QString root = QDir::cleanPath(output);
  QString relative;
  for (qint16 k = 0; k <= qm.MaxFieldIndex && k < qsizetype(qm.FieldDefs.size()); ++k) {
    const FieldRow& row = qm.FieldDefs[size_t(k)];
    if (row[Field::FieldType] == QStringLiteral("Unused") || !IsSet(row[Field::FieldFolder])) continue;
    const QString value = FileValue(qm, qm.batch.CurrentFileIndex, k).value_or(QString());
    relative += '/' + SafeNamePart(qm, k, value);
    const QString folder = QDir::cleanPath(output + relative);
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
