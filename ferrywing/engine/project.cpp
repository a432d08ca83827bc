/*
 * Holds a project's components by name, each with its editor, and fills that list from a project
 * file or from the command line. In the file the project's options come first, then each
 * component's lines between an opening and a closing line. LoadFile and CreateProject both empty
 * the list and then pass every component through Register, as AddComponent does. LoadFile reports
 * its QmErrors to the user and returns an outcome, while CreateProject and SaveToFile let them
 * reach the caller.
 */
#include "ferrywing/engine/project.h"

#include <QFileInfo>

#include "common/text_file.h"
#include "ferrywing/engine/ferrywing_state.h"
#include "ferrywing/engine/file_group.h"

namespace ferrywing {
namespace {

// A component of type 2 named Docs gives "<2:Docs>" and "</2:Docs>". Saving and the check of the
// closing line share this text, so a change here makes files saved earlier fail to load.
QString HeaderLine(const Component& c, bool footer) {
  return (footer ? QStringLiteral("</") : QStringLiteral("<")) + QString::number(c.GetType()) + ':' + c.name + '>';
}

[[noreturn]] void ThrowBadHeader() {
  throw common::QmError(common::kInvalidFileFormat, common::DescriptionOf(common::kInvalidFileFormat));
}

// The component switch an argument starts with, and the name it gives.
struct ComponentSwitch {
  QLatin1String prefix;
  ComponentType type;
  const char* namePrefix;  // nullptr: the name follows the switch
};
// Letter case counts in the match, so "/fs:" is not "/FS:". No prefix begins another one, so an
// argument matches one entry at most.
constexpr ComponentSwitch kSwitches[] = {
    {QLatin1String("/FS:"), kFileSetComponent, nullptr},
    {QLatin1String("/FTP:"), kFtpComponent, "FTPTransfer"},
    {QLatin1String("/WEBDAV:"), kWebDavComponent, "WebDAVTransfer"},
    {QLatin1String("/EMAIL:"), kEmailComponent, "EmailTransfer"},
};

}  // namespace

fwProject::fwProject(FerrywingState& app) : Options(app.ProgramFolder), app_(app) {}

// The list keeps ownership: the pointer is good only until the component is removed or the list
// cleared.
Component* fwProject::Find(const QString& comName) const {
  const auto* found = comList.Find(comName);
  return found ? found->get() : nullptr;
}

Component& fwProject::Register(std::unique_ptr<Component> component, const QString& comName) {
  // Taken before the move; the object stays where it is when its unique_ptr goes into the list, so
  // the reference holds.
  Component& c = *component;
  auto editor = NewEditor(c.GetType());
  editor->caption = comName;
  comList.Add(comName, std::move(component));
  c.name = comName;
  c.SetForm(std::move(editor));
  return c;
}

// Returns null for a type NewComponent does not make. The editor returned still belongs to its
// component.
ComponentEditor* fwProject::AddComponent(const QString& comName, qint16 comType) {
  auto component = NewComponent(comType, app_);
  if (!component) return nullptr;
  return Register(std::move(component), comName).GetForm();
}

bool fwProject::RemoveComponent(const QString& comName) {
  Component* removed = Find(comName);
  if (!removed) return false;
  if (removed->GetType() == kFileSetComponent) {
    // The other components let go of the file set while it still exists, as its own name is passed
    // to them; Remove below ends it.
    for (auto& entry : comList) {
      if (entry.item->GetType() == kFileSetComponent) continue;
      entry.item->RemoveReferences(removed->name);
      entry.item->RetrieveValues();
    }
  }
  comList.Remove(comName);
  return true;
}

bool fwProject::RenameComponent(const QString& toRename, const QString& renameTo) {
  Component* renamed = Find(toRename);
  if (!renamed) return false;
  const Component* holder = Find(renameTo);
  // Renaming to the name it already has finds the component itself and is allowed; only another
  // component's name is refused.
  if (holder && holder != renamed) return false;
  if (renamed->GetType() == kFileSetComponent) {
    for (auto& entry : comList) {
      if (entry.item->GetType() == kFileSetComponent) continue;
      entry.item->ChangeReferences(toRename, renameTo);
      entry.item->RetrieveValues();
    }
  }
  // The list finds by its key and a save writes the component's name, so both must change
  // together.
  auto component = comList.Take(toRename);
  component->name = renameTo;
  comList.Add(renameTo, std::move(component));
  return true;
}

ComponentEditor* fwProject::GetForm(const QString& comName) const {
  const Component* c = Find(comName);
  return c ? c->GetForm() : nullptr;
}

void fwProject::UpdateComponent(const QString& comName) {
  try {
    if (Component* c = Find(comName)) c->UpdateValues();
  } catch (const common::QmError&) {
    // An edit that cannot be taken changes nothing and shows nothing.
  }
}

void fwProject::RetrieveComponent(const QString& comName) {
  try {
    if (Component* c = Find(comName)) c->RetrieveValues();
  } catch (const common::QmError&) {
  }
}

QStringList fwProject::GetFileSets() const {
  QStringList names;
  for (const auto& entry : comList) {
    if (entry.item->GetType() == kFileSetComponent) names.append(entry.item->name);
  }
  return names;
}

LoadOutcome fwProject::LoadFile(const QString& fileName) {
  // The old components are gone even when the file cannot be read. After a failure further on, the
  // components registered up to then stay in the list.
  comList.Clear();
  bool componentErrors = false;
  try {
    LineReader in(common::DecodeTextLines(common::ReadFileBytes(fileName)));
    Options.ReadOptions(in);
    ReadComponents(in, componentErrors);
  } catch (const common::QmError& e) {
    // The description rarely names the file, and a misspelt name or switch
    // is what the reader has to find.
    ReportError(app_, QStringLiteral("File Load Error: ") + e.description() + QStringLiteral(".\n") + fileName);
    return LoadOutcome::Failed;
  }
  return componentErrors ? LoadOutcome::ComponentErrors : LoadOutcome::Complete;
}

void fwProject::ReadComponents(LineReader& in, bool& componentErrors) {
  while (!in.AtEndOfStream()) {
    const QString line = in.ReadLine();
    // A second character "/" marks a closing line, which a failed readLoad may have left unread.
    if (line.isEmpty() || (line.size() > 1 && line[1] == '/')) continue;
    if (line.size() < 4) ThrowBadHeader();
    auto component = NewComponent(qint16(line[1].digitValue()), app_);
    if (!component) ThrowBadHeader();
    // The name lies between the colon and the last character: "<2:Docs>" has 8 characters, so 4
    // are taken from position 3. The shortest header, "<2:>", gives an empty name.
    const QString name = line.mid(3, line.size() - 4);
    Component& c = Register(std::move(component), name);
    // A component that fails to load stays registered and the reading goes on; the outcome then
    // becomes ComponentErrors.
    if (!c.readLoad(in)) {
      ReportError(app_, QStringLiteral("Error Loading ") + name + '.');
      componentErrors = true;
      continue;
    }
    // A component is whole only with its closing line: a file cut off
    // inside one would otherwise load as if the component ended there.
    QString footer;
    // Blank lines before the closing line are passed over. At the end of the file the footer is
    // left empty, and the comparison below throws.
    while (!in.AtEndOfStream() && (footer = in.ReadLine()).isEmpty()) {
    }
    if (footer != HeaderLine(c, true)) {
      throw common::QmError(common::kInvalidFileFormat, common::DescriptionOf(common::kInvalidFileFormat) +
                                                            QStringLiteral(": the component ") + name +
                                                            QStringLiteral(" is not complete"));
    }
    // Set after readLoad, so nothing read from the file can switch it off again.
    if (app_.bRemoveMode && c.GetType() == kFileSetComponent) static_cast<fwFileGroup&>(c).Options.bRemoveFiles = true;
  }
}

bool fwProject::SaveToFile(const QString& fileName, bool askOverwrite) {
  if (askOverwrite && QFileInfo::exists(fileName)) {
    const auto answer = app_.services.prompter().Message(
        fileName + QStringLiteral(" already exists.  Would you ") + QStringLiteral(" like to overwrite it?"),
        kProgramTitle, common::MsgButtons::YesNo, common::MsgIcon::Question);
    // Declining counts as success; false is kept for a component that could not write its lines.
    if (answer != common::MsgResult::Yes) return true;
  }
  LineWriter out;
  Options.WriteOptions(out);
  for (const auto& entry : comList) {
    out << HeaderLine(*entry.item, false);
    // Leaves before the file is touched, so an existing one keeps its content.
    if (!entry.item->writeSave(out)) return false;
    out << HeaderLine(*entry.item, true);
  }
  common::WriteTextLines(fileName, out, common::FileAccess::OwnerOnly);
  return true;
}

bool fwProject::CreateProject(const QStringList& commandLine) {
  comList.Clear();
  int counters[5] = {0, 0, 0, 0, 0};
  for (qint16 i = 1; i < commandLine.size(); ++i) {
    const QString& arg = commandLine[i];
    const ComponentSwitch* sw = nullptr;
    for (const ComponentSwitch& candidate : kSwitches) {
      if (arg.startsWith(candidate.prefix)) sw = &candidate;
    }
    // A transfer takes a file set only into a folder: one named nowhere
    // would leave the set unsent, and with "/remove" deleted all the same.
    if (!sw && arg.startsWith(QLatin1String("/fs:"))) {
      throw common::QmError(common::kInvalidArgument,
                            common::DescriptionOf(common::kInvalidArgument) + QStringLiteral(": \"") + arg +
                                QStringLiteral("\" follows no destination folder (\"/dir:\")"));
    }
    if (!sw) continue;
    // Transfers are numbered per type from 1: two "/FTP:" switches give FTPTransfer1 and
    // FTPTransfer2. The type is the index, so each numbered type must be below 5.
    const QString name = sw->namePrefix ? QLatin1String(sw->namePrefix) + QString::number(++counters[sw->type])
                                        : arg.mid(sw->prefix.size());
    Component& c = Register(NewComponent(sw->type, app_), name);
    if (app_.bRemoveMode && sw->type == kFileSetComponent) static_cast<fwFileGroup&>(c).Options.bRemoveFiles = true;
    c.readCmd(commandLine, i);
  }
  return true;
}

}  // namespace ferrywing
