#include "quillmark/engine/names/field_folders.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <vector>

#include "common/error_numbers.h"
#include "common/file_tools.h"
#include "common/folder_trust.h"
#include "common/level_walk.h"
#include "common/name_bytes.h"
#include "common/qm_error.h"
#include "common/unique_fd.h"
#include "quillmark/engine/names/names_detail.h"
#include "quillmark/engine/names/strip_characters.h"
#include "quillmark/engine/ports/module_error.h"

namespace quillmark {

using names_detail::FileValue;

namespace {

[[noreturn]] void RefuseOutputLevel(const QString& folder, const QString& why) {
  throw common::QmError(common::kPathFileAccessError, common::DescriptionOf(common::kPathFileAccessError), folder,
                        why);
}

// Whether documents put in the folder open as `fd` stay this account's:
// they do in its own folder and in a sticky folder of root's; in another
// account's folder they do not when every account may write it. A folder
// shared through a group (or an access-control list) is trusted as the
// group is: stations of several accounts share their output so.
void CheckOutputLevel(int fd, const QString& folder) {
  const common::FolderChangers changers = common::OthersMayChangeFolder(fd, folder, common::FolderUse::SharedEntries);
  if (changers.Nobody() || changers.ownFolder || !changers.everyAccount) return;
  const QString every = changers.otherOwner ? QStringLiteral(", and every account may write it") : QString();
  RefuseOutputLevel(folder, changers.why + every +
                                QStringLiteral(": documents put there could be removed or replaced by any account; "
                                               "they are not put there"));
}

}  // namespace

void MakeOutputSubfolders(const common::HeldFile& output, const common::HeldFile& folder) {
  ReachedOutputFolder reached;
  MakeOutputSubfolders(output, folder, reached);
}

void MakeOutputSubfolders(const common::HeldFile& heldOutput, const common::HeldFile& heldFolder,
                          ReachedOutputFolder& reached) {
  const QString& output = heldOutput.ToOpen();
  const QString& folder = heldFolder.ToOpen();
  const QString root = QDir::cleanPath(output);
  const QString target = QDir::cleanPath(folder);
  const QString prefix = root == QStringLiteral("/") ? root : root + u'/';
  if (output.isEmpty() || (target != root && !target.startsWith(prefix))) {
    common::CreateFolderPath(folder);
    return;
  }
  if (reached.root != root || reached.fd.get() < 0) {
    reached.fd.Reset(-1);
    reached.root = root;
    // The folder the walk reached and judged is the one kept: opened again
    // by its name, a link swapped in meanwhile would be followed.
    common::WalkReport report;
    const QString full = common::FullPath(root);
    common::FolderWalk walk =
        root.contains(u'/') ? common::MakeNamedFolder(full, report) : common::WalkToNamedFolder(full);
    if (!walk.Reached()) return;  // the move into it reports it
    reached.fd = std::move(walk.fd);
  }
  if (target == root) return;
  common::UniqueFd below;
  int at = reached.fd.get();
  QString path = root;
  for (const QString& level : target.mid(prefix.size()).split(u'/', Qt::SkipEmptyParts)) {
    path = common::JoinPath(path, level);
    const QByteArray name = common::NameBytes(level);
    // A level that cannot be made is left for the move into it to report.
    if (::mkdirat(at, name.constData(), 0777) != 0 && errno != EEXIST) return;
    const int fd = ::openat(at, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
      struct stat info {};
      if (::fstatat(at, name.constData(), &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(info.st_mode))
        RefuseOutputLevel(path, QStringLiteral("%1 is a symbolic link (owner %2); documents are not put through it")
                                    .arg(path, common::AccountName(info.st_uid)));
      return;  // a file in the way: the move into it reports it
    }
    below.Reset(fd);
    at = below.get();
    CheckOutputLevel(at, path);
  }
}

void MakeOutputSubfolders(const QuillmarkState& qm, const QString& folder) {
  ReachedOutputFolder reached;
  MakeOutputSubfolders(qm, folder, reached);
}

void MakeOutputSubfolders(const QuillmarkState& qm, const QString& folder, ReachedOutputFolder& reached) {
  try {
    MakeOutputSubfolders(qm.Held(qm.OutputFolder()), qm.Held(folder), reached);
  } catch (const common::QmError& e) {
    throw AsNamed(qm, e);
  }
}

QString CreateFieldFolders(QuillmarkState& qm) {
  const QString output = qm.OutputFolder();
  const QString root = QDir::cleanPath(output);
  QString relative;
  for (qint16 k = 0; k <= qm.MaxFieldIndex && k < qsizetype(qm.FieldDefs.size()); ++k) {
    const FieldRow& row = qm.FieldDefs[size_t(k)];
    if (row[Field::FieldType] == QStringLiteral("Unused") || !IsSet(row[Field::FieldFolder])) continue;
    const QString value = FileValue(qm, qm.batch.CurrentFileIndex, k).value_or(QString());
    relative += '/' + SafeNamePart(qm, k, value);
    const QString folder = QDir::cleanPath(output + relative);
    if (!folder.startsWith(root == QStringLiteral("/") ? root : root + '/')) {
      throw common::QmError(common::kPathFileAccessError,
                            QStringLiteral("The folder %1 lies outside the output folder").arg(folder));
    }
  }
  if (!relative.isEmpty()) MakeOutputSubfolders(qm, QDir::cleanPath(output + relative));
  return relative;
}

}  // namespace quillmark
