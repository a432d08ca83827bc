/*
 * Turns stat, statx and file-handle data into identities that can be compared and stored as text.
 * An identity is taken from a descriptor or a path, kept or written out, and later compared with a
 * fresh one. Birth time, generation and modification time are 0 when they could not be learned,
 * and a 0 never makes two identities differ. Equality includes the change time, while the checks
 * for a file already renamed leave it out. The account name lookups at the end stand apart from
 * this.
 */
#include "common/file_identity.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <QFile>
#include <QStringList>
#include <vector>

#include "common/name_bytes.h"

namespace common {

FileId FileIdOf(const struct stat& info) {
  return FileId{quint64(info.st_dev), quint64(info.st_ino)};
}

std::optional<FileId> FileIdAt(const QString& path) {
  struct stat info {};
  if (path.isEmpty() || ::stat(NameBytes(path).constData(), &info) != 0) return std::nullopt;
  return FileIdOf(info);
}

std::optional<FileId> EntryIdAt(const QString& path) {
  struct stat info {};
  if (path.isEmpty() || ::lstat(NameBytes(path).constData(), &info) != 0) return std::nullopt;
  return FileIdOf(info);
}

bool SameFile(const QString& a, const QString& b) {
  const std::optional<FileId> first = FileIdAt(a);
  // Two paths that lead nowhere would both give nothing and compare equal, so the first must
  // exist.
  return first && first == FileIdAt(b);
}

namespace {

// Equal where both know the part (0: unknown).
bool AgreeWhereKnown(quint64 a, quint64 b) {
  // An unknown part matches anything, so equality built on this is not transitive: births 5 and 0
  // agree, 0 and 7 agree, yet 5 and 7 differ.
  return a == 0 || b == 0 || a == b;
}

qint64 Nanoseconds(const struct statx_timestamp& at) {
  return qint64(at.tv_sec) * 1000000000 + at.tv_nsec;
}

}  // namespace

quint64 FileHandleNumber(int dirfd, const char* name, int flags) {
  alignas(struct file_handle) unsigned char buffer[sizeof(struct file_handle) + MAX_HANDLE_SZ] = {};
  auto* handle = reinterpret_cast<struct file_handle*>(buffer);
  // The handle is a header with a variable-length tail, so one aligned buffer holds both. This
  // field tells the kernel how much room the tail has, and after the call it holds the length
  // filled in, which bounds the hash loop.
  handle->handle_bytes = MAX_HANDLE_SZ;
  int mount = 0;
  if (::name_to_handle_at(dirfd, name, handle, &mount, flags) != 0) return 0;
  const unsigned char* bytes = buffer + sizeof(struct file_handle);
  quint64 hash = 1469598103934665603ULL;  // FNV-1a
  for (unsigned k = 0; k < handle->handle_bytes && k < MAX_HANDLE_SZ; ++k) {
    hash ^= bytes[k];
    hash *= 1099511628211ULL;
  }
  // Setting the lowest bit keeps a real hash from being 0, which stands for unknown; two hashes
  // that differ only in that bit come out alike.
  return hash | 1;
}

namespace {

// The identity of what `dirfd` and `name` lead to, without following a final
// link, with birth time (or else the handle's generation) and modification
// time.
std::optional<FileIdentity> IdentityByStatx(int dirfd, const char* name, int flags) {
  struct statx info {};
  if (::statx(dirfd, name, flags | AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT,
              STATX_BASIC_STATS | STATX_BTIME, &info) != 0)
    return std::nullopt;
  FileIdentity identity;
  // makedev packs major and minor into the form st_dev has, so an id from statx compares equal to
  // one from stat.
  identity.id = FileId{quint64(makedev(info.stx_dev_major, info.stx_dev_minor)), quint64(info.stx_ino)};
  identity.size = qint64(info.stx_size);
  identity.type = unsigned(info.stx_mode & S_IFMT);
  identity.changedNs = Nanoseconds(info.stx_ctime);
  // The mask says which fields the file system filled in; a time it did not give stays 0 and so
  // counts as unknown.
  if (info.stx_mask & STATX_MTIME) identity.modifiedNs = Nanoseconds(info.stx_mtime);
  if ((info.stx_mask & STATX_BTIME) && Nanoseconds(info.stx_btime) != 0)
    identity.bornNs = Nanoseconds(info.stx_btime);
  // Birth times come from a coarse clock: two files made in one tick share
  // one. The generation tells them apart where the file system keeps it.
  identity.generation = FileHandleNumber(dirfd, name, flags & AT_EMPTY_PATH);
  return identity;
}

}  // namespace

bool FileIdentity::operator==(const FileIdentity& other) const {
  return id == other.id && size == other.size && type == other.type && changedNs == other.changedNs &&
         AgreeWhereKnown(quint64(bornNs), quint64(other.bornNs)) && AgreeWhereKnown(generation, other.generation) &&
         AgreeWhereKnown(quint64(modifiedNs), quint64(other.modifiedNs));
}

bool FileIdentity::IsPlacedFile(const FileIdentity& now) const {
  return id == now.id && size == now.size && type == now.type &&
         AgreeWhereKnown(quint64(bornNs), quint64(now.bornNs)) && AgreeWhereKnown(generation, now.generation) &&
         AgreeWhereKnown(quint64(modifiedNs), quint64(now.modifiedNs));
}

bool FileIdentity::isRegular() const {
  return type == S_IFREG;
}

QString FileIdentity::ToText() const {
  return QStringLiteral("%1:%2:%3:%4:%5").arg(id.device).arg(id.inode).arg(size).arg(type).arg(changedNs);
}

QString FileIdentity::ExtraText() const {
  // An unknown part beside a known one is written as 0 and reads back as unknown: "0:9:0" carries
  // a generation alone.
  if (!hasExtra()) return {};
  return QStringLiteral("%1:%2:%3").arg(bornNs).arg(generation).arg(modifiedNs);
}

QString FileIdentity::ToFullText() const {
  return JoinedText(ToText(), ExtraText());
}

QString FileIdentity::JoinedText(const QString& text, const QString& extra) {
  return text.isEmpty() || extra.isEmpty() ? text : text + u'+' + extra;
}

QString FileIdentity::FieldsOf(const QString& fullText) {
  return fullText.section(u'+', 0, 0);
}

QString FileIdentity::ExtraOf(const QString& fullText) {
  return fullText.contains(u'+') ? fullText.section(u'+', 1) : QString();
}

std::optional<FileIdentity> FileIdentity::FromText(QStringView text) {
  qsizetype plus = text.indexOf(u'+');
  QStringView fields = plus < 0 ? text : text.left(plus);
  QList<QStringView> parts = fields.split(u':');
  // In "1:2:3:4:5:6:7:8" the sixth part starts at offset 10, so the cut falls on the ':' at 9,
  // leaving "1:2:3:4:5" as the fields and "6:7:8" as the extra parts.
  if (plus < 0 && parts.size() == 8) {
    // The whole identity with ':' alone between its parts, where a field
    // holds only digits and ':'.
    plus = parts[5].data() - text.data() - 1;
    fields = text.left(plus);
    parts = fields.split(u':');
  }
  if (parts.size() != 5) return std::nullopt;
  bool ok[5] = {};
  FileIdentity identity;
  identity.id.device = parts[0].toULongLong(&ok[0]);
  identity.id.inode = parts[1].toULongLong(&ok[1]);
  identity.size = parts[2].toLongLong(&ok[2]);
  identity.type = parts[3].toUInt(&ok[3]);
  identity.changedNs = parts[4].toLongLong(&ok[4]);
  // One field that is not a whole number within its type's range rejects the entire text, so no
  // partly read identity is returned.
  for (const bool each : ok)
    if (!each) return std::nullopt;
  if (plus >= 0) {
    const QList<QStringView> extra = text.mid(plus + 1).split(u':');
    bool good[3] = {};
    // A '+' requires all three extra parts: "1:2:3:4:5+" is refused, not read as the five fields
    // alone.
    if (extra.size() != 3) return std::nullopt;
    identity.bornNs = extra[0].toLongLong(&good[0]);
    identity.generation = extra[1].toULongLong(&good[1]);
    identity.modifiedNs = extra[2].toLongLong(&good[2]);
    for (const bool each : good)
      if (!each) return std::nullopt;
  }
  return identity;
}

FileIdentity IdentityOf(const struct stat& info) {
  // The three extra parts keep their default 0, so a comparison with this result tests the five
  // fields only, even when the other side knows more.
  return FileIdentity{FileIdOf(info), qint64(info.st_size), unsigned(info.st_mode & S_IFMT),
                      qint64(info.st_ctim.tv_sec) * 1000000000 + info.st_ctim.tv_nsec};
}

std::optional<FileIdentity> IdentityOfFd(int fd) {
  if (fd < 0) return std::nullopt;
  // With AT_EMPTY_PATH the empty name means the descriptor itself. statx goes first because it can
  // give the birth time; where it fails, fstat still supplies the five fields.
  if (std::optional<FileIdentity> identity = IdentityByStatx(fd, "", AT_EMPTY_PATH)) return identity;
  struct stat info {};
  if (::fstat(fd, &info) != 0) return std::nullopt;
  return IdentityOf(info);
}

std::optional<FileIdentity> EntryIdentityAt(const QString& path) {
  if (path.isEmpty()) return std::nullopt;
  const QByteArray name = NameBytes(path);
  if (std::optional<FileIdentity> identity = IdentityByStatx(AT_FDCWD, name.constData(), 0)) return identity;
  struct stat info {};
  if (::lstat(name.constData(), &info) != 0) return std::nullopt;
  return IdentityOf(info);
}

bool StillTheFileRead(const struct stat& now, const FileIdentity& read) {
  return S_ISREG(now.st_mode) && IdentityOf(now) == read;
}

bool StillTheFileRead(const struct stat& now, const struct stat& read) {
  return StillTheFileRead(now, IdentityOf(read));
}

bool MovedFileIsTheOneRead(const struct stat& now, const FileIdentity& read) {
  const FileIdentity moved = IdentityOf(now);
  return moved.id == read.id && moved.size == read.size && moved.type == read.type;
}

QString KnownAccountName(unsigned uid) {
  struct passwd entry {};
  struct passwd* found = nullptr;
  std::vector<char> buffer(16384);
  // getpwuid_r also returns 0 for a number that has no account and then leaves `found` null, so
  // both are tested. The name points into `buffer` and must be copied before that goes out of
  // scope.
  if (::getpwuid_r(uid_t(uid), &entry, buffer.data(), buffer.size(), &found) == 0 && found)
    return QString::fromLocal8Bit(entry.pw_name);
  return {};
}

QString AccountName(unsigned uid) {
  const QString name = KnownAccountName(uid);
  return name.isEmpty() ? QString::number(uid) : name;
}

}  // namespace common
