#include "quillmark/engine/database/own_save_record.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QUrl>
#include <cerrno>
#include <optional>

#include "common/file_move.h"
#include "common/file_tools.h"
#include "common/held_path.h"
#include "common/level_walk.h"
#include "common/name_bytes.h"
#include "common/text_file.h"
#include "common/unique_fd.h"
#include "common/user_folders.h"
#include "quillmark/engine/database/save_paths.h"

namespace quillmark {
namespace {

using common::QmError;

QString ShortHash(const QString& text) {
  return QString::fromLatin1(QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha256).toHex().left(16));
}

// The folder and any of its parents it makes, mode 0700; it must be a folder
// of this user's, not a link.
void MakePrivateFolder(const QString& folder) {
  QStringList missing;
  for (QString at = folder; !at.isEmpty() && !QFileInfo::exists(at) && at != QStringLiteral("/");
       at = QFileInfo(at).path())
    missing.prepend(at);
  for (const QString& level : missing)
    if (::mkdir(common::NameBytes(level).constData(), 0700) != 0 && errno != EEXIST)
      throw QmError::FromErrno(errno, level);
  struct stat info {};
  if (::lstat(common::NameBytes(folder).constData(), &info) != 0 || !S_ISDIR(info.st_mode) ||
      info.st_uid != ::geteuid())
    throw QmError(common::kPermissionDenied, common::DescriptionOf(common::kPermissionDenied), folder,
                  QStringLiteral("the folder of this user's save records is not a folder of this user's"));
}

QString RecordName(const QString& target) {
  return QStringLiteral("save-") + ShortHash(ResolvedEntry(target).toCaseFolded()) + QStringLiteral(".txt");
}

std::unique_ptr<platform::system::KernelLock> RecordLock(const QString& folder, const QString& name) {
  return std::make_unique<platform::system::KernelLock>(platform::system::FolderLockFile(folder),
                                                        QStringLiteral("save\n") + name,
                                                        platform::system::KernelLock::Reentrant::No);
}

}  // namespace

QString OwnSaveRecordFolder(const QuillmarkState& qm) {
  const QString job = QDir::cleanPath(common::FullPath(qm.batch.JobFilePath));
  QString name = QFileInfo(job).completeBaseName();
  name.replace(QRegularExpression(QStringLiteral("[^A-Za-z0-9_-]")), QStringLiteral("_"));
  return common::JoinPath(common::UserStateFolder(QStringLiteral("Quillmark")),
                          QStringLiteral("saves/") + name.left(40) + u'-' + ShortHash(job));
}

OwnSaveRecord::OwnSaveRecord(const QuillmarkState& qm, const QString& target, const QStringList& lines) {
  const QString folder = OwnSaveRecordFolder(qm);
  MakePrivateFolder(folder);
  const QString name = RecordName(target);
  lock_ = RecordLock(folder, name);
  if (!lock_->TryTake())
    throw QmError(common::kFileAlreadyOpen, common::DescriptionOf(common::kFileAlreadyOpen), target,
                  QStringLiteral("another station of this user saves to this file; try again"));
  path_ = common::JoinPath(folder, name);
  target_ = target;
  Write(lines);
}

namespace {

// A record written whole under its name, flushed, its owner's alone.
void WriteRecordFile(const QString& path, const QByteArray& bytes) {
  common::FileReplacement record(path);
  record.device().write(bytes);
  record.RestrictToOwner();
  record.Commit();
}

}  // namespace

void OwnSaveRecord::Write(const QStringList& lines) {
  WriteRecordFile(path_, (QStringList(lines) << QStringLiteral("target=") + target_).join(u'\n').toUtf8() + '\n');
}

void OwnSaveRecord::Rewrite(const QStringList& lines) {
  if (!path_.isEmpty()) Write(lines);
}

OwnSaveRecord::~OwnSaveRecord() = default;

// By path: the record is in the user's own private state folder.
void OwnSaveRecord::Done() {
  if (!path_.isEmpty()) common::RemoveInOwnFolder(path_);
  path_.clear();
}

