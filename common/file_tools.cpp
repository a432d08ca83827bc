#include "common/file_tools.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <vector>

#include "common/level_walk.h"
#include "common/name_bytes.h"
#include "common/qm_error.h"
#include "common/text_file.h"
#include "common/unique_fd.h"

namespace common {
namespace {

qsizetype LastSeparator(const QString& path) {
  return std::max(path.lastIndexOf('/'), path.lastIndexOf('\\'));
}

// Whether the path leads to anything, through links.
bool Exists(const QString& path) {
  struct stat info {};
  return !path.isEmpty() && ::stat(NameBytes(path).constData(), &info) == 0;
}

bool IsAscii(const QByteArray& bytes) {
  return std::all_of(bytes.begin(), bytes.end(), [](char c) { return (unsigned char)c < 0x80; });
}

// The text's bytes when every character of it is ASCII.
std::optional<QByteArray> AsciiBytes(const QString& text) {
  QByteArray bytes;
  bytes.reserve(text.size());
  for (const QChar c : text) {
    if (c.unicode() >= 0x80) return std::nullopt;
    bytes.append(char(c.unicode()));
  }
  return bytes;
}

// Whether the ASCII bytes fold to `folded` (ASCII, folded already).
bool AsciiFoldedEquals(const QByteArray& bytes, const QByteArray& folded) {
  if (bytes.size() != folded.size()) return false;
  for (qsizetype k = 0; k < bytes.size(); ++k) {
    const char c = bytes[k];
    if ((c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c) != folded[k]) return false;
  }
  return true;
}

}  // namespace

bool IsFullPath(const QString& path) {
  if (path.startsWith('/')) return true;
  if (path.size() >= 2 && path[1] == ':' && path[0].isLetter() && path[0].unicode() < 128) return true;
  return path.startsWith(QStringLiteral("\\\\"));
}

QString GetFileExtension(const QString& path) {
  const QString name = GetFileNamePart(path);
  const qsizetype dot = name.lastIndexOf('.');
  if (dot < 0) return {};
  return name.mid(dot + 1).toUpper().left(3);
}

QString GetFileNamePart(const QString& path) {
  return path.mid(LastSeparator(path) + 1);
}

QString GetFolderPart(const QString& path) {
  const qsizetype sep = LastSeparator(path);
  return sep < 0 ? QString() : path.left(sep);
}

QString FolderOfEntry(const QString& path) {
  const QString folder = GetFolderPart(path);
  if (!folder.isEmpty()) return folder;
  return path.startsWith(u'/') ? QStringLiteral("/") : QStringLiteral(".");
}

QString WhyFolderCannotBeWritten(const QString& folder) {
  if (folder.isEmpty() ||
      ::faccessat(AT_FDCWD, NameBytes(folder).constData(), W_OK | X_OK, AT_EACCESS) == 0)
    return {};
  return QStringLiteral("%1 cannot be written: %2").arg(folder, QString::fromLocal8Bit(std::strerror(errno)));
}

QString JoinPath(const QString& folder, const QString& name) {
  if (folder.isEmpty()) return name;
  if (folder.endsWith('/')) return folder + name;
  return folder + '/' + name;
}

QString FindFileNoCase(const QString& folder, const QString& name) {
  const QString exact = JoinPath(folder, name);
  if (Exists(exact)) return exact;
  const UniqueFd dir(::open(NameBytes(folder.isEmpty() ? QStringLiteral(".") : folder).constData(),
                            O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.get() < 0) return exact;
  std::vector<QByteArray> entries = NamesAt(dir.get());
  std::sort(entries.begin(), entries.end());
  const QString key = CaseFoldedName(name);
  const std::optional<QByteArray> asciiKey = AsciiBytes(key);
  for (const QByteArray& entry : entries) {
    // An ASCII name folds to its ASCII lower case: it is compared as bytes,
    // for decoding and folding every entry of a large output folder made
    // each look-up there costly.
    if (IsAscii(entry)) {
      if (asciiKey && AsciiFoldedEquals(entry, *asciiKey)) return JoinPath(folder, NameFromBytes(entry));
      continue;
    }
    const QString found = NameFromBytes(entry);
    if (CaseFoldedName(found) == key) return JoinPath(folder, found);
  }
  return exact;
}

QString FindPathNoCase(const QString& path) {
  return FindFileNoCase(GetFolderPart(path), GetFileNamePart(path));
}

bool ExistsNoCase(const QString& path) {
  return Exists(FindPathNoCase(path));
}

QString ZeroString(int n) {
  return n > 0 ? QString(n, '0') : QString();
}

QString PadNumber(qint32 value, qint32 width) {
  const QString digits = QString::number(value);
  return ZeroString(width - static_cast<int>(digits.size())) + digits;
}

int ToCheckboxValue(int flag) {
  return flag != 0 ? 1 : 0;
}

QString TrimBlanks(const QString& text) {
  qsizetype begin = 0, end = text.size();
  while (begin < end && text[begin] == ' ') ++begin;
  while (end > begin && text[end - 1] == ' ') --end;
  return text.mid(begin, end - begin);
}

QString ProperCase(const QString& text) {
  QString out = TrimBlanks(text);
  for (qsizetype i = 0; i < out.size(); ++i) {
    const bool wordStart = i == 0 || out[i - 1] == ' ';
    out[i] = wordStart ? out[i].toUpper() : out[i].toLower();
  }
  return out;
}

bool CreateFolderPath(const QString& path) {
  QString reason;
  return CreateFolderPath(path, reason);
}

bool CreateFolderPath(const QString& path, QString& reason) {
  if (path.isEmpty()) {
    reason = QStringLiteral("Not a full path");
    return false;
  }
  // A job may name a folder relative to the working folder it is run from;
  // a bare name is taken when it is there, never made (it has no parent of
  // the job's to build on).
  const QString full = FullPath(path);
  if (!path.contains(QLatin1Char('/'))) {
    if (WalkToNamedFolder(full).Reached()) return true;
    reason = QStringLiteral("Not a full path");
    return false;
  }
  WalkReport report;
  const FolderWalk walk = MakeNamedFolder(full, report);
  if (walk.Reached()) return true;
  reason = FolderNotMadeReason(full, walk, report);
  return false;
}

void AppendTextFile(const QString& source, const QString& target) {
  // Through the one way in: a link or a pipe put under the source's name
  // is named, never followed or waited on.
  QFile file;
  if (!OpenSharedFileForReading(file, source)) return;
  const QByteArray bytes = file.readAll();
  if (file.error() != QFileDevice::NoError)
    throw QmError(kPathFileAccessError, DescriptionOf(kPathFileAccessError), source, file.errorString());
  AppendFileBytes(target, bytes);
}

namespace {

// Opened without following a link nor waiting on a pipe: either file may
// sit in a shared folder. False when it is not there or not a regular file.
bool OpenToCompare(const QString& path, QFile& file) {
  int fd = -1;
  try {
    fd = OpenInSharedFolder(path, O_RDONLY);
  } catch (const QmError&) {
    return false;
  }
  if (fd < 0) return false;
  if (file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) return true;
  ::close(fd);
  return false;
}

}  // namespace

bool SameBytes(const QString& a, const QString& b) {
  QFile first;
  QFile second;
  if (!OpenToCompare(a, first) || !OpenToCompare(b, second) || first.size() != second.size()) return false;
  while (!first.atEnd())
    if (first.read(1 << 20) != second.read(1 << 20)) return false;
  return true;
}

QString ResolvedPath(const QString& path) {
  QString refused;
  return ResolvedPath(path, refused);
}

namespace {

// Where no level of a full path is a link nor "..", the walk would end
// where the path is spelt, or stop at its first missing level or file and
// keep the rest as spelt: either way the text is the path cleaned. Looking
// at each level by name tells so without a descriptor per level, which a
// release pays for every page it locks. Nothing when a level is a link,
// "..", too long to look at by name, or not looked at for another reason:
// the walk takes those.
std::optional<QString> SpeltPathWithoutLinks(const QByteArray& path) {
  if (!path.startsWith('/')) return std::nullopt;
  QByteArray prefix;
  for (const QByteArray& part : path.split('/')) {
    if (part.isEmpty() || part == ".") continue;
    if (part == "..") return std::nullopt;
    prefix += '/' + part;
    struct stat info {};
    if (::lstat(prefix.constData(), &info) != 0) {
      if (errno != ENOENT && errno != ENOTDIR) return std::nullopt;
      break;
    }
    if (S_ISLNK(info.st_mode)) return std::nullopt;
    if (!S_ISDIR(info.st_mode)) break;
  }
  return QDir::cleanPath(NameFromBytes(path));
}

}  // namespace

QString ResolvedPath(const QString& path, QString& refused) {
  const QByteArray spelt = NameBytes(QString(path).replace(u'\\', u'/'));
  refused.clear();
  if (const std::optional<QString> plain = SpeltPathWithoutLinks(spelt)) return *plain;
  // The walk a job's folder is reached by: past where it stops, nothing is
  // looked up, so a link it does not follow is never followed here either.
  WalkReport report;
  const FolderWalk walk = WalkToFolder(spelt, NamedFolderRule(), report);
  refused = report.linkRefused ? walk.why : QString();
  if (walk.Reached()) return walk.RealPath();
  const QByteArray rest = report.unwalked.isEmpty() ? report.stoppedAt : report.stoppedAt + '/' + report.unwalked;
  // The real part holds no "." or "..": those of the rest are taken as text.
  return QDir::cleanPath(NameFromBytes(rest));
}

bool PathInside(const QString& path, const QString& folder) {
  if (folder.trimmed().isEmpty() || path.isEmpty()) return false;
  const QString root = ResolvedPath(folder);
  return ResolvedPath(path).startsWith(root == QStringLiteral("/") ? root : root + u'/');
}

bool IsPlainFileName(const QString& name) {
  return !name.isEmpty() && name != QStringLiteral(".") && name != QStringLiteral("..") &&
         !name.contains(QLatin1Char('/')) && !name.contains(QLatin1Char('\\')) && !name.contains(QChar(0));
}

bool EntryExists(const QString& path) {
  struct stat info {};
  return !path.isEmpty() && ::lstat(NameBytes(path).constData(), &info) == 0;
}

QStringList FileNamesIn(const QString& folder) {
  const QByteArray path = folder.isEmpty() ? QByteArray(".") : NameBytes(folder);
  const UniqueFd dir(::open(path.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.get() < 0) return {};
  std::vector<QByteArray> entries = NamesAt(dir.get());
  std::sort(entries.begin(), entries.end());
  QStringList names;
  for (const QByteArray& entry : entries) {
    struct stat info {};
    if (::fstatat(dir.get(), entry.constData(), &info, 0) == 0 && S_ISDIR(info.st_mode)) continue;
    names << NameFromBytes(entry);
  }
  return names;
}


}  // namespace common
