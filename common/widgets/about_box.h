#pragma once
// The programs' about box: the title, the version, and OK.

#include <QDialog>
#include <QLabel>
#include <QPushButton>

namespace common {

class frmAbout : public QDialog {
 public:
  frmAbout(const QString& programTitle, int major, int minor, int revision, QWidget* parent = nullptr);

  QLabel* lblTitle() const { return title_; }
  QLabel* lblVersion() const { return version_; }
  QPushButton* cmdOK() const { return ok_; }

 private:
  QLabel* title_;
  QLabel* version_;
  QPushButton* ok_;
};

}  // namespace common
