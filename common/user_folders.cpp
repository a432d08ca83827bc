#include "common/user_folders.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <cerrno>
#include <cstring>

#include "common/error_numbers.h"
#include "common/file_tools.h"
#include "common/folder_trust.h"
#include "common/qm_error.h"
#include "common/unique_fd.h"

namespace common {
namespace {

QString BaseFolder(const char* variable, const QString& fallback) {
  const QString base = qEnvironmentVariable(variable);
  // The base-directory rules ignore a relative path.
  if (base.startsWith(QLatin1Char('/'))) return base;
  return JoinPath(QDir::homePath(), fallback);
}

const QString kJobs = QStringLiteral("jobs");

}  // namespace

namespace {

QString Spelled(const QString& path) {
  return path.isEmpty() ? QString() : QDir::cleanPath(QFileInfo(path).absoluteFilePath());
}

// Where an earlier version kept the records: keyed by the job file and the
// temporary folder as they were spelled.
QString EarlierStateFolder(const QString& program, const QString& jobFile, const QString& tempFolder) {
  const QString job = Spelled(jobFile);
  const QByteArray key = QCryptographicHash::hash((job + QLatin1Char('\n') + Spelled(tempFolder)).toUtf8(),
                                                  QCryptographicHash::Sha256)
                             .toHex()
                             .left(16);
  QString name = QFileInfo(job).completeBaseName();
  name.replace(QRegularExpression(QStringLiteral("[^A-Za-z0-9._-]")), QStringLiteral("_"));
  if (name.isEmpty()) name = QStringLiteral("job");
  return JoinPath(JoinPath(UserStateFolder(program), kJobs),
                  name.left(40) + QLatin1Char('-') + QString::fromLatin1(key));
}

}  // namespace

QString JobStateFolder(const QString& program, const QString& tempFolder, const QString& jobFile) {
  // The folder itself, links resolved: every spelling of it finds the
  // records.
  const QString temp = tempFolder.isEmpty() ? QString() : ResolvedPath(tempFolder);
  const QByteArray key = QCryptographicHash::hash(temp.toUtf8(), QCryptographicHash::Sha256).toHex().left(16);
  // The folder's own name and its parent's, for a person looking there.
  const QFileInfo folder(temp);
  QString name = QFileInfo(folder.path()).fileName() + QLatin1Char('_') + folder.fileName();
  name.replace(QRegularExpression(QStringLiteral("[^A-Za-z0-9._-]")), QStringLiteral("_"));
  if (name == QStringLiteral("_")) name = QStringLiteral("job");
  const QString records = JoinPath(JoinPath(UserStateFolder(program), kJobs),
                                   name.left(40) + QLatin1Char('-') + QString::fromLatin1(key));
  if (EntryExists(records) || jobFile.isEmpty()) return records;
  // A batch an earlier version stopped is finished from where it kept it.
  const QString earlier = EarlierStateFolder(program, jobFile, tempFolder);
  return EntryExists(earlier) ? earlier : records;
}

void MakeJobStateFolder(const QString& program, const QString& folder) {
  // Every level from the root down: one another account could rename or
  // replace would let it take the records a resume trusts away, or put its
  // own in their place.
  const QString home = QDir::cleanPath(BaseFolder("XDG_STATE_HOME", QStringLiteral(".local/state")));
  const QString target = QDir::cleanPath(folder);
  const auto refuse = [&](const QString& level, const QString& why, int err = 0) {
    throw QmError(kPermissionDenied,
                  QStringLiteral("%1: the state folder %2.  Quillmark keeps the records of unfinished work there; "
                                 "use a state folder of your own that no other account may write (XDG_STATE_HOME)")
                      .arg(DescriptionOf(kPermissionDenied), why),
                  level, why)
        .WithSystemError(err);
  };
  // O_PATH: a level is passed through, never listed, so a folder this
  // account may only search (0711) serves.
  UniqueFd at(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (at.get() < 0) throw QmError::FromErrno(errno, QStringLiteral("/"));
  QString level;
  for (const QString& part : target.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
    level += QLatin1Char('/') + part;
    const bool own = level.size() >= home.size();  // the state home and below
    const QByteArray name = QFile::encodeName(part);
    // Above the state home the system's layout is followed as it is.
    const int flags = O_PATH | O_DIRECTORY | O_CLOEXEC | (own ? O_NOFOLLOW : 0);
    // Made where missing, then opened: one open whether it was there or not.
    const bool made = ::mkdirat(at.get(), name.constData(), 0700) == 0;
    if (const int error = errno; !made && error != EEXIST)
      refuse(level, QStringLiteral("%1 cannot be made: %2").arg(level, QString::fromLocal8Bit(std::strerror(error))),
             error);
    const int fd = ::openat(at.get(), name.constData(), flags);
    if (fd < 0) {
      const int error = errno;
      struct stat info {};
      if (::fstatat(at.get(), name.constData(), &info, AT_SYMLINK_NOFOLLOW) != 0)
        throw QmError::FromErrno(error, level);
      const QString owner = AccountName(info.st_uid);
      if (S_ISLNK(info.st_mode))
        refuse(level, QStringLiteral("%1 is a symbolic link made by %2").arg(level, owner), error);
      refuse(level, QStringLiteral("%1 is not a folder (owner %2)").arg(level, owner), error);
    }
    at.Reset(fd);
    struct stat info {};
    if (::fstat(fd, &info) != 0) throw QmError::FromErrno(errno, level);
    // Made usable by the user alone, whatever the umask took away.
    if (made && (info.st_mode & 07777) != 0700)
      ::chmod(QStringLiteral("/proc/self/fd/%1").arg(fd).toLatin1().constData(), 0700);
    // The state home and below are the user's; above it the system's
    // folders (root's) serve as well.
    if (own && info.st_uid != ::geteuid())
      refuse(level, QStringLiteral("%1 belongs to %2 (mode %3), not to you")
                        .arg(level, AccountName(info.st_uid),
                             QStringLiteral("%1").arg(uint(info.st_mode & 07777), 4, 8, QLatin1Char('0'))));
    // One others may write serves only when sticky, as /tmp, and never as
    // the records' own folder.
    const FolderChangers changers =
        OthersMayChangeFolder(fd, level, level == target ? FolderUse::OwnEntries : FolderUse::SharedEntries);
    if (!changers.Nobody()) refuse(level, changers.why);
  }
  (void)program;
}

QString UserDataFolder(const QString& program) {
  return JoinPath(BaseFolder("XDG_DATA_HOME", QStringLiteral(".local/share")), program);
}

QString UserStateFolder(const QString& program) {
  return JoinPath(BaseFolder("XDG_STATE_HOME", QStringLiteral(".local/state")), program);
}

bool IsWritableBuildFolder(const QString& programFolder) {
  const QFileInfo folder(programFolder);
  return !programFolder.isEmpty() && folder.isDir() && folder.isWritable() &&
         QFileInfo(JoinPath(programFolder, QLatin1String(kBuildFolderMarker))).isFile();
}

QString UserFilesFolder(const QString& programFolder, const QString& program) {
  return IsWritableBuildFolder(programFolder) ? programFolder : UserDataFolder(program);
}

}  // namespace common
