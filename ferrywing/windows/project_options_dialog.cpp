#include "ferrywing/windows/project_options_dialog.h"

#include <QKeyEvent>
#include <QTabBar>

#include "ui_project_options_dialog.h"

namespace ferrywing::windows {

struct frmProjOptions::Impl {};

frmProjOptions::frmProjOptions(FerrywingState& app, QWidget* parent)
    : QDialog(parent),
      impl_(std::make_unique<Impl>()),
      ui_(std::make_unique<Ui::FerrywingProjectOptions>()),
      app_(app) {
  ui_->setupUi(this);
}

frmProjOptions::~frmProjOptions() = default;

void frmProjOptions::ShowProjectOptions(FerrywingState& app, QWidget* owner) {
  frmProjOptions dialog(app, owner);
  dialog.exec();
}

void frmProjOptions::ShowComponentOptions(FerrywingState& app, const QString& comName, QWidget* owner) {
  frmProjOptions dialog(app, owner);
  dialog.SetTab(comName);
  dialog.exec();
}

void frmProjOptions::SetTab(const QString&) {}
void frmProjOptions::cmdApply_Click() {}
void frmProjOptions::cmdOK_Click() {}
void frmProjOptions::cmdCancel_Click() {}
void frmProjOptions::cmdViewData_Click() {}

const ComponentOptions* frmProjOptions::WorkingCopy(const QString&) const {
  return nullptr;
}

QTabBar* frmProjOptions::tbsOptions() const {
  return nullptr;
}
QWidget* frmProjOptions::picOptions(int) const {
  return nullptr;
}
QPushButton* frmProjOptions::cmdOK() const {
  return ui_->cmdOK;
}
QPushButton* frmProjOptions::cmdCancel() const {
  return ui_->cmdCancel;
}
QPushButton* frmProjOptions::cmdApply() const {
  return ui_->cmdApply;
}

void frmProjOptions::keyPressEvent(QKeyEvent* event) {
  QDialog::keyPressEvent(event);
}

bool frmProjOptions::eventFilter(QObject* watched, QEvent* event) {
  return QDialog::eventFilter(watched, event);
}

}  // namespace ferrywing::windows
