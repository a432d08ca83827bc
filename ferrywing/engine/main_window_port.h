#pragma once
// The members of Ferrywing's main window that start-up calls. The window
// implements it; HeadlessMainWindow stands in for it in tests and in runs
// from a terminal.

#include <QString>
#include <QStringList>

namespace ferrywing {

struct FerrywingState;

class MainWindowPort {
 public:
  virtual ~MainWindowPort() = default;

  virtual void Show() = 0;
  virtual void SetCaption(const QString& caption) = 0;
  virtual void ClearTabs() = 0;
  // One tab per component of theProject in comList order, showing the named
  // component's editor.
  virtual void ShowComponents(const QString& selected) = 0;
  virtual void SwitchMenus(bool onOrOff) = 0;
  virtual void SwitchToolBar(bool onOrOff) = 0;
  // The run command: runs theProject with the status window.
  virtual void RunProject() = 0;
  // Called before theProject's components are replaced (a load, a build from
  // the command line): a window drops the editors it made for them.
  virtual void ReleaseEditors() {}
};

// Records what a window would show; runs the project without a status window.
class HeadlessMainWindow : public MainWindowPort {
 public:
  explicit HeadlessMainWindow(FerrywingState& app) : app_(app) {}

  void Show() override { shown = true; }
  void SetCaption(const QString& text) override { caption = text; }
  void ClearTabs() override { tabs.clear(); }
  void ShowComponents(const QString& selected) override;
  void SwitchMenus(bool onOrOff) override { menusOn = onOrOff; }
  void SwitchToolBar(bool onOrOff) override { toolBarOn = onOrOff; }
  void RunProject() override;

  bool shown = false;
  QString caption;
  QStringList tabs;
  QString selectedTab;
  bool menusOn = false;
  bool toolBarOn = false;
  int runs = 0;

 private:
  FerrywingState& app_;
};

}  // namespace ferrywing
