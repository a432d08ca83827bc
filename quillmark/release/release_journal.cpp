#include "quillmark/release/release_journal.h"

#include <sys/stat.h>
#include <unistd.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <cerrno>
#include <cstdio>
#include <functional>
#include <optional>
#include <utility>

#include "common/error_numbers.h"
#include "common/file_move.h"
#include "common/file_tools.h"
#include "common/owner_file.h"
#include "common/qm_error.h"
#include "common/text_file.h"
#include "platform/system/document_lock.h"
#include "quillmark/engine/job/job_file_layout.h"
#include "quillmark/engine/ports/module_error.h"
#include "quillmark/engine/state/job_defaults.h"

namespace quillmark {
namespace {

const QString kFolder = QStringLiteral("ReleaseJournal");
const QString kBatchFile = QStringLiteral("batch.json");
const QString kStepsFile = QStringLiteral("steps.log");
const QString kRelease = QStringLiteral("release");
const QString kJobFileStep = QStringLiteral("jobfile");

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

// The job file as it is now; empty when there is none to read.
QString JobHash(const QString& path) {
  if (path.isEmpty()) return {};
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return {};
  QCryptographicHash hash(QCryptographicHash::Sha256);
  if (!hash.addData(&file)) return {};
  return QString::fromLatin1(hash.result().toHex());
}

using common::EntryExists;
using common::RemoveEntry;

bool InsideAny(const QString& path, const QStringList& folders) {
  if (!QDir::isAbsolutePath(QString(path).replace(QLatin1Char('\\'), QLatin1Char('/')))) return false;
  for (const QString& folder : folders)
    if (common::PathInside(path, folder)) return true;
  return false;
}

// The first path a step record names that lies outside the folders: the
// fields that name files, and any other text that reads as a path.
std::optional<QString> StrayPath(const QJsonObject& record, const QStringList& folders) {
  static const QStringList kPathFields{QStringLiteral("target"),  QStringLiteral("file"),  QStringLiteral("pdf"),
                                       QStringLiteral("scratch"), QStringLiteral("aside"), QStringLiteral("passed")};
  std::optional<QString> stray;
  const std::function<void(const QJsonValue&, bool)> check = [&](const QJsonValue& value, bool isPath) {
    if (stray) return;
    if (value.isArray()) {
      for (const QJsonValue& v : value.toArray()) check(v, isPath);
    } else if (value.isObject()) {
      for (const QJsonValue& v : value.toObject()) check(v, false);
    } else if (value.isString()) {
      const QString text = value.toString();
      if (text.isEmpty()) return;
      const bool readsAsPath = text.contains(QLatin1Char('/')) || text.contains(QLatin1Char('\\'));
      if ((isPath || readsAsPath) && !InsideAny(text, folders)) stray = text;
    }
  };
  for (auto it = record.begin(); it != record.end(); ++it) check(it.value(), kPathFields.contains(it.key()));
  return stray;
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
  o[QStringLiteral("jobHash")] = JobHash(batch.JobFilePath);
  o[QStringLiteral("tempFolder")] = common::ResolvedPath(batch.BatchFolder);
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
  return !tempFolder.isEmpty() && EntryExists(FolderIn(tempFolder));
}

ReleaseJournal ReleaseJournal::Begin(QuillmarkState& qm) {
  ReleaseJournal journal;
  journal.batch_ = BatchOf(qm);
  // Without a batch folder there is nothing on disk to come back to.
  if (qm.batch.BatchFolder.isEmpty() || !QFileInfo(qm.batch.BatchFolder).isDir()) return journal;
  journal.folder_ = FolderIn(qm.batch.BatchFolder);
  // A journal that a run before this one left finished is of no use now.
  RemoveEntry(journal.folder_);
  // It is written whole under another name and renamed into place: a journal
  // never completely begun (a full disk, a kill) is no journal, and the batch
  // stays as it was.
  const QString part = PartFolderIn(qm.batch.BatchFolder);
  RemoveEntry(part);
  try {
    // Made here and now, the user's alone: never one that was put there.
    if (::mkdir(QFile::encodeName(part).constData(), 0700) != 0) throw common::QmError::FromErrno(errno, part);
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
    RemoveEntry(part);
    throw;
  }
  return journal;
}

ReleaseJournal ReleaseJournal::Open(const QString& tempFolder) {
  ReleaseJournal journal;
  journal.resumed_ = true;
  journal.folder_ = FolderIn(tempFolder);
  // Nothing of it is read, let alone changed, before it is known to be the
  // user's own.
  QString why = common::NotOwnFolder(journal.folder_);
  if (!why.isEmpty()) Unreadable(journal.folder_, why);
  const QString batchFile = common::JoinPath(journal.folder_, kBatchFile);
  const QByteArray batchBytes = common::ReadOwnFile(batchFile, why);
  if (!why.isEmpty()) Unreadable(batchFile, why);
  const QJsonDocument batch = QJsonDocument::fromJson(batchBytes);
  if (!batch.isObject()) Unreadable(batchFile, QStringLiteral("the journal of the batch is damaged"));
  journal.batch_ = batch.object();
  const QString stepsFile = common::JoinPath(journal.folder_, kStepsFile);
  QByteArray steps;
  if (EntryExists(stepsFile)) {
    steps = common::ReadOwnFile(stepsFile, why);
    if (!why.isEmpty()) Unreadable(stepsFile, why);
  }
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

std::optional<ReleaseJournal> ReleaseJournal::OpenOwn(const QuillmarkState& qm, QString& why) {
  why.clear();
  try {
    ReleaseJournal journal = Open(qm.job.TempFolder);
    why = journal.Mismatch(qm);
    if (why.isEmpty()) return journal;
  } catch (const std::exception& e) {
    const common::QmError error = ToQmError(e);
    why = error.detail().isEmpty() ? error.description() : error.detail();
    if (!error.path().isEmpty() && !why.contains(error.path())) why = error.path() + QStringLiteral(": ") + why;
  }
  return std::nullopt;
}

QString ReleaseJournal::Mismatch(const QuillmarkState& qm) const {
  const QJsonObject& o = batch_;
  const QString jobFile = qm.batch.JobFilePath;
  if (jobFile.isEmpty()) return QStringLiteral("no job file is loaded to hold it against");
  const QString hash = JobHash(jobFile);
  QStringList hashes{o.value(QStringLiteral("jobHash")).toString()};
  // The release itself may have saved the job file (its Autonumber).
  for (const QJsonObject& done : done_)
    if (done.value(QStringLiteral("step")).toString() == kJobFileStep)
      hashes << done.value(QStringLiteral("hash")).toString();
  const QString named = o.value(QStringLiteral("jobFile")).toString();
  if (hash.isEmpty() || !hashes.contains(hash) || named.isEmpty() ||
      common::ResolvedPath(named) != common::ResolvedPath(jobFile))
    return QStringLiteral("it was not written for the job %1").arg(jobFile);
  // Its copy of the job must be the loaded job where a setting runs a
  // command or names a folder: one that differs was not begun with it.
  job_file::JobModel copy{qm.job, qm.MaxFieldIndex, qm.FieldDefs};
  job_file::Read(TextsOf(o.value(QStringLiteral("job"))), copy, [] {});
  for (QString JobSettings::*setting :
       {&JobSettings::PreProcessCommand, &JobSettings::PostProcessCommand, &JobSettings::InputFolder,
        &JobSettings::OutputFolder, &JobSettings::TempFolder, &JobSettings::LogFolder}) {
    if (copy.job.*setting != qm.job.*setting)
      return QStringLiteral("its copy of the job holds \"%1\" where the job holds \"%2\"")
          .arg(copy.job.*setting, qm.job.*setting);
  }
  const QString temp = common::ResolvedPath(qm.job.TempFolder);
  for (const char* field : {"tempFolder", "batchFolder"}) {
    const QString named = o.value(QLatin1String(field)).toString();
    if (named.isEmpty() || common::ResolvedPath(named) != temp)
      return QStringLiteral("it names another temporary folder (%1) than the job's (%2)").arg(named, temp);
  }
  for (const auto& [field, folder] :
       {std::pair{"inputFolder", qm.job.InputFolder}, std::pair{"outputFolder", qm.job.OutputFolder}}) {
    const QString named = o.value(QLatin1String(field)).toString();
    if (named.isEmpty() != folder.isEmpty() ||
        (!folder.isEmpty() && common::ResolvedPath(named) != common::ResolvedPath(folder)))
      return QStringLiteral("it names another folder (%1) than the job's (%2)").arg(named, folder);
  }
  if (qm.job.OutputFolder.isEmpty()) return QStringLiteral("the job names no output folder to release into");
  const QString batchId = o.value(QStringLiteral("batchId")).toString();
  if (!batchId.isEmpty() && !common::IsPlainFileName(batchId))
    return QStringLiteral("its batch ID %1 is no plain name").arg(batchId);
  const QJsonArray files = o.value(QStringLiteral("files")).toArray();
  if (o.value(QStringLiteral("lastFile")).toInt(-2) != files.size() - 1)
    return QStringLiteral("its file count does not match its files");
  for (const QJsonValue& file : files) {
    const QString name = file.toArray().first().toString();
    if (!common::IsPlainFileName(name)) return QStringLiteral("the batch file name %1 is no plain name").arg(name);
    // A link there leads elsewhere: its pages are not the batch's.
    const QString path = common::JoinPath(qm.job.TempFolder, name);
    if (EntryExists(path) && !common::PathInside(path, qm.job.TempFolder))
      return QStringLiteral("the batch file %1 leads outside the temporary folder").arg(path);
  }
  QStringList folders;
  for (const QString& folder : {qm.job.OutputFolder, qm.job.TempFolder, qm.job.LogFolder})
    if (!folder.trimmed().isEmpty()) folders << folder;
  for (const QHash<QString, QJsonObject>* records : {&started_, &done_}) {
    for (const QJsonObject& record : *records) {
      if (const auto stray = StrayPath(record, folders))
        return QStringLiteral("its step %1 names %2, outside the job's folders")
            .arg(record.value(QStringLiteral("step")).toString(), *stray);
    }
  }
  return {};
}

void ReleaseJournal::Restore(QuillmarkState& qm) const {
  const QJsonObject& o = batch_;
  // The numbers this batch gave out are the journal's; every other setting
  // is the loaded job's.
  job_file::JobModel model{qm.job, qm.MaxFieldIndex, qm.FieldDefs};
  job_file::Read(TextsOf(o.value(QStringLiteral("job"))), model, [] {});
  for (size_t f = 0; f < qm.FieldDefs.size() && f < model.fields.size(); ++f) {
    FieldRow& field = qm.FieldDefs[f];
    const QString autonumber = QStringLiteral("Autonumber");
    if (field[Field::FieldType] == autonumber && model.fields[f][Field::FieldType] == autonumber)
      field[Field::FieldTemplate] = model.fields[f][Field::FieldTemplate];
  }
  qm.panel.Resize(qm.MaxFieldIndex);
  // A job with PDF output runs its batch as TIFF.
  const bool pdf = qm.job.OutputFileType == QStringLiteral("PDF");
  qm.overrides.OutputFileType = pdf ? std::optional<QString>(QStringLiteral("TIF")) : std::nullopt;
  qm.overrides.OutputIsPdf = pdf;
  // Folders picked for the batch while it ran; a journal of another run
  // names the job's own (Mismatch).
  if (!resumed_) {
    qm.overrides.InputFolder = o.value(QStringLiteral("inputFolder")).toString();
    qm.overrides.OutputFolder = o.value(QStringLiteral("outputFolder")).toString();
  }
  BatchState& batch = qm.batch;
  batch.BatchFolder = qm.job.TempFolder;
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

void ReleaseJournal::RecordJobFile(const QString& path) {
  const QString hash = JobHash(path);
  if (hash.isEmpty() || hash == batch_.value(QStringLiteral("jobHash")).toString()) return;
  QJsonObject line{{QStringLiteral("step"), kJobFileStep},
                   {QStringLiteral("key"), hash},
                   {QStringLiteral("hash"), hash},
                   {QStringLiteral("done"), true}};
  Append(line, common::AppendFlush::ToDisk);
  done_.insert(StepKey(kJobFileStep, hash), line);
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
