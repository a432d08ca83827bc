#include "platform/doctext/legacy_document_text.h"

#include <QProcess>
#include <QStringList>

namespace platform::doctext {
namespace {

QStringList ConverterArguments(DocumentKind kind, const QString& path) {
  // "--" would be read as a file name by these tools; a leading "./" keeps
  // a file name that starts with "-" from being taken for an option.
  const QString file = path.startsWith('-') ? "./" + path : path;
  switch (kind) {
    case DocumentKind::LegacyWord: return {"antiword", "-m", "UTF-8.txt", file};
    case DocumentKind::LegacyExcel: return {"xls2csv", "-d", "utf-8", file};
    case DocumentKind::LegacyPowerPoint: return {"catppt", "-d", "utf-8", file};
    default: return {};
  }
}

}  // namespace

QString LegacyDocumentText(DocumentKind kind, const QString& path, std::chrono::milliseconds timeLimit) {
  const QStringList args = ConverterArguments(kind, path);
  if (args.isEmpty()) return {};
  QProcess process;
  process.setStandardInputFile(QProcess::nullDevice());
  process.setStandardErrorFile(QProcess::nullDevice());
  process.start(args.first(), args.mid(1));
  if (!process.waitForStarted()) return {};
  if (!process.waitForFinished(static_cast<int>(timeLimit.count()))) {
    process.kill();
    process.waitForFinished();
    return {};
  }
  if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) return {};
  return QString::fromUtf8(process.readAllStandardOutput());
}

}  // namespace platform::doctext
