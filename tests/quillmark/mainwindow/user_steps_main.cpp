// quillmark_user_steps PROGRAM_FOLDER: what an ordinary user does first in
// an installed Quillmark, in its real main window: Job > New Job
// Configuration with the defaults, two index fields, Save, Run Job on the
// pages already in the new job's input folder, the scheduler's Schedule
// (daily), and Help > Manual. installed_for_a_user_test.cpp runs it as
// another user than the install's owner and checks the files it leaves; it
// prints what the user saw as "key=value" lines (line breaks as "\n").
//
// With QM_SCREENSHOT_DIR set (and a real display) it saves the window after
// the run and the Help message's screen as PNG files there, to be looked at.
#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QPixmap>
#include <QScreen>
#include <QSettings>
#include <QThread>
#include <QTimer>
#include <cstdio>
#include <memory>

#include "common/file_dialogs.h"
#include "common/prompter.h"
#include "common/widgets/qt_prompter.h"
#include "platform/system/shell_open.h"
#include "quillmark/engine/autofill/run_autofill.h"
#include "quillmark/engine/database/refresh_db.h"
#include "quillmark/engine/database/update_save.h"
#include "quillmark/engine/indexing/index_commands.h"
#include "quillmark/engine/panel/field_entry.h"
#include "quillmark/engine/ports/headless_main_window.h"
#include "quillmark/engine/schedule/schedule_job.h"
#include "quillmark/engine/state/program_ini.h"
#include "quillmark/engine/state/quillmark_state.h"
#include "quillmark/mainwindow/main_window.h"
#include "quillmark/release/finalize.h"

using namespace quillmark;

namespace {

void Say(const QString& key, QString value) {
  value.replace(QLatin1Char('\n'), QStringLiteral("\\n"));
  std::printf("%s=%s\n", qPrintable(key), qPrintable(value));
  std::fflush(stdout);
}

void Trigger(QWidget& window, const char* name) {
  auto* action = window.findChild<QAction*>(QString::fromLatin1(name));
  if (!action) {
    Say(QStringLiteral("error"), QStringLiteral("no action ") + QString::fromLatin1(name));
    return;
  }
  action->trigger();
}

void SayMessages(common::ScriptedPrompter& prompter) {
  for (const QString& text : prompter.MessageTexts()) Say(QStringLiteral("message"), text);
  prompter.Clear();
}

// The screen as it is after the window has drawn itself.
void Screenshot(const QString& name) {
  const QString folder = qEnvironmentVariable("QM_SCREENSHOT_DIR");
  if (folder.isEmpty()) return;
  QElapsedTimer drawn;
  drawn.start();
  while (drawn.elapsed() < 1500) QApplication::processEvents(QEventLoop::AllEvents, 50);
  QGuiApplication::primaryScreen()->grabWindow(0).save(folder + QLatin1Char('/') + name);
}

}  // namespace

int main(int argc, char* argv[]) {
  if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  const QStringList args = QCoreApplication::arguments();
  if (args.size() != 2) {
    std::fprintf(stderr, "usage: quillmark_user_steps PROGRAM_FOLDER\n");
    return 2;
  }

  QuillmarkState qm;
  qm.ProgramFolder = args[1];
  common::ScriptedPrompter prompter;
  common::ScriptedFileDialogs dialogs;
  qm.services.Use(prompter);
  qm.services.Use(dialogs);
  InstallRelease(qm);
  InstallIndexCommands(qm);
  InstallDatabaseModes(qm);
  InstallUpdateModeRecords(qm);
  qm.seams.RunAutoFill = RunAutoFill;
  InstallFieldEntryChecks(qm);
  qm.seams.ShowLogin = [](QuillmarkState&) { return false; };

  QSettings settings(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Quillmark"),
                     QStringLiteral("Quillmark"));
  settings.setValue(QStringLiteral("Options/Show Tips at Startup"), QStringLiteral("0"));
  auto window = std::make_unique<frmQuillmark>(qm, settings);
  window->ShowOptionsDialog = [](QuillmarkState&) {};
  // Started without a job: the Open dialog, which the user cancels.
  window->Form_Load({});
  window->show();
  QApplication::setActiveWindow(window.get());
  SayMessages(prompter);

  // Job > New Job Configuration, then the options a user sets: pages from
  // the input folder, two text fields.
  Trigger(*window, "mNew");
  qm.job.ScanBeforeProcessing = false;
  const char* const captions[] = {"Account", "Document Type"};
  for (int k = 0; k < 2; ++k) {
    qm.FieldDefs[size_t(k)][Field::FieldType] = QStringLiteral("Text");
    qm.FieldDefs[size_t(k)][Field::FieldName] = QString::fromLatin1(captions[k]);
  }
  window->RefreshIndex();
  Say(QStringLiteral("input"), qm.job.InputFolder);
  Say(QStringLiteral("output"), qm.job.OutputFolder);
  Say(QStringLiteral("temp"), qm.job.TempFolder);
  Say(QStringLiteral("log"), qm.job.LogFolder);
  SayMessages(prompter);

  // Job > Save Job Configuration into the folder its dialog starts in.
  const QString jobsFolder = JobDialogFolder(qm);
  dialogs.nextSave = jobsFolder + QStringLiteral("/Mine.qmc");
  Trigger(*window, "mSave");
  Say(QStringLiteral("save-dialog-folder"), dialogs.lastSave ? dialogs.lastSave->initialFolder : QString());
  Say(QStringLiteral("job"), qm.batch.JobFilePath);
  SayMessages(prompter);

  // Job > Run Job: the pages go in and the first waits for its values.
  Trigger(*window, "mGo");
  Say(QStringLiteral("idle"), qm.batch.JobIdle ? QStringLiteral("yes") : QStringLiteral("no"));
  Say(QStringLiteral("files"), QString::number(qm.batch.LastFileIndex + 1));
  SayMessages(prompter);
  Screenshot(QStringLiteral("new-job-run.png"));

  // The scheduler's Schedule, daily, on the saved job.
  dialogs.nextOpen = qm.batch.JobFilePath;
  prompter.QueueAnswer(common::MsgResult::OK);
  prompter.QueueAnswer(common::MsgResult::No);
  ScheduleJob(qm, QDateTime::currentDateTime(), kDaily, qm.ProgramFolder + QStringLiteral("/quillmark"));
  Say(QStringLiteral("schedule-dialog-folder"), dialogs.lastOpen ? dialogs.lastOpen->initialFolder : QString());
  Say(QStringLiteral("script-folder"), ScriptFolder());
  SayMessages(prompter);

  // Help > Manual, and whatever the opener answers, however late.
  // For the screenshot, the box the user sees, taken while it waits for OK.
  common::QtPrompter boxes;
  QTimer boxWatch;
  if (!qEnvironmentVariableIsEmpty("QM_SCREENSHOT_DIR")) {
    qm.services.Use(boxes);
    QObject::connect(&boxWatch, &QTimer::timeout, [&boxWatch] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      if (!box) return;
      boxWatch.stop();
      Say(QStringLiteral("message"), box->text());
      Screenshot(QStringLiteral("help-message.png"));
      box->accept();
    });
    boxWatch.start(100);
  }
  Trigger(*window, "mDirections");
  QElapsedTimer waited;
  waited.start();
  while (platform::system::PendingShellOpens() > 0 && waited.elapsed() < 300000) {
    QApplication::processEvents(QEventLoop::AllEvents, 50);
    QThread::msleep(10);
  }
  SayMessages(prompter);

  HeadlessMainWindow gone;
  qm.services.Use(gone);  // nothing may reach the window once it is closed
  window.reset();
  return 0;
}
