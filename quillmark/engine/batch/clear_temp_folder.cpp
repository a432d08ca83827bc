#include "quillmark/engine/batch/clear_temp_folder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <cstring>
#include <memory>
#include <optional>

#include "common/folder_identity.h"
#include "common/held_path.h"
#include "common/file_identity.h"
#include "common/file_move.h"
#include "common/file_tools.h"
#include "common/file_trust.h"
#include "common/folder_trust.h"
#include "common/level_walk.h"
#include "common/name_bytes.h"
#include "common/text_file.h"
#include "common/unique_fd.h"
#include "common/user_folders.h"
#include "common/qm_error.h"
#include "platform/system/lock_file.h"
#include "quillmark/engine/names/strip_characters.h"
#include "quillmark/engine/ports/module_error.h"

namespace quillmark {
namespace {

const QString kDelete = QStringLiteral("DELETE");

QString ComparablePath(const QString& path) {
  return common::ResolvedPath(path);
}

bool IsSameOrParent(const QString& folder, const QString& other) {
  if (folder == other) return true;
  const QString prefix = folder.endsWith(u'/') ? folder : folder + u'/';
  return other.startsWith(prefix);
}

// Why the folder may not be cleared, or nothing when it may.
std::optional<QString> RefusalReason(const QuillmarkState& qm, const QString& folder) {
  if (folder.trimmed().isEmpty()) return QStringLiteral("no temporary folder is set");
  const QString temp = ComparablePath(folder);
  if (temp == QStringLiteral("/")) return QStringLiteral("it is the root folder");
  if (temp == ComparablePath(common::HomeFolder())) return QStringLiteral("it is the home folder");
  const std::pair<QString, QString> guarded[] = {
      {qm.InputFolder(), QStringLiteral("input")},
      {qm.OutputFolder(), QStringLiteral("output")},
      {qm.job.LogFolder, QStringLiteral("log")},
      {qm.program.ConfigsFolder, QStringLiteral("configuration")},
  };
  for (const auto& [path, name] : guarded) {
    if (path.trimmed().isEmpty()) continue;
    const QString other = ComparablePath(path);
    if (temp == other) return QStringLiteral("it is the %1 folder").arg(name);
    if (IsSameOrParent(temp, other)) return QStringLiteral("it holds the %1 folder").arg(name);
  }
  return std::nullopt;
}

// Says in one box that the files stay where they are, and why.
void TellNotKept(QuillmarkState& qm, const QString& folder, const QStringList& names, const QString& destination,
                 const QString& why) {
  const QString text = QStringLiteral("%1 file(s) were not released and stay in %2: %3\nNone was moved to %4: %5.")
                           .arg(names.size())
                           .arg(folder, names.join(QStringLiteral(", ")), destination, why);
  qm.services.prompter().Message(text, QStringLiteral("Files Not Released"), common::MsgButtons::OK,
                                 common::MsgIcon::Exclamation);
  qm.ReportLoss(text);
}

bool IsReadOnly(const QFileInfo& file) {
  struct stat info {};
  return ::stat(common::NameBytes(file.filePath()).constData(), &info) == 0 && (info.st_mode & S_IWUSR) == 0;
}

}  // namespace

QString FreeName(const common::HeldFile& folder, const QString& fileName) {
  const auto taken = [&](const QString& name) { return common::ExistsNoCase(folder.Entry(name).ToOpen()); };
  if (!taken(fileName)) return fileName;
  const qsizetype dot = fileName.lastIndexOf(u'.');
  const QString base = dot > 0 ? fileName.left(dot) : fileName;
  const QString extension = dot > 0 ? fileName.mid(dot) : QString();
  for (int n = 2;; ++n) {
    const QString candidate = QStringLiteral("%1 (%2)%3").arg(base, QString::number(n), extension);
    if (!taken(candidate)) return candidate;
  }
}

namespace {

void DeleteFile(const QFileInfo& file) {
  if (IsReadOnly(file))
    throw common::QmError(common::kPermissionDenied, common::DescriptionOf(common::kPermissionDenied));
  errno = 0;
  if (!common::RemoveFileIn(file.path(), file.fileName())) throw common::QmError::FromErrno(errno ? errno : EACCES);
}

// Without the folder's lock file, which belongs to no batch.
QFileInfoList FilesOf(const QString& folder) {
  QFileInfoList files;
  for (const QString& name : common::FileNamesIn(folder))
    if (name != platform::system::kFolderLockFileName) files << QFileInfo(common::JoinPath(folder, name));
  return files;
}

}  // namespace

bool AbortedBatchesDeleted(const QuillmarkState& qm) {
  return qm.program.AbortedBatchFolder == kDelete;
}

QString AbortedBatchDestination(QuillmarkState& qm) {
  const QString aborted = qm.program.AbortedBatchFolder;
  if (!AbortedBatchesDeleted(qm) && common::IsFullPath(aborted))
    return common::JoinPath(aborted, AbortedBatchSubfolder(qm));
  const QString base = qm.InputFolder().isEmpty() ? qm.TempFolder() : qm.InputFolder();
  return common::JoinPath(common::JoinPath(base, QStringLiteral("Kept")), AbortedBatchSubfolder(qm));
}

// The job's spelling cleaned as every match against a held folder cleans
// it: "/./" and "//" are the same folder as any spelling, but ".." is left
// to the walk, which takes it back along the real folders (a lexical "a/b/.."
// is "a" only where b is no link).
KeptFolder::KeptFolder(const QString& named) : path_(common::CleanSpelling(named)) {
  WalkAndOpen();
}

KeptFolder::KeptFolder(const QString& named, const QuillmarkState& qm) : path_(common::CleanSpelling(named)) {
  const QString above = Levels().first;
  const int held = qm.HeldFolder(above);
  if (held < 0) {
    WalkAndOpen();
    return;
  }
  common::FolderWalk heldWalk;
  heldWalk.fd.Reset(::fcntl(held, F_DUPFD_CLOEXEC, 0));
  heldWalk.realPath = common::NameBytes(above);
  OpenBelow(std::move(heldWalk));
}

std::pair<QString, QString> KeptFolder::Levels() const {
  const QString holder = common::GetFolderPart(path_);
  // An aborted-batch folder spelt ".../..": the folder it leads to is the
  // holder itself, reached by the walk.
  if (common::GetFileNamePart(holder) == QLatin1String("..")) return {holder, common::GetFileNamePart(path_)};
  return {common::GetFolderPart(holder),
          common::GetFileNamePart(holder) + QLatin1Char('/') + common::GetFileNamePart(path_)};
}

void KeptFolder::WalkAndOpen() {
  // A batch without ID or start names the holding folder itself ("…/").
  const QString above = Levels().first;
  if (common::GetFolderPart(path_).isEmpty() || above.isEmpty()) {
    refused_ = QStringLiteral("%1 could not be made").arg(path_);
    return;
  }
  // The folder a job names (the input folder, or the one above the
  // aborted-batch folder), made where missing by the one walk: a link
  // another account may point elsewhere at any time is not followed, and
  // what the walk found is used through its descriptor, never by the path
  // again.
  common::WalkReport report;
  common::FolderWalk aboveWalk = common::MakeNamedFolder(above, report);
  if (!aboveWalk.Reached()) {
    refused_ = aboveWalk.why;
    return;
  }
  OpenBelow(std::move(aboveWalk));
}

// The folder that holds it and it, made by this account when missing, by
// the one walk on from the folder above, no link followed. In a folder
// other accounts may change (no sticky bit keeps them from what is not
// theirs: a group's input folder, a colleague's Kept/ in it) a level is made
// for that folder's users, so each account reaches its own pages there, and
// one found there, a colleague's included, is used as a folder other
// accounts may write, as its parent is one already (its files are reached
// through its descriptor). Elsewhere only this account puts pages there: it
// is made 0700, and one found is used only when its owner, this account or
// root, alone may rename or remove what is in it.
void KeptFolder::OpenBelow(common::FolderWalk above) {
  common::WalkRule rule;
  rule.openLevelsRefused = false;
  rule.end = common::FolderUse::SharedEntries;
  rule.linksRefused = true;
  rule.makeMissing = true;
  rule.readable = true;
  rule.openLevelsShared = true;
  common::FolderWalk walk = common::WalkOnFrom(std::move(above), Levels().second, rule);
  if (!walk.Reached()) {
    refused_ = walk.refusedLevel.isEmpty() ? walk.why : walk.why + QStringLiteral(": it is not trusted with your files");
    return;
  }
  fd_ = walk.fd.Release();
}

KeptFolder::~KeptFolder() {
  if (fd_ >= 0) ::close(fd_);
}

common::HeldFile KeptFolder::Held() const {
  return common::HeldPath(fd_, QString());
}

QString KeptFolder::MoveIn(const common::HeldFile& source, const QString& name) const {
  if (fd_ < 0)
    throw common::QmError(common::kPathNotFound, common::DescriptionOf(common::kPathNotFound), path_, refused_);
  // The folder as this process holds it open, which the kernel resolves to
  // the very folder checked, whatever is at its path now: the one move
  // helper (a rename, or a copy beside the target across file systems)
  // works in it and never follows a link swapped in above.
  const QString free = FreeName(Held(), name);
  const QString kept = common::JoinPath(path_, free);
  try {
    // A kept page is the user's new file there, whatever its mode here.
    common::MoveFile(source.ToOpen(), Held().Entry(free).ToOpen(), common::ExistingTarget::Refuse,
                     common::ArrivingMode::New);
  } catch (const common::MovedNotFlushed& e) {
    // It is there; the caller counts it as moved or not as it always did.
    throw common::MovedNotFlushed(e.number(), common::SpeltAs(e.description(), fd_, path_), kept,
                                  common::SpeltAs(e.detail(), fd_, path_));
  } catch (const common::QmError& e) {
    throw common::QmError(e.number(), common::SpeltAs(e.description(), fd_, path_), kept,
                          common::SpeltAs(e.detail(), fd_, path_));
  }
  return kept;
}

QString KeptFolder::FreeNameFor(const QString& name) const {
  if (fd_ < 0) return name;
  return FreeName(Held(), name);
}

QString KeptFolder::AppendTo(const QString& name, const QByteArray& bytes, common::FileIdentity* identity) const {
  const QString kept = common::JoinPath(path_, name);
  if (fd_ < 0) throw common::QmError(common::kPathNotFound, common::DescriptionOf(common::kPathNotFound), path_, refused_);
  const int fd = ::openat(fd_, common::NameBytes(name).constData(),
                          O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666);
  if (fd < 0) throw common::QmError::FromErrno(errno, kept);
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !common::IsOwnFile(info)) {
    const QString why = common::WhyNotOwnFile(kept, info);
    ::close(fd);
    throw common::QmError(common::kPathFileAccessError, common::DescriptionOf(common::kPathFileAccessError), kept, why);
  }
  qsizetype done = 0;
  while (done < bytes.size()) {
    const ssize_t wrote = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) {
      const int error = wrote < 0 ? errno : ENOSPC;
      ::close(fd);
      throw common::QmError::FromErrno(error, kept);
    }
    done += wrote;
  }
  const bool flushed = ::fsync(fd) == 0 && ::fsync(fd_) == 0;
  const int error = errno;
  const std::optional<common::FileIdentity> appended = common::IdentityOfFd(fd);
  ::close(fd);
  if (!flushed) throw common::QmError::FromErrno(error, kept);
  if (identity && appended) *identity = *appended;
  return kept;
}

