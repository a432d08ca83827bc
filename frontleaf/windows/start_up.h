#pragma once
// The designer's command line: which sheet to open or build, the window
// switches, and printing without a person.

#include <QString>
#include <QStringList>
#include <optional>

#include "frontleaf/engine/sheet_data.h"

namespace frontleaf {

class flfMain;
struct FrontleafState;

// An argument that defines a field of a sheet built from the command line:
// it holds "," and names no existing file.
bool IsFieldDefinition(const QString& argument);

// Adds the field the argument defines at the end of its list. False when the
// argument cannot be read; a type that defines nothing adds nothing and is
// no failure.
bool AddFieldDefinition(csData& sheet, const QString& argument);

struct CommandLine {
  QString sheetFile;
  bool hide = false;
  bool print = false;
  QString title = QStringLiteral("Untitled");
};

// Reads the arguments (element 0 unused). Switches count only as "/hide",
// "/print", "/title" and "/title:text"; any other argument that is not a
// field definition is the sheet file, the last one winning.
CommandLine ReadCommandLine(const QStringList& arguments);

// Start-up after the window was made: opens or builds the sheet and, with
// "/print", prints it. Gives the exit status when the program ends at once
// (after "/print", with the reason of a failure on standard error), nothing
// when it runs on with its window.
std::optional<int> RunFrontleaf(FrontleafState& state, flfMain& window, const QStringList& arguments);

}  // namespace frontleaf
