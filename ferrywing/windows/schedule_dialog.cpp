/*
 * Takes a day, a time and a frequency from the user and turns them into a system-scheduled run of
 * the open project. The schedule button checks the frequency, the project file and, for a single
 * run, the start, then builds the run and submits it; only exit code 0 closes the dialog, while a
 * refusal leaves it open with the choices intact. A second, read-only window lists what is queued.
 * It is built on first use and then refilled at each request.
 */
#include "ferrywing/windows/schedule_dialog.h"

#include <QApplication>
#include <QComboBox>
#include <QCoreApplication>
#include <QDateEdit>
#include <QFileInfo>
#include <QFontDatabase>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QTimeEdit>
#include <QVBoxLayout>

#include "ferrywing/engine/scheduled_run.h"
#include "ui_schedule_dialog.h"

namespace ferrywing::windows {
namespace {

QString LinesOrNone(const QStringList& lines) {
  return lines.isEmpty() ? QStringLiteral("(none)") : lines.join(QLatin1Char('\n'));
}

}  // namespace

QString ScheduledTasksText(const platform::schedule::ScheduledEntries& entries) {
  QString text = QStringLiteral("Runs queued with at:\n") + LinesOrNone(entries.atQueue) +
                 QStringLiteral("\n\nLines of your crontab:\n") + LinesOrNone(entries.crontab);
  if (!entries.errors.isEmpty()) text += QStringLiteral("\n\n") + entries.errors;
  return text;
}

frmSchedule::frmSchedule(FerrywingState& app, QWidget* parent)
    : QDialog(parent),
      ui_(std::make_unique<Ui::FerrywingSchedule>()),
      app_(app),
      executable_(QCoreApplication::applicationFilePath()) {
  ui_->setupUi(this);
  setObjectName(QStringLiteral("frmSchedule"));
  setWindowIcon(QApplication::windowIcon());
  // Comes after setupUi, so the size that gets fixed is the one the form was designed with.
  setFixedSize(size());
  connect(ui_->cmdSchedule, &QPushButton::clicked, this, [this] { cmdSchedule_Click(); });
  connect(ui_->cmdSchedTasks, &QPushButton::clicked, this, [this] { cmdSchedTasks_Click(); });
  connect(ui_->cmdCancel, &QPushButton::clicked, this, [this] { cmdCancel_Click(); });

  const QDateTime now = QDateTime::currentDateTime();
  ui_->dpDay->setDate(now.date());
  ui_->dpTime->setTime(now.time());
  ui_->cboFrequency->addItems(FrequencyEntries());
  // A combo box selects its first entry when it is filled, so the choice is cleared afterwards.
  // Otherwise a run could be scheduled at a frequency the user never picked.
  ui_->cboFrequency->setCurrentIndex(-1);
}

frmSchedule::~frmSchedule() = default;

// The returned pointer is valid only until the window closes, because Qt then deletes the dialog.
frmSchedule* frmSchedule::Open(FerrywingState& app) {
  auto* dialog = new frmSchedule(app);
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  // Centres on the area left free by panels and docks: a 400 x 300 frame in a 1920 x 1040 area
  // lands at (760, 370). With no primary screen the placing is left to the window system.
  if (const QScreen* screen = QApplication::primaryScreen()) {
    QRect frame = dialog->frameGeometry();
    frame.moveCenter(screen->availableGeometry().center());
    dialog->move(frame.topLeft());
  }
  dialog->show();
  return dialog;
}

QDateEdit* frmSchedule::dpDay() const {
  return ui_->dpDay;
}
QTimeEdit* frmSchedule::dpTime() const {
  return ui_->dpTime;
}
QComboBox* frmSchedule::cboFrequency() const {
  return ui_->cboFrequency;
}
QPushButton* frmSchedule::cmdSchedTasks() const {
  return ui_->cmdSchedTasks;
}
QPushButton* frmSchedule::cmdSchedule() const {
  return ui_->cmdSchedule;
}
QPushButton* frmSchedule::cmdCancel() const {
  return ui_->cmdCancel;
}

// Rebuilding the time from its parts drops the milliseconds, so 14:05:09.730 becomes 14:05:09.000.
QDateTime frmSchedule::StartMoment() const {
  const QTime time = ui_->dpTime->time();
  return QDateTime(ui_->dpDay->date(), QTime(time.hour(), time.minute(), time.second()));
}

void frmSchedule::cmdSchedule_Click() {
  // The position in the list is itself the frequency number, so the order of FrequencyEntries must
  // agree with constants such as kScheduleOnce.
  const qint16 frequency = static_cast<qint16>(ui_->cboFrequency->currentIndex());
  if (frequency == kNoFrequency) return;
  common::Prompter& prompter = app_.services.prompter();
  // A project without a file would have the job run nothing.
  if (app_.curFileName.isEmpty()) {
    prompter.Message(QStringLiteral("Please save the project before scheduling it."), kProgramTitle,
                     common::MsgButtons::OK, common::MsgIcon::Exclamation);
    return;
  }
  // One reading of the clock serves both the past check and the building of the run, so the two
  // cannot disagree when a minute turns between them.
  const QDateTime now = QDateTime::currentDateTime();
  if (frequency == kScheduleOnce) {
    // The dialog stays open so a later time can be chosen.
    if (const QString refusal = PastStartRefusal(StartMoment(), now); !refusal.isEmpty()) {
      prompter.Message(refusal, kProgramTitle, common::MsgButtons::OK, common::MsgIcon::Exclamation);
      return;
    }
  }
  // The path is made absolute because a scheduled job need not start in this program's working
  // directory.
  const QString command = ScheduledRunCommand(executable_, QFileInfo(app_.curFileName).absoluteFilePath());
  const std::optional<ScheduledRun> run = BuildScheduledRun(frequency, StartMoment(), now, command);
  if (!run) return;
  const platform::schedule::SchedulerAnswer answer = SubmitScheduledRun(*run);
  if (answer.exitCode != 0) {
    // The dialog stays open so another time can be tried.
    QString text = QStringLiteral("The project could not be scheduled.");
    if (!answer.errors.isEmpty()) text += QStringLiteral("\r\n\r\n") + answer.errors;
    prompter.Message(text, kProgramTitle, common::MsgButtons::OK, common::MsgIcon::Critical);
    return;
  }
  close();
}

// The window is a child of this dialog and closing it only hides it, so tasks_ stays valid and
// later clicks reuse it.
void frmSchedule::cmdSchedTasks_Click() {
  if (!tasks_) {
    tasks_ = new QDialog(this);
    tasks_->setObjectName(QStringLiteral("frmScheduledTasks"));
    tasks_->setWindowTitle(QStringLiteral("Scheduled Tasks"));
    auto* box = new QPlainTextEdit(tasks_);
    box->setObjectName(QStringLiteral("txtTasks"));
    box->setReadOnly(true);
    box->setLineWrapMode(QPlainTextEdit::NoWrap);
    box->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    auto* close = new QPushButton(QStringLiteral("Close"), tasks_);
    close->setObjectName(QStringLiteral("cmdClose"));
    connect(close, &QPushButton::clicked, tasks_, &QDialog::close);
    auto* layout = new QVBoxLayout(tasks_);
    layout->addWidget(box);
    layout->addWidget(close, 0, Qt::AlignRight);
    tasks_->resize(560, 320);
  }
  // Read afresh each time: a run may have been scheduled since.
  tasks_->findChild<QPlainTextEdit*>(QStringLiteral("txtTasks"))
      ->setPlainText(ScheduledTasksText(platform::schedule::ListScheduled()));
  tasks_->show();
  // show() does nothing for a window already visible; raising it brings it out from behind others.
  tasks_->raise();
}

void frmSchedule::cmdCancel_Click() {
  close();
}

}  // namespace ferrywing::windows
