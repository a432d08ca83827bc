#pragma once
// The programs Quillmark starts from its own program folder (Ferrywing,
// Frontleaf, Proofloom and the guide), and the argument list with which
// Ferrywing mails the document on the screen. Each program is started from an
// argument list, never through a shell, and left to run: Quillmark does not
// wait for it or read its exit code.

#include <QString>
#include <QStringList>
#include <optional>

#include "quillmark/engine/state/quillmark_state.h"

namespace quillmark {

// The programs' names in the program folder.
inline constexpr char kFerrywingProgram[] = "ferrywing";
inline constexpr char kFrontleafProgram[] = "frontleaf";
inline constexpr char kProofloomProgram[] = "proofloom";
inline constexpr char kGuideProgram[] = "helmwise";

// What the e-mail line is made of: the file on the screen, the recipients as
// typed, each field's name and its box's text (index = field), and the
// "Show E-Mail Settings" check.
struct EMailLine {
  QString currentFile;
  QString recipients;
  QStringList fieldNames;
  QStringList boxTexts;
  bool showSettings = true;
};

// Ferrywing's arguments for mailing the document: the file set "Quillmark
// E-Document" holding the file, an e-mail transfer without index file, its
// "/fs:" argument (file set, recipients, subject, body with one "name - value"
// line per filled box, lines broken by LF then CR), and "/run", "/hide" when
// the settings are not to be shown. Each piece stands in its own argument;
// commas and line breaks in names and values become blanks, since Ferrywing
// reads a comma in the body as the start of a message limit.
QStringList EMailArguments(const EMailLine& line);

// Recipients that Ferrywing would read as more than recipients: they hold a
// comma, a double quote or a control character.
bool RecipientsRefused(const QString& recipients);

// E-Mail File up to the start: the file on the screen, the recipients asked
// for, the line built from the index panel. Empty when there is no file, the
// answer holds no "@" (both silently) or the recipients are refused (with a
// message).
std::optional<QStringList> AskEMailArguments(QuillmarkState& qm);

// The folder Proofloom opens: the output folder while no batch is open, else
// the open batch's temporary folder.
QString ProofloomFolder(const QuillmarkState& qm);

// Starts a program of the program folder and leaves it running. When it
// cannot be started (missing, not executable) the operator is told "Unable to
// start <path>."; the result says whether it started.
bool StartCompanion(QuillmarkState& qm, const QString& program, const QStringList& arguments);

}  // namespace quillmark
