#include "quillmark/release/release_journal.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <cerrno>
#include <cstdio>
#include <optional>

#include "common/error_numbers.h"
#include "common/file_move.h"
#include "common/file_tools.h"
#include "common/qm_error.h"
#include "common/text_file.h"
#include "platform/system/document_lock.h"
#include "quillmark/engine/job/job_file_layout.h"
#include "quillmark/engine/state/job_defaults.h"

namespace quillmark {
namespace {

const QString kFolder = QStringLiteral("ReleaseJournal");
const QString kBatchFile = QStringLiteral("batch.json");
const QString kStepsFile = QStringLiteral("steps.log");
const QString kRelease = QStringLiteral("release");

QString StepKey(const QString& step, const QString& key) {
  return step + QLatin1Char('\n') + key;
}

QJsonValue Optional(const std::optional<QString>& value) {
  return value ? QJsonValue(*value) : QJsonValue();
}

std::optional<QString> OptionalText(const QJsonValue& value) {
  if (value.isNull() || value.isUndefined()) return std::nullopt;
  return value.toString();
}

QString TimeText(const QDateTime& time) {
  return time.toString(Qt::ISODateWithMs);
}

QDateTime TimeOf(const QJsonValue& value) {
  return QDateTime::fromString(value.toString(), Qt::ISODateWithMs);
}

QJsonObject BatchOf(QuillmarkState& qm) {
  const BatchState& batch = qm.batch;
  QJsonObject o;
  o[QStringLiteral("job")] = QJsonArray::fromStringList(
      job_file::Write(job_file::JobModel{qm.job, qm.MaxFieldIndex, qm.FieldDefs}, qm.services.window().Placement()));
  o[QStringLiteral("outputFileType")] = qm.OutputFileType();
  o[QStringLiteral("outputIsPdf")] = qm.OutputIsPdf();
  o[QStringLiteral("inputFolder")] = qm.InputFolder();
  o[QStringLiteral("outputFolder")] = qm.OutputFolder();
  o[QStringLiteral("jobFile")] = batch.JobFilePath;
  o[QStringLiteral("automatic")] = batch.AutomaticProcessing;
  o[QStringLiteral("batchFolder")] = batch.BatchFolder;
  o[QStringLiteral("batchId")] = batch.CurrentBatchId;
  o[QStringLiteral("start")] = TimeText(batch.BatchStartTime);
  o[QStringLiteral("user")] = batch.LoginUserId;
  o[QStringLiteral("lastFile")] = batch.LastFileIndex;
  QJsonArray files;
  if (batch.BatchFiles) {
    for (const BatchFileEntry& entry : *batch.BatchFiles) {
      QJsonArray elements;
      for (const QString& element : entry) elements.append(element);
      files.append(elements);
    }
  }
  o[QStringLiteral("files")] = files;
  QJsonArray values;
  if (batch.IndexValues) {
    for (const IndexRow& row : *batch.IndexValues)
      values.append(row ? QJsonValue(QJsonArray::fromStringList(*row)) : QJsonValue());
  }
  o[QStringLiteral("values")] = values;
  if (batch.TrackingRow) {
    const TrackingRowKey& key = *batch.TrackingRow;
    o[QStringLiteral("tracking")] = QJsonObject{{QStringLiteral("batchId"), key.batchId},
                                                {QStringLiteral("user"), key.user},
                                                {QStringLiteral("start"), TimeText(key.start)},
                                                {QStringLiteral("revision"), Optional(key.revision)}};
  }
  return o;
}

QStringList TextsOf(const QJsonValue& value) {
  QStringList texts;
  for (const QJsonValue& v : value.toArray()) texts << v.toString();
  return texts;
}

[[noreturn]] void Unreadable(const QString& path, const QString& why) {
  throw common::QmError(common::kInvalidFileFormat, common::DescriptionOf(common::kInvalidFileFormat), path, why);
}

// A stale temporary of `name`: ".NAME.XXXXXX" (the page writer's) or the
// move helper's ".NAME.~mvXXXXXX".
bool IsTemporaryOf(const QString& candidate, const QString& name) {
  const QString prefix = QLatin1Char('.') + name + QLatin1Char('.');
  if (!candidate.startsWith(prefix)) return false;
  const QString rest = candidate.mid(prefix.size());
  static const QRegularExpression six(QStringLiteral("^[A-Za-z0-9]{6}$"));
  return six.match(rest).hasMatch() || common::IsMoveTemporary(candidate);
}

// A kill during an append leaves part of a line at the end: it is cut, and
// the cut is on disk, before this run appends a line that would otherwise
// be joined to it and lost with it.
void CutTornLine(const QString& path, QByteArray& steps) {
  const qsizetype whole = steps.lastIndexOf('\n') + 1;
  if (whole == steps.size()) return;
  steps.truncate(whole);
  errno = 0;
  if (!QFile::resize(path, whole)) throw common::QmError::FromErrno(errno ? errno : EIO, path);
  common::SyncFile(path);
}

}  // namespace

QString ReleaseJournal::FolderIn(const QString& tempFolder) {
  return common::JoinPath(tempFolder, kFolder);
}

QString ReleaseJournal::PartFolderIn(const QString& tempFolder) {
  return common::JoinPath(tempFolder, kFolder + QStringLiteral(".part"));
}

bool ReleaseJournal::IsIn(const QString& tempFolder) {
  return !tempFolder.isEmpty() && QFileInfo(FolderIn(tempFolder)).isDir();
}

ReleaseJournal ReleaseJournal::Begin(QuillmarkState& qm) {
  ReleaseJournal journal;
  journal.batch_ = BatchOf(qm);
  // Without a batch folder there is nothing on disk to come back to.
  if (qm.batch.BatchFolder.isEmpty() || !QFileInfo(qm.batch.BatchFolder).isDir()) return journal;
  journal.folder_ = FolderIn(qm.batch.BatchFolder);
  // A journal that a run before this one left finished is of no use now.
  if (QFileInfo(journal.folder_).isDir()) QDir(journal.folder_).removeRecursively();
  // It is written whole under another name and renamed into place: a journal
  // never completely begun (a full disk, a kill) is no journal, and the batch
  // stays as it was.
  const QString part = PartFolderIn(qm.batch.BatchFolder);
  if (QFileInfo::exists(part)) QDir(part).removeRecursively();
  try {
    if (!QDir().mkpath(part))
      throw common::QmError(common::kPathNotFound, common::DescriptionOf(common::kPathNotFound), part);
    const QString batchFile = common::JoinPath(part, kBatchFile);
    // The job copy may hold a database password.
    common::WriteFileBytesAtomic(batchFile, QJsonDocument(journal.batch_).toJson(QJsonDocument::Compact),
                                 common::FileAccess::OwnerOnly);
    common::SyncFile(batchFile);
    common::WriteFileBytesAtomic(common::JoinPath(part, kStepsFile), {}, common::FileAccess::OwnerOnly);
    common::SyncFolder(part);
    if (std::rename(QFile::encodeName(part).constData(), QFile::encodeName(journal.folder_).constData()) != 0)
      throw common::QmError::FromErrno(errno, journal.folder_);
    common::SyncFolder(qm.batch.BatchFolder);
  } catch (...) {
    QDir(part).removeRecursively();
    throw;
  }
  return journal;
}

ReleaseJournal ReleaseJournal::Open(const QString& tempFolder) {
  ReleaseJournal journal;
  journal.resumed_ = true;
  journal.folder_ = FolderIn(tempFolder);
  const QString batchFile = common::JoinPath(journal.folder_, kBatchFile);
  const QJsonDocument batch = QJsonDocument::fromJson(common::ReadFileBytes(batchFile));
  if (!batch.isObject()) Unreadable(batchFile, QStringLiteral("the journal of the batch is damaged"));
  journal.batch_ = batch.object();
  const QString stepsFile = common::JoinPath(journal.folder_, kStepsFile);
  QByteArray steps = QFileInfo::exists(stepsFile) ? common::ReadFileBytes(stepsFile) : QByteArray();
  CutTornLine(stepsFile, steps);
  for (const QByteArray& line : steps.split('\n')) {
    const QJsonDocument record = QJsonDocument::fromJson(line);
    if (!record.isObject()) continue;
    const QJsonObject o = record.object();
    const QString key = StepKey(o.value(QStringLiteral("step")).toString(), o.value(QStringLiteral("key")).toString());
    (o.value(QStringLiteral("done")).toBool() ? journal.done_ : journal.started_).insert(key, o);
  }
  return journal;
}

void ReleaseJournal::Restore(QuillmarkState& qm) const {
  const QJsonObject& o = batch_;
  job_file::JobModel model{qm.job, qm.MaxFieldIndex, qm.FieldDefs};
  job_file::Read(TextsOf(o.value(QStringLiteral("job"))), model, [] {});
  qm.job = std::move(model.job);
  qm.MaxFieldIndex = model.maxFieldIndex;
  qm.FieldDefs = std::move(model.fields);
  qm.panel.Resize(qm.MaxFieldIndex);
  qm.overrides.OutputFileType = o.value(QStringLiteral("outputFileType")).toString();
  qm.overrides.OutputIsPdf = o.value(QStringLiteral("outputIsPdf")).toBool();
  qm.overrides.InputFolder = o.value(QStringLiteral("inputFolder")).toString();
  qm.overrides.OutputFolder = o.value(QStringLiteral("outputFolder")).toString();
  BatchState& batch = qm.batch;
  batch.JobFilePath = o.value(QStringLiteral("jobFile")).toString();
  batch.AutomaticProcessing = o.value(QStringLiteral("automatic")).toBool();
  batch.BatchFolder = o.value(QStringLiteral("batchFolder")).toString();
  batch.CurrentBatchId = o.value(QStringLiteral("batchId")).toString();
  // The batch log names it (Release): the value of the batch before is stale.
  batch.IndexLogPath.clear();
  batch.BatchStartTime = TimeOf(o.value(QStringLiteral("start")));
  batch.LoginUserId = o.value(QStringLiteral("user")).toString();
  batch.LastFileIndex = o.value(QStringLiteral("lastFile")).toInt(-1);
  BatchFileList files;
  for (const QJsonValue& file : o.value(QStringLiteral("files")).toArray()) {
    BatchFileEntry entry;
    const QJsonArray elements = file.toArray();
    for (int e = 0; e < BatchFile::kElementCount && e < elements.size(); ++e) entry[size_t(e)] = elements[e].toString();
    files.push_back(entry);
  }
  batch.BatchFiles = files;
  IndexValueList values;
  for (const QJsonValue& row : o.value(QStringLiteral("values")).toArray())
    values.push_back(row.isArray() ? IndexRow(TextsOf(row)) : IndexRow());
  batch.IndexValues = values;
  batch.ExportDocs.reset();
  batch.TrackingRow.reset();
  if (o.contains(QStringLiteral("tracking"))) {
    const QJsonObject t = o.value(QStringLiteral("tracking")).toObject();
    batch.TrackingRow =
        TrackingRowKey{t.value(QStringLiteral("batchId")).toString(), t.value(QStringLiteral("user")).toString(),
                       TimeOf(t.value(QStringLiteral("start"))), OptionalText(t.value(QStringLiteral("revision")))};
  }
  UpdateAutonumberFlag(qm);
  batch.CurrentFile.clear();
  batch.PreviousOutputFile.clear();
  batch.JobIdle = false;
}

QString ReleaseJournal::batchId() const {
  return batch_.value(QStringLiteral("batchId")).toString();
}

bool ReleaseJournal::finished() const {
  return done_.contains(StepKey(kRelease, {}));
}

std::optional<QJsonObject> ReleaseJournal::Started(const QString& step, const QString& key) const {
  const auto it = started_.constFind(StepKey(step, key));
  if (it == started_.cend()) return std::nullopt;
  return *it;
}

std::optional<QJsonObject> ReleaseJournal::Done(const QString& step, const QString& key) const {
  const auto it = done_.constFind(StepKey(step, key));
  if (it == done_.cend()) return std::nullopt;
  return *it;
}

void ReleaseJournal::Append(const QJsonObject& line, common::AppendFlush flush) {
  if (folder_.isEmpty()) return;
  common::AppendFileBytes(common::JoinPath(folder_, kStepsFile),
                          QJsonDocument(line).toJson(QJsonDocument::Compact) + '\n', flush);
}

void ReleaseJournal::Start(const QString& step, const QString& key, const QJsonObject& data) {
  QJsonObject line = data;
  line[QStringLiteral("step")] = step;
  line[QStringLiteral("key")] = key;
  Append(line, common::AppendFlush::ToDisk);
  started_.insert(StepKey(step, key), line);
}

void ReleaseJournal::Finish(const QString& step, const QString& key, const QJsonObject& data) {
  QJsonObject line = data;
  line[QStringLiteral("step")] = step;
  line[QStringLiteral("key")] = key;
  line[QStringLiteral("done")] = true;
  Append(line, common::AppendFlush::Later);
  done_.insert(StepKey(step, key), line);
}

void ReleaseJournal::Once(const QString& step, const std::function<void()>& work) {
  if (Started(step, {}) || Done(step, {})) return;
  Start(step, {});
  work();
  Finish(step, {});
}

void ReleaseJournal::UntilDone(const QString& step, const std::function<void()>& work) {
  if (Done(step, {})) return;
  Start(step, {});
  work();
  Finish(step, {});
}

void ReleaseJournal::AppendOnce(const QString& step, const QString& key, const QString& path, const QByteArray& bytes) {
  if (Done(step, key)) return;
  qint64 before = 0;
  if (const auto started = Started(step, key)) {
    before = qint64(started->value(QStringLiteral("size")).toDouble());
  } else {
    before = QFileInfo::exists(path) ? QFileInfo(path).size() : 0;
    Start(step, key, {{QStringLiteral("size"), double(before)}, {QStringLiteral("file"), path}});
  }
  bool written = false;
  if (QFileInfo::exists(path) && QFileInfo(path).size() > before) {
    QFile file(path);
    if (file.open(QIODevice::ReadOnly) && file.seek(before)) {
      const QByteArray tail = file.readAll();
      file.close();
      if (tail == bytes || tail.contains(bytes)) {
        written = true;  // the step was done; only its mark was missing
      } else if (bytes.startsWith(tail)) {
        // A torn append: cut back to where the step began.
        if (!QFile::resize(path, before)) throw common::QmError::FromErrno(errno ? errno : EIO, path);
      }
    }
  }
  if (written)
    common::SyncFile(path);  // found there, perhaps not yet on disk
  else
    common::AppendFileBytes(path, bytes);
  Finish(step, key);
}

QStringList ReleaseJournal::Outputs() const {
  QStringList paths;
  for (const QHash<QString, QJsonObject>* records : {&started_, &done_}) {
    for (const QJsonObject& record : *records) {
      for (const char* field : {"target", "file", "pdf", "scratch"}) {
        const QString path = record.value(QLatin1String(field)).toString();
        if (!path.isEmpty() && !paths.contains(path)) paths << path;
      }
    }
  }
  return paths;
}

void ReleaseJournal::RemoveStaleTemporaries() const {
  for (const QString& output : Outputs()) {
    const QString folder = common::GetFolderPart(output);
    const QString name = common::GetFileNamePart(output);
    if (folder.isEmpty() || name.isEmpty()) continue;
    // Another station's writer makes its temporaries of a shared document
    // only while it holds the document: they are left alone meanwhile.
    std::optional<platform::system::DocumentLock> lock;
    try {
      lock.emplace(output);
    } catch (const std::exception&) {
      continue;
    }
    for (const QString& candidate : QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System)) {
      if (IsTemporaryOf(candidate, name)) QFile::remove(common::JoinPath(folder, candidate));
    }
  }
}

void ReleaseJournal::Close() {
  if (!finished()) {
    Finish(kRelease, {});
    if (!folder_.isEmpty()) common::SyncFile(common::JoinPath(folder_, kStepsFile));
  }
  if (folder_.isEmpty()) return;
  QDir(folder_).removeRecursively();
  common::SyncFolder(common::GetFolderPart(folder_));
}

}  // namespace quillmark
