#include "quillmark/engine/values/value_list.h"

#include <QFileInfo>

#include "common/file_tools.h"
#include "common/qm_error.h"
#include "common/text_file.h"
#include "platform/data/connection.h"
#include "platform/data/record_set.h"
#include "quillmark/engine/batch/database.h"
#include "quillmark/engine/ports/module_error.h"

namespace quillmark {
namespace {

// A bare name lies in the program folder; anything with a folder in it is
// taken as it stands. The file's own name is matched without regard to
// case, as value lists come from Windows installations.
QString ValueListPath(const QuillmarkState& qm, const QString& name) {
  const bool bare = !name.contains(u'/') && !name.contains(u'\\') && !name.contains(u':');
  if (bare) return common::FindFileNoCase(qm.ProgramFolder, name);
  if (QFileInfo(name).isFile() || !name.contains(u'/')) return name;
  return common::FindPathNoCase(name);
}

void ShowLoadError(QuillmarkState& qm, int number, const QString& description, const QString& name) {
  qm.services.prompter().Message(QStringLiteral("Error %1 - %2 loading file %3").arg(number).arg(description, name),
                                 QStringLiteral("Error loading value list"), common::MsgButtons::OK,
                                 common::MsgIcon::Critical);
}

QStringList ReadValueFile(const QString& path) {
  QStringList lines = common::ReadTextLines(path);
  if (lines.isEmpty()) throw common::QmError(common::kSubscriptOutOfRange, QStringLiteral("Subscript out of range"));
  return lines;
}

// The distinct non-empty values of a column of the job's table (or of the
// auto-fill table when the job has an auto-fill source). Table and column
// come from settings and field templates: they are looked up in the
// catalog and quoted in its spelling, never spliced in as typed.
void LoadColumnValues(QuillmarkState& qm, std::optional<QStringList>& list, const QString& column) {
  const bool autofill = !qm.job.AutofillSource.isEmpty();
  const QString source = autofill ? qm.job.AutofillSource : qm.job.DbSource;
  const QString table = autofill ? qm.job.AutofillTable : qm.job.DbTable;

  platform::data::Connection connection;
  OpenDataSource(qm, connection, source);
  const QString resolvedTable = connection.ResolveTable(table);
  const QString quotedColumn = connection.QuotedColumn(resolvedTable, column);
  platform::data::RecordSet rows;
  rows.Open(connection,
            QStringLiteral("SELECT DISTINCT %1 FROM %2 ORDER BY %1").arg(quotedColumn, connection.Quote(resolvedTable)),
            platform::data::RecordSetOptions{0, true});
  if (rows.Eof()) return;
  QStringList values;
  for (; !rows.Eof(); rows.MoveNext()) {
    const QVariant value = rows.Value(0);
    if (!value.isNull() && !value.toString().isEmpty()) values << value.toString();
  }
  list = values;
}

}  // namespace

qint16 LoadValueList(QuillmarkState& qm, std::optional<QStringList>& list, const QString& name) {
  if (name.isEmpty()) return 0;
  try {
    const QString path = ValueListPath(qm, name);
    if (QFileInfo(path).isFile()) {
      list = ReadValueFile(path);
      return 0;
    }
    if (!qm.job.DbSource.isEmpty()) {
      LoadColumnValues(qm, list, name);
      return 0;
    }
    // No such file and no database to ask: the box says only which name.
    ShowLoadError(qm, 0, QString(), name);
    return 1;
  } catch (const std::exception& e) {
    const common::QmError error = ToQmError(e);
    ShowLoadError(qm, error.number(), error.description(), name);
  }
  return 1;
}

}  // namespace quillmark
