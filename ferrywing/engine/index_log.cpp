#include "ferrywing/engine/index_log.h"

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <cerrno>
#include <vector>

#include "common/file_identity.h"
#include "common/qm_error.h"
#include "ferrywing/engine/file_tools.h"

namespace ferrywing {

QString TakeCsvField(QString& line) {
  if (line.startsWith('"')) {
    const qsizetype close = line.indexOf('"', 1);
    if (close < 0) {
      throw common::QmError(common::kInvalidArgument,
                            common::DescriptionOf(common::kInvalidArgument) + ": a quoted value has no closing quote");
    }
    const QString field = line.mid(1, close - 1);
    line = close == line.size() - 1 ? QString() : line.mid(close + 2);
    return field;
  }
  const qsizetype comma = line.indexOf(',');
  if (comma < 0) {
    const QString field = line;
    line.clear();
    return field;
  }
  const QString field = line.left(comma);
  line.remove(0, comma + 1);
  return field;
}

QStringList CsvFields(QString line) {
  QStringList fields;
  while (!line.isEmpty()) fields.append(TakeCsvField(line));
  return fields;
}

QString DocumentPathOfLine(const QString& line) {
  const QStringList fields = CsvFields(line);
  if (fields.size() < 3) {
    throw common::QmError(common::kSubscriptOutOfRange, common::DescriptionOf(common::kSubscriptOutOfRange) +
                                                            ": an index log line of fewer than three values");
  }
  return fields[fields.size() - 3];
}

QString WithoutTrailingSeparator(QString folder) {
  while (folder.size() > 1 && (folder.endsWith('/') || folder.endsWith('\\'))) folder.chop(1);
  return folder;
}

std::optional<QString> JoinUnderPrefix(const QString& prefix, const QString& path) {
  QString relative = path;
  relative.replace('\\', '/');
  while (relative.startsWith('/')) relative.remove(0, 1);
  const QString folder = WithoutTrailingSeparator(prefix);
  const QString joined = folder.endsWith('/') ? folder + relative : folder + '/' + relative;
  const QString realFolder = QFileInfo(folder).canonicalFilePath();
  const QString realFile = QFileInfo(joined).canonicalFilePath();
  if (realFolder.isEmpty() || realFile.isEmpty()) return std::nullopt;
  const QString inside = realFolder.endsWith('/') ? realFolder : realFolder + '/';
  if (!realFile.startsWith(inside)) return std::nullopt;
  return joined;
}

bool IsExistingFile(const QString& path) {
  return !path.isEmpty() && QFileInfo(path).isFile();
}

namespace {

// The groups this process is in: its own group and its supplementary ones.
std::vector<gid_t> OwnGroups() {
  std::vector<gid_t> groups(size_t(std::max(::getgroups(0, nullptr), 0)));
  groups.resize(size_t(std::max(::getgroups(int(groups.size()), groups.data()), 0)));
  groups.push_back(::getegid());
  return groups;
}

// Whether the account is in one of the groups: by its primary group, or
// listed as a member under any group entry of one of their numbers (a
// number may have several names, each with its own list).
bool InOneOfGroups(uid_t uid, const std::vector<gid_t>& groups) {
  const auto isOne = [&groups](gid_t gid) { return std::find(groups.begin(), groups.end(), gid) != groups.end(); };
  struct passwd account {};
  struct passwd* found = nullptr;
  std::vector<char> buffer(16384);
  if (::getpwuid_r(uid, &account, buffer.data(), buffer.size(), &found) != 0 || !found) return false;
  if (isOne(account.pw_gid)) return true;
  const QByteArray name(account.pw_name);
  bool member = false;
  ::setgrent();
  while (const struct group* entry = ::getgrent()) {
    if (!isOne(entry->gr_gid)) continue;
    for (char** listed = entry->gr_mem; listed && *listed && !member; ++listed) member = name == *listed;
    if (member) break;
  }
  ::endgrent();
  return member;
}

QString ModeText(const struct stat& info) {
  return QStringLiteral("%1").arg(info.st_mode & 07777, 4, 8, QLatin1Char('0'));
}

}  // namespace

QByteArray ReadTrustedIndexLog(const QString& path) {
  const SourceFile log(ListedFile(path));
  // Every caller shows the description: it names the log and the cause.
  const auto refuse = [&path](const QString& why) {
    return common::QmError(common::kPathFileAccessError,
                           common::DescriptionOf(common::kPathFileAccessError) + QStringLiteral(": the index log ") +
                               path + QStringLiteral(" ") + why,
                           path);
  };
  if (!log.isOpen()) throw common::QmError(common::kPathFileAccessError, log.refused(), path);
  struct stat info {};
  if (::fstat(log.handle(), &info) != 0) throw common::QmError::FromErrno(errno, path);
  const QString owner = common::AccountName(info.st_uid);
  if ((info.st_mode & S_IWOTH) != 0) {
    throw refuse(QStringLiteral("may be written by every account (owner %1, mode %2), so another account may have "
                                "put lines in it that name your files; nothing it names is sent or removed. Share a "
                                "log with the stations' group (mode 0664), not with every account")
                     .arg(owner, ModeText(info)));
  }
  if (info.st_uid != ::geteuid() && info.st_uid != 0 && !InOneOfGroups(info.st_uid, OwnGroups())) {
    throw refuse(QStringLiteral("belongs to %1 (mode %2), who is in no group of yours, so its lines may name your "
                                "files; nothing it names is sent or removed. Share a log with the stations' group: "
                                "written by an account of a group you are in (mode 0664)")
                     .arg(owner, ModeText(info)));
  }
  return log.ReadAll();
}

}  // namespace ferrywing
