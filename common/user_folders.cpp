#include "common/user_folders.h"

#include <sys/stat.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <cerrno>

#include "common/error_numbers.h"
#include "common/file_tools.h"
#include "common/owner_file.h"
#include "common/qm_error.h"

namespace common {
namespace {

QString BaseFolder(const char* variable, const QString& fallback) {
  const QString base = qEnvironmentVariable(variable);
  // The base-directory rules ignore a relative path.
  if (base.startsWith(QLatin1Char('/'))) return base;
  return JoinPath(QDir::homePath(), fallback);
}

const QString kJobs = QStringLiteral("jobs");

// Makes every missing level of `path`, each 0700.
void MakePrivateLevels(const QString& path) {
  if (QFileInfo(path).isDir()) return;
  const QString parent = GetFolderPart(path);
  if (!parent.isEmpty() && parent != path) MakePrivateLevels(parent);
  if (::mkdir(QFile::encodeName(path).constData(), 0700) != 0 && errno != EEXIST) throw QmError::FromErrno(errno, path);
}

}  // namespace

namespace {

QString Spelled(const QString& path) {
  return path.isEmpty() ? QString() : QDir::cleanPath(QFileInfo(path).absoluteFilePath());
}

// Where an earlier version kept the records: keyed by the job file and the
// temporary folder as they were spelled.
QString EarlierStateFolder(const QString& program, const QString& jobFile, const QString& tempFolder) {
  const QString job = Spelled(jobFile);
  const QByteArray key = QCryptographicHash::hash((job + QLatin1Char('\n') + Spelled(tempFolder)).toUtf8(),
                                                  QCryptographicHash::Sha256)
                             .toHex()
                             .left(16);
  QString name = QFileInfo(job).completeBaseName();
  name.replace(QRegularExpression(QStringLiteral("[^A-Za-z0-9._-]")), QStringLiteral("_"));
  if (name.isEmpty()) name = QStringLiteral("job");
  return JoinPath(JoinPath(UserStateFolder(program), kJobs),
                  name.left(40) + QLatin1Char('-') + QString::fromLatin1(key));
}

}  // namespace

QString JobStateFolder(const QString& program, const QString& tempFolder, const QString& jobFile) {
  // The folder itself, links resolved: every spelling of it finds the
  // records.
  const QString temp = tempFolder.isEmpty() ? QString() : ResolvedPath(tempFolder);
  const QByteArray key = QCryptographicHash::hash(temp.toUtf8(), QCryptographicHash::Sha256).toHex().left(16);
  // The folder's own name and its parent's, for a person looking there.
  const QFileInfo folder(temp);
  QString name = QFileInfo(folder.path()).fileName() + QLatin1Char('_') + folder.fileName();
  name.replace(QRegularExpression(QStringLiteral("[^A-Za-z0-9._-]")), QStringLiteral("_"));
  if (name == QStringLiteral("_")) name = QStringLiteral("job");
  const QString records = JoinPath(JoinPath(UserStateFolder(program), kJobs),
                                   name.left(40) + QLatin1Char('-') + QString::fromLatin1(key));
  if (EntryExists(records) || jobFile.isEmpty()) return records;
  // A batch an earlier version stopped is finished from where it kept it.
  const QString earlier = EarlierStateFolder(program, jobFile, tempFolder);
  return EntryExists(earlier) ? earlier : records;
}

void MakeJobStateFolder(const QString& program, const QString& folder) {
  MakePrivateLevels(folder);
  const QString top = UserStateFolder(program);
  for (QString level = folder; level.size() >= top.size(); level = GetFolderPart(level)) {
    const QString why = NotOwnFolder(level);
    if (!why.isEmpty()) throw QmError(kPermissionDenied, DescriptionOf(kPermissionDenied), level, why);
    if (level == top) break;
  }
}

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
