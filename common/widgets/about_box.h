#pragma once
// The programs' about box: the icon, the title, the version and OK. Quillmark's
// form adds a separator and System Info, which shows what the machine says
// about itself (there is no separate system information tool to start here).

#include <QDialog>
#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QString>
#include <memory>

#include "common/prompter.h"

namespace common {

// What System Info reads of the machine; a fact that could not be read is empty.
struct SystemFacts {
  QString system;  // name and version of the operating system
  QString kernel;
  QString architecture;
  QString qtVersion;
  QString hostName;
};

SystemFacts ReadSystemFacts();

// One line per fact read, or "System Information Is Unavailable At This Time"
// when none was.
QString SystemInfoText(const SystemFacts& facts);

class frmAbout : public QDialog {
  Q_OBJECT

 public:
  // Quillmark's form is larger and carries the separator and System Info.
  enum class Form { Plain, WithSystemInfo };

  frmAbout(const QString& programTitle, int major, int minor, int revision, QWidget* parent = nullptr,
           Form form = Form::Plain);
  ~frmAbout() override;

  QLabel* picIcon() const { return icon_; }
  QLabel* lblTitle() const { return title_; }
  QLabel* lblVersion() const { return version_; }
  QPushButton* cmdOK() const { return ok_; }
  // Only in the form with System Info; otherwise null.
  QFrame* Line1() const { return line_; }
  QPushButton* cmdSysInfo() const { return sysInfo_; }

  // Shows the machine's facts in a box titled with the program's name.
  void StartSysInfo();
  // The boxes go through this prompter instead of Qt's own (tests).
  void UsePrompter(Prompter& prompter) { prompter_ = &prompter; }

 protected:
  // Esc, like Enter, presses OK.
  void reject() override;

 private:
  void LayOutPlain();
  void LayOutWithSystemInfo();

  QString programTitle_;
  QLabel* icon_;
  QLabel* title_;
  QLabel* version_;
  QPushButton* ok_;
  QFrame* line_ = nullptr;
  QPushButton* sysInfo_ = nullptr;
  std::unique_ptr<Prompter> ownPrompter_;
  Prompter* prompter_;
};

}  // namespace common
