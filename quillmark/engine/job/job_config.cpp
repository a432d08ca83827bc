#include "quillmark/engine/job/job_config.h"

#include <QFileInfo>
#include <QRegularExpression>
#include <exception>

#include "common/file_tools.h"
#include "common/qm_error.h"
#include "common/text_file.h"
#include "quillmark/engine/job/job_file_layout.h"
#include "quillmark/engine/names/page_names.h"
#include "quillmark/engine/ports/module_error.h"
#include "quillmark/engine/state/job_defaults.h"
#include "quillmark/engine/state/program_ini.h"

namespace quillmark {
namespace {

const QString kFilter = QStringLiteral("Quillmark Files (*.qmc)|*.qmc|Text Files (*.txt)|*.txt|All Files (*.*)|*.*");

// The error's number and words name no file: the file follows on a line
// of its own, so the operator knows which one to look at.
void ShowFileError(QuillmarkState& qm, const std::exception& e, const QString& title, const QString& path) {
  const common::QmError error = ToQmError(e);
  QString text = QStringLiteral("%1 - %2").arg(error.number()).arg(error.description());
  if (!path.isEmpty()) text += QLatin1Char('\n') + path;
  qm.services.prompter().Message(text, title, common::MsgButtons::OK, common::MsgIcon::Critical);
}

// A connection string that carries a password. A braced value that merely
// looks like one errs on the safe side.
bool HoldsPassword(const QString& connection) {
  static const QRegularExpression key(QStringLiteral(R"((?:^|;)\s*(?:PWD|Password)\s*=)"),
                                      QRegularExpression::CaseInsensitiveOption);
  return connection.contains(key);
}

// Job files are shared between operators; only one that holds a database
// password is kept from them. Replacing a file keeps its mode otherwise.
common::FileAccess JobFileAccess(const JobSettings& job) {
  return HoldsPassword(job.DbSource) || HoldsPassword(job.AutofillSource) ? common::FileAccess::OwnerOnly
                                                                          : common::FileAccess::Shared;
}

job_file::JobModel CurrentModel(const QuillmarkState& qm) {
  return job_file::JobModel{qm.job, qm.MaxFieldIndex, qm.FieldDefs};
}

}  // namespace

bool SaveJobConfig(QuillmarkState& qm, QString& path) {
  if (path.isEmpty()) {
    common::FileDialogRequest request;
    request.fileName = qm.batch.JobFilePath;
    if (request.fileName.isEmpty()) request.initialFolder = JobDialogFolder(qm);
    request.title = QStringLiteral("Save Current Quillmark Configuration");
    request.filter = kFilter;
    request.filterIndex = 1;
    const auto chosen = qm.services.dialogs().GetSaveFileName(request);
    if (!chosen) return false;
    path = *chosen;
  }
  try {
    const QStringList lines = job_file::Write(CurrentModel(qm), qm.services.window().Placement());
    common::WriteTextLines(path, lines, JobFileAccess(qm.job));
  } catch (const std::exception& e) {
    ShowFileError(qm, e, QStringLiteral("Error saving configuration file"), path);
    return false;
  }
  qm.batch.JobFilePath = path;
  qm.batch.SettingsChanged = false;
  return true;
}

bool LoadJobConfig(QuillmarkState& qm, QString& path) {
  if (path.isEmpty()) {
    common::FileDialogRequest request;
    request.initialFolder = JobDialogFolder(qm);
    request.title = QStringLiteral("Open a Quillmark Configuration");
    request.filter = kFilter;
    request.filterIndex = 1;
    const auto chosen = qm.services.dialogs().GetOpenFileName(request);
    if (!chosen) return false;
    path = *chosen;
  }
  try {
    const QStringList lines = common::ReadTextLines(path);
    qm.services.window().SetCaption(QStringLiteral("Quillmark: ") + GetFilenameBase(qm, path));
    if (job_file::ReadVersion(lines) > job_file::kCurrentVersion) {
      qm.services.prompter().Message(
          QStringLiteral("This configuration was created in a newer version of Quillmark.  You must update to the "
                         "most recent version to use this configuration."),
          QStringLiteral("Incorrect Version"), common::MsgButtons::OK, common::MsgIcon::Exclamation);
      return false;
    }
    // Read into a copy that starts from the current job, so settings an
    // older file lacks keep their values, and a file that fails half-way
    // changes nothing.
    job_file::JobModel model = CurrentModel(qm);
    job_file::Read(lines, model, [&qm] {
      qm.services.prompter().Message(
          QStringLiteral("Index matching configuration has changed in this version.  Please check index matching "
                         "options for this job."),
          QStringLiteral("Index Matching"), common::MsgButtons::OKCancel, common::MsgIcon::Information);
    });
    qm.job = std::move(model.job);
    qm.MaxFieldIndex = model.maxFieldIndex;
    qm.FieldDefs = std::move(model.fields);
  } catch (const std::exception& e) {
    ShowFileError(qm, e, QStringLiteral("Error opening configuration file"), path);
    return false;
  }
  qm.panel.Resize(qm.MaxFieldIndex);
  qm.batch.JobFilePath = path;
  if (qm.job.PreIndexBatch && qm.job.ImprintEnabled) qm.job.DisplayWhileProcessing = true;
  qm.batch.JobIdle = true;
  UpdateAutonumberFlag(qm);
  qm.batch.SettingsChanged = false;
  return true;
}

bool SaveMediaJobConfig(QuillmarkState& qm, const QString& drive, const QString& folder) {
  const JobSettings kept = qm.job;
  const QString keptPath = qm.batch.JobFilePath;
  const bool keptChanged = qm.batch.SettingsChanged;
  bool saved = false;
  try {
    // The copies are read on the machines the media go to, so they keep
    // those machines' drive-letter paths.
    qm.job.InputFolder = drive + ':';
    qm.job.OutputFolder = drive + ':';
    qm.job.DbSource = drive + QStringLiteral(":\\Quillmark.mdb");
    qm.job.DbMode = QStringLiteral("Retrieve");
    QString path = common::JoinPath(folder, QStringLiteral("ZAVedev-") + drive + QStringLiteral(".qmc"));
    saved = SaveJobConfig(qm, path);
  } catch (const std::exception& e) {
    ShowFileError(qm, e, QStringLiteral("Error Saving Media Configs"), folder);
  }
  qm.job.DbSource = kept.DbSource;
  qm.job.InputFolder = kept.InputFolder;
  qm.job.OutputFolder = kept.OutputFolder;
  qm.job.DbMode = kept.DbMode;
  qm.batch.JobFilePath = keptPath;
  qm.batch.SettingsChanged = keptChanged;
  return saved;
}

}  // namespace quillmark
