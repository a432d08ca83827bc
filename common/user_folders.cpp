#include "common/user_folders.h"

#include <QDir>
#include <QFileInfo>

#include "common/file_tools.h"

namespace common {
namespace {

QString BaseFolder(const char* variable, const QString& fallback) {
  const QString base = qEnvironmentVariable(variable);
  // The base-directory rules ignore a relative path.
  if (base.startsWith(QLatin1Char('/'))) return base;
  return JoinPath(QDir::homePath(), fallback);
}

}  // namespace

QString UserDataFolder(const QString& program) {
  return JoinPath(BaseFolder("XDG_DATA_HOME", QStringLiteral(".local/share")), program);
}

QString UserStateFolder(const QString& program) {
  return JoinPath(BaseFolder("XDG_STATE_HOME", QStringLiteral(".local/state")), program);
}

QString WritableProgramFolder(const QString& programFolder, const QString& program) {
  const QFileInfo folder(programFolder);
  if (folder.isDir() && folder.isWritable()) return programFolder;
  return UserDataFolder(program);
}

}  // namespace common
