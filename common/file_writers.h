#pragma once
// Who may write a file or a folder: its owner, the accounts its mode lets
// in (with the members of its group), and the entries of its access-control
// list as far as its mask lets them. One list, read from the open
// descriptor, for every judge of a file or folder others may have written:
// the folder test (folder_trust.h: "any account but this one and root is
// another") and the index logs whose lines name files to send and remove
// ("every writer is this account, root or a member of one of this
// account's groups").
//
// Who is in a group, and whether an account is in one of this account's
// groups, are asked as common/account_groups.h asks them.

#include <sys/stat.h>
#include <sys/types.h>

#include <QString>
#include <optional>
#include <vector>

#include "common/account_groups.h"

namespace common {

// One way an account, or every member of a group, may write the file.
struct FileWriter {
  enum class Kind {
    Owner,        // `id` the owner: it may always give itself the right
    Everyone,     // the mode's bit for every account
    OwningGroup,  // `id` the file's group, its right as far as the mask lets it
    AclUser,      // `id` an account named by an access-control list entry
    AclGroup,     // `id` a group named by an access-control list entry
  };
  Kind kind = Kind::Owner;
  unsigned id = 0;
  // The access-control list entry as getfacl shows it ("user:bob:rw-");
  // empty for the owner, the mode's bits and the owning group.
  QString aclEntry;
};

struct FileWriters {
  struct stat info {};
  // Every way in: every account first (when the mode lets it), then the
  // owner, the owning group and the list's entries in the list's order.
  std::vector<FileWriter> writers;
  // Why the status or the access-control list cannot be read or is not
  // understood ("cannot be read: Permission denied"); the list of writers
  // is then not whole. Empty when it is.
  QString unread;
  // The status itself could not be read: nothing else is known.
  bool noStatus = false;
};

// Who may write the file or folder open as `fd` (O_PATH will do).
FileWriters WhoMayWrite(int fd);

// Why the writers of a file that names what is sent and removed are not all
// of this account's trust: some writer is neither this account, root, nor a
// member of one of this account's groups (an owner or a user entry by its
// own group list, a group's members as the group holds them; a group of
// this account's own is trusted). It names that writer and the way
// it may write ("stranger through the access-control list entry
// user:stranger:rw- (owner ann, mode 0664)"). Empty when every writer is
// trusted.
QString UntrustedWriter(const FileWriters& writers);

// A mode as ls -l's octal: "0755".
QString ModeText(mode_t mode);

// A group's name, or its number where the system knows none.
QString GroupName(unsigned gid);

}  // namespace common
