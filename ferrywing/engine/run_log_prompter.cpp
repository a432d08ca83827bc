#include "ferrywing/engine/run_log_prompter.h"

#include <sys/stat.h>

#include <QDir>
#include <QFile>

#include "common/file_tools.h"
#include "common/name_bytes.h"
#include "common/owner_file.h"
#include "common/text_file.h"
#include "ferrywing/engine/listed_folders.h"
#include "ferrywing/engine/options.h"
#include "ferrywing/engine/project.h"

namespace ferrywing {

common::MsgResult RunLogPrompter::Message(const common::MessageRequest& request) {
  const common::MsgResult answer = UnattendedPrompter::Message(request);
  Log(request.title, request.text);
  return answer;
}

std::optional<QString> RunLogPrompter::Input(const common::InputRequest& request) {
  const std::optional<QString> answer = UnattendedPrompter::Input(request);
  Log(request.title, request.prompt);
  return answer;
}

void RunLogPrompter::Log(const QString& title, const QString& text) {
  if (!app_.theProject || !app_.theProject->Options.bLogging) return;
  const QString& logFileName = app_.theProject->Options.logFileName;
  if (logFileName.isEmpty()) return;
  // The default log in the user's state folder is made with its folder, as
  // the run makes it.
  const QString logName = AbsoluteAsGiven(logFileName);
  if (logFileName == StateLogFileName()) {
    const QString folder = common::FolderOfEntry(logName);
    struct stat info {};
    if (::stat(common::NameBytes(folder).constData(), &info) != 0) QDir().mkpath(folder);
  }
  QFile log(logName);
  // Standard error has the box already: a log that cannot take it is left be.
  if (!common::OpenOwnerOnlyForAppend(log).isEmpty()) return;
  QString line = title.isEmpty() ? text : title + QStringLiteral(": ") + text;
  // The log's lines end in CR LF, whatever the box's text used.
  line.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  line.replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
  log.write(common::EncodeText(line + QStringLiteral("\r\n")));
}

}  // namespace ferrywing
