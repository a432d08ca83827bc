#include "ferrywing/engine/index_log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <utility>

#include "common/file_writers.h"
#include "common/level_walk.h"
#include "common/name_bytes.h"
#include "common/qm_error.h"
#include "common/unique_fd.h"
#include "ferrywing/engine/file_tools.h"
#include "ferrywing/engine/listed_folders.h"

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

namespace {

// The real path of the folder at `path` (its bytes), by the walk a job's
// named folders take: links and ".." resolved level by level as the system
// takes them. Empty when it is not reached.
QByteArray RealFolder(const QString& path, common::UniqueFd* held = nullptr) {
  common::WalkRule rule;
  rule.openLevelLink = common::OpenLevelLink::OwnOrRoot;
  rule.openLevelsRefused = false;
  rule.end.reset();
  common::WalkReport report;
  common::FolderWalk walk = common::WalkToFolder(common::NameBytes(AbsoluteAsGiven(path)), rule, report);
  if (!walk.Reached()) return {};
  if (held) *held = std::move(walk.fd);
  return walk.realPath;
}

// The real path of the entry `path` names: the folders on its way resolved
// by the walk, a final link read where it lies and its target taken the
// same way (at most 40 times, as the system takes them). Empty when nothing
// is there.
QByteArray RealEntry(const QString& path, int links = 0) {
  const qsizetype cut = path.lastIndexOf('/');
  const QString name = path.mid(cut + 1);
  if (cut < 0 || name.isEmpty() || name == QLatin1String(".") || name == QLatin1String("..")) return {};
  common::UniqueFd folder;
  QByteArray real = RealFolder(cut == 0 ? QStringLiteral("/") : path.left(cut), &folder);
  if (real.isEmpty()) return {};
  if (!real.endsWith('/')) real += '/';
  const QByteArray entryName = common::NameBytes(name);
  struct stat entry {};
  if (::fstatat(folder.get(), entryName.constData(), &entry, AT_SYMLINK_NOFOLLOW) != 0) return {};
  if (!S_ISLNK(entry.st_mode)) return real + entryName;
  if (links >= 40) return {};
  QByteArray target(PATH_MAX, '\0');
  const ssize_t length = ::readlinkat(folder.get(), entryName.constData(), target.data(), size_t(target.size()));
  if (length <= 0 || length >= target.size()) return {};
  target.truncate(length);
  return RealEntry(common::NameFromBytes(target.startsWith('/') ? target : real + target), links + 1);
}

}  // namespace

std::optional<QString> JoinUnderPrefix(const QString& prefix, const QString& path) {
  QString relative = path;
  relative.replace('\\', '/');
  while (relative.startsWith('/')) relative.remove(0, 1);
  const QString folder = WithoutTrailingSeparator(prefix);
  const QString joined = folder.endsWith('/') ? folder + relative : folder + '/' + relative;
  // Judged on the bytes of the real folders, never on names decoded and
  // encoded again: a look-alike folder beside the prefix is another folder.
  QByteArray inside = RealFolder(folder);
  const QByteArray realFile = RealEntry(joined);
  if (inside.isEmpty() || realFile.isEmpty()) return std::nullopt;
  if (!inside.endsWith('/')) inside += '/';
  if (!realFile.startsWith(inside)) return std::nullopt;
  return joined;
}

bool IsExistingFile(const QString& path) {
  struct stat info {};
  return !path.isEmpty() && ::stat(common::NameBytes(path).constData(), &info) == 0 && S_ISREG(info.st_mode);
}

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
  const QString untrusted = common::UntrustedWriter(common::WhoMayWrite(log.handle()));
  if (!untrusted.isEmpty()) {
    throw refuse(untrusted + QStringLiteral(
                                 ", so another account may have put lines in it that name your files; nothing it "
                                 "names is sent or removed. Share a log with the stations' group (mode 0664), "
                                 "written only by you, root and the members of the groups you are in"));
  }
  return log.ReadAll();
}

}  // namespace ferrywing
