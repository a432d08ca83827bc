#pragma once
// "Schedule Job": a job file run later without an operator, once or
// repeatedly, by the system's scheduler. The dialog stays open so several
// jobs can be scheduled in a row; Exit closes it.

#include <QDialog>
#include <QString>
#include <memory>

#include "quillmark/engine/state/quillmark_state.h"

class QComboBox;
class QDateEdit;
class QPushButton;
class QTimeEdit;

namespace Ui {
class frmSchedule;
}

namespace quillmark {

class frmSchedule : public QDialog {
 public:
  frmSchedule(QuillmarkState& qm, QWidget* parent = nullptr);
  ~frmSchedule() override;

  QDateEdit* dtDate() const;
  QTimeEdit* dtTime() const;
  QComboBox* cboINT() const;
  QPushButton* cmdSchedule() const;
  QPushButton* cmdOpen() const;
  QPushButton* cmdCancel() const;

  // The list position of the Frequency box; -1 for none or a typed text.
  qint16 IntervalIndex() const;
  // The picked date with the picked time.
  QDateTime ScheduleMoment() const;

  void cmdSchedule_Click();
  void cmdOpen_Click();
  void cmdCancel_Click();

  // The program the start script runs; the running program by default.
  void SetExecutable(const QString& executable) { executable_ = executable; }

 private:
  void Form_Load();

  QuillmarkState& qm_;
  std::unique_ptr<Ui::frmSchedule> ui_;
  QString executable_;
};

}  // namespace quillmark
