#include "common/text_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <QStringDecoder>
#include <cerrno>

#include "common/error_numbers.h"
#include "common/file_move.h"
#include "common/file_tools.h"
#include "common/file_trust.h"
#include "common/name_bytes.h"
#include "common/owner_file.h"
#include "common/qm_error.h"

namespace common {
namespace {

// Windows-1252 for 0x80..0x9F; the five bytes the code page leaves undefined
// map to the C1 control of the same value, as Windows itself does.
constexpr char16_t kCp1252High[32] = {0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                      0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
                                      0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                      0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

QString DecodeCp1252(const QByteArray& bytes) {
  QString out;
  out.reserve(bytes.size());
  for (char c : bytes) {
    const auto b = static_cast<unsigned char>(c);
    out.append(b >= 0x80 && b < 0xA0 ? QChar(kCp1252High[b - 0x80]) : QChar(b));
  }
  return out;
}

[[noreturn]] void ThrowFileError(const QFileDevice& file, int savedErrno, const QString& path = {}) {
  if (savedErrno != 0) throw QmError::FromErrno(savedErrno, path);
  switch (file.error()) {
    case QFileDevice::PermissionsError: throw QmError(kPermissionDenied, DescriptionOf(kPermissionDenied), path);
    case QFileDevice::ResourceError: throw QmError(kDiskFull, DescriptionOf(kDiskFull), path);
    default: throw QmError(kPathFileAccessError, DescriptionOf(kPathFileAccessError), path);
  }
}

void OpenOrThrow(QFile& file, QIODevice::OpenMode mode) {
  errno = 0;
  if (!file.open(mode)) ThrowFileError(file, errno);
}

}  // namespace

QString DecodeText(const QByteArray& bytes) {
  QByteArray body = bytes;
  if (body.startsWith("\xEF\xBB\xBF")) body.remove(0, 3);
  QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  QString text = utf8(body);
  if (!utf8.hasError()) return text;
  // The mark says nothing about the bytes after it when they are not UTF-8;
  // decoded as Windows-1252 it would become three letters on line 1.
  return DecodeCp1252(body);
}

QByteArray EncodeText(const QString& text) {
  return NameBytes(text);
}

std::vector<TextLine> DecodeTextLines(const QByteArray& bytes) {
  std::vector<TextLine> lines;
  const qsizetype start = bytes.startsWith("\xEF\xBB\xBF") ? 3 : 0;
  const auto take = [&lines](const QByteArray& line) {
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8(line);
    if (!utf8.hasError()) {
      lines.push_back(TextLine{text, text});
      return;
    }
    lines.push_back(TextLine{DecodeCp1252(line), NameFromBytes(line)});
  };
  qsizetype from = start;
  for (qsizetype at = start; at < bytes.size(); ++at) {
    const char c = bytes[at];
    if (c != '\r' && c != '\n') continue;
    take(bytes.mid(from, at - from));
    if (c == '\r' && at + 1 < bytes.size() && bytes[at + 1] == '\n') ++at;
    from = at + 1;
  }
  if (from < bytes.size()) take(bytes.mid(from));
  return lines;
}

QStringList SplitLines(const QString& text) {
  QStringList lines;
  QString current;
  bool pending = false;  // text or a line break seen since the last line was taken
  for (qsizetype i = 0; i < text.size(); ++i) {
    const QChar c = text[i];
    if (c == '\r' || c == '\n') {
      if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
      lines.append(current);
      current.clear();
      pending = false;
    } else {
      current.append(c);
      pending = true;
    }
  }
  if (pending) lines.append(current);
  return lines;
}

QString JoinLines(const QStringList& lines) {
  QString out;
  for (const QString& line : lines) {
    out += line;
    out += QStringLiteral("\r\n");
  }
  return out;
}

QByteArray ReadFileBytes(const QString& path) {
  QFile file(path);
  OpenOrThrow(file, QIODevice::ReadOnly);
  errno = 0;
  QByteArray bytes = file.readAll();
  if (file.error() != QFileDevice::NoError) ThrowFileError(file, errno);
  return bytes;
}

QString ReadTextFile(const QString& path) {
  return DecodeText(ReadFileBytes(path));
}

QStringList ReadTextLines(const QString& path) {
  return SplitLines(ReadTextFile(path));
}

void WriteFileBytesAtomic(const QString& path, const QByteArray& bytes, FileAccess access) {
  FileReplacement file(path);
  if (access == FileAccess::OwnerOnly) file.RestrictToOwner();
  file.device().write(bytes);
  file.Commit();
}

void WriteTextFile(const QString& path, const QString& text, FileAccess access) {
  WriteFileBytesAtomic(path, EncodeText(text), access);
}

void WriteTextLines(const QString& path, const QStringList& lines, FileAccess access) {
  WriteTextFile(path, JoinLines(lines), access);
}

int OpenInSharedFolder(const QString& path, int flags) {
  return OpenInSharedFolderAt(AT_FDCWD, path, path, flags);
}

int OpenInSharedFolderAt(int folderFd, const QString& name, const QString& path, int flags) {
  const QByteArray entry = NameBytes(name);
  // Emptied only once trusted: an open with O_TRUNC would cut a file put
  // under the name (a hard link to someone's file) before it is refused.
  const bool truncate = (flags & O_TRUNC) != 0;
  const int fd =
      ::openat(folderFd, entry.constData(), (flags & ~O_TRUNC) | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666);
  const int error = errno;
  struct stat info {};
  // A second link is trusted only where no other account could have made
  // it: in a folder only the user may change, links are the user's own.
  const auto othersMayChangeFolder = [&] {
    return folderFd == AT_FDCWD ? !FolderOthersMayChange(FolderOfEntry(path)).isEmpty()
                                : !OpenFolderOthersMayChange(folderFd, GetFolderPart(path)).isEmpty();
  };
  if (fd >= 0 && ::fstat(fd, &info) == 0 &&
      (IsSharedFile(info) || (S_ISREG(info.st_mode) && !othersMayChangeFolder()))) {
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    if (truncate && ::ftruncate(fd, 0) != 0) {
      const int failed = errno;
      ::close(fd);
      throw QmError::FromErrno(failed, path);
    }
    return fd;
  }
  if (fd >= 0) {
    ::close(fd);
    throw QmError(kPathFileAccessError,
                  QStringLiteral("%1: %2").arg(DescriptionOf(kPathFileAccessError), WhyNotSharedFile(path, info)),
                  path);
  }
  if (error == ENOENT && (flags & O_CREAT) == 0) return -1;
  if (::fstatat(folderFd, entry.constData(), &info, AT_SYMLINK_NOFOLLOW) == 0 &&
      (S_ISLNK(info.st_mode) || !S_ISREG(info.st_mode)))
    throw QmError(kPathFileAccessError,
                  QStringLiteral("%1: %2 is %3 (owner %4); it is not followed")
                      .arg(DescriptionOf(kPathFileAccessError), path, KindOfEntry(info), AccountName(info.st_uid)),
                  path);
  // Another account's file (a document it made, 0644): say whose it is.
  if ((error == EACCES || error == EPERM) && ::fstatat(folderFd, entry.constData(), &info, AT_SYMLINK_NOFOLLOW) == 0)
    throw QmError(kPermissionDenied,
                  QStringLiteral("%1: %2 belongs to %3 (mode %4)")
                      .arg(DescriptionOf(kPermissionDenied), path, AccountName(info.st_uid))
                      .arg(info.st_mode & 07777, 4, 8, QLatin1Char('0')),
                  path);
  throw QmError::FromErrno(error, path);
}

bool OpenSharedFileForReading(QFile& file, const QString& path) {
  const int fd = OpenInSharedFolder(path, O_RDONLY);
  if (fd < 0) return false;
  if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
    ::close(fd);
    ThrowFileError(file, 0);
  }
  return true;
}

namespace {

QByteArray ReadAllOf(QFile& file, const QString& path) {
  errno = 0;
  QByteArray bytes = file.readAll();
  if (file.error() != QFileDevice::NoError) ThrowFileError(file, errno, path);
  return bytes;
}

}  // namespace

QByteArray ReadSharedFile(const QString& path) {
  QFile file;
  if (!OpenSharedFileForReading(file, path)) return {};
  return ReadAllOf(file, {});
}

QByteArray ReadOpenFile(int fd, const QString& path) {
  if (::lseek(fd, 0, SEEK_SET) < 0) throw QmError::FromErrno(errno, path);
  QFile file;
  if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::DontCloseHandle)) ThrowFileError(file, 0, path);
  return ReadAllOf(file, path);
}

