#include "common/user_folders.h"

#include <fcntl.h>
#include <pwd.h>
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
#include "common/level_walk.h"
#include "common/name_bytes.h"
#include "common/qm_error.h"
#include "common/unique_fd.h"

namespace common {
namespace {

QString BaseFolder(const char* variable, const QString& fallback) {
  const QString base = NameFromBytes(qgetenv(variable));
  // The base-directory rules ignore a relative path.
  if (base.startsWith(QLatin1Char('/'))) return base;
  return JoinPath(HomeFolder(), fallback);
}

const QString kJobs = QStringLiteral("jobs");

}  // namespace

QString HomeFolder() {
  const QString home = NameFromBytes(qgetenv("HOME"));
  if (!home.isEmpty()) return home;
  const struct passwd* account = ::getpwuid(::geteuid());
  return account && account->pw_dir ? NameFromBytes(account->pw_dir) : QStringLiteral("/");
}

namespace {

// The name with every character but A-Z, a-z, 0-9, ".", "_" and "-" as
// "_": a byte of no UTF-8 too, which a pattern would not look at.
QString PlainName(QString name) {
  for (QChar& c : name)
    if (c.unicode() > 0x7F || !(c.isLetterOrNumber() || c == u'.' || c == u'_' || c == u'-')) c = u'_';
  return name;
}

QString Spelled(const QString& path) {
  return path.isEmpty() ? QString() : QDir::cleanPath(FullPath(path));
}

// Where an earlier version kept the records: keyed by the job file and the
// temporary folder as they were spelled.
QString EarlierStateFolder(const QString& program, const QString& jobFile, const QString& tempFolder) {
  const QString job = Spelled(jobFile);
  const QByteArray key = QCryptographicHash::hash((job + QLatin1Char('\n') + Spelled(tempFolder)).toUtf8(),
                                                  QCryptographicHash::Sha256)
                             .toHex()
                             .left(16);
  QString name = PlainName(QFileInfo(job).completeBaseName());
  if (name.isEmpty()) name = QStringLiteral("job");
  return JoinPath(JoinPath(UserStateFolder(program), kJobs),
                  name.left(40) + QLatin1Char('-') + QString::fromLatin1(key));
}

}  // namespace

QString JobStateFolder(const QString& program, const QString& tempFolder, const QString& jobFile) {
  // The folder itself, links resolved: every spelling of it finds the
  // records.
  const QString temp = tempFolder.isEmpty() ? QString() : ResolvedPath(tempFolder);
  const QByteArray key = QCryptographicHash::hash(NameBytes(temp), QCryptographicHash::Sha256).toHex().left(16);
  // The folder's own name and its parent's, for a person looking there.
  const QFileInfo folder(temp);
  QString name = PlainName(QFileInfo(folder.path()).fileName() + QLatin1Char('_') + folder.fileName());
  if (name == QStringLiteral("_")) name = QStringLiteral("job");
  const QString records = JoinPath(JoinPath(UserStateFolder(program), kJobs),
                                   name.left(40) + QLatin1Char('-') + QString::fromLatin1(key));
  if (EntryExists(records) || jobFile.isEmpty()) return records;
  // A batch an earlier version stopped is finished from where it kept it.
  const QString earlier = EarlierStateFolder(program, jobFile, tempFolder);
  return EntryExists(earlier) ? earlier : records;
}

void MakeJobStateFolder(const QString& program, const QString& folder) {
  (void)program;
  // Every level from the root down: one another account could rename or
  // replace would let it take the records a resume trusts away, or put its
  // own in their place.
  // As spelt: ".." is the walk's to take back along the real folders, as
  // every later open by this path takes it.
  QString home = BaseFolder("XDG_STATE_HOME", QStringLiteral(".local/state"));
  while (home.size() > 1 && home.endsWith(QLatin1Char('/'))) home.chop(1);
  const QString& target = folder;
  // Down to the state home by the one walk: levels others may change
  // refused unless sticky, a link followed only where nobody else may point
  // it elsewhere. The state home is the user's own.
  WalkRule toHome;
  toHome.makeMissing = true;
  toHome.end = FolderUse::SharedEntries;
  const bool below = target.startsWith(home + QLatin1Char('/'));
  FolderWalk walk = WalkToFolder(below ? home : target, toHome);
  if (walk.Reached() && below) {
    struct stat info {};
    if (::fstat(walk.fd.get(), &info) != 0) throw QmError::FromErrno(errno, home);
    if (info.st_uid != ::geteuid()) {
      walk.refusedLevel = home;
      walk.why = QStringLiteral("%1 belongs to %2 (mode %3), not to you")
                     .arg(home, AccountName(info.st_uid),
                          QStringLiteral("%1").arg(uint(info.st_mode & 07777), 4, 8, QLatin1Char('0')));
      walk.fd.Reset(-1);
    } else {
      // From the state home down, the user's folders alone, never a link.
      WalkRule own;
      own.makeMissing = true;
      own.ownLevels = true;
      own.linksRefused = true;
      walk = WalkOnFrom(std::move(walk), target.mid(home.size() + 1), own);
    }
  }
  if (walk.Reached()) return;
  const QString level = walk.refusedLevel.isEmpty() ? target : walk.refusedLevel;
  throw QmError(kPermissionDenied,
                QStringLiteral("%1: the state folder %2.  Quillmark keeps the records of unfinished work there; "
                               "use a state folder of your own that no other account may write (XDG_STATE_HOME)")
                    .arg(DescriptionOf(kPermissionDenied), walk.why),
                level, walk.why)
      .WithSystemError(walk.error);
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
