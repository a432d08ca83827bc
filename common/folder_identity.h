#pragma once
// Which folder a record was made in. A record of work in progress (the
// release journal, the intake record, an update save's record) keeps the
// identity of each folder the run held beside the job's spelling of it, so
// that the next start acts only in the very folder recorded and never in
// whatever folder that spelling leads to by then.
//
// A folder's identity is what a remount, a colleague's new scan and a
// rename keep and a folder made anew at the name does not: the file
// system's own id (statfs's f_fsid, which ext4, xfs and btrfs derive from
// the volume's UUID, so it survives a remount where the device number may
// not; the device number where the file system gives no id), the inode,
// and its birth time and generation where the file system keeps them.
// Never its size or times: adding a file changes both.

#include <QString>
#include <QStringView>
#include <optional>

namespace common {

struct FolderIdentity {
  quint64 fileSystem = 0;
  quint64 inode = 0;
  // 0 where unknown.
  qint64 bornNs = 0;
  quint64 generation = 0;

  // File system and inode equal, birth and generation equal where both
  // identities know them.
  bool IsSameFolder(const FolderIdentity& now) const;

  // "FS:INODE:BORN:GENERATION", for a record; FromText reads it back.
  QString ToText() const;
  static std::optional<FolderIdentity> FromText(QStringView text);
};

// The folder open at `fd`; nothing when it is no folder or cannot be read.
std::optional<FolderIdentity> FolderIdentityOfFd(int fd);

// The text by which this process names what it holds open at `fd`
// ("/proc/self/fd/N"): a path the kernel resolves to that very file or
// folder, whatever its name leads to now. It means nothing to another
// process and never goes into a record, row, line or message.
QString DescriptorPath(int fd);
QByteArray DescriptorPathBytes(int fd);

// Whether `path` is such a text itself ("/proc/self/fd/N"): the folder held
// open, which resolving by name would trade for whatever its path names now.
bool IsDescriptorPath(const QString& path);

}  // namespace common