void ForEachStoppedSave(const QuillmarkState& qm, const StoppedSaveFinisher& finish) {
  const QString folder = OwnSaveRecordFolder(qm);
  if (!QFileInfo(folder).isDir()) return;
  MakePrivateFolder(folder);
  for (const QString& name : QDir(folder).entryList({QStringLiteral("save-*.txt")}, QDir::Files, QDir::Name)) {
    const std::unique_ptr<platform::system::KernelLock> lock = RecordLock(folder, name);
    if (!lock->TryTake()) continue;  // its save runs at another station of this user
    const QString path = common::JoinPath(folder, name);
    const QByteArray record = common::ReadFileBytes(path);
    // Written whole and renamed in once, never changed since: its change
    // time is when its save wrote it.
    const std::optional<common::FileIdentity> written = common::EntryIdentityAt(path);
    QString target;
    for (const QByteArray& line : record.split('\n'))
      if (line.startsWith("target=")) target = QString::fromUtf8(line.mid(7));
    // By path: the record is in the user's own private state folder.
    const auto rewrite = [&path](const QByteArray& bytes) { WriteRecordFile(path, bytes); };
    if (target.isEmpty() || finish(target, record, written ? written->changedNs : 0, rewrite))
      common::RemoveInOwnFolder(path);
  }
}

