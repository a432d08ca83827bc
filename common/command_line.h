#pragma once
// Splitting command lines: the programs' own argument texts and the commands
// that settings hold.

#include <QString>
#include <QStringList>

namespace common {

// The program's arguments as the system passed them: element 0 unused (empty),
// elements 1..n the first `maxCount` arguments; later ones are ignored.
QStringList GetCommandLineArgs(int argc, const char* const* argv, int maxCount = 10);

// The same for an argument text that arrives as one string (the command line
// after the program's name). Only a blank or tab followed by "/", and a blank
// followed by "\", separate arguments; every other blank belongs to its
// argument, so paths with blanks need no quotes and quotes are kept.
QStringList SplitArgumentText(const QString& text, int maxCount = 10);

// The same with a blank followed by "-" separating arguments as well (the
// quality-control viewer's rule).
QStringList SplitArgumentTextAtHyphens(const QString& text, int maxCount = 10);

// The splitter of the sending program and the cover sheet designer, for a
// command line that arrives as one string: blanks and tabs separate
// arguments; a double quote copies everything up to the next one (or the end
// of the line) onto the argument being read without starting one, so quoted
// text at the very start lands in element 0. Carriage returns and line feeds
// are ordinary characters. Element 0 is otherwise empty; reading stops when
// an argument would begin after `maxCount` arguments.
QStringList SplitQuotedArguments(const QString& text, int maxCount = 30);

// Splits a command line from the settings into the program and its arguments:
// blanks and tabs separate words, double quotes group words (and are removed),
// "" inside quotes stands for one double quote. Nothing else is special.
QStringList SplitCommandLine(const QString& commandLine);

}  // namespace common
