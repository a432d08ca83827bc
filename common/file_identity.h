#pragma once
// Which file an entry is, and whether it is still the file the program read
// or wrote. For every folder: the job's own temporary folder, the user's
// private folders, and folders other accounts may write (output, log and
// input folders), where a name can lead to another file at any moment.
//
// FileId is where a file lives (device and inode): two names with one id
// are one file (a hard link, a bind mount, a case-folding file system); a
// file renamed over another is another file. FileIdentity adds what shows
// a write or a swap: size, type and time of change. The change time is set
// by the kernel on every write, rename and link, and no writer can set it
// back (a modification time can be set to anything with utimensat).

#include <QString>
#include <QStringView>
#include <optional>

struct stat;

namespace common {

struct FileId {
  quint64 device = 0;
  quint64 inode = 0;
  bool operator==(const FileId&) const = default;
};

FileId FileIdOf(const struct stat& info);

// The identity of what the path names, links followed; nothing when the
// path leads nowhere.
std::optional<FileId> FileIdAt(const QString& path);

// The identity of the entry at the path itself, a final link not followed.
std::optional<FileId> EntryIdAt(const QString& path);

// Whether two paths lead to one file (links followed). False when either
// leads nowhere.
bool SameFile(const QString& a, const QString& b);

// A file as the program read or wrote it. Recorded after the program's own
// last change to the file (a change of mode or a rename changes it too).
//
// Device, inode and size do not tell a file apart from one made later under
// a freed inode number (ext4 hands one out again at once), nor from the
// same file written since with as many bytes; a copy may carry its source's
// times. So an identity taken from a name or a descriptor also keeps when
// the file was born (statx's STATX_BTIME), where the file system gives it,
// and the inode's generation (through its file handle, which carries it on
// ext4, xfs, btrfs and tmpfs; birth times come from a coarse clock, so two
// files made in one tick share one), and, as an extra, its modification
// time: the parts a rename keeps and a new file or a later write does not.
struct FileIdentity {
  FileId id;
  qint64 size = -1;
  unsigned type = 0;  // st_mode & S_IFMT
  qint64 changedNs = 0;
  // 0 where unknown (an identity read from a struct stat, or from a text of
  // the five fields alone).
  qint64 bornNs = 0;
  quint64 generation = 0;
  qint64 modifiedNs = 0;

  // The five fields equal, and each of birth, generation and modification
  // time equal where both identities know it.
  bool operator==(const FileIdentity& other) const;

  // Whether `now` is still this file as far as a rename keeps: device,
  // inode, size and type, and birth, generation and modification time where
  // both know them. The change time is left out (a rename sets it).
  bool IsPlacedFile(const FileIdentity& now) const;

  bool isRegular() const;
  bool hasExtra() const { return bornNs != 0 || generation != 0 || modifiedNs != 0; }
  // "DEVICE:INODE:SIZE:TYPE:CHANGED", for a record or journal that must
  // name the file a later step may remove; FromText reads it back. Readers
  // of earlier versions take exactly these five fields.
  QString ToText() const;
  // "BORN:GENERATION:MODIFIED", the parts the five fields leave out, for a
  // field of their own that earlier readers ignore; empty when none is known.
  QString ExtraText() const;
  // Both: the five fields, then "+" and the extra parts where any is known.
  QString ToFullText() const;
  // Reads the five fields, or the full text (its "+" may be a ':').
  static std::optional<FileIdentity> FromText(QStringView text);
  // The full text of five fields `text` with the extra parts `extra` (either
  // may be empty).
  static QString JoinedText(const QString& text, const QString& extra);
  // The five fields of a full text, and its extra parts.
  static QString FieldsOf(const QString& fullText);
  static QString ExtraOf(const QString& fullText);
};

FileIdentity IdentityOf(const struct stat& info);
// The file open at `fd`, with the extra parts; nothing when fstat fails.
std::optional<FileIdentity> IdentityOfFd(int fd);
// The entry at the path itself, a final link not followed, with the extra
// parts; nothing when there is none.
std::optional<FileIdentity> EntryIdentityAt(const QString& path);

// Whether the entry `now` (as lstat or fstatat without following saw it) is
// still the regular file `read` was taken of: the same device, inode, size,
// type and time of change. For every check made before the program's own
// move of the file to a private name.
bool StillTheFileRead(const struct stat& now, const FileIdentity& read);
bool StillTheFileRead(const struct stat& now, const struct stat& read);

// After the program's own move of the entry to a private name (the rename
// set a new change time): the same device, inode, size and type.
bool MovedFileIsTheOneRead(const struct stat& now, const FileIdentity& read);

// A number for the file handle of what `dirfd` and `name` lead to (the
// inode and its generation, on the file systems that hand out handles);
// 0 when there is none.
quint64 FileHandleNumber(int dirfd, const char* name, int flags);

// The login name of an account, or its number when it has none.
QString AccountName(unsigned uid);

// The login name of an account; empty when the system knows none.
QString KnownAccountName(unsigned uid);

}  // namespace common
