#pragma once
// A Ferrywing project: its components in run order, keyed by name without
// regard to case, and the project options; with the project file and the
// building of a project from command-line switches.

#include <QString>
#include <QStringList>
#include <memory>

#include "ferrywing/engine/component.h"
#include "ferrywing/engine/keyed_list.h"
#include "ferrywing/engine/options.h"

namespace ferrywing {

struct FerrywingState;

// How a load ended. Both kinds of partial load have shown their message.
enum class LoadOutcome {
  Complete,
  ComponentErrors,  // "Error Loading " name "." for one or more components
  Failed,           // "File Load Error: " description ".", the file on a line of its own
};

class fwProject {
 public:
  explicit fwProject(FerrywingState& app);

  KeyedList<std::unique_ptr<Component>> comList;
  fwProjOptions Options;

  // Reads a project file in place of the components and options. Every
  // message goes through the prompter as an error; the components read
  // before a failure stay.
  LoadOutcome LoadFile(const QString& fileName);
  // Replaces the components by those the switches name. Errors throw; the
  // components built before stay.
  bool CreateProject(const QStringList& commandLine);
  // Writes the project file, owner-readable only, under a temporary name
  // renamed over the old file when complete. A declined overwrite writes
  // nothing and gives True; a component whose writeSave fails gives False
  // and leaves the old file. Errors (a path that cannot be written) throw.
  bool SaveToFile(const QString& fileName, bool askOverwrite);

  // The names of the file sets in comList order, for a transfer editor's list.
  QStringList GetFileSets() const;
  // A new component and its editor at the end of comList. nullptr for a type
  // outside 1 to 4; a name already held throws 457.
  ComponentEditor* AddComponent(const QString& comName, qint16 comType);
  bool RemoveComponent(const QString& comName);
  bool RenameComponent(const QString& toRename, const QString& renameTo);
  ComponentEditor* GetForm(const QString& comName) const;
  bool HasComName(const QString& comName) const { return comList.Contains(comName); }
  void UpdateComponent(const QString& comName);
  void RetrieveComponent(const QString& comName);

  Component* Find(const QString& comName) const;

 private:
  Component& Register(std::unique_ptr<Component> component, const QString& comName);
  void ReadComponents(LineReader& in, bool& componentErrors);

  FerrywingState& app_;
};

}  // namespace ferrywing
