#pragma once
// Ferrywing's main window on the offscreen platform, over a state of its own:
// scripted boxes and dialogs, a settings file in the test's folder, and the
// window's outside services recorded instead of run.

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <functional>
#include <optional>

#include "ferrywing/windows/main_window.h"
#include "tests/ferrywing/ferrywing_fixture.h"

namespace ferrywing_test {

struct MainWindowFixture : FerrywingFixture {
  MainWindowFixture() : window(app, folder.file("settings.ini")) {
    window.services.showModal = [this](QDialog& dialog) {
      modals << dialog.windowTitle();
      if (onModal) onModal(dialog);
    };
    window.services.shellOpen = [this](const QString& target, const std::function<void(int)>& done) {
      opened << target;
      if (openerAnswer && done) done(*openerAnswer);
    };
    window.services.startProgram = [this](const QStringList& args) { started << args; };
    window.services.endProgram = [this] { ++ended; };
    window.services.showProjectOptions = [this](const QString& tab) { optionsTabs << tab; };
    window.services.showSchedule = [this] { ++schedules; };
    window.show();
  }

  QStringList Tabs() const {
    QStringList keys;
    const QTabBar* tabs = window.tsProjectComponents();
    for (int k = 0; k < tabs->count(); ++k) keys << tabs->tabText(k);
    return keys;
  }
  QString SelectedTab() const {
    const QTabBar* tabs = window.tsProjectComponents();
    return tabs->currentIndex() < 0 ? QString() : tabs->tabText(tabs->currentIndex());
  }
  // The children of the client area that are shown.
  QList<QWidget*> ShownChildren() const {
    QList<QWidget*> shown;
    for (QWidget* child : window.ClientArea()->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
      if (child->isVisible()) shown << child;
    }
    return shown;
  }
  bool Enabled(const QString& item) const { return window.MenuItem(item)->isEnabled(); }
  bool MenuEnabled(const QString& menu) const { return window.Menu(menu)->menuAction()->isEnabled(); }
  bool ButtonEnabled(const QString& key) const { return window.ToolButton(key)->isEnabled(); }
  void ClickTab(int index) { window.tsProjectComponents()->setCurrentIndex(index); }

  ferrywing::windows::frmMDI window;
  QStringList modals;
  std::function<void(QDialog&)> onModal;
  QStringList opened;
  // What the opener answers (a ShellOpen result code); nothing: no answer.
  std::optional<int> openerAnswer;
  QList<QStringList> started;
  int ended = 0;
  QStringList optionsTabs;
  int schedules = 0;
};

}  // namespace ferrywing_test
