#include "quillmark/engine/database/save_paths.h"

#include <sys/stat.h>
#include <QFile>
#include <QFileInfo>
#include <optional>

#include "common/file_move.h"
#include "common/file_tools.h"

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
  if (name.isEmpty() || name == QStringLiteral(".") || name == QStringLiteral("..")) return {};
  const QString folder = ResolvedPath(slashed.left(slashed.size() - name.size()));
  return folder == QStringLiteral("/") ? u'/' + name : folder + u'/' + name;
}

bool InsideJobFolders(const QuillmarkState& qm, const QString& path) {
  return PathInside(path, qm.InputFolder()) || PathInside(path, qm.OutputFolder());
}

bool IsPlainFile(const QString& path) {
  const QFileInfo info(path);
  return !info.isSymLink() && info.isFile();
}

QString DotExtension(const QFileInfo& info) {
  return info.suffix().isEmpty() ? QString() : u'.' + info.suffix();
}

std::optional<struct stat> EntryStatusAt(const QString& path) {
  struct stat info {};
  if (path.isEmpty() || ::lstat(QFile::encodeName(path).constData(), &info) != 0) return std::nullopt;
  return info;
}

}  // namespace quillmark
