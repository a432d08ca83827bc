#pragma once
// The pre- and post-batch commands: a command line from the settings split
// into the program and its arguments before anything is put into it.

#include <QMap>
#include <QString>
#include <QStringList>

namespace quillmark {

// Splits the command (double quotes group words), then replaces each
// placeholder named in `values` inside its own argument, in one pass, so a
// value is never expanded again nor split into more arguments. Placeholders
// not in `values` stay as they are. Empty when the command is empty.
QStringList ExpandCommandArguments(const QString& command, const QMap<QString, QString>& values);

// The placeholder of `values` that starts an argument of the command, alone
// or after placeholders whose values are empty, and whose value begins with
// "-": the started program would read that value as
// an option of its own ("--checkpoint-action=exec=..."). Empty when none does.
QString OptionLikePlaceholder(const QString& command, const QMap<QString, QString>& values);

// Why the command (`what`: "pre-batch", "post-batch") was not started, when
// a placeholder's value would be read as an option; empty when none would.
QString OptionRefusal(const QString& what, const QString& command, const QMap<QString, QString>& values);

}  // namespace quillmark
