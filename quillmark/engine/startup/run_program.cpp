#include "quillmark/engine/startup/run_program.h"

#include <QFileInfo>
#include <cstdio>

#include "common/qm_error.h"
#include "platform/data/db_error.h"
#include "quillmark/engine/driver/run_job.h"
#include "quillmark/engine/job/job_config.h"
#include "quillmark/engine/startup/command_line_request.h"
#include "quillmark/engine/state/job_defaults.h"
#include "quillmark/engine/state/program_ini.h"

namespace quillmark {

namespace {

void Fail(ProgramRun& run, const QString& reason) {
  if (run.exitStatus != 0) return;
  run.exitStatus = 1;
  run.failure = reason;
}

// An automatic batch counts as done when it was released or found nothing to
// do; everything else leaves the run failed with the driver's reason.
void JudgeOutcome(ProgramRun& run, const JobOutcome& outcome) {
  switch (outcome.end) {
    case JobEnd::Released:
    case JobEnd::NoFiles: return;
    case JobEnd::HandedToOperator:
      if (run.operatorAtHand) return;
      Fail(run, outcome.reason.isEmpty() ? QStringLiteral("the batch was not indexed automatically") : outcome.reason);
      return;
    case JobEnd::NotStarted:
      Fail(run, outcome.reason.isEmpty() ? QStringLiteral("the batch did not start") : outcome.reason);
      return;
    case JobEnd::EndedEarly:
      Fail(run, outcome.reason.isEmpty() ? QStringLiteral("the batch ended early") : outcome.reason);
      return;
  }
}

void FinishPreIndexedRun(QuillmarkState& qm, ProgramRun& run) {
  if (run.exitStatus == 0 && !run.quiet)
    qm.services.prompter().Message(QStringLiteral("Batch processing finished!"), QStringLiteral("Quillmark"),
                                   common::MsgButtons::OK, common::MsgIcon::Information);
  run.closeWindow = true;
}

void RunNow(QuillmarkState& qm, ProgramRun& run) {
  const JobOutcome outcome = RunJob(qm);
  JudgeOutcome(run, outcome);
  // A batch waiting for an operator nobody is there to be: it ends now, and
  // its pages are kept where the next run does not stumble over them. The
  // database modes keep no pages of their own in the temporary folder.
  const QString mode = qm.job.DbMode;
  if (outcome.end == JobEnd::HandedToOperator && !run.operatorAtHand && !qm.batch.JobIdle &&
      mode != QStringLiteral("Update") && mode != QStringLiteral("Retrieve"))
    EndJob(qm, true);
}

void PutValuesInBoxes(QuillmarkState& qm, const CommandLineRequest& request, bool& any) {
  qm.panel.Resize(std::max<int>(qm.MaxFieldIndex, int(qm.panel.boxes.size()) - 1));
  for (int field = 0; field <= qm.MaxFieldIndex && field < CommandLineRequest::kFieldValues; ++field) {
    const QString& value = request.fieldValues[size_t(field)];
    if (value.isEmpty()) continue;
    qm.panel.box(field).text = value;
    any = true;
    // On a document of the open batch the value is typed, not yet saved:
    // the box is checked and coloured as for a value keyed there.
    if (!qm.batch.JobIdle && qm.seams.FieldBoxChanged) qm.seams.FieldBoxChanged(qm, field);
  }
  // What Save Index will store is what the boxes show.
  if (any) qm.services.window().ShowFieldBoxes();
}

QString FieldAttribute(const QuillmarkState& qm, int field, Field::Attribute attribute) {
  return size_t(field) < qm.FieldDefs.size() ? qm.FieldDefs[size_t(field)][attribute] : QString();
}

void AutomaticStart(QuillmarkState& qm, const CommandLineRequest& request, ProgramRun& run) {
  const QString mode = qm.job.DbMode;
  const bool retrieve = mode == QStringLiteral("Retrieve");
  const bool update = mode == QStringLiteral("Update");
  if (!retrieve && qm.job.PreIndexBatch) {
    qm.panel.Resize(std::max<int>(qm.MaxFieldIndex, int(qm.panel.boxes.size()) - 1));
    for (int field = 0; field <= qm.MaxFieldIndex; ++field) {
      if (!IsManualFieldType(FieldAttribute(qm, field, Field::FieldType))) continue;
      const QString& value = request.fieldValues[size_t(field)];
      if (!value.isEmpty()) {
        qm.panel.box(field).text = value;
      } else if (IsSet(FieldAttribute(qm, field, Field::FieldRequired)) && !update) {
        qm.services.prompter().Message(
            QStringLiteral("Field #%1 is required but not present in argument list.  Automatic processing has been "
                           "disabled.")
                .arg(field + 1),
            QStringLiteral("Error Executing Job"), common::MsgButtons::OK, common::MsgIcon::Critical);
        qm.batch.AutomaticProcessing = false;
        Fail(run, QStringLiteral("field #%1 is required but was not given").arg(field + 1));
      }
    }
  }
  if (update || retrieve) {
    bool any = false;
    PutValuesInBoxes(qm, request, any);
    if (!any && !qm.job.PreIndexBatch) return;
    if (update || qm.job.DisplayWhileProcessing)
      run.runOnActivate = true;
    else
      RunNow(qm, run);
    return;
  }
  if (qm.job.DisplayWhileProcessing)
    run.runOnActivate = true;
  else
    RunNow(qm, run);
  if (qm.job.PreIndexBatch) {
    if (!run.runOnActivate) FinishPreIndexedRun(qm, run);
    return;
  }
  bool any = false;
  PutValuesInBoxes(qm, request, any);
}

// Start-up stops where it failed; the window stays open with what was set.
void StartUpFailed(QuillmarkState& qm, ProgramRun& run, int number, const QString& description, const QString& detail) {
  ShowStartUpError(qm, number, description);
  Fail(run, detail.isEmpty() ? description : description + QStringLiteral(": ") + detail);
}

// The job file the arguments name: the /c switch's, else a first argument
// that is no switch (a bare value only because no such file is there).
QString NamedJobFile(const QStringList& arguments, const CommandLineRequest& request) {
  if (!request.jobPath.isEmpty()) return request.jobPath;
  if (arguments.size() < 2 || IsSwitchArgument(arguments[1])) return {};
  const QString& first = arguments[1];
  return first.startsWith(QLatin1Char('"')) ? first.mid(1, qMax(0, first.size() - 2)) : first;
}

// Without a window there is nobody to pick a job in the Open dialog, and a
// run with default folders would be no run of the job named: the run ends
// here, before any folder is made.
void NoJobToRun(QuillmarkState& qm, ProgramRun& run, const QString& named) {
  qm.batch.AutomaticProcessing = false;
  if (named.isEmpty())
    Fail(run, QStringLiteral("no job file was given"));
  else
    Fail(run, QStringLiteral("no job file at \"%1\"").arg(named));
}

// Loads the job. Without a window a file that cannot be read ends the run
// with its box's words as the run's one line (`why`); the boxes of a load
// that worked are shown afterwards as they would have been.
bool LoadNamedJob(QuillmarkState& qm, QString& path, bool withWindow, QString& why) {
  if (withWindow) return LoadJobConfig(qm, path);
  common::ScriptedPrompter held;
  common::Prompter& shown = qm.services.prompter();
  qm.services.Use(held);
  bool loaded = false;
  try {
    loaded = LoadJobConfig(qm, path);
  } catch (...) {
    qm.services.Use(shown);
    throw;
  }
  qm.services.Use(shown);
  if (!loaded) {
    const auto& calls = held.calls();
    why = calls.empty() ? QStringLiteral("it could not be read")
                        : calls.back().message.text.section(QLatin1Char('\n'), 0, 0);
    if (!calls.empty() && !calls.back().message.title.isEmpty()) why = calls.back().message.title + ": " + why;
    return false;
  }
  for (const auto& call : held.calls())
    if (!call.isInput) shown.Message(call.message);
  return true;
}

void OpenWithDialog(QuillmarkState& qm) {
  OpenAndRefresh(qm, QString());
  qm.batch.AutomaticProcessing = false;
  qm.services.window().SetupJobEndScreen();
}

}  // namespace

void ShowStartUpError(QuillmarkState& qm, int number, const QString& description) {
  qm.services.prompter().Message(QStringLiteral("Error %1 - %2 during program start.  Double-check your settings "
                                                "before starting a batch.")
                                     .arg(number)
                                     .arg(description),
                                 QStringLiteral("Error loading Quillmark"), common::MsgButtons::OK,
                                 common::MsgIcon::Critical);
}

bool IsManualFieldType(const QString& type) {
  static const QStringList automatic = {"Unused", "Autonumber", "Barcode", "Filename", "OCR", "Fixed", "Autofill"};
  return !automatic.contains(type);
}

ProgramRun StartProgram(QuillmarkState& qm, const QStringList& arguments, bool withWindow) {
  ProgramRun run;
  run.operatorAtHand = withWindow;
  qm.batch.JobIdle = true;
  qm.overrides = BatchOverrides{};
  qm.MaxFieldIndex = 4;
  qm.job.DisplayFields = 5;
  qm.batch.CurrentFileIndex = -1;
  qm.batch.IndexValues = IndexValueList{IndexRow(QStringList(5, QString()))};
  try {
    LoadProgramIni(qm);
    ResetJobConfig(qm);
    if (arguments.size() <= 1) {
      if (!withWindow) {
        NoJobToRun(qm, run, {});
        return run;
      }
      OpenWithDialog(qm);
      return run;
    }
    const CommandLineRequest request = ReadCommandLine(
        arguments, [](const QString& path) { return QFileInfo(path).isFile(); }, qm.MaxFieldIndex);
    qm.batch.AutomaticProcessing = request.automatic;
    if (request.userId) qm.batch.LoginUserId = *request.userId;
    if (request.password)
      qm.batch.LoginPassword = *request.password;
    else if (qEnvironmentVariableIsSet("QUILLMARK_PASSWORD"))
      qm.batch.LoginPassword = qEnvironmentVariable("QUILLMARK_PASSWORD");
    run.quiet = request.quiet;
    if (request.jobPath.isEmpty() || !QFileInfo(request.jobPath).isFile()) {
      if (!withWindow) {
        NoJobToRun(qm, run, NamedJobFile(arguments, request));
        return run;
      }
      OpenWithDialog(qm);
      if (request.automatic) Fail(run, QStringLiteral("no job file at \"%1\"").arg(request.jobPath));
      return run;
    }
    QString path = request.jobPath;
    QString why;
    if (!LoadNamedJob(qm, path, withWindow, why)) {
      if (!withWindow) {
        qm.batch.AutomaticProcessing = false;
        Fail(run, QStringLiteral("the job file \"%1\" could not be read (%2)").arg(request.jobPath, why));
        return run;
      }
      if (request.automatic) Fail(run, QStringLiteral("the job file \"%1\" could not be read").arg(request.jobPath));
    }
    if (!request.inputFolder.isEmpty()) qm.overrides.InputFolder = request.inputFolder;
    if (!request.outputFolder.isEmpty()) qm.overrides.OutputFolder = request.outputFolder;
    if (request.duplex) qm.overrides.Duplex = true;
    if (request.showScanSettings) qm.overrides.ShowScanSettings = true;
    qm.services.window().RefreshIndex();
    qm.services.window().SetupJobEndScreen();
    bool force = false;
    DisplayLogon(qm, force);
    if (!qm.batch.AutomaticProcessing) {
      qm.services.window().SetupJobEndScreen();
      return run;
    }
    AutomaticStart(qm, request, run);
  } catch (const common::QmError& e) {
    StartUpFailed(qm, run, e.number(), e.description(), e.detail());
  } catch (const platform::data::DbError& e) {
    StartUpFailed(qm, run, e.number(), e.description(), {});
  }
  return run;
}

void RunDeferred(QuillmarkState& qm, ProgramRun& run) {
  if (!run.runOnActivate) return;
  run.runOnActivate = false;
  RunNow(qm, run);
  if (qm.job.PreIndexBatch) FinishPreIndexedRun(qm, run);
}

int EndStatus(const QuillmarkState& qm, const ProgramRun& run) {
  if (run.exitStatus != 0) std::fprintf(stderr, "quillmark: %s\n", qPrintable(run.failure));
  // A loss reported twice (a step gone over again after a resume) is one.
  QStringList lines = qm.RunLosses;
  lines.removeDuplicates();
  for (const QString& line : lines)
    if (line != run.failure) std::fprintf(stderr, "quillmark: %s\n", qPrintable(line));
  QStringList notes = qm.RunNotes;
  notes.removeDuplicates();
  for (const QString& line : notes) std::fprintf(stderr, "quillmark: %s\n", qPrintable(line));
  if (run.exitStatus != 0) return run.exitStatus;
  return qm.RunLosses.isEmpty() ? 0 : 1;
}

int RunProgram(QuillmarkState& qm, const QStringList& arguments) {
  ProgramRun run = StartProgram(qm, arguments);
  RunDeferred(qm, run);
  return EndStatus(qm, run);
}

}  // namespace quillmark
