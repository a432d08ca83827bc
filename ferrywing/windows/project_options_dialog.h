#pragma once
// frmProjOptions, "Project Options": the transfer log options of the project
// on the "General" tab, then one tab per component with that component's
// advanced options. Component options are edited on working copies made when
// the dialog opens; they reach the components only on Apply or OK.

#include <QDialog>
#include <QString>
#include <QStringList>
#include <map>
#include <memory>

#include "ferrywing/engine/ferrywing_state.h"
#include "ferrywing/engine/options.h"

class QCheckBox;
class QKeyEvent;
class QLabel;
class QLineEdit;
class QPushButton;
class QTabBar;
class QWidget;

namespace Ui {
class FerrywingProjectOptions;
}

namespace ferrywing::windows {

class frmProjOptions : public QDialog {
  Q_OBJECT
 public:
  // The key of the "General" tab; every other tab is keyed by its component's name.
  static inline const QString kGeneralKey = QStringLiteral("$$$$$$");
  // Where a panel not on show is put, in twips.
  static constexpr int kHiddenLeft = -22000;

  // Builds the tabs and the working copies from app.theProject; the General
  // tab is on show. File dialogs and the folder picker go through
  // app.services.dialogs().
  explicit frmProjOptions(FerrywingState& app, QWidget* parent = nullptr);
  ~frmProjOptions() override;

  // The main window's two commands: a new dialog, modal over `owner`, on
  // the General tab or on the tab of component `comName`.
  static void ShowProjectOptions(FerrywingState& app, QWidget* owner);
  static void ShowComponentOptions(FerrywingState& app, const QString& comName, QWidget* owner);

  // Selects the tab keyed `comName` (no change when there is none), which
  // runs the tab switch.
  void SetTab(const QString& comName);

  void cmdApply_Click();
  void cmdOK_Click();
  void cmdCancel_Click();
  void cmdViewData_Click();

  // What the dialog has on show.
  QString CurrentTabKey() const { return curTabKey_; }
  qint16 CurrentType() const { return curType_; }
  // The working copy of component `comName`; nullptr for none.
  const ComponentOptions* WorkingCopy(const QString& comName) const;

  QTabBar* tbsOptions() const;
  QWidget* picOptions(int index) const;
  QPushButton* cmdOK() const;
  QPushButton* cmdCancel() const;
  QPushButton* cmdApply() const;
  // Any named control of the panels, e.g. "ckLogging", "txtIndexInfo".
  template <typename Widget>
  Widget* control(const QString& name) const {
    return findChild<Widget*>(name);
  }

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void TabSwitch();
  void FillPanel(const ComponentOptions& options);
  void StorePanel(ComponentOptions& options) const;
  void BrowseFile(const QString& filter, QLineEdit* box);
  void LoggingRule();
  void IndexFilesRule();
  void PrefixRule();
  void MatchNMergeRule();
  bool NextTabKey(QKeyEvent* event);

  struct Impl;
  std::unique_ptr<Impl> impl_;
  std::unique_ptr<Ui::FerrywingProjectOptions> ui_;
  FerrywingState& app_;
  QString curTabKey_ = kGeneralKey;
  qint16 curType_ = 0;
};

}  // namespace ferrywing::windows
