/*
 * Works out which folder entry a path stands for, tests where and what that entry is, and reserves
 * hidden names beside it. Paths held through a batch folder are opened by ToOpen(), so the tests
 * and the new file reach the same folder even if its name is redirected.
 */
#include "quillmark/engine/database/save_paths.h"

#include <sys/stat.h>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>
#include <optional>

#include "common/error_numbers.h"
#include "common/file_move.h"
#include "common/file_tools.h"
#include "common/hidden_names.h"
#include "common/name_bytes.h"
#include "common/qm_error.h"

namespace quillmark {
namespace {

using common::PathInside;
using common::ResolvedPath;

}  // namespace

QString Slashed(const QString& path) {
  return QString(path).replace(u'\\', u'/');
}

QString ResolvedEntry(const QString& path) {
  const QString slashed = Slashed(path);
  const QString name = slashed.section(u'/', -1);
  // A path ending in a separator has an empty last part, so "in/" yields nothing, while "in\a.tif"
  // keeps "a.tif" and resolves only "in/".
  if (name.isEmpty() || name == QStringLiteral(".") || name == QStringLiteral("..")) return {};
  const QString folder = ResolvedPath(slashed.left(slashed.size() - name.size()));
  return folder == QStringLiteral("/") ? u'/' + name : folder + u'/' + name;
}

bool InsideJobFolders(const QuillmarkState& qm, const QString& path) {
  // While the batch holds a folder, only that very folder is the job's,
  // whatever its name leads to now; the path is taken there too.
  return InsideJobFolders(qm, qm.Held(path));
}

bool InsideJobFolders(const QuillmarkState& qm, const common::HeldFile& path) {
  return PathInside(path.ToOpen(), qm.Held(qm.InputFolder()).ToOpen()) ||
         PathInside(path.ToOpen(), qm.Held(qm.OutputFolder()).ToOpen());
}

bool IsPlainFile(const common::HeldFile& path) {
  const QFileInfo info(path.ToOpen());
  // isFile() follows links, so a link to a regular file has to be ruled out separately.
  return !info.isSymLink() && info.isFile();
}

QString DotExtension(const QFileInfo& info) {
  return info.suffix().isEmpty() ? QString() : u'.' + info.suffix();
}

common::HeldFile MakeHiddenFileBeside(const common::HeldFile& near, const QString& tail) {
  const QFileInfo info(near.ToOpen());
  // For "scan.v2.tif" the base is "scan.v2" and the extension ".tif" goes after the tail.
  const QString pattern = info.absolutePath() + u'/' +
                          common::HiddenName(QStringLiteral(".~"), info.completeBaseName(), tail + DotExtension(info));
  QTemporaryFile temp(pattern);
  // The file must outlive this object, since its existence reserves the name; removing or renaming
  // it falls to the caller.
  temp.setAutoRemove(false);
  if (!temp.open())
    throw common::QmError(common::kPermissionDenied, common::DescriptionOf(common::kPermissionDenied),
                          info.absolutePath(), temp.errorString());
  return common::HeldFile(temp.fileName());
}

std::optional<struct stat> EntryStatusAt(const common::HeldFile& path) {
  struct stat info {};
  // Any lstat failure gives nothing, not just a missing entry.
  if (path.IsEmpty() || ::lstat(common::NameBytes(path.ToOpen()).constData(), &info) != 0) return std::nullopt;
  return info;
}

}  // namespace quillmark