namespace {

// Which folder `path` leads to now; nothing when none.
std::optional<common::FolderIdentity> FolderAt(const QString& path) {
  const common::UniqueFd fd(::open(common::NameBytes(path).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  return common::FolderIdentityOfFd(fd.get());
}

}  // namespace

QStringList SaveFolderLines(const QuillmarkState& qm, const QStringList& files) {
  QStringList folders;
  for (const QString& file : files)
    if (!file.isEmpty()) folders << common::GetFolderPart(file);
  folders.removeDuplicates();
  QStringList lines;
  for (const QString& folder : folders)
    if (const std::optional<common::FolderIdentity> identity = FolderAt(qm.Held(folder).ToOpen()))
      lines << QStringLiteral("folder=") + identity->ToText() + u'|' + folder;
  return lines;
}

SaveFoldersHeld::SaveFoldersHeld(const QuillmarkState& qm, const SaveRecordRead& read) {
  for (const SaveRecordRead::Folder& folder : read.folders) {
    // The repair works in the folder through the batch's hold where the
    // batch holds it, else through the folder the walker reaches by its
    // name; and its name must lead there too: both must be the folder the
    // save was made in. The descriptor judged is the one kept.
    auto fd = std::make_shared<common::UniqueFd>();
    if (const common::HeldFile held = qm.Held(folder.named); held.ToOpen() != folder.named)
      fd->Reset(::open(common::NameBytes(held.ToOpen()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    else
      *fd = std::move(common::WalkToNamedFolder(folder.named).fd);
    const std::optional<common::FolderIdentity> reached = common::FolderIdentityOfFd(fd->get());
    const std::optional<common::FolderIdentity> byName = FolderAt(folder.named);
    if (reached && byName && folder.identity.IsSameFolder(*reached) && folder.identity.IsSameFolder(*byName)) {
      held_.push_back({folder.named, std::move(fd)});
      continue;
    }
    const QString now = common::ResolvedPath(folder.named);
    elsewhere_ << QStringLiteral(
                      "%1 (a save stopped in it; the name now leads to %2, not the folder the save was "
                      "made in: its record is kept, and the save is finished once the name leads to that "
                      "folder again)")
                      .arg(folder.named, QFileInfo(now).isDir() ? now : QStringLiteral("no folder"));
  }
}

bool InFolderAStoppedSaveLost(const QuillmarkState& qm, const QString& file) {
  const QString records = OwnSaveRecordFolder(qm);
  if (!QFileInfo(records).isDir()) return false;
  const QString folder = common::CleanSpelling(common::GetFolderPart(file));
  for (const QString& name : QDir(records).entryList({QStringLiteral("save-*.txt")}, QDir::Files, QDir::Name)) {
    SaveRecordRead read;
    try {
      // By path: the records are in the user's own private state folder.
      read = SaveRecordRead::Of(common::ReadFileBytes(common::JoinPath(records, name)));
    } catch (const std::exception&) {
      continue;
    }
    std::erase_if(read.folders, [&folder](const SaveRecordRead::Folder& recorded) {
      return common::CleanSpelling(recorded.named) != folder;
    });
    if (!read.folders.empty() && !SaveFoldersHeld(qm, read).elsewhere().isEmpty()) return true;
  }
  return false;
}

std::optional<common::HeldFile> SaveFoldersHeld::Held(const QString& path) const {
  for (const Folder& folder : held_) {
    const std::optional<QString> rest = common::RestUnder(folder.named, path);
    // Only a file right in the folder: a level below it is no folder the
    // record judged.
    if (rest && rest->size() > 1 && rest->lastIndexOf(u'/') == 0) return common::HeldPath(folder.fd->get(), *rest);
  }
  return std::nullopt;
}

QString SaveFoldersHeld::AsNamed(QString text) const {
  for (const Folder& folder : held_) text = common::SpeltAs(std::move(text), folder.fd->get(), folder.named);
  return text;
}

SaveRecordRead SaveRecordRead::Of(const QByteArray& record) {
  SaveRecordRead read;
  // The record's file and text as read: their five fields, and the parts
  // those leave out.
  QString sourceText, sourceExtra, sideText, sideExtra;
  for (const QByteArray& raw : record.split('\n')) {
    const QString line = QString::fromUtf8(raw);
    if (line.startsWith(QStringLiteral("source="))) read.source = line.mid(7);
    if (line.startsWith(QStringLiteral("image="))) read.image = line.mid(6);
    if (line.startsWith(QStringLiteral("mark="))) read.mark = line.mid(5);
    if (line.startsWith(QStringLiteral("kind="))) read.kind = line.mid(5);
    if (line.startsWith(QStringLiteral("key.")) && line.contains(u'='))
      read.key << QUrl::fromPercentEncoding(line.section(u'=', 1).toLatin1());
    if (line.startsWith(QStringLiteral("placement="))) {
      const QString placed = line.mid(10);
      // The extra parts of the placed and found identities, and the copy
      // kept aside, in fields of their own that earlier readers pass by.
      using common::FileIdentity;
      read.placements.push_back(
          {placed.section(u'|', 0, 0), placed.section(u'|', 1, 1),
           FileIdentity::JoinedText(placed.section(u'|', 2, 2), placed.section(u'|', 5, 5)),
           FileIdentity::JoinedText(placed.section(u'|', 3, 3), placed.section(u'|', 6, 6)),
           placed.section(u'|', 4, 4), placed.section(u'|', 7, 7)});
    }
    if (line.startsWith(QStringLiteral("folder="))) {
      const QString folder = line.mid(7);
      const qsizetype bar = folder.indexOf(u'|');
      const std::optional<common::FolderIdentity> identity =
          bar > 0 ? common::FolderIdentity::FromText(QStringView(folder).left(bar)) : std::nullopt;
      if (identity) read.folders.push_back({folder.mid(bar + 1), *identity});
    }
    if (line.startsWith(QStringLiteral("sourceIdentity="))) {
      read.identified = true;
      sourceText = line.mid(15);
    }
    if (line.startsWith(QStringLiteral("sourceTextIdentity="))) sideText = line.mid(19);
    if (line.startsWith(QStringLiteral("sourceIdentityExtra="))) sourceExtra = line.mid(20);
    if (line.startsWith(QStringLiteral("sourceTextIdentityExtra="))) sideExtra = line.mid(24);
  }
  using common::FileIdentity;
  read.sourceRead = FileIdentity::FromText(FileIdentity::JoinedText(sourceText, sourceExtra));
  read.sourceSideRead = FileIdentity::FromText(FileIdentity::JoinedText(sideText, sideExtra));
  return read;
}

}  // namespace quillmark
