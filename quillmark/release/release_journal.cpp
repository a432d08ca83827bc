#include "quillmark/release/release_journal.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSet>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <optional>
#include <utility>

#include "common/error_numbers.h"
#include "common/file_identity.h"
#include "common/file_move.h"
#include "common/file_removal.h"
#include "common/file_tools.h"
#include "common/file_trust.h"
#include "common/folder_identity.h"
#include "common/name_bytes.h"
#include "common/owner_file.h"
#include "common/qm_error.h"
#include "common/text_file.h"
#include "common/user_folders.h"
#include "platform/system/document_lock.h"
#include "platform/system/lock_file.h"
#include "quillmark/engine/driver/interrupt_line.h"
#include "quillmark/engine/job/job_file_layout.h"
#include "quillmark/engine/state/job_defaults.h"
#include "quillmark/engine/state/job_folder_hold.h"

namespace quillmark {
namespace {

const QString kProgram = QStringLiteral("Quillmark");
const QString kFolder = QStringLiteral("release");
const QString kBatchFile = QStringLiteral("batch.json");
const QString kStepsFile = QStringLiteral("steps.log");
const QString kRelease = QStringLiteral("release");
const QString kTemporaryStep = QStringLiteral("temporary");
// Beside the journal's folder, so it outlives the journal: the temporaries
// a run could not remove.
const QString kLeftFile = QStringLiteral("left-temporaries.log");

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

using common::EntryExists;
using common::RemoveEntry;

// The folders the release acts in, each as the job names it and, where
// the run holds it, which folder that is: a later start finishes the
// release only in the very folder recorded.
const QString kFoldersKey = QStringLiteral("folders");
const std::pair<const char*, const char*> kActedIn[] = {{"output", "output"}, {"log", "log"}};

QString NameOf(const QuillmarkState& qm, const QString& kind) {
  return kind == QStringLiteral("log") ? qm.job.LogFolder : qm.OutputFolder();
}

QJsonObject HeldFoldersOf(const QuillmarkState& qm) {
  QJsonObject folders;
  for (const auto& [key, kind] : kActedIn) {
    const QString name = NameOf(qm, QString::fromLatin1(kind));
    if (name.isEmpty()) continue;
    QJsonObject folder{{QStringLiteral("name"), name}};
    if (const std::optional<common::FolderIdentity> id = common::FolderIdentityOfFd(qm.HeldFolder(name)))
      folder[QStringLiteral("id")] = id->ToText();
    folders[QString::fromLatin1(key)] = folder;
  }
  return folders;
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
  o[QStringLiteral("folders")] = HeldFoldersOf(qm);
  o[QStringLiteral("jobFile")] = batch.JobFilePath;
  o[QStringLiteral("automatic")] = batch.AutomaticProcessing;
  o[QStringLiteral("batchFolder")] = batch.BatchFolder;
  o[QStringLiteral("batchId")] = batch.CurrentBatchId;
  o[QStringLiteral("start")] = TimeText(batch.BatchStartTime);
  o[QStringLiteral("secondClaimed")] = !batch.BatchSecondUnclaimed;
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

QString ReleaseJournal::FolderOf(const QuillmarkState& qm) {
  return common::JoinPath(common::JobStateFolder(kProgram, qm.TempFolder(), qm.batch.JobFilePath), kFolder);
}

QString ReleaseJournal::PartFolderOf(const QuillmarkState& qm) {
  return FolderOf(qm) + QStringLiteral(".part");
}

void ReleaseJournal::RemoveClosed(const QuillmarkState& qm) {
  if (!qm.job.TempFolder.isEmpty()) common::RemoveClosedRecords(FolderOf(qm));
}

bool ReleaseJournal::IsFor(const QuillmarkState& qm) {
  return !qm.TempFolder().isEmpty() && EntryExists(FolderOf(qm));
}

ReleaseJournal ReleaseJournal::Begin(QuillmarkState& qm) {
  ReleaseJournal journal;
  journal.batch_ = BatchOf(qm);
  // Without a batch folder there is nothing on disk to come back to.
  if (qm.batch.BatchFolder.isEmpty() || !QFileInfo(qm.batch.BatchFolder).isDir()) return journal;
  journal.folder_ = FolderOf(qm);
  const QString jobFolder = common::GetFolderPart(journal.folder_);
  common::MakeJobStateFolder(kProgram, jobFolder);
  // A journal that a run before this one left finished is of no use now.
  common::RemoveRecordFolder(journal.folder_);
  // It is written whole under another name and renamed into place: a journal
  // never completely begun (a full disk, a kill) is no journal, and the batch
  // stays as it was.
  const QString part = PartFolderOf(qm);
  RemoveEntry(part);
  try {
    if (::mkdir(common::NameBytes(part).constData(), 0700) != 0) throw common::QmError::FromErrno(errno, part);
    const QString batchFile = common::JoinPath(part, kBatchFile);
    // The job copy may hold a database password.
    common::WriteFileBytesAtomic(batchFile, QJsonDocument(journal.batch_).toJson(QJsonDocument::Compact),
                                 common::FileAccess::OwnerOnly);
    common::SyncFile(batchFile);
    common::WriteFileBytesAtomic(common::JoinPath(part, kStepsFile), {}, common::FileAccess::OwnerOnly);
    common::SyncFolder(part);
    if (std::rename(common::NameBytes(part).constData(), common::NameBytes(journal.folder_).constData()) != 0)
      throw common::QmError::FromErrno(errno, journal.folder_);
    common::SyncFolder(jobFolder);
  } catch (...) {
    RemoveEntry(part);
    throw;
  }
  return journal;
}

ReleaseJournal ReleaseJournal::Open(const QString& folder) {
  ReleaseJournal journal;
  journal.resumed_ = true;
  journal.folder_ = folder;
  QString why;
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
    if (o.value(QStringLiteral("step")).toString() == kTemporaryStep)
      journal.temporaries_.insert(o.value(QStringLiteral("key")).toString(), o);
    else
      (o.value(QStringLiteral("done")).toBool() ? journal.done_ : journal.started_).insert(key, o);
  }
  return journal;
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
  // The folders the batch was taken from and released to, picked for it or
  // the job's then: a release is finished where it began.
  qm.overrides.InputFolder = o.value(QStringLiteral("inputFolder")).toString();
  qm.overrides.OutputFolder = o.value(QStringLiteral("outputFolder")).toString();
  BatchState& batch = qm.batch;
  batch.BatchFolder = qm.TempFolder();
  batch.CurrentBatchId = o.value(QStringLiteral("batchId")).toString();
  // The batch log names it (Release): the value of the batch before is stale.
  batch.IndexLogPath.clear();
  batch.BatchStartTime = TimeOf(o.value(QStringLiteral("start")));
  // A journal of a version that did not record it had its second claimed.
  batch.BatchSecondUnclaimed = !o.value(QStringLiteral("secondClaimed")).toBool(true);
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
  batch.CurrentFile = {};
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

QStringList ReleaseJournal::Keys(const QString& step) const {
  QSet<QString> keys;
  const QString prefix = StepKey(step, {});
  for (const QHash<QString, QJsonObject>* steps : {&started_, &done_})
    for (auto it = steps->cbegin(); it != steps->cend(); ++it)
      if (it.key().startsWith(prefix)) keys.insert(it.key().mid(prefix.size()));
  return keys.values();
}

QList<QJsonObject> ReleaseJournal::Failed(const QString& step) const {
  QList<QJsonObject> failed;
  const QString prefix = StepKey(step, {});
  for (auto it = done_.cbegin(); it != done_.cend(); ++it)
    if (it.key().startsWith(prefix) && it->value(QStringLiteral("failed")).toBool()) failed << *it;
  return failed;
}

void ReleaseJournal::Append(const QJsonObject& line, common::AppendFlush flush) {
  if (folder_.isEmpty()) return;
  common::AppendFileBytes(common::JoinPath(folder_, kStepsFile),
                          QJsonDocument(line).toJson(QJsonDocument::Compact) + '\n', flush);
}

void ReleaseJournal::Start(const QString& step, const QString& key, const QJsonObject& data) {
  Start(step, key, data, common::AppendFlush::ToDisk);
}

void ReleaseJournal::StartUnflushed(const QString& step, const QString& key, const QJsonObject& data) {
  Start(step, key, data, common::AppendFlush::Later);
}

void ReleaseJournal::Start(const QString& step, const QString& key, const QJsonObject& data,
                           common::AppendFlush flush) {
  QJsonObject line = data;
  line[QStringLiteral("step")] = step;
  line[QStringLiteral("key")] = key;
  Append(line, flush);
  started_.insert(StepKey(step, key), line);
}

void ReleaseJournal::Flush() {
  if (!folder_.isEmpty()) common::SyncFile(common::JoinPath(folder_, kStepsFile));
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

void ReleaseJournal::AppendOnce(const QString& step, const QString& key, const QString& path, const QByteArray& bytes,
                                std::chrono::milliseconds wait, const common::HeldFile& reachedAt) {
  const QString& file = reachedAt.IsEmpty() ? path : reachedAt.ToOpen();
  // A failed append is no evidence either way: its own record of where its
  // bytes were to go tells, below, whether they went in.
  if (const auto done = Done(step, key); done && !done->value(QStringLiteral("failed")).toBool()) return;
  // Every writer of the file appends under its lock, so the place recorded
  // under it is this step's alone: the step went through when its bytes are
  // there, whatever others appended after or hold elsewhere in the file.
  const platform::system::DocumentLock lock(file, path, wait);
  // An append that failed recorded where the file ended after it: ending at
  // its own place, none of its bytes went in, and what lies there now was
  // written since by another step or station (the same text, another
  // document's line of the same values, included). It goes in anew.
  const auto started = Started(step, key);
  const bool nothingWentIn =
      started && started->contains(QStringLiteral("end")) &&
      qint64(started->value(QStringLiteral("end")).toDouble()) <= qint64(started->value(QStringLiteral("size")).toDouble());
  if (started && !nothingWentIn) {
    const qint64 at = qint64(started->value(QStringLiteral("size")).toDouble());
    const QByteArray after = common::ReadSharedFile(file).mid(at);
    if (after.startsWith(bytes)) {
      common::SyncFile(file);  // found there, perhaps not yet on disk
      Finish(step, key);
      return;
    }
    // A torn append is cut back to its place; nobody wrote after it, as
    // nobody writes without the lock held here.
    if (!after.isEmpty() && bytes.startsWith(after)) {
      const int fd = common::OpenInSharedFolder(file, O_WRONLY);
      const bool cut = fd >= 0 && ::ftruncate(fd, at) == 0;
      const int error = errno;
      if (fd >= 0) ::close(fd);
      if (!cut) throw common::QmError::FromErrno(error ? error : EIO, path);
    }
  }
  // The file's size; nothing when it cannot be told (a file not there yet
  // has none: 0).
  const auto sizeNow = [&file]() -> std::optional<qint64> {
    const int fd = common::OpenInSharedFolder(file, O_RDONLY);
    if (fd < 0) return errno == ENOENT ? std::optional<qint64>(0) : std::nullopt;
    struct stat info {};
    const bool read = ::fstat(fd, &info) == 0;
    ::close(fd);
    return read ? std::optional<qint64>(info.st_size) : std::nullopt;
  };
  const qint64 at = sizeNow().value_or(0);
  Start(step, key, {{QStringLiteral("size"), double(at)}, {QStringLiteral("file"), path}});
  try {
    common::AppendFileBytes(file, bytes);
  } catch (const std::exception&) {
    // Still under the lock: where the file ends now tells the next run
    // whether the bytes went in (a failed write leaves the file as it was;
    // a failed flush after it leaves them there). Not told, or not
    // recorded, the next run judges by the bytes at the place alone.
    try {
      if (const std::optional<qint64> end = sizeNow())
        Start(step, key,
              {{QStringLiteral("size"), double(at)}, {QStringLiteral("file"), path}, {QStringLiteral("end"), double(*end)}});
    } catch (const std::exception&) {
    }
    throw;
  }
  Finish(step, key);
}

void ReleaseJournal::NoteTemporary(const common::TemporaryFile& file) {
  if (folder_.isEmpty()) return;
  QJsonObject line{{QStringLiteral("step"), kTemporaryStep}, {QStringLiteral("key"), file.path}};
  // As text: a JSON number does not hold every 64-bit value.
  if (file.made) {
    line[QStringLiteral("device")] = QString::number(file.device);
    line[QStringLiteral("inode")] = QString::number(file.inode);
  }
  Append(line, common::AppendFlush::Later);
  temporaries_.insert(file.path, line);
}

std::optional<common::FileId> ReleaseJournal::MadeTemporary(const QString& path) const {
  const auto found = temporaries_.constFind(path);
  if (found == temporaries_.cend() || !found->contains(QStringLiteral("inode"))) return std::nullopt;
  bool deviceRead = false;
  bool inodeRead = false;
  const common::FileId id{found->value(QStringLiteral("device")).toString().toULongLong(&deviceRead),
                          found->value(QStringLiteral("inode")).toString().toULongLong(&inodeRead)};
  // A record that cannot be read names no file: none is taken for it.
  if (!deviceRead || !inodeRead) return common::FileId{};
  return id;
}

namespace {

QString LeftFileIn(const QString& jobFolder) {
  return common::JoinPath(jobFolder, kLeftFile);
}

// A left temporary as recorded: its path, and the file made there where
// that is known.
struct LeftTemporary {
  QString path;
  std::optional<common::FileId> made;
  // A document a join kept aside (whoever owns it): the file as it was
  // left, and the folder it was left in.
  std::optional<common::FileIdentity> kept;
  std::optional<common::FolderIdentity> folder;
};

QList<LeftTemporary> ReadLeft(const QString& file) {
  QList<LeftTemporary> left;
  if (!common::EntryExists(file)) return left;
  QString why;
  const QByteArray bytes = common::ReadOwnFile(file, why);
  for (const QByteArray& line : bytes.split('\n')) {
    const QJsonObject o = QJsonDocument::fromJson(line).object();
    const QString path = o.value(QStringLiteral("path")).toString();
    if (path.isEmpty()) continue;
    LeftTemporary entry{path, std::nullopt, std::nullopt, std::nullopt};
    if (o.contains(QStringLiteral("inode")))
      entry.made = common::FileId{o.value(QStringLiteral("device")).toString().toULongLong(),
                                  o.value(QStringLiteral("inode")).toString().toULongLong()};
    entry.kept = common::FileIdentity::FromText(o.value(QStringLiteral("kept")).toString());
    entry.folder = common::FolderIdentity::FromText(o.value(QStringLiteral("folder")).toString());
    // A kept document known by less than both is never removed.
    if (o.contains(QStringLiteral("kept")) && (!entry.kept || !entry.folder)) continue;
    left << entry;
  }
  return left;
}

// The record of what is left, 0600 whatever the umask; none when nothing is.
void WriteLeft(const QString& file, const QList<LeftTemporary>& left) {
  if (left.isEmpty()) {
    if (common::EntryExists(file)) common::RemoveInOwnFolder(file);
    return;
  }
  QByteArray bytes;
  for (const LeftTemporary& entry : left) {
    QJsonObject o{{QStringLiteral("path"), entry.path}};
    if (entry.made) {
      o[QStringLiteral("device")] = QString::number(entry.made->device);
      o[QStringLiteral("inode")] = QString::number(entry.made->inode);
    }
    if (entry.kept && entry.folder) {
      o[QStringLiteral("kept")] = entry.kept->ToText();
      o[QStringLiteral("folder")] = entry.folder->ToText();
    }
    bytes += QJsonDocument(o).toJson(QJsonDocument::Compact) + '\n';
  }
  common::WriteFileBytesAtomic(file, bytes, common::FileAccess::OwnerOnly);
}

// The identity of the folder that holds `path` now; nothing when none does.
std::optional<common::FolderIdentity> FolderIdentityAt(const QString& path) {
  const int fd = ::open(common::NameBytes(common::GetFolderPart(path)).constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  const std::optional<common::FolderIdentity> id = common::FolderIdentityOfFd(fd);
  if (fd >= 0) ::close(fd);
  return id;
}

// A document a join kept aside and could not remove, at `at` (where the
// run reaches the recorded `path`): removed once the folder there is the
// one it was left in and the file there is the one left. Empty when it
// went, or when that folder no longer holds it; else why it stays.
QString RemoveKeptDocument(const LeftTemporary& entry, const common::HeldFile& held, bool& gone) {
  const QString& at = held.ToOpen();
  gone = false;
  const std::optional<common::FolderIdentity> folder = FolderIdentityAt(at);
  if (!folder || !entry.folder->IsSameFolder(*folder))
    return QStringLiteral("%1 is left where it is: %2 is no longer the folder it was left in, so it is not removed "
                          "there; it is removed once that folder is under the name again")
        .arg(entry.path, common::GetFolderPart(entry.path));
  struct stat now {};
  if (::lstat(common::NameBytes(at).constData(), &now) != 0 || !S_ISREG(now.st_mode) ||
      !common::MovedFileIsTheOneRead(now, *entry.kept)) {
    // Gone from its folder, or another file took its name since.
    gone = true;
    return {};
  }
  const int result = common::RemoveTheFileRead(at, common::IdentityOf(now));
  gone = result == 0 || result == ENOENT;
  return common::WhyLeft(entry.path, result);
}

// Removes each (`held` gives where the run reaches a recorded path); those
// that stay are recorded in `file` (empty: nowhere) with those it held
// before that were not tried now, and why each stays is given back.
QStringList RemoveOrRecord(const QString& file, const QList<LeftTemporary>& temporaries,
                           const std::function<common::HeldFile(const QString&)>& held) {
  QStringList whys;
  QList<LeftTemporary> left;
  QSet<QString> tried;
  for (const LeftTemporary& entry : temporaries) {
    tried.insert(entry.path);
    const common::HeldFile at = held(entry.path);
    bool gone = false;
    QString why = entry.kept ? RemoveKeptDocument(entry, at, gone) : common::RemoveOwnFile(at.ToOpen(), entry.made);
    if (entry.kept ? !gone : !why.isEmpty()) {
      if (!why.isEmpty()) whys << why;
      left << entry;
    }
  }
  if (file.isEmpty()) return whys;
  for (const LeftTemporary& earlier : ReadLeft(file))
    if (!tried.contains(earlier.path)) left << earlier;
  try {
    WriteLeft(file, left);
  } catch (const std::exception&) {
    // Named now all the same; only the later runs will not know of it.
  }
  return whys;
}

}  // namespace

QStringList ReleaseJournal::RemoveLeftTemporaries(const QuillmarkState& qm) {
  if (qm.TempFolder().isEmpty()) return {};
  const QString file = LeftFileIn(common::GetFolderPart(FolderOf(qm)));
  const QList<LeftTemporary> recorded = ReadLeft(file);
  if (recorded.isEmpty()) return {};
  QStringList whys = RemoveOrRecord(file, recorded, [&qm](const QString& path) { return qm.Held(path); });
  for (QString& why : whys) why = qm.AsNamed(why);
  return whys;
}

void ReleaseJournal::RecordLeftDocument(const QString& path, const common::HeldFile& at,
                                        const common::FileIdentity& kept) const {
  if (folder_.isEmpty()) return;
  const std::optional<common::FolderIdentity> folder = FolderIdentityAt(at.ToOpen());
  if (!folder) return;
  const QString file = LeftFileIn(common::GetFolderPart(folder_));
  QList<LeftTemporary> left;
  for (const LeftTemporary& earlier : ReadLeft(file))
    if (earlier.path != path) left << earlier;
  // Its device and inode as a temporary's too: an earlier version, which
  // knows no kept documents, removes only that very file, and only where it
  // is this account's own.
  left << LeftTemporary{path, kept.id, kept, folder};
  WriteLeft(file, left);
}

QStringList ReleaseJournal::RemoveStaleTemporaries() const {
  // A temporary that a step still under way names as its own (its start's
  // "temporary") is that step's evidence: the step is done when it began
  // renaming it and it is gone (a text output's), so it is the step's to
  // remove, once a later start of it records it as stale.
  QSet<QString> claimed;
  for (auto it = started_.cbegin(); it != started_.cend(); ++it)
    if (!done_.contains(it.key())) claimed.insert(it->value(QStringLiteral("temporary")).toString());
  QList<LeftTemporary> stale;
  for (auto it = temporaries_.cbegin(); it != temporaries_.cend(); ++it) {
    const QString& path = it.key();
    if (claimed.contains(path) || path.endsWith(kReplacedSuffix)) continue;
    if (common::GetFolderPart(path).isEmpty() || !common::IsPlainFileName(common::GetFileNamePart(path))) continue;
    // Renamed into place since, its name may have been taken again by
    // another account's file: only the very file recorded goes.
    stale << LeftTemporary{path, MadeTemporary(path), std::nullopt, std::nullopt};
  }
  return RemoveOrRecord(folder_.isEmpty() ? QString() : LeftFileIn(common::GetFolderPart(folder_)), stale, held_);
}


namespace {

const QString kLeftPrefix = QStringLiteral(".left-");

// The name a journal set aside takes beside the journal's own, and the
// hidden folder its batch files take in the temporary folder: the same for
// the same batch, so a stop between the two moves is finished by the next
// start under the same names.
QString AsideTag(const QString& batchId) {
  return QString::fromLatin1(QCryptographicHash::hash(batchId.toUtf8(), QCryptographicHash::Sha256).toHex().left(32));
}

QString FilesAsideIn(const QuillmarkState& qm, const QString& tag) {
  return common::JoinPath(qm.TempFolder(), QStringLiteral(".qmrelease") + kLeftPrefix + tag);
}

QStringList FilesOf(const QString& folder) {
  QStringList files = QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
  files.removeAll(platform::system::kFolderLockFileName);
  return files;
}

// Moves every file of one folder of the user's own into another on the
// same file system.
void MoveFilesBetween(const QString& from, const QString& to) {
  for (const QString& name : FilesOf(from)) common::MoveFile(common::JoinPath(from, name), common::JoinPath(to, name));
}

void RenameRecord(const QString& from, const QString& to) {
  if (std::rename(common::NameBytes(from).constData(), common::NameBytes(to).constData()) != 0)
    throw common::QmError::FromErrno(errno, to);
  common::SyncFolder(common::GetFolderPart(to));
}

}  // namespace

QList<ReleaseJournal::MovedFolder> ReleaseJournal::MovedFolders(QuillmarkState& qm) const {
  QList<MovedFolder> moved;
  const QJsonObject folders = batch_.value(kFoldersKey).toObject();
  for (const auto& [key, kind] : kActedIn) {
    const QJsonObject folder = folders.value(QString::fromLatin1(key)).toObject();
    const QString name = folder.value(QStringLiteral("name")).toString();
    // A journal of an earlier version, or a folder not held then, is
    // finished by the folder's name, as it always was.
    const std::optional<common::FolderIdentity> recorded =
        common::FolderIdentity::FromText(folder.value(QStringLiteral("id")).toString());
    if (name.isEmpty() || !recorded) continue;
    if (qm.HeldFolder(name) < 0) {
      QString refusal;
      HoldJobFolder(qm, name, QString::fromLatin1(kind), refusal);
    }
    const std::optional<common::FolderIdentity> now = common::FolderIdentityOfFd(qm.HeldFolder(name));
    if (now && recorded->IsSameFolder(*now)) continue;
    const QString leadsTo = common::ResolvedPath(name);
    moved << MovedFolder{QString::fromLatin1(kind), name,
                         now && QFileInfo(leadsTo).isDir() ? leadsTo : QString()};
  }
  return moved;
}

QStringList ReleaseJournal::KeepAsideWhereMoved(QuillmarkState& qm) {
  if (qm.TempFolder().isEmpty()) return {};
  const QString journalFolder = FolderOf(qm);
  const QString jobFolder = common::GetFolderPart(journalFolder);
  const QString leftPrefix = common::GetFileNamePart(journalFolder) + kLeftPrefix;
  if (IsFor(qm)) {
    const ReleaseJournal journal = Open(journalFolder);
    const QString tag = AsideTag(journal.batchId());
    if (!journal.finished() && !journal.MovedFolders(qm).isEmpty()) {
      // What the temporary folder holds is this release's (its batch files
      // not yet released, their side files): it goes with it, out of the
      // way of the job's next batches, then the journal.
      const QString files = FilesAsideIn(qm, tag);
      if (!FilesOf(qm.TempFolder()).isEmpty()) {
        if (::mkdir(common::NameBytes(files).constData(), 0700) != 0 && errno != EEXIST)
          throw common::QmError::FromErrno(errno, files);
        MoveFilesBetween(qm.TempFolder(), files);
      }
      RenameRecord(journalFolder, common::JoinPath(jobFolder, leftPrefix + tag));
    } else if (EntryExists(FilesAsideIn(qm, tag))) {
      // Taken back by a start a stop cut short: its files follow it.
      MoveFilesBetween(FilesAsideIn(qm, tag), qm.TempFolder());
      QDir().rmdir(FilesAsideIn(qm, tag));
    }
  }
  QStringList lines;
  const QStringList left = QDir(jobFolder).entryList({leftPrefix + u'*'}, QDir::Dirs | QDir::Hidden, QDir::Name);
  for (const QString& name : left) {
    const QString folder = common::JoinPath(jobFolder, name);
    std::optional<ReleaseJournal> read;
    try {
      read = Open(folder);
    } catch (const common::QmError& e) {
      lines << QStringLiteral("The journal %1 of a stopped release cannot be read (%2); it is left where it is")
                   .arg(folder, e.detail().isEmpty() ? e.description() : e.detail());
      continue;
    }
    const ReleaseJournal& journal = *read;
    const QList<MovedFolder> moved = journal.MovedFolders(qm);
    const QString files = FilesAsideIn(qm, name.mid(leftPrefix.size()));
    // Its folders are the very ones again: it is finished now, unless
    // another stopped release or batch waits in the temporary folder.
    if (moved.isEmpty() && !IsFor(qm) && FilesOf(qm.TempFolder()).isEmpty()) {
      RenameRecord(folder, journalFolder);
      if (EntryExists(files)) {
        MoveFilesBetween(files, qm.TempFolder());
        QDir().rmdir(files);
      }
      continue;
    }
    QStringList where;
    for (const MovedFolder& m : moved)
      where << (m.leadsTo.isEmpty() ? QStringLiteral("its %1 folder %2 now leads to no folder").arg(m.kind, m.name)
                : m.leadsTo == QDir::cleanPath(m.name)
                    ? QStringLiteral("its %1 folder %2 is another folder now").arg(m.kind, m.name)
                    : QStringLiteral("its %1 folder %2 now leads to %3, another folder").arg(m.kind, m.name, m.leadsTo));
    const QString why = moved.isEmpty()
                            ? QStringLiteral("another release or batch waits in the temporary folder %1")
                                  .arg(qm.TempFolder())
                            : where.join(QStringLiteral(", and "));
    QString line = QStringLiteral("The release of batch %1 was stopped before it finished, and %2: nothing of it is "
                                  "done there.  Its journal is kept in %3")
                       .arg(journal.batchId(), why, folder);
    if (EntryExists(files)) line += QStringLiteral(", and its batch files in %1").arg(files);
    line += moved.isEmpty()
                ? QStringLiteral(".  It is finished by a later run of the job.")
                : QStringLiteral(".  To finish it, make each folder named lead again to the folder the batch was "
                                 "released into (point its link back, or move that folder back under its name) and "
                                 "run the job again; the job's new batches run meanwhile.");
    lines << line;
  }
  return lines;
}

QString ReleaseJournal::Close() {
  if (!finished()) {
    Finish(kRelease, {});
    if (!folder_.isEmpty()) common::SyncFile(common::JoinPath(folder_, kStepsFile));
  }
  if (folder_.isEmpty()) return {};
  // Said where they were left; every later run says it again.
  (void)RemoveStaleTemporaries();
  // Renamed aside before it is emptied: a stop in between leaves the whole
  // finished journal, which the next start closes, or none (what it left
  // aside goes at the next start), never a journal without its batch.
  // One that cannot even be renamed stays whole and finished; one whose
  // rename could not be flushed stays whole aside, for the next start.
  QString unflushed;
  try {
    common::RemoveRecordFolder(folder_);
  } catch (const common::QmError& e) {
    unflushed = QStringLiteral("The release journal %1 is finished, but its removal could not be flushed to disk "
                               "(%2): it is kept whole, and the next run removes it")
                    .arg(folder_, e.detail().isEmpty() ? e.description() : e.detail());
  }
  // The batch is wholly released: an interrupt from now on leaves no batch
  // waiting.
  SetBatchWaits(false);
  common::SyncFolder(common::GetFolderPart(folder_));
  // Gone with its folder: what the run does after (keeping the batch's
  // files that were not released) records nothing in it, and a temporary
  // made then is not refused for want of a journal to name it in.
  folder_.clear();
  return unflushed;
}

}  // namespace quillmark