std::optional<QByteArray> KeptFolder::ReadIfStill(const QString& name, const common::FileIdentity& identity) const {
  if (fd_ < 0) return std::nullopt;
  const common::UniqueFd fd(
      ::openat(fd_, common::NameBytes(name).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (fd.get() < 0) return std::nullopt;
  const std::optional<common::FileIdentity> now = common::IdentityOfFd(fd.get());
  if (!now || !(*now == identity)) return std::nullopt;
  try {
    return common::ReadOpenFile(fd.get(), common::JoinPath(path_, name));
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

QString KeepBatchFiles(QuillmarkState& qm, const QString& folder, const QStringList& released) {
  if (folder.isEmpty()) return folder;
  // The reader's last OCR result is no page of any batch.
  common::RemoveFileIn(folder, QStringLiteral("OCRTEMP.txt"));
  QFileInfoList files = FilesOf(folder);
  files.removeIf([&released](const QFileInfo& file) { return released.contains(file.fileName()); });
  if (files.isEmpty()) return folder;
  const QString destination = AbortedBatchDestination(qm);
  QStringList moved;
  QStringList left;
  // One line for each file, saying where it is now.
  QStringList lines;
  const QString batch =
      qm.batch.CurrentBatchId.isEmpty() ? QString() : QStringLiteral(" of batch %1").arg(qm.batch.CurrentBatchId);
  const KeptFolder kept(destination, qm);
  const QString refused = kept.refused();
  const bool made = refused.isEmpty();
  for (const QFileInfo& file : files) {
    try {
      if (!made) throw common::QmError(common::kPathNotFound, common::DescriptionOf(common::kPathNotFound));
      const QString path = kept.MoveIn(common::HeldFile(file.filePath()), file.fileName());
      moved << file.fileName();
      lines << QStringLiteral("%1%2 was not released; it is kept as %3").arg(file.filePath(), batch, path);
    } catch (const common::QmError&) {
      left << file.fileName();
      lines << QStringLiteral("%1%2 was not released; it stays where it is").arg(file.filePath(), batch);
    }
  }
  QStringList parts;
  if (!moved.isEmpty()) parts << QStringLiteral("%1: %2").arg(destination, moved.join(QStringLiteral(", ")));
  if (!left.isEmpty()) parts << QStringLiteral("%1: %2").arg(folder, left.join(QStringLiteral(", ")));
  QString where = QStringLiteral("%1 file(s) of this batch were not released and are kept in %2")
                      .arg(files.size())
                      .arg(parts.join(QStringLiteral("; ")));
  // Pages kept outside the folder that should keep them: the user is told
  // which folder, and whose, was not trusted with them.
  if (!made) {
    where += QStringLiteral("\nNone was moved to %1: %2.").arg(destination, refused);
    lines << QStringLiteral("%1 was not used for files of this batch: %2").arg(destination, refused);
  }
  qm.services.prompter().Message(where, QStringLiteral("Files Not Released"), common::MsgButtons::OK,
                                 common::MsgIcon::Exclamation);
  for (const QString& line : lines) qm.ReportLoss(line);
  return left.isEmpty() ? destination : folder;
}

QString AbortedBatchSubfolder(QuillmarkState& qm) {
  // The batch ID may come from a database column: it is cleaned like any
  // value that becomes a name, and one that cannot be a folder name is
  // replaced by the batch start.
  if (!qm.batch.CurrentBatchId.isEmpty()) {
    try {
      return SafeNamePart(qm, -1, qm.batch.CurrentBatchId);
    } catch (const common::QmError&) {
    }
  }
  return qm.batch.BatchStartTime.toString(QStringLiteral("yyyy-MM-dd@HHmmss"));
}

ClearOutcome ClearTempFolder(QuillmarkState& qm, const QString& folder, bool forceDelete) {
  if (const auto reason = RefusalReason(qm, folder)) {
    qm.services.prompter().Message(
        QStringLiteral("The temporary folder \"%1\" cannot be cleared: %2.").arg(folder, *reason),
        QStringLiteral("Cannot Run Batch"), common::MsgButtons::OK, common::MsgIcon::Critical);
    return ClearOutcome::Refused;
  }
  const QFileInfoList files = FilesOf(folder);
  if (files.isEmpty()) return ClearOutcome::Cleared;

  const bool deleting = forceDelete || AbortedBatchesDeleted(qm);
  const QString destination = deleting ? QString() : AbortedBatchDestination(qm);
  std::optional<common::QmError> firstFailure;
  // A folder above the kept one that cannot be made is the setting's fault:
  // the module error names it as before.
  const bool above = deleting || common::CreateFolderPath(common::GetFolderPart(common::GetFolderPart(destination)));
  if (!above) {
    firstFailure = common::QmError(common::kPathNotFound, common::DescriptionOf(common::kPathNotFound));
  } else if (const auto kept = deleting ? nullptr : std::make_unique<KeptFolder>(destination, qm);
             kept && !kept->refused().isEmpty()) {
    QStringList names;
    for (const QFileInfo& file : files) names << file.fileName();
    TellNotKept(qm, folder, names, destination, kept->refused());
    return ClearOutcome::Incomplete;
  } else {
    for (const QFileInfo& file : files) {
      try {
        if (deleting)
          DeleteFile(file);
        else
          kept->MoveIn(common::HeldFile(file.filePath()), file.fileName());
      } catch (const common::QmError& error) {
        if (!firstFailure) firstFailure = error;
      }
    }
  }
  if (!firstFailure) return ClearOutcome::Cleared;
  ShowModuleError(qm, *firstFailure, QStringLiteral("Clear Temp Folder"));
  return ClearOutcome::Incomplete;
}

namespace {

// Taking the others' write away is only advice for a folder that is the
// user's own and not shared on purpose: a sticky one (/tmp, even for root)
// is meant for every account, and another's folder cannot be changed.
QString OwnFolderAdvice(const QString& folder) {
  struct stat info {};
  const bool own = ::stat(common::NameBytes(folder).constData(), &info) == 0 && info.st_uid == ::geteuid() &&
                   (info.st_mode & S_ISVTX) == 0;
  if (own)
    return QStringLiteral("Use a folder of your own that only you may write (chmod go-w %1), then run the job again.")
        .arg(folder);
  return QStringLiteral("Name a folder of your own that only you may write as the job's temporary folder (for "
                        "example %1), then run the job again.")
      .arg(common::JoinPath(common::UserDataFolder(QStringLiteral("Quillmark")), QStringLiteral("Temp")));
}

}  // namespace

namespace {

// What to do about a folder above the temporary folder that another account
// may change, or that holds a link another account may point elsewhere: one
// of the user's own without a sticky bit may be closed or made sticky; any other
// is left, and the temporary folder named elsewhere.
QString LevelAdvice(const QString& level) {
  struct stat info {};
  if (::stat(common::NameBytes(level).constData(), &info) == 0 && info.st_uid == ::geteuid() &&
      (info.st_mode & S_ISVTX) == 0)
    return QStringLiteral("Take the others' write away from it (chmod go-w %1) or make it sticky (chmod +t %1), or "
                          "name a temporary folder elsewhere, then run the job again.")
        .arg(level);
  return QStringLiteral("Name a temporary folder of your own in folders no other account may change (for example "
                        "%1), then run the job again.")
      .arg(common::JoinPath(common::UserDataFolder(QStringLiteral("Quillmark")), QStringLiteral("Temp")));
}

}  // namespace

bool TempFolderIsSafe(QuillmarkState& qm, QString* refusal) {
  qm.batch.TempFolderChecked.reset();
  qm.batch.TempFolderWalked.clear();
  const QString temp = qm.job.TempFolder;
  if (temp.isEmpty()) return true;
  // Made here for the user alone when missing (with every folder made
  // above it), walked from / down level by level and judged through the
  // folders then open, made now or found: what the batch removes by name
  // there rests on it. The sticky bit is no help for the folder itself: an
  // account that may add files there can put its own pages, or links to
  // the user's files, among the batch's. A level above it that another
  // account may change lets that account put another folder in its place
  // while the batch runs; a sticky one keeps it from the user's, and a link
  // there is followed only when no other account may point it elsewhere.
  // The run then works at the real path walked, never through the links.
  common::FolderWalk walk = common::WalkToOwnFolder(temp);
  if (walk.Reached()) {
    qm.batch.TempFolderChecked = std::make_shared<common::UniqueFd>(walk.fd.Release());
    // Qt opens a name of no UTF-8 under other bytes (U+FFFD's, another
    // folder's name): such a real path is left to the job's own spelling,
    // which the walk found to lead there through links no other account
    // may point elsewhere.
    const QString real = walk.RealPath();
    qm.batch.TempFolderWalked = common::IsTextName(real) ? real : temp;
    return true;
  }
  const QString& why = walk.why;
  const QString& level = walk.refusedLevel;
  // One that cannot be made is reported where the batch makes its folders.
  if (level.isEmpty() && !common::EntryExists(temp)) return true;
  QString text;
  if (level.isEmpty() || walk.endRefused)
    text = QStringLiteral("The temporary folder %1: files or links another account puts there would become pages "
                          "of this batch.  %2")
               .arg(why, OwnFolderAdvice(temp));
  else
    text = QStringLiteral("The temporary folder %1 cannot be used: %2; another account could put a folder of its "
                          "own in its place while the batch runs.  %3")
               .arg(QDir::cleanPath(QFileInfo(temp).absoluteFilePath()), why, LevelAdvice(level));
  if (refusal)
    *refusal = QStringLiteral("The temporary folder %1 may not be used: %2")
                   .arg(QDir::cleanPath(QFileInfo(temp).absoluteFilePath()), why);
  qm.services.prompter().Message(text, QStringLiteral("Cannot Run Batch"), common::MsgButtons::OK,
                                 common::MsgIcon::Critical);
  return false;
}

void RemoveOldRecords(QuillmarkState& qm) {
  const QString temp = qm.TempFolder();
  if (temp.isEmpty()) return;
  for (const char* name : {"ReleaseJournal", "ReleaseJournal.part", "BatchIntake"}) {
    const QString entry = common::JoinPath(temp, QLatin1String(name));
    struct stat info {};
    if (::lstat(common::NameBytes(entry).constData(), &info) != 0 || !S_ISDIR(info.st_mode) ||
        info.st_uid != ::geteuid())
      continue;
    // The input files an old intake record set aside are the user's
    // originals: kept, never deleted with the record.
    const QString originals = common::JoinPath(entry, QStringLiteral("originals"));
    if (QLatin1String(name) == QLatin1String("BatchIntake") && !FilesOf(originals).isEmpty() &&
        KeepBatchFiles(qm, originals) == originals)
      continue;
    common::RemoveEntry(entry);
  }
}

}  // namespace quillmark
