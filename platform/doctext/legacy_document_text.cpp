#include "platform/doctext/legacy_document_text.h"

#include <QStringList>

#include "platform/system/process.h"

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
  system::RunOptions options;
  options.timeLimit = timeLimit;
  options.captureOutput = true;
  const system::RunResult run = system::RunProgram(args, options);
  if (!run.exitCode || run.crashed || *run.exitCode != 0) return {};
  return QString::fromUtf8(run.output);
}

}  // namespace platform::doctext
