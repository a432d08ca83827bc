/*
 * Builds the argument list that mails the shown document and starts programs from the program
 * folder. AskEMailArguments gathers the input: it asks for recipients, tests them with
 * RecipientsRefused, obtains a path for the file and copies field names and box texts into an
 * EMailLine. EMailArguments then turns that line into arguments without touching the state or the
 * screen, and StartCompanion launches a program with the list it is given.
 */
#include "quillmark/mainwindow/companions.h"

#include "platform/system/process.h"
#include "quillmark/engine/viewer/display_rules.h"

namespace quillmark {
namespace {

const QString kFileSet = QStringLiteral("Quillmark E-Document");
// The body's line break, in the order Ferrywing's mail has always received it.
const QString kBodyBreak = QStringLiteral("\n\r");

// Ferrywing splits the "/fs:" argument at commas and a line break would end
// a line of the keyword list early.
QString InsideBody(QString text) {
  // One blank per replaced character, so the length stays the same: "Smith, J" becomes "Smith  J"
  // with two blanks. NUL goes too, because it would end the argument early where it is passed on
  // as a C string.
  for (QChar& c : text)
    if (c == ',' || c == '\r' || c == '\n' || c == QChar(0)) c = ' ';
  return text;
}

QString KeywordLines(const EMailLine& line) {
  QString lines;
  for (qsizetype field = 0; field < line.boxTexts.size(); ++field) {
    const QString& text = line.boxTexts[field];
    if (text.isEmpty()) continue;
    // The test is on the field's index, not on whether lines is still empty: with box 0 blank and
    // box 1 filled, the text begins with a break.
    if (field > 0) lines += kBodyBreak;
    // value() gives an empty name when fieldNames is shorter than boxTexts, so a missing name
    // yields " - text" instead of an index out of range.
    lines += InsideBody(line.fieldNames.value(field)) + QStringLiteral(" - ") + InsideBody(text);
  }
  return lines;
}

}  // namespace

QStringList EMailArguments(const EMailLine& line) {
  const QString body = QStringLiteral("Keywords: ") + kBodyBreak + KeywordLines(line);
  QStringList args = {QStringLiteral("/FS:") + kFileSet, QStringLiteral("/file:") + line.currentFile,
                      QStringLiteral("/EMAIL:"),
                      QStringLiteral("/fs:") + kFileSet + ',' + line.recipients + ',' + kFileSet + ',' + body};
  if (!line.showSettings) args << QStringLiteral("/run") << QStringLiteral("/hide");
  return args;
}

// Recipients go into the "/fs:" argument as typed, without InsideBody, so a comma here would shift
// the subject and body that follow. Semicolons pass, since they separate addresses.
bool RecipientsRefused(const QString& recipients) {
  for (const QChar c : recipients)
    if (c == ',' || c == '"' || c.category() == QChar::Other_Control) return true;
  return false;
}

std::optional<QStringList> AskEMailArguments(QuillmarkState& qm) {
  if (qm.batch.CurrentFile.IsEmpty()) return std::nullopt;
  const QString title = QStringLiteral("Enter E-Mail Recipients");
  const QString recipients =
      qm.services.prompter()
          .Input({QStringLiteral("Enter the e-mail address of the recipient(s) for this document.  Separate multiple "
                                 "addresses with ';'"),
                  title, QString()})
          .value_or(QString());
  // A cancelled prompt has become an empty string and ends here too, without a message.
  if (!recipients.contains('@')) return std::nullopt;
  if (RecipientsRefused(recipients)) {
    qm.services.prompter().Message(QStringLiteral("E-mail recipients cannot contain commas, quotes or line breaks."),
                                   title, common::MsgButtons::OK, common::MsgIcon::Exclamation);
    return std::nullopt;
  }
  // Ferrywing is another process: it gets a name that leads to the very
  // file shown, or nothing is sent.
  const PathForAnotherProcess outside = PathForAnotherProcessOf(qm, qm.batch.CurrentFile);
  if (outside.path.isEmpty()) {
    qm.services.prompter().Message(outside.refused, title, common::MsgButtons::OK, common::MsgIcon::Exclamation);
    return std::nullopt;
  }
  EMailLine line;
  line.currentFile = outside.path;
  line.recipients = recipients;
  line.showSettings = qm.job.mShowEMailSettings;
  // MaxFieldIndex is inclusive, and each pass appends to both lists, an empty string where the
  // table or the panel is shorter. That keeps name and text at the same index, which KeywordLines
  // relies on.
  for (int field = 0; field <= qm.MaxFieldIndex; ++field) {
    line.fieldNames << (size_t(field) < qm.FieldDefs.size() ? qm.FieldDefs[size_t(field)][Field::FieldName]
                                                            : QString());
    line.boxTexts << (size_t(field) < qm.panel.boxes.size() ? qm.panel.box(field).text : QString());
  }
  return EMailArguments(line);
}

QString ProofloomFolder(const QuillmarkState& qm) {
  return qm.batch.JobIdle ? qm.OutputFolder() : qm.TempFolder();
}

bool StartCompanion(QuillmarkState& qm, const QString& program, const QStringList& arguments) {
  // The full path is used for the start and again in the message, so the operator sees exactly
  // what was tried.
  const QString path = qm.ProgramFolder + '/' + program;
  if (platform::system::StartDetached(path, arguments)) return true;
  qm.services.prompter().Message(QStringLiteral("Unable to start ") + path + '.', QStringLiteral("Quillmark"),
                                 common::MsgButtons::OK, common::MsgIcon::Exclamation);
  return false;
}

}  // namespace quillmark
