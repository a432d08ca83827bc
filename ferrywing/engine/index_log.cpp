#include "ferrywing/engine/index_log.h"

#include <QFile>
#include <QFileInfo>

#include "common/file_writers.h"
#include "common/qm_error.h"
#include "ferrywing/engine/file_tools.h"

namespace ferrywing {

QString TakeCsvField(QString& line) {
  if (line.startsWith('"')) {
    const qsizetype close = line.indexOf('"', 1);
    if (close < 0) {
      throw common::QmError(common::kInvalidArgument,
                            common::DescriptionOf(common::kInvalidArgument) + ": a quoted value has no closing quote");
    }
    const QString field = line.mid(1, close - 1);
    line = close == line.size() - 1 ? QString() : line.mid(close + 2);
    return field;
  }
  const qsizetype comma = line.indexOf(',');
  if (comma < 0) {
    const QString field = line;
    line.clear();
    return field;
  }
  const QString field = line.left(comma);
  line.remove(0, comma + 1);
  return field;
}

QStringList CsvFields(QString line) {
  QStringList fields;
  while (!line.isEmpty()) fields.append(TakeCsvField(line));
  return fields;
}

QString DocumentPathOfLine(const QString& line) {
  const QStringList fields = CsvFields(line);
  if (fields.size() < 3) {
    throw common::QmError(common::kSubscriptOutOfRange, common::DescriptionOf(common::kSubscriptOutOfRange) +
                                                            ": an index log line of fewer than three values");
  }
  return fields[fields.size() - 3];
}

QString WithoutTrailingSeparator(QString folder) {
  while (folder.size() > 1 && (folder.endsWith('/') || folder.endsWith('\\'))) folder.chop(1);
  return folder;
}

std::optional<QString> JoinUnderPrefix(const QString& prefix, const QString& path) {
  QString relative = path;
  relative.replace('\\', '/');
  while (relative.startsWith('/')) relative.remove(0, 1);
  const QString folder = WithoutTrailingSeparator(prefix);
  const QString joined = folder.endsWith('/') ? folder + relative : folder + '/' + relative;
  const QString realFolder = QFileInfo(folder).canonicalFilePath();
  const QString realFile = QFileInfo(joined).canonicalFilePath();
  if (realFolder.isEmpty() || realFile.isEmpty()) return std::nullopt;
  const QString inside = realFolder.endsWith('/') ? realFolder : realFolder + '/';
  if (!realFile.startsWith(inside)) return std::nullopt;
  return joined;
}

bool IsExistingFile(const QString& path) {
  return !path.isEmpty() && QFileInfo(path).isFile();
}

QByteArray ReadTrustedIndexLog(const QString& path) {
  const SourceFile log(ListedFile(path));
  // Every caller shows the description: it names the log and the cause.
  const auto refuse = [&path](const QString& why) {
    return common::QmError(common::kPathFileAccessError,
                           common::DescriptionOf(common::kPathFileAccessError) + QStringLiteral(": the index log ") +
                               path + QStringLiteral(" ") + why,
                           path);
  };
  if (!log.isOpen()) throw common::QmError(common::kPathFileAccessError, log.refused(), path);
  const QString untrusted = common::UntrustedWriter(common::WhoMayWrite(log.handle()));
  if (!untrusted.isEmpty()) {
    throw refuse(untrusted + QStringLiteral(
                                 ", so another account may have put lines in it that name your files; nothing it "
                                 "names is sent or removed. Share a log with the stations' group (mode 0664), "
                                 "written only by you, root and the members of the groups you are in"));
  }
  return log.ReadAll();
}

}  // namespace ferrywing
