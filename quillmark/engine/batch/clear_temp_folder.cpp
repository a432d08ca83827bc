#include "quillmark/engine/batch/clear_temp_folder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <optional>

#include "common/file_move.h"
#include "common/file_tools.h"
#include "common/owner_file.h"
#include "common/qm_error.h"
#include "platform/system/lock_file.h"
#include "quillmark/engine/names/strip_characters.h"
#include "quillmark/engine/ports/module_error.h"

namespace quillmark {
namespace {

const QString kDelete = QStringLiteral("DELETE");

QString ComparablePath(const QString& path) {
  const QFileInfo info(path);
  const QString canonical = info.canonicalFilePath();
  return canonical.isEmpty() ? QDir::cleanPath(info.absoluteFilePath()) : canonical;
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
  if (temp == ComparablePath(QDir::homePath())) return QStringLiteral("it is the home folder");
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

bool IsReadOnly(const QFileInfo& file) {
  return !(file.permissions() & QFileDevice::WriteOwner);
}

}  // namespace

QString FreeName(const QString& folder, const QString& fileName) {
  const auto taken = [&](const QString& name) { return QFileInfo::exists(common::FindFileNoCase(folder, name)); };
  if (!taken(fileName)) return fileName;
  const qsizetype dot = fileName.lastIndexOf(u'.');
  const QString base = dot > 0 ? fileName.left(dot) : fileName;
  const QString extension = dot > 0 ? fileName.mid(dot) : QString();
  for (int n = 2;; ++n) {
    const QString candidate = QStringLiteral("%1 (%2)%3").arg(base).arg(n).arg(extension);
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

// Returns the name the file has there.
QString MoveFile(const QFileInfo& file, const QString& destination) {
  const QString name = FreeName(destination, file.fileName());
  // A kept page is the user's new file there, whatever its mode here.
  common::MoveFile(file.filePath(), common::JoinPath(destination, name), common::ExistingTarget::Refuse,
                   common::ArrivingMode::New);
  return name;
}

// Without the folder's lock file, which belongs to no batch.
QFileInfoList FilesOf(const QString& folder) {
  QFileInfoList files = QDir(folder).entryInfoList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
  files.removeIf([](const QFileInfo& file) { return file.fileName() == platform::system::kFolderLockFileName; });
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
  const QString base = qm.InputFolder().isEmpty() ? qm.job.TempFolder : qm.InputFolder();
  return common::JoinPath(common::JoinPath(base, QStringLiteral("Kept")), AbortedBatchSubfolder(qm));
}

QString KeepBatchFiles(QuillmarkState& qm, const QString& folder) {
  if (folder.isEmpty()) return folder;
  // The reader's last OCR result is no page of any batch.
  common::RemoveFileIn(folder, QStringLiteral("OCRTEMP.txt"));
  const QFileInfoList files = FilesOf(folder);
  if (files.isEmpty()) return folder;
  const QString destination = AbortedBatchDestination(qm);
  QStringList moved;
  QStringList left;
  // One line for each file, saying where it is now.
  QStringList lines;
  const QString batch =
      qm.batch.CurrentBatchId.isEmpty() ? QString() : QStringLiteral(" of batch %1").arg(qm.batch.CurrentBatchId);
  const bool made = common::CreateFolderPath(destination);
  for (const QFileInfo& file : files) {
    try {
      if (!made) throw common::QmError(common::kPathNotFound, common::DescriptionOf(common::kPathNotFound));
      const QString name = MoveFile(file, destination);
      moved << file.fileName();
      lines << QStringLiteral("%1%2 was not released; it is kept as %3")
                   .arg(file.filePath(), batch, common::JoinPath(destination, name));
    } catch (const common::QmError&) {
      left << file.fileName();
      lines << QStringLiteral("%1%2 was not released; it stays where it is").arg(file.filePath(), batch);
    }
  }
  QStringList parts;
  if (!moved.isEmpty()) parts << QStringLiteral("%1: %2").arg(destination, moved.join(QStringLiteral(", ")));
  if (!left.isEmpty()) parts << QStringLiteral("%1: %2").arg(folder, left.join(QStringLiteral(", ")));
  const QString where = QStringLiteral("%1 file(s) of this batch were not released and are kept in %2")
                            .arg(files.size())
                            .arg(parts.join(QStringLiteral("; ")));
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
  if (!deleting && !common::CreateFolderPath(destination)) {
    firstFailure = common::QmError(common::kPathNotFound, common::DescriptionOf(common::kPathNotFound));
  } else {
    for (const QFileInfo& file : files) {
      try {
        if (deleting)
          DeleteFile(file);
        else
          MoveFile(file, destination);
      } catch (const common::QmError& error) {
        if (!firstFailure) firstFailure = error;
      }
    }
  }
  if (!firstFailure) return ClearOutcome::Cleared;
  ShowModuleError(qm, *firstFailure, QStringLiteral("Clear Temp Folder"));
  return ClearOutcome::Incomplete;
}

bool TempFolderIsSafe(QuillmarkState& qm) {
  const QString temp = qm.job.TempFolder;
  // A folder not made yet is made by this run, with the user's own mode.
  // The sticky bit is no help: an account that may add files there can put
  // its own pages, or links to the user's files, among the batch's.
  const QString why = temp.isEmpty() ? QString() : common::FolderOthersMayChange(temp);
  if (why.isEmpty()) return true;
  qm.services.prompter().Message(
      QStringLiteral("The temporary folder %1 %2: files or links another account puts there would become pages of "
                     "this batch.  Use a folder of your own that only you may write (chmod go-w %1), then run the "
                     "job again.")
          .arg(temp, why),
      QStringLiteral("Cannot Run Batch"), common::MsgButtons::OK, common::MsgIcon::Critical);
  return false;
}

void RemoveOldRecords(QuillmarkState& qm) {
  const QString temp = qm.job.TempFolder;
  if (temp.isEmpty()) return;
  for (const char* name : {"ReleaseJournal", "ReleaseJournal.part", "BatchIntake"}) {
    const QString entry = common::JoinPath(temp, QLatin1String(name));
    struct stat info {};
    if (::lstat(QFile::encodeName(entry).constData(), &info) != 0 || !S_ISDIR(info.st_mode) ||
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
