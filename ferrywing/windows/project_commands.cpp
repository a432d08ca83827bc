// The main window's commands on the project as a whole, Run Project Now, and
// the rules they follow.

#include "ferrywing/windows/project_commands.h"

#include <QFile>

#include "common/file_tools.h"
#include "common/widgets/about_box.h"
#include "ferrywing/engine/email_transfer.h"
#include "ferrywing/engine/file_group.h"
#include "ferrywing/engine/file_tools.h"
#include "ferrywing/engine/project.h"
#include "ferrywing/engine/startup.h"
#include "ferrywing/engine/transfer_run.h"
#include "ferrywing/windows/finished_dialog.h"
#include "ferrywing/windows/main_window.h"
#include "ferrywing/windows/project_options_dialog.h"
#include "ferrywing/windows/schedule_dialog.h"
#include "ferrywing/windows/transfer_status_window.h"
#include "platform/system/shell_open.h"

namespace ferrywing::windows {

namespace {

const QString kCaptionPrefix = QStringLiteral("Ferrywing - ");
// Why a project file could not be written: the system's own words where
// there are any.
QString SaveFailureText(const common::QmError& e) {
  // The detail is added only when it says something new. A detail that is empty or repeats the
  // description in other letter case is dropped, so "Disk full" with "disk full" stays "Disk
  // full", while "Disk full" with "quota reached" becomes "Disk full (quota reached)".
  if (e.detail().isEmpty() || e.detail().compare(e.description(), Qt::CaseInsensitive) == 0) return e.description();
  return e.description() + QStringLiteral(" (") + e.detail() + QLatin1Char(')');
}

// Caption and pattern alternate between the bars, so an added file type needs both parts.
const QString kProjectFilter = QStringLiteral("Ferrywing Files (*.fwf)|*.fwf|All Files (*.*)|*.*");
const QString kIndexFilter = QStringLiteral("Quillmark Index Files (*.idx)|*.idx|All Files (*.*)|*.*");

// The label brings its own colon: "Error Opening File:" with number 53 and "File not found" gives
// "Error Opening File:53:File not found".
QString ErrorText(const QString& label, const common::QmError& e) {
  return label + QString::number(e.number()) + ':' + e.description();
}

}  // namespace

QString NextComponentName(const fwProject& project, const QString& prefix) {
  // Counting starts again at 1 on each call, so a gap left by a removed component is filled: with
  // FileSet1 and FileSet3 in the project the answer is FileSet2. The loop has no upper bound,
  // because it ends at the first free number.
  for (int k = 1;; ++k) {
    const QString name = prefix + QString::number(k);
    if (!project.HasComName(name)) return name;
  }
}

QString RenameRefusal(const fwProject& project, const QString& toRename, const QString& renameTo) {
  // The component's own name is tested first, since HasComName would find the component itself and
  // refuse a mere change of case such as "fileset1" for "FileSet1".
  if (renameTo.compare(toRename, Qt::CaseInsensitive) == 0 || !project.HasComName(renameTo)) return {};
  return QStringLiteral("A component named ") + renameTo +
         QStringLiteral(" already exists.  Please choose another name.");
}

// ----- helpers of the commands -----

void frmMDI::ShowModal(QDialog& dialog) {
  services.showModal(dialog);
}

// Commands that replace or close the project call this before they change anything, so that Cancel
// can leave the window as it was. No goes on without saving. Yes ends up in Save As, because
// projectSaved is false whenever the question is asked.
bool frmMDI::SavePrompt() {
  if (app_.projectSaved) return true;
  const common::MsgResult answer = app_.services.prompter().Message(
      QStringLiteral("The current file has not been saved.  Do you want to save it now?"), kProgramTitle,
      common::MsgButtons::YesNoCancel);
  if (answer == common::MsgResult::Cancel) return false;
  if (answer == common::MsgResult::Yes) mnuSave_Click();
  return true;
}

void frmMDI::SetProjectCaption(const QString& path) {
  // Only the bare name reaches the title bar: "/work/site.fwf" is shown as "Ferrywing - site".
  setWindowTitle(kCaptionPrefix + StripExtension(FileNameFromPath(path)));
}

// Serves both Open and Save As, which therefore share one remembered name. A cancelled dialog
// returns no value and leaves that name alone.
std::optional<QString> frmMDI::AskProjectFile(bool save) {
  common::FileDialogRequest request;
  request.filter = kProjectFilter;
  request.fileName = lastFileName_;
  common::FileDialogs& dialogs = app_.services.dialogs();
  std::optional<QString> path = save ? dialogs.GetSaveFileName(request) : dialogs.GetOpenFileName(request);
  if (path) lastFileName_ = *path;
  return path;
}

std::optional<QString> frmMDI::AskIndexFile() {
  // The index dialog starts without a file name. It shares lastFileName_ with the project dialogs,
  // so an index file chosen here is the name they offer next, and after a cancel they offer none.
  lastFileName_.clear();
  common::FileDialogRequest request;
  request.filter = kIndexFilter;
  std::optional<QString> path = app_.services.dialogs().GetOpenFileName(request);
  if (path) lastFileName_ = *path;
  return path;
}

// ----- File menu -----

void frmMDI::mnuNewProject_Click() {
  // The question comes before the menus and the project are touched; cancelling it leaves both as
  // they are.
  if (!SavePrompt()) return;
  SwitchMenus(true);
  SwitchToolBar(true);
  StartNewProject();
}

// Takes down the old project from the outside in: first the child on show and the tabs, then the
// editors, and only then the models behind them. It asks nothing, so the caller must have offered
// to save already.
void frmMDI::StartNewProject() {
  HideChild();
  RemoveAllTabs();
  // With this flag false and no file name, the first Save of the new project goes to Save As
  // instead of writing to the previous project's file.
  app_.projectSaved = false;
  projName = QStringLiteral("Untitled");
  app_.curFileName.clear();
  app_.curFilePath.clear();
  // The editors go with the project whose models they show.
  ReleaseEditors();
  app_.NewProject();
  // A project is never left without a component here, the same rule that mnuRemoveCom_Click keeps
  // by refusing to remove the last one.
  AddNamedComponent(QStringLiteral("FileSet"), kFileSetComponent);
  setWindowTitle(kCaptionPrefix + projName);
}

void frmMDI::mnuOpen_Click() {
  // Marks the whole of the opening, prompts included. Each way out of this method has to clear it
  // again, the error path too.
  bOpening_ = true;
  if (!SavePrompt()) {
    bOpening_ = false;
    return;
  }
  // The file is chosen while the old project is still in place, so cancelling the dialog loses
  // nothing.
  const std::optional<QString> path = AskProjectFile(false);
  if (!path) {
    bOpening_ = false;
    return;
  }
  HideChild();
  try {
    RemoveAllTabs();
    ReleaseEditors();
    // The tabs and editors of the old project are gone by now, since loading replaces the models
    // that the editors point to.
    const LoadOutcome outcome = app_.theProject->LoadFile(*path);
    if (outcome == LoadOutcome::Complete) {
      app_.projectSaved = true;
      app_.curFileName = *path;
      app_.curFilePath = common::GetFolderPart(*path);
      SetProjectCaption(*path);
    } else {
      // What was read is not the whole file: saving it over the file would
      // lose the rest, so the project keeps no file.
      app_.projectSaved = false;
      app_.curFileName.clear();
      app_.curFilePath.clear();
      setWindowTitle(kCaptionPrefix + projName);
    }
    // Tabs are made for an incomplete load as well, so what could be read is there to look at and
    // to save under a new name.
    for (const QString& name : app_.theProject->comList.Keys()) AddComponentTab(name);
    curComName = SelectedKey();
    // The editor is looked up by the key of the selected tab, so the tabs must be filled before
    // this.
    curChild_ = EditorOf(curComName);
    ResizeChild();
    if (!app_.bHideMode) ShowChild();
    SwitchMenus(true);
    SwitchToolBar(true);
  } catch (const common::QmError& e) {
    ReportError(app_, ErrorText(QStringLiteral("Error Opening File:"), e));
    bOpening_ = false;
    // A hidden run has nobody to pick another file, so a failed open ends the program there. With
    // a visible window the user carries on after the message.
    if (app_.bHideMode) mnuExit_Click();
    return;
  }
  bOpening_ = false;
}

void frmMDI::mnuSaveAs_Click() {
  // Taken before the dialog runs, because AskProjectFile overwrites lastFileName_ as soon as a
  // file is chosen; a failed save puts this value back.
  const QString offered = lastFileName_;
  std::optional<QString> path = AskProjectFile(true);
  if (!path) return;
  // A project file is a project file by its extension: "proj.v2" is saved
  // as "proj.v2.fwf", where Open finds it.
  if (!path->endsWith(QLatin1String(".fwf"), Qt::CaseInsensitive)) {
    *path += QStringLiteral(".fwf");
    lastFileName_ = *path;
  }
  // Kept also when the save fails.
  app_.curFileName = *path;
  QString failure;
  try {
    // SaveToFile can fail in two ways, by returning false or by throwing. Both are turned into a
    // text here, and an empty text means success.
    if (!app_.theProject->SaveToFile(*path, true)) failure = QStringLiteral("a component could not be written");
  } catch (const common::QmError& e) {
    failure = SaveFailureText(e);
  }
  if (!failure.isEmpty()) {
    // The next Save As offers the name that was last good, not this one.
    lastFileName_ = offered;
    ReportError(app_, QStringLiteral("Save Error: ") + *path + QStringLiteral(": ") + failure);
    return;
  }
  // The saved mark, the folder and the caption change only after the file is written; curFileName
  // was already set above.
  app_.projectSaved = true;
  app_.curFilePath = common::GetFolderPart(*path);
  SetProjectCaption(*path);
}

// projectSaved decides the way: a project without the mark goes through Save As and its dialog,
// one with it is written straight to curFileName. The mark must therefore not be set without a
// file name to go with it while a project is open.
void frmMDI::mnuSave_Click() {
  if (!app_.projectSaved) {
    mnuSaveAs_Click();
    return;
  }
  QString failure;
  try {
    if (!app_.theProject->SaveToFile(app_.curFileName, false)) {
      failure = QStringLiteral("a component could not be written");
    }
  } catch (const common::QmError& e) {
    failure = SaveFailureText(e);
  }
  if (!failure.isEmpty()) {
    ReportError(app_, QStringLiteral("Save Error: ") + app_.curFileName + QStringLiteral(": ") + failure);
  }
}

void frmMDI::mnuClose_Click() {
  if (!SavePrompt()) return;
  // No project is left to lose, so the flag is set to keep the next New or Open from asking about
  // the closed one.
  app_.projectSaved = true;
  app_.curFileName.clear();
  setWindowTitle(kProgramTitle);
  RemoveAllTabs();
  HideChild();
  ReleaseEditors();
  // The editors have just been released, so the pointer is cleared before anything can use it
  // again.
  curChild_ = nullptr;
  curComName.clear();
  SwitchMenus(false);
  SwitchToolBar(false);
}

void frmMDI::mnuExit_Click() {
  // The placement is stored and the flag set first, since endProgram by default ends the program
  // at once and nothing after it would run.
  SavePlacement();
  app_.programEnded = true;
  services.endProgram();
}

// ----- Project menu: adding components -----

void frmMDI::AddNamedComponent(const QString& prefix, qint16 comType) {
  // The name is chosen before the tab and the component are made, and both get the same one,
  // because it is the key that links them.
  const QString name = NextComponentName(*app_.theProject, prefix);
  AddComponentTab(name);
  app_.theProject->AddComponent(name, comType);
  // EditorOf needs the model, so the component has to be in the project by this point.
  curChild_ = EditorOf(name);
  ResizeChild();
  if (!app_.bHideMode) ShowChild();
  curComName = name;
  SwitchComponentCommands();
}

void frmMDI::mnuNewFileSet_Click() {
  AddNamedComponent(QStringLiteral("FileSet"), kFileSetComponent);
}
void frmMDI::mnuNewFTP_Click() {
  AddNamedComponent(QStringLiteral("FTPTransfer"), kFtpComponent);
}
void frmMDI::mnuNewWebDAV_Click() {
  AddNamedComponent(QStringLiteral("WebDAVTransfer"), kWebDavComponent);
}
void frmMDI::mnuNewEmail_Click() {
  AddNamedComponent(QStringLiteral("EmailTransfer"), kEmailComponent);
}

// ----- Component menu -----

void frmMDI::mnuRemoveCom_Click() {
  if (tabs_->count() == 0) return;
  if (tabs_->count() == 1) {
    app_.services.prompter().Message(QStringLiteral("You must have at least one component in the project at all times"),
                                     kProgramTitle);
    return;
  }
  const int index = tabs_->currentIndex();
  // The key is read before the tab goes; afterwards the selection names a neighbour.
  const QString name = SelectedKey();
  // The editor goes before its model, which it still points to.
  DropEditor(name);
  app_.theProject->RemoveComponent(name);
  {
    // Removing a tab and choosing another would each signal a change of the current tab. With the
    // signals held back, the switch is done once, below, when tab, child and name agree again.
    // Removing tab 2 selects tab 1; removing tab 0 selects the new tab 0.
    const QSignalBlocker quiet(tabs_);
    tabs_->removeTab(index);
    // The neighbour on the left takes the removed tab's place.
    tabs_->setCurrentIndex(std::max(index - 1, 0));
  }
  curChild_ = EditorOf(SelectedKey());
  ResizeChild();
  if (!app_.bHideMode) ShowChild();
  curComName = SelectedKey();
  RetrieveCurCom();
}

void frmMDI::mnuRenameCom_Click() {
  if (tabs_->count() == 0) return;
  const std::optional<QString> answer = app_.services.prompter().Input(
      common::InputRequest{QStringLiteral("Please enter a new name for the selected component"),
                           QStringLiteral("Rename Component"), QString()});
  if (!answer || answer->isEmpty()) return;
  const QString toRename = SelectedKey();
  const QString refusal = RenameRefusal(*app_.theProject, toRename, *answer);
  if (!refusal.isEmpty()) {
    app_.services.prompter().Message(refusal, kProgramTitle);
    return;
  }
  // The project is renamed first, and if it declines, the tab and the title keep the old name.
  // After that the tab's text and data, curComName and the child's title must all change together,
  // as the name is the key for finding the component.
  if (!app_.theProject->RenameComponent(toRename, *answer)) return;
  const int index = tabs_->currentIndex();
  tabs_->setTabText(index, *answer);
  tabs_->setTabData(index, *answer);
  curComName = *answer;
  if (curChild_) curChild_->setWindowTitle(*answer);
  RetrieveCurCom();
}

void frmMDI::mnuProjOptions_Click() {
  // Calling an empty std::function throws, so a window without this dialog installed does nothing
  // instead.
  if (services.showProjectOptions) services.showProjectOptions(QString());
}

void frmMDI::mnuComOptions_Click() {
  if (services.showProjectOptions) services.showProjectOptions(curComName);
}

// ----- Tools menu -----

void frmMDI::mnuSchedProj_Click() {
  if (services.showSchedule) services.showSchedule();
}

void frmMDI::mnuAddIdx_Click() {
  // The cast gives null both when there is no current component and when it is of another type, so
  // one test covers both.
  auto* set = dynamic_cast<fwFileGroup*>(app_.theProject->Find(curComName));
  if (!set) return;
  const std::optional<QString> path = AskIndexFile();
  if (!path) return;
  try {
    set->AddFilesFromIndex(*path);
  } catch (const common::QmError&) {
    // The index reader's errors end the adding; what it added stays.
  }
  // The files were added to the model directly, behind the editor's back, so the editor is told to
  // show the model again. This also happens after an error, for the files added until then.
  if (auto* editor = qobject_cast<EditorFrame*>(curChild_)) editor->ShowModel();
  UpdateCurCom();
}

void frmMDI::mnuLoadIdx_Click() {
  auto* email = dynamic_cast<fwEmailTransfer*>(app_.theProject->Find(curComName));
  if (!email) return;
  const std::optional<QString> path = AskIndexFile();
  if (!path) return;
  try {
    email->LoadIndexInformation(*path, false);
  } catch (const common::QmError&) {
    // Ends silently.
  }
}

void frmMDI::mnuViewIdx_Click() {
  Component* current = app_.theProject->Find(curComName);
  // Only file sets and e-mail transfers have an index file name here. With another type, or with
  // no name set, the command does nothing; a name whose file is missing gets a message.
  if (!current) return;
  QString indexFile;
  if (auto* set = dynamic_cast<fwFileGroup*>(current)) indexFile = set->Options.indexFileName;
  if (auto* email = dynamic_cast<fwEmailTransfer*>(current)) indexFile = email->Options.indexFileName;
  if (!indexFile.isEmpty() && QFile::exists(indexFile)) {
    // The user's editor, the path one argument.
    services.startProgram(QStringList{QStringLiteral("xdg-open"), indexFile});
  } else if (!indexFile.isEmpty()) {
    app_.services.prompter().Message(QStringLiteral("File does not exist: ") + indexFile, kProgramTitle);
  }
}

// ----- Help menu -----

void frmMDI::mnuManual_Click() {
  const QString manual = common::JoinPath(app_.ProgramFolder, QStringLiteral("FWManual.pdf"));
  // The opener may report after this method has returned, so the callback holds its own copy of
  // the path and a pointer to the prompter instead of references to locals. The prompter must live
  // until the opener has reported.
  common::Prompter* prompter = &app_.services.prompter();
  services.shellOpen(manual, [prompter, manual](int result) {
    if (result != platform::system::kShellOpenDone)
      prompter->Message(platform::system::NotOpenedText(result, manual), kProgramTitle);
  });
}

void frmMDI::mWebsite_Click() {
  // The empty callback means that a failure to open the page is not reported.
  services.shellOpen(QString::fromLatin1(kWebsiteAddress), {});
}

void frmMDI::mnuAbout_Click() {
  common::frmAbout about(kProgramTitle, kMajorVersion, kMinorVersion, kRevisionVersion, this);
  ShowModal(about);
}

// ----- the entry points of the start-up -----

void frmMDI::OpenProject(const QString& projFileName, bool transferNow, const QString& logFile) {
  ferrywing::OpenProject(app_, *this, projFileName, transferNow, logFile);
}

void frmMDI::ProjectFromCommandLine(const QStringList& commandLine, bool transferNow, const QString& logFile) {
  ferrywing::ProjectFromCommandLine(app_, *this, commandLine, transferNow, logFile);
  projName = QStringLiteral("Untitled");
}

void InstallDialogs(frmMDI& window, FerrywingState& app) {
  // Both functions keep references, so the window and the state must outlive every use of them. A
  // new dialog is built on each call and so loads the project as it is then, and showModal is
  // looked up at that moment, which lets a later replacement take effect.
  window.services.showProjectOptions = [&window, &app](const QString& tab) {
    frmProjOptions dialog(app, &window);
    if (!tab.isEmpty()) dialog.SetTab(tab);
    window.services.showModal(dialog);
  };
  window.services.showSchedule = [&app] { frmSchedule::Open(app); };
}

// ----- Run Project Now -----

void frmMDI::mnuRunProject_Click() {
  // A second start while a run is in progress returns here, before it can touch the saved strip
  // height or the status window.
  if (running_) return;
  running_ = true;
  HideChild();
  SwitchMenus(false);
  EnableMenu(QStringLiteral("mnuFile"), false);
  EnableMenu(QStringLiteral("mnuHelp"), false);
  // Remembered before the strip is collapsed to 0, to be put back after the run.
  const int stripHeight = picture1Twips_;
  SetPicture1Height(0);

  QWidget* editor = curChild_;
  // The model lives on this stack frame and the status window refers to it, so the window is
  // deleted by hand below, before the model goes.
  ferrywing::frmTransferStatus model;
  auto* status = new frmTransferStatus(model, client_);
  status->hide();
  // The status window stands in as the current child, so that ResizeChild sizes it like an editor.
  // The real editor waits in the local variable.
  curChild_ = status;
  status_ = status;
  if (!app_.bHideMode) {
    ResizeChild();
    status->show();
    status->raise();
  }
  {
    common::EventPump& outer = app_.services.pump();
    StatusWindowPump pump(outer, *status);
    // Nobody sees the status window of a hidden run: it is never redrawn.
    if (!app_.bHideMode) app_.services.Use(pump);
    TransferRun run(app_, model);
    try {
      run.performTransfer();
    } catch (const common::QmError&) {
      // The run reports its own failures; the window comes back in any case.
    }
    // The outer pump is put back before the local one is destroyed at the end of this block;
    // otherwise the services would keep a dangling reference. After a hidden run this changes
    // nothing.
    app_.services.Use(outer);
    status->Refresh();
    // The finished dialog is shown inside the block because its log belongs to the run object.
    if (run.dlgFinished.shown) {
      frmDlgFinished finished(this);
      finished.AppendLog(run.dlgFinished.rtbLog);
      ShowModal(finished);
    }
  }
  status_ = nullptr;
  // Both pointers are moved off the status window before it is deleted.
  curChild_ = editor;
  delete status;

  // From here the steps undo the preparation: strip, menus, then the editor, which is sized before
  // it is shown.
  running_ = false;
  SetPicture1Height(stripHeight);
  // The bands may have changed while the strip was collapsed.
  FollowCoolBar();
  EnableMenu(QStringLiteral("mnuFile"), true);
  EnableMenu(QStringLiteral("mnuHelp"), true);
  SwitchMenus(true);
  ResizeChild();
  if (!app_.bHideMode) ShowChild();
}

}  // namespace ferrywing::windows
