/*
 * Takes a folder's identity from an open descriptor, turns it into text and back, and compares a
 * recorded identity with a present one. Zero means an unknown birth time or generation in all
 * three steps, so a missing value is not a difference. The remaining helpers build and recognise
 * the /proc name of a descriptor.
 */
#include "common/folder_identity.h"

#include "common/file_identity.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/sysmacros.h>

#include <QStringList>
#include <cstring>

namespace common {

namespace {

// Zero is unknown and agrees with anything: 0 and 500 agree, 400 and 500 do not.
bool AgreeWhereKnown(quint64 a, quint64 b) {
  return a == 0 || b == 0 || a == b;
}

}  // namespace

bool FolderIdentity::IsSameFolder(const FolderIdentity& now) const {
  return fileSystem == now.fileSystem && inode == now.inode &&
         AgreeWhereKnown(quint64(bornNs), quint64(now.bornNs)) && AgreeWhereKnown(generation, now.generation);
}

QString FolderIdentity::ToText() const {
  return QStringLiteral("%1:%2:%3:%4").arg(fileSystem).arg(inode).arg(bornNs).arg(generation);
}

std::optional<FolderIdentity> FolderIdentity::FromText(QStringView text) {
  const QList<QStringView> parts = text.trimmed().split(QLatin1Char(':'));
  if (parts.size() != 4) return std::nullopt;
  bool ok[4] = {};
  FolderIdentity identity;
  identity.fileSystem = parts[0].toULongLong(&ok[0]);
  identity.inode = parts[1].toULongLong(&ok[1]);
  identity.bornNs = parts[2].toLongLong(&ok[2]);
  identity.generation = parts[3].toULongLong(&ok[3]);
  // One number that does not parse, or an inode of 0, refuses the whole text, so the caller gets
  // no identity rather than a half-filled one.
  if (!ok[0] || !ok[1] || !ok[2] || !ok[3] || identity.inode == 0) return std::nullopt;
  return identity;
}

std::optional<FolderIdentity> FolderIdentityOfFd(int fd) {
  if (fd < 0) return std::nullopt;
  struct statx info {};
  if (::statx(fd, "", AT_EMPTY_PATH | AT_NO_AUTOMOUNT, STATX_TYPE | STATX_INO | STATX_BTIME, &info) != 0)
    return std::nullopt;
  if (!S_ISDIR(info.stx_mode)) return std::nullopt;
  FolderIdentity identity;
  identity.inode = quint64(info.stx_ino);
  if (info.stx_mask & STATX_BTIME)
    identity.bornNs = qint64(info.stx_btime.tv_sec) * 1000000000 + info.stx_btime.tv_nsec;
  identity.generation = FileHandleNumber(fd, "", AT_EMPTY_PATH);
  struct statfs fs {};
  quint64 fsid = 0;
  if (::fstatfs(fd, &fs) == 0) {
    unsigned int words[2] = {};
    static_assert(sizeof words == sizeof fs.f_fsid);
    std::memcpy(words, &fs.f_fsid, sizeof words);
    // The first word goes high: words 1 and 2 give 0x100000002. A failed fstatfs leaves 0, which
    // selects the device number below.
    fsid = (quint64(words[0]) << 32) | words[1];
  }
  // The device number stands in where the file system gives no id of its own.
  identity.fileSystem = fsid != 0 ? fsid : (quint64(makedev(info.stx_dev_major, info.stx_dev_minor)) | (1ULL << 63));
  return identity;
}

QString DescriptorPath(int fd) {
  return QStringLiteral("/proc/self/fd/%1").arg(fd);
}

QByteArray DescriptorPathBytes(int fd) {
  return QByteArray("/proc/self/fd/") + QByteArray::number(fd);
}

bool IsDescriptorPath(const QString& path) {
  const QString prefix = QStringLiteral("/proc/self/fd/");
  if (!path.startsWith(prefix) || path.size() == prefix.size()) return false;
  bool number = false;
  // A rest such as "7/a" does not parse, so a path below the descriptor is not taken for the
  // descriptor itself.
  path.mid(prefix.size()).toUInt(&number);
  return number;
}

}  // namespace common
