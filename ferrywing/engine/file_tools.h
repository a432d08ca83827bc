#pragma once
// The sending program's file routines: finding the files of a folder
// pattern, their sizes, and the parts of a name.

#include <sys/stat.h>

#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

#include "common/event_pump.h"
#include "common/file_dialogs.h"
#include "common/file_identity.h"
#include "ferrywing/engine/keyed_list.h"
#include "ferrywing/engine/listed_folders.h"

namespace ferrywing {

// One file found for a transfer; fileSize is -1 when it cannot be read.
// `listed` is the regular file the listing found at the path itself (a link
// is not followed); nothing when there was none. `way` is how the send
// reaches it: the folders below where the listing started, as they were.
struct fwFileInfo {
  QString filePath;
  qint64 fileSize = -1;
  std::optional<common::FileId> listed;
  ListedWay way;
};

// A file named by itself as a listing finds it: its size, which file it
// is, and the way to it from the first folder on its path that another
// account may write.
fwFileInfo ListedFile(const QString& path);

using FileInfoList = KeyedList<fwFileInfo>;

// Adds a found file under its path. A path already held, in any case,
// throws 457 naming both paths (one only when they are the same text), so
// the reader learns which two files a server would take for one.
void AddFoundFile(FileInfoList& files, const QString& path, fwFileInfo file);

// Whether a file name matches a pattern: "*" any run of characters, "?" any
// one, "#" any digit, "[...]" one of a list or range, "[!...]" none of them;
// letter case does not matter.
bool MatchesPattern(const QString& fileName, const QString& pattern);

// Adds the files of the folder whose names match, keyed by path, with their
// sizes; with `recurse` the subfolders too, depth first. Names are taken in
// one fixed order (case-folded code points), and folders reached through a
// symbolic link are not entered, so a link loop ends; such a link goes into
// `skipped`, when given, with the reason. An empty folder text
// adds nothing; a folder that does not exist throws 76 "Path not found";
// a path found twice throws 457.
//
// A symbolic link that matches is taken only when the link itself belongs
// to the user running the program: another account can plant a link in a
// shared folder to have the user's own private file sent. Such a link goes
// into `skipped`, when given, with the reason.
struct SkippedFile {
  QString path;
  QString reason;
};
void FindFiles(const QString& folder, bool recurse, const QString& pattern, FileInfoList& files,
               common::EventPump& pump, std::vector<SkippedFile>* skipped = nullptr);

// The size in bytes of a regular file that can be opened for reading; -1
// otherwise (missing, a folder, a FIFO or device, unreadable).
qint64 FileSizeOf(const QString& path);

// What a file was when it was read (common/file_identity.h): a file put in
// its place or written since has another identity.
using FileIdentity = common::FileIdentity;
// The identity of the file the path names itself (a link is not followed);
// nothing when there is none or it is no regular file.
std::optional<FileIdentity> IdentityOf(const QString& path);

// A source opened once for its sending: the file is checked on the open
// descriptor and sent from it, so what is checked is what goes, whatever
// is put under its name meanwhile. Its folder is reached along the listed
// way (a folder on it that is now a link, or another folder than the
// listed one, refuses it), a final link is never followed and only a
// regular file is taken, a pipe without waiting on it. In a folder other accounts may change, the file
// must also be the one the listing found (a file put in its place by
// rename is that account's) and have one link only (another account's
// hard link to it would still name the user's file).
class SourceFile {
 public:
  explicit SourceFile(const fwFileInfo& file);
  ~SourceFile();
  SourceFile(const SourceFile&) = delete;
  SourceFile& operator=(const SourceFile&) = delete;

  bool isOpen() const { return fd_ >= 0; }
  // Why it is not sent; empty when it is open.
  const QString& refused() const { return refused_; }
  // The descriptor, read from its start; the object keeps it.
  int handle() const { return fd_; }
  // The descriptor of its folder as the walk opened it, for the files that
  // go with it (a side text): the object keeps it. -1 when the walk did
  // not reach the folder.
  int folderHandle() const { return folderFd_; }
  // The file as it was opened.
  const FileIdentity& identity() const { return identity_; }
  // Its whole content; throws common::QmError when it cannot be read.
  QByteArray ReadAll() const;

 private:
  int fd_ = -1;
  int folderFd_ = -1;
  QString refused_;
  FileIdentity identity_;
};

// A file to delete, what it must still be, and the way it was sent by
// (the caller's, held until the removal ends: one way per file of a long
// list is not copied again).
struct FileToDelete {
  QString path;
  FileIdentity identity;
  const ListedWay* way = nullptr;
};
// The entry `path` names, looked at (a final link not followed) in the
// folder its way leads to, as a removal will reach it; false when the walk
// or the look failed, with `cause` as OpenWayEnd's (kWayChanged, or an
// errno: ENOENT where the entry or a folder on the way is gone) and the
// reason in `refused`.
bool EntryAlongWay(const QString& path, const ListedWay& way, struct stat& entry, int& cause, QString& refused);

// DeleteFiles' answers for a file that is no longer what it was, and for
// one whose folder is no longer the one it was sent from.
inline constexpr int kFileChanged = -1;
inline constexpr int kFolderChanged = -2;

// Deletes the files several at a time and gives each one's errno, 0 where
// it went, kFileChanged where the entry is no longer the regular file it
// was, kFolderChanged where the way to it is no longer the one it was sent
// by; the pump runs meanwhile. Each goes through a descriptor of its folder
// reached along that way, as the send reached it (listed_folders.h), and
// only while the entry there still has its identity, so a file put in its
// place is left alone. A walk that stops for another cause (no right to
// search or read a folder on the way, no descriptor left, a folder gone)
// gives that cause's errno. Where the file system discards the
// blocks of a file as it is deleted (ext4 mounted with "discard"), each
// unlink waits for the device, about 2 ms, and one at a time 20,000 files
// took most of a minute; the device takes many such waits together.
std::vector<int> DeleteFiles(const std::vector<FileToDelete>& files, common::EventPump& pump);

// The text after the last "/" or "\"; the whole text when it holds neither.
QString FileNameFromPath(const QString& path);

// The text before the last "."; empty when there is none.
QString StripExtension(const QString& name);

// The folder the user picks; empty on cancel.
QString BrowseForFolder(common::FileDialogs& dialogs, const QString& title);

}  // namespace ferrywing
