#include "quillmark/engine/names/field_folders.h"

#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <vector>

#include "common/error_numbers.h"
#include "common/file_tools.h"
#include "common/owner_file.h"
#include "common/qm_error.h"
#include "quillmark/engine/names/names_detail.h"
#include "quillmark/engine/names/strip_characters.h"

namespace quillmark {

using names_detail::FileValue;

namespace {

[[noreturn]] void RefuseOutputLevel(const QString& folder, const QString& why) {
  throw common::QmError(common::kPathFileAccessError, common::DescriptionOf(common::kPathFileAccessError), folder,
                        why);
}

bool IsOwnGroup(gid_t gid) {
  if (::getegid() == gid) return true;
  const int count = ::getgroups(0, nullptr);
  if (count <= 0) return false;
  std::vector<gid_t> groups(static_cast<size_t>(count));
  const int got = ::getgroups(count, groups.data());
  for (int n = 0; n < got; ++n)
    if (groups[size_t(n)] == gid) return true;
  return false;
}

// Whether documents put in the folder open as `fd` stay this account's:
// they do in its own folder and in a sticky folder of root's; in another
// account's folder they do not when this account may write there only as
// every account may. A folder shared through a group is trusted as the
// group is.
void CheckOutputLevel(int fd, const QString& folder) {
  struct stat info {};
  if (::fstat(fd, &info) != 0) throw common::QmError::FromErrno(errno, folder);
  if (info.st_uid == ::geteuid() || (info.st_uid == 0 && (info.st_mode & S_ISVTX) != 0)) return;
  if ((info.st_mode & S_IWGRP) != 0 && IsOwnGroup(info.st_gid)) return;
  if ((info.st_mode & S_IWOTH) == 0) return;
  RefuseOutputLevel(folder, QStringLiteral("%1 belongs to %2 and every account may write it (mode %3): documents put "
                                           "there could be removed or replaced by any account; they are not put there")
                                .arg(folder, common::AccountName(info.st_uid))
                                .arg(info.st_mode & 07777, 4, 8, QLatin1Char('0')));
}

class OutputLevelFd {
 public:
  explicit OutputLevelFd(int fd) : fd_(fd) {}
  ~OutputLevelFd() {
    if (fd_ >= 0) ::close(fd_);
  }
  OutputLevelFd(const OutputLevelFd&) = delete;
  OutputLevelFd& operator=(const OutputLevelFd&) = delete;
  int get() const { return fd_; }
  void Reset(int fd) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }

 private:
  int fd_;
};

}  // namespace

void MakeOutputSubfolders(const QString& output, const QString& folder) {
  const QString root = QDir::cleanPath(output);
  const QString target = QDir::cleanPath(folder);
  const QString prefix = root == QStringLiteral("/") ? root : root + u'/';
  if (output.isEmpty() || !target.startsWith(prefix)) {
    common::CreateFolderPath(folder);
    return;
  }
  if (!common::CreateFolderPath(root)) return;  // the move into it reports it
  OutputLevelFd at(::open(QFile::encodeName(root).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (at.get() < 0) return;
  QString path = root;
  for (const QString& level : target.mid(prefix.size()).split(u'/', Qt::SkipEmptyParts)) {
    path = common::JoinPath(path, level);
    const QByteArray name = QFile::encodeName(level);
    // A level that cannot be made is left for the move into it to report.
    if (::mkdirat(at.get(), name.constData(), 0777) != 0 && errno != EEXIST) return;
    const int fd = ::openat(at.get(), name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
      struct stat info {};
      if (::fstatat(at.get(), name.constData(), &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(info.st_mode))
        RefuseOutputLevel(path, QStringLiteral("%1 is a symbolic link (owner %2); documents are not put through it")
                                    .arg(path, common::AccountName(info.st_uid)));
      return;  // a file in the way: the move into it reports it
    }
    at.Reset(fd);
    CheckOutputLevel(at.get(), path);
  }
}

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
  }
  if (!relative.isEmpty()) MakeOutputSubfolders(output, QDir::cleanPath(output + relative));
  return relative;
}

}  // namespace quillmark
