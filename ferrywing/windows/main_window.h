#pragma once
// frmMDI: Ferrywing's main window. The menus, the strip at the top with the
// toolbar and one tab per component, and a client area that shows exactly one
// child: the current component's editor or, while the project runs, the
// transfer status window. The project and its editor models belong to the
// engine (theProject); the window keeps which component is current and one
// editor widget per component it has shown.

#include <QAction>
#include <QDialog>
#include <QMainWindow>
#include <QMenu>
#include <QString>
#include <QStringList>
#include <QTabBar>
#include <QToolBar>
#include <functional>
#include <map>

#include "ferrywing/engine/ferrywing_state.h"
#include "ferrywing/engine/main_window_port.h"
#include "ferrywing/windows/editor_frame.h"

namespace ferrywing::windows {

class frmTransferStatus;

inline constexpr int kMajorVersion = 1;
inline constexpr int kMinorVersion = 0;
inline constexpr int kRevisionVersion = 0;

// The Help menu's entry for the maker's web page.
inline constexpr char kWebsiteCaption[] = "Ferrywing on the &Web";
inline constexpr char kWebsiteAddress[] = "https://www.ferrywing.example/";

// What the window reaches outside itself. Each has a working default; tests
// replace them so that no modal loop waits and no outside program starts.
struct WindowServices {
  // Shows a dialog modally over the window.
  std::function<void(QDialog&)> showModal;
  // Hands a file or web address to the desktop's program; `done` (may be
  // empty) hears the opener's result whenever it ends.
  std::function<void(const QString& target, std::function<void(int)> done)> shellOpen;
  // Starts a program from an argument list without waiting for it.
  std::function<void(const QStringList&)> startProgram;
  // Ends the program at once (Exit).
  std::function<void()> endProgram;
  // The project options dialog, opened at a component's tab (empty: the
  // General tab), and the schedule dialog.
  std::function<void(const QString& tab)> showProjectOptions;
  std::function<void()> showSchedule;
};

class frmMDI : public QMainWindow, public MainWindowPort, public EditorHost {
 public:
  // `settingsFile`: the INI file of the per-user settings (placement).
  frmMDI(FerrywingState& app, QString settingsFile, QWidget* parent = nullptr);
  ~frmMDI() override;

  // Public members.
  QWidget* curChild() const { return curChild_; }
  QString curComName;
  const QString& curFileName() const { return app_.curFileName; }
  bool saved() const { return app_.projectSaved; }
  QString projName;

  void UpdateCurCom() override;
  void RetrieveCurCom() override;
  void SwitchMenus(bool onOrOff) override;
  void SwitchToolBar(bool onOrOff) override;
  void OpenProject(const QString& projFileName, bool transferNow, const QString& logFile);
  void ProjectFromCommandLine(const QStringList& commandLine, bool transferNow, const QString& logFile);
  void mnuRunProject_Click();

  // The commands of the menus and the toolbar.
  void mnuNewProject_Click();
  void mnuOpen_Click();
  void mnuSave_Click();
  void mnuSaveAs_Click();
  void mnuClose_Click();
  void mnuExit_Click();
  void mnuNewFileSet_Click();
  void mnuNewFTP_Click();
  void mnuNewWebDAV_Click();
  void mnuNewEmail_Click();
  void mnuRemoveCom_Click();
  void mnuRenameCom_Click();
  void mnuProjOptions_Click();
  void mnuComOptions_Click();
  void mnuSchedProj_Click();
  void mnuLoadIdx_Click();
  void mnuViewIdx_Click();
  void mnuAddIdx_Click();
  void mnuManual_Click();
  void mWebsite_Click();
  void mnuAbout_Click();
  // Sets the Tools items by the current component's type, as the menu opens.
  void mnuTools_Click();
  void tbMain_ButtonClick(const QString& key);
  void tsProjectComponents_Click();

  // The start-up's side (MainWindowPort).
  void Show() override;
  void SetCaption(const QString& caption) override;
  void ClearTabs() override;
  void ShowComponents(const QString& selected) override;
  void RunProject() override { mnuRunProject_Click(); }
  void ReleaseEditors() override;

  // The editors' side (EditorHost).
  QStringList GetFileSets() const override;
  int ScaleWidth() const override;
  bool CurrentUsesSsl() const override;

  void SavePlacement();
  // True while Run Project Now is in progress.
  bool running() const { return running_; }

  // Controls, for the tests and the screenshots.
  QAction* MenuItem(const QString& name) const;
  QMenu* Menu(const QString& name) const;
  QAction* ToolButton(const QString& key) const;
  QTabBar* tsProjectComponents() const { return tabs_; }
  QWidget* Picture1() const { return picture1_; }
  QWidget* ClientArea() const { return client_; }
  // The editor widget of a component, made when first needed.
  EditorFrame* EditorOf(const QString& comName);
  // The status window of the run in progress; nullptr between runs.
  frmTransferStatus* StatusWindow() const { return status_; }

  WindowServices services;

 protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void BuildMenus();
  void BuildToolbar();
  void BuildStrip();
  void RestorePlacement();
  QAction* AddItem(QMenu* menu, const QString& name, const QString& text, void (frmMDI::*command)(),
                   const QKeySequence& shortcut = {});
  QMenu* AddMenu(const QString& name, const QString& text);

  int ToTwips(int pixels) const;
  int Picture1Height() const;
  void SetPicture1Height(int twips);
  void LayOutStrip();
  // Picture1 follows the cool bar: its height plus 30 twips, whenever the
  // bands change (tabs added or removed); collapsed while a run is shown.
  void FollowCoolBar();
  // ResizeForm of curChild with the window's outer size.
  void ResizeChild();
  void ShowChild();
  void HideChild();
  void DropEditor(const QString& comName);
  QString SelectedKey() const;
  // Enables what needs a current component; a project without one leaves
  // them off.
  void SwitchComponentCommands();
  // A menu and every item in it.
  void EnableMenu(const QString& name, bool onOrOff);

  // The tabs and the adding of components.
  void AddComponentTab(const QString& name);
  void RemoveAllTabs();
  void AddNamedComponent(const QString& prefix, qint16 comType);
  void StartNewProject();
  // The save prompt; false when the user cancelled the command.
  bool SavePrompt();
  void SetProjectCaption(const QString& path);
  std::optional<QString> AskProjectFile(bool save);
  std::optional<QString> AskIndexFile();
  void ShowModal(QDialog& dialog);

  FerrywingState& app_;
  QString settingsFile_;
  bool bOpening_ = false;
  bool running_ = false;
  QWidget* curChild_ = nullptr;
  frmTransferStatus* status_ = nullptr;
  // One editor widget per component model it was made for; dropped before the
  // models go.
  std::map<const ComponentEditor*, EditorFrame*> editors_;
  // The file dialog keeps its last file name between uses.
  QString lastFileName_;

  QWidget* picture1_ = nullptr;
  QWidget* cbMain_ = nullptr;
  QToolBar* tbMain_ = nullptr;
  QTabBar* tabs_ = nullptr;
  QWidget* client_ = nullptr;
  int picture1Twips_ = 780;
  // The restored outer size, until the first show tells the frame's size.
  QSize outerSize_;
  QMap<QString, QAction*> items_;
  QMap<QString, QMenu*> menus_;
  QMap<QString, QAction*> buttons_;
};

// Makes the project options and schedule dialogs the window's.
void InstallDialogs(frmMDI& window, FerrywingState& app);

}  // namespace ferrywing::windows
