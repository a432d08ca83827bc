/*
 * Reacts to the events of the data control: it asks for better settings after a failed opening,
 * warns of refused field values, and brings the batch state, the panel and the window in line with
 * each record that becomes current. InstallDataEvents connects the handlers, which DataControl
 * then calls from its moves and clicks. The error handlers change settings without reopening
 * anything, so a new answer takes effect at the next Refresh. The move handler relies on the
 * control having filled the bound boxes already.
 */
#include "quillmark/engine/database/data_events.h"

#include <QFileInfo>
#include <functional>

#include "common/file_tools.h"
#include "common/prompter.h"
#include "platform/data/connection.h"
#include "quillmark/engine/names/connection_string.h"
#include "quillmark/engine/names/page_names.h"
#include "quillmark/engine/ports/module_error.h"

namespace quillmark {

namespace {

const QString kDatabaseError = QStringLiteral("Database Error");

bool IsUpdate(const QuillmarkState& qm) {
  return qm.job.DbMode == QStringLiteral("Update");
}

// Empty when the field has no definition; a negative index turns into a huge size_t and ends the
// same way.
QString FieldColumnOf(const QuillmarkState& qm, int field) {
  return size_t(field) < qm.FieldDefs.size() ? qm.FieldDefs[size_t(field)][Field::FieldDbColumn] : QString();
}

bool FieldFolderOf(const QuillmarkState& qm, int field) {
  return size_t(field) < qm.FieldDefs.size() && IsSet(qm.FieldDefs[size_t(field)][Field::FieldFolder]);
}

QString Text(const QVariant& value) {
  return value.isNull() ? QString() : value.toString();
}

// A cancelled prompt and a blank answer both give nullopt, on which the callers leave the settings
// as they are.
std::optional<QString> Ask(QuillmarkState& qm, const QString& prompt, const QString& defaultText) {
  std::optional<QString> answer =
      qm.services.prompter().Input(common::InputRequest{prompt, kDatabaseError, defaultText});
  if (!answer || answer->trimmed().isEmpty()) return std::nullopt;
  return answer->trimmed();
}

// The answer to the table prompt names a table or view; the rows come from it
// as they are, never from a statement the operator typed.
void AskForTable(QuillmarkState& qm, DataControl& data) {
  const std::optional<QString> answer =
      Ask(qm, QStringLiteral("Invalid table/query %1.  Please enter a valid table/query!").arg(qm.job.DbTable),
          qm.job.DbTable);
  if (!answer) return;
  try {
    // This connection serves to quote the name for the database in use. When it fails, the old
    // record source stays, as the assignment comes after both calls.
    platform::data::Connection db;
    db.Open(data.ConnectionString, data.UserName, data.Password);
    data.RecordSource = QStringLiteral("Select * FROM ") + db.QuotedTable(*answer);
    // The new statement has no "?" markers, so values left from the old one would have nothing to
    // bind to.
    data.RecordSourceParameters.clear();
  } catch (const std::exception& error) {
    ShowModuleError(qm, error, QStringLiteral("Data Error"));
  }
}

void AskForDataSource(QuillmarkState& qm, DataControl& data) {
  const std::optional<QString> answer = Ask(
      qm, QStringLiteral("Invalid Data Source: %1.  Please enter a valid DSN!").arg(qm.job.DbSource), qm.job.DbSource);
  if (!answer) return;
  // Kept in the job too, so that the next prompt offers this answer as its default.
  qm.job.DbSource = *answer;
  data.ConnectionString = BuildConnectionString(qm, *answer);
}

// The destination name of the record's file: its folder fields' values as
// folders, under the output folder.
QString Destination(QuillmarkState& qm, const QStringList& folders) {
  // GetFilename works from batch.CurrentFile, so this must run while that still holds the record's
  // own text. With the folders A and B, the name x.tif and the output folder /out, the result is
  // /out/A/B/x.tif.
  QString destination = GetFilename(qm);
  if (common::IsFullPath(destination)) return destination;
  QString path;
  for (const QString& folder : folders) path = common::JoinPath(path, folder);
  path = common::JoinPath(path, destination);
  return qm.OutputFolder().isEmpty() ? path : common::JoinPath(qm.OutputFolder(), path);
}

void MoveComplete(QuillmarkState& qm, MoveReason reason) {
  DataControl& data = qm.Data1();
  platform::data::RecordSet* records = data.OpenRecords();
  // After an Update the same row is still current. Going on would copy row 0 of IndexValues over
  // row 1, and the values of the record before would be lost.
  if (!records || records->RecordCount() == 0 || records->Bof() || records->Eof() || reason == MoveReason::Update)
    return;
  const bool update = IsUpdate(qm);
  BatchState& batch = qm.batch;
  QStringList values;
  QStringList folders;
  if (update) {
    // Row 0 holds the current record's values and row 1 those of the record before. Row 0 is
    // copied down before it is refilled: going from a record with "A" to one with "B" leaves "B"
    // in row 0 and "A" in row 1.
    if (!batch.IndexValues) batch.IndexValues.emplace();
    batch.IndexValues->resize(3);
    (*batch.IndexValues)[1] = (*batch.IndexValues)[0];
    for (int field = 0; field <= qm.MaxFieldIndex; ++field) {
      const QString column = FieldColumnOf(qm, field);
      // A field without a column still adds an empty text, which keeps the positions in values
      // equal to the field numbers.
      const QVariant value = column.isEmpty() ? QVariant() : records->Value(column);
      values << Text(value);
      if (!FieldFolderOf(qm, field)) continue;
      // A folder field without a column takes its folder from the text in its box; one whose
      // column is Null adds no folder.
      if (column.isEmpty())
        folders << (size_t(field) < qm.panel.boxes.size() ? qm.panel.box(field).text : QString());
      else if (!value.isNull())
        folders << value.toString();
    }
    (*batch.IndexValues)[0] = values;
  }

  const QVariant image = data.ImageFileColumn().isEmpty() ? QVariant() : records->Value(data.ImageFileColumn());
  // The record's own text first: GetFilename takes the name from it.
  batch.CurrentFile = qm.Held(Text(image));
  QString destination = GetFilename(qm);
  data.ScanThisFileEnabled = image.isNull();
  if (!image.isNull()) {
    destination = Destination(qm, folders);
    // The file found in the folders the batch holds, as it holds it: shown,
    // rescanned and saved from there whatever the job's name for it leads
    // to later.
    batch.CurrentFile = qm.Held(RecordImagePath(qm, image.toString()));
  }
  MainWindowPort& window = qm.services.window();
  // The window gets the file when it exists as a regular file, otherwise an empty one, so the
  // image of the record before does not stay on show.
  window.SetCurrentFile(!batch.CurrentFile.IsEmpty() && QFileInfo(batch.CurrentFile.ToOpen()).isFile()
                            ? batch.CurrentFile
                            : common::HeldFile());
  if (update && qm.job.DbRenameFiles)
    window.SetStatusPanel(2, QStringLiteral("Destination: ") + destination);
  else
    window.SetStatusPanel(2,
                          QStringLiteral("File %1 of %2").arg(records->AbsolutePosition()).arg(records->RecordCount()));

  const bool held = update && !qm.job.DbRevisionColumn.isEmpty() &&
                    Text(records->Value(qm.job.DbRevisionColumn)) == batch.LoginUserId;
  // A copy of the row before. It is unset for the first record after IndexValues was created, and
  // then nothing is carried over below.
  IndexRow before;
  if (batch.IndexValues && batch.IndexValues->size() > 1) before = (*batch.IndexValues)[1];
  // Makes sure there is a box for each field the loop touches without dropping any: with
  // MaxFieldIndex 4 and eight boxes the greater value is 7, and all eight stay.
  qm.panel.Resize(std::max<int>(qm.MaxFieldIndex, int(qm.panel.boxes.size()) - 1));
  for (int field = 0; field <= qm.MaxFieldIndex; ++field) {
    FieldBox& box = qm.panel.box(field);
    box.colour = held ? BoxColour::Blue : BoxColour::Black;
    if (!update) continue;
    const QString column = FieldColumnOf(qm, field);
    if (column.isEmpty() || !records->Value(column).isNull()) continue;
    if (!before || field >= before->size() || before->at(field).isEmpty()) continue;
    // A Null column takes over the value of the record before: after "Smith", a record with Null
    // gets "Smith". The bound box must get it as well, since it still shows the empty text and the
    // next CommitBoxes would write that back as Null.
    records->SetValue(column, before->at(field));
    if (!data.FieldColumn(field).isEmpty()) box.text = before->at(field);
  }
  // These are the values as read from the record, without those just carried over.
  if (update) (*batch.IndexValues)[0] = values;
  batch.CurrentFileIndex = 0;
  window.PageButtonDisable();
  const int focus = qm.job.DefaultField;
  if (focus >= 0 && size_t(focus) < qm.panel.boxes.size() && qm.panel.box(focus).enabled && data.FocusField)
    data.FocusField(focus);
  // The control raised Changed before this handler ran, so the colours and texts set here need
  // another call.
  if (data.Changed) data.Changed();
}

}  // namespace

namespace {

// Looks for the record's file under the input folder, then under the output folder, and returns
// the joined name, not the path that reached gave for the test. For "scans\a.tif" with /in and
// /out it tries /in/scans/a.tif and /out/scans/a.tif. When neither is a file, a full path is
// returned with its slashes turned, and anything else is placed under the output folder.
QString ImagePathIn(const QString& value, const QString& inputFolder, const QString& outputFolder,
                    const std::function<QString(const QString&)>& reached) {
  if (value.isEmpty()) return {};
  const QString path = QString(value).replace(u'\\', u'/');
  // Leading slashes go so that a value written as a full path can also be looked for below the two
  // folders.
  QString relative = path;
  while (relative.startsWith(u'/')) relative.remove(0, 1);
  for (const QString& folder : {inputFolder, outputFolder}) {
    if (folder.isEmpty()) continue;
    const QString candidate = common::JoinPath(folder, relative);
    if (QFileInfo(reached(candidate)).isFile()) return candidate;
  }
  if (common::IsFullPath(path)) return path;
  return common::JoinPath(outputFolder, relative);
}

}  // namespace

QString RecordImagePath(const QString& value, const QString& inputFolder, const QString& outputFolder) {
  return ImagePathIn(value, inputFolder, outputFolder, [](const QString& path) { return path; });
}

// Tests each candidate through qm.Held, the same way MoveComplete then holds the returned path, so
// both look at the same file.
QString RecordImagePath(const QuillmarkState& qm, const QString& value) {
  return ImagePathIn(value, qm.InputFolder(), qm.OutputFolder(),
                     [&qm](const QString& path) { return qm.Held(path).ToOpen(); });
}

void Data1_Error(QuillmarkState& qm, int errorNumber) {
  DataControl& data = qm.Data1();
  switch (errorNumber) {
    case common::kTableNotFound: AskForTable(qm, data); return;
    case common::kLoginRefusedInDataControl:
      // The login is expected to leave its result in the batch, so the two values are copied after
      // it returns. Another user name also makes Refresh open a new connection.
      if (qm.seams.ShowLogin) qm.seams.ShowLogin(qm);
      data.UserName = qm.batch.LoginUserId;
      data.Password = qm.batch.LoginPassword;
      return;
    case common::kDataSourceNotFound: AskForDataSource(qm, data); return;
    default:
      qm.services.prompter().Message(
          common::MessageRequest{QStringLiteral("%1 - %2").arg(errorNumber).arg(data.LastErrorText), kDatabaseError,
                                 common::MsgButtons::OK, common::MsgIcon::Critical});
  }
}

void Data1_FieldChangeComplete(QuillmarkState& qm, FieldChangeStatus status) {
  if (status != FieldChangeStatus::ErrorsOccurred) return;
  qm.services.prompter().Message(common::MessageRequest{
      QStringLiteral("Please check field values before you continue."), QStringLiteral("Error updating field"),
      common::MsgButtons::OK, common::MsgIcon::Exclamation});
}

// Exceptions end here in a message, so the move that raised the event still counts as done for its
// caller and the new row stays current.
void Data1_MoveComplete(QuillmarkState& qm, MoveReason reason) {
  if (qm.batch.JobIdle) return;
  try {
    MoveComplete(qm, reason);
  } catch (const std::exception& error) {
    ShowModuleError(qm, error,
                    QStringLiteral("Data Move Complete\nPlease ensure all index values are valid and retry.  If error "
                                   "persists, check database configuration and connectivity."));
  }
}

void InstallDataEvents(QuillmarkState& qm) {
  DataControl& data = qm.Data1();
  // The handlers keep this pointer, so the state must stay at its address for as long as they are
  // installed. A copy of the state needs its own call, or its events would act on the first one.
  QuillmarkState* state = &qm;
  data.Error = [state](int number) { Data1_Error(*state, number); };
  data.FieldChangeComplete = [state](FieldChangeStatus status) { Data1_FieldChangeComplete(*state, status); };
  data.MoveComplete = [state](MoveReason reason) { Data1_MoveComplete(*state, reason); };
}

}  // namespace quillmark
