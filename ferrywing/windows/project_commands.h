#pragma once
// The rules of the main window's project commands that need no window: the
// names the add commands give and which new names Rename refuses.

#include <QString>

namespace ferrywing {
class fwProject;
}

namespace ferrywing::windows {

// The prefix followed by the smallest whole number from 1 that no component
// bears, letter case ignored: "FileSet1", then "FileSet2".
QString NextComponentName(const fwProject& project, const QString& prefix);

// Why `toRename` cannot take the name `renameTo`; empty when it can. Another
// component's name, in any case, is refused: the project keys its components
// by name without regard to case. A component may take its own name again.
QString RenameRefusal(const fwProject& project, const QString& toRename, const QString& renameTo);

}  // namespace ferrywing::windows
