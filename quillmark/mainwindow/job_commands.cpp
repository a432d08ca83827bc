/*
 * Runs the Job menu's commands as a chain of questions followed by the work, where a refused
 * question ends the command. The options and new-job commands both pass EndJob and the
 * administrator lock, then share the steps in AfterLock. The lock borrows the normal login dialog
 * and puts the previous login back afterwards.
 */
#include "quillmark/mainwindow/job_commands.h"

#include <exception>

#include "common/file_tools.h"
#include "platform/system/password.h"
#include "quillmark/engine/driver/run_job.h"
#include "quillmark/engine/job/job_config.h"
#include "quillmark/engine/state/job_defaults.h"
#include "quillmark/mainwindow/screen_modes.h"

namespace quillmark {

namespace {

// Forces the login dialog by switching RequireLogon on for its duration, and restores the job's
// own setting on return and on an exception alike. The dialog's answer is read from
// batch.LoginPassword, so the caller must have saved the old login first.
bool AskAdministrator(QuillmarkState& qm) {
  const bool requireBefore = qm.job.RequireLogon;
  qm.job.RequireLogon = true;
  bool force = true;
  try {
    DisplayLogon(qm, force);
  } catch (...) {
    qm.job.RequireLogon = requireBefore;
    throw;
  }
  qm.job.RequireLogon = requireBefore;
  return platform::system::PasswordMatches(qm.program.AdminPassword, qm.batch.LoginPassword);
}

// The steps of the options command once the lock is passed; each failure is
// passed over and the next step runs.
void AfterLock(QuillmarkState& qm, const OptionsDialog& dialog) {
  const auto attempt = [](const std::function<void()>& step) {
    try {
      step();
    } catch (const std::exception&) {
      // the command goes on with its next step
    }
  };
  // The dialog comes first because the login, the panel and the idle screen after it work from the
  // job settings it may have changed.
  if (dialog) attempt([&] { dialog(qm); });
  attempt([&] {
    bool force = true;
    DisplayLogon(qm, force);
  });
  attempt([&] { qm.services.window().RefreshIndex(); });
  attempt([&] { qm.services.window().SetupJobEndScreen(); });
  attempt([&] { UpdateAutonumberFlag(qm); });
}

}  // namespace

bool PassAdministratorLock(QuillmarkState& qm) {
  const QString& admin = qm.program.AdminPassword;
  if (admin.isEmpty() || platform::system::PasswordMatches(admin, qm.batch.LoginPassword)) return true;
  // Copies, not references, since the login dialog writes to the same fields.
  const QString userBefore = qm.batch.LoginUserId;
  const QString passwordBefore = qm.batch.LoginPassword;
  const QString userPanelBefore = qm.services.window().StatusPanel(3);
  bool passed = false;
  try {
    passed = AskAdministrator(qm);
  } catch (const std::exception&) {
    passed = false;  // the lock fails closed
  }
  // Restored before the message is shown, and after a correct password as well as a wrong one.
  qm.batch.LoginUserId = userBefore;
  qm.batch.LoginPassword = passwordBefore;
  qm.services.window().SetStatusPanel(3, userPanelBefore);
  if (!passed)
    qm.services.prompter().Message(QStringLiteral("Administrator password is required to access Job Options."),
                                   QStringLiteral("Incorrect Password Entered"), common::MsgButtons::OK,
                                   common::MsgIcon::None);
  return passed;
}

void JobOptionsCommand(QuillmarkState& qm, const OptionsDialog& dialog) {
  if (!EndJob(qm, false)) return;
  if (!PassAdministratorLock(qm)) return;
  AfterLock(qm, dialog);
}

void NewJobCommand(QuillmarkState& qm, const OptionsDialog& dialog) {
  if (CheckSettingsCancel(qm)) return;
  if (!EndJob(qm, false)) return;
  if (!PassAdministratorLock(qm)) return;
  // Reached only after all three checks above, so a refusal at any of them leaves the reset undone
  // and the job's path in place.
  ResetJobConfig(qm);
  qm.batch.JobFilePath.clear();
  AfterLock(qm, dialog);
}

void OpenJobCommand(QuillmarkState& qm) {
  if (CheckSettingsCancel(qm)) return;
  if (!EndJob(qm, false)) return;
  OpenAndRefresh(qm, QString());
}

void SaveJobCommand(QuillmarkState& qm) {
  QString path;
  SaveJobConfig(qm, path);
  // The name comes from batch.JobFilePath rather than from the local path handed to SaveJobConfig.
  qm.services.window().SetCaption(QStringLiteral("Quillmark: ") + common::GetFileNamePart(qm.batch.JobFilePath));
}

void EndJobCommand(QuillmarkState& qm) {
  // Done before EndJob, so the menus are enabled even if the operator then declines to end the
  // batch.
  qm.services.window().EnableJobMenus();
  EndJob(qm, false);
}

}  // namespace quillmark