void AppendFileBytes(const QString& path, const QByteArray& bytes, AppendFlush flush) {
  const bool existed = QFile::exists(path);
  // Logs and text outputs live in folders other accounts may write: a link
  // or pipe put under the name is refused, never followed or waited on.
  QFile file(path);
  const int fd = OpenInSharedFolder(path, O_WRONLY | O_APPEND | O_CREAT);
  // Unbuffered, so a failed write leaves nothing waiting to be written again.
  if (!file.open(fd, QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered, QFileDevice::AutoCloseHandle)) {
    ::close(fd);
    ThrowFileError(file, 0, path);
  }
  const qint64 before = file.size();
  // A write cut short leaves the file as it was, not with half a line or
  // as an empty file that looks like an output.
  const auto undo = [&](int err) {
    if (existed) {
      [[maybe_unused]] const int ignored = ::ftruncate(file.handle(), before);
    } else if (const std::optional<FileIdentity> made = IdentityOfFd(file.handle())) {
      // The file this call made, and only while its name still holds it.
      RemoveTheFileRead(path, *made);
    }
    ThrowFileError(file, err, path);
  };
  errno = 0;
  if (file.write(bytes) != bytes.size()) undo(errno);
  // A log line names a document, or a side file holds the only copy of a
  // page's text once its page has moved: on disk before the caller goes on.
  if (flush == AppendFlush::ToDisk && ::fsync(file.handle()) != 0 && errno != EINVAL) undo(errno);
}

void AppendText(const QString& path, const QString& text) {
  AppendFileBytes(path, EncodeText(text));
}

void AppendTextLine(const QString& path, const QString& line) {
  AppendText(path, line + QStringLiteral("\r\n"));
}

}  // namespace common
