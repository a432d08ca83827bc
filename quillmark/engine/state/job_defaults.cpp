#include "quillmark/engine/state/job_defaults.h"

#include "common/file_tools.h"
#include "quillmark/engine/state/program_ini.h"

namespace quillmark {

void ResetJobConfig(QuillmarkState& qm) {
  JobSettings fresh;
  // An installed program folder is root's: a user's new job works in that
  // user's own folders.
  const QString base = UserJobBase(qm);
  fresh.InputFolder = common::JoinPath(base, QStringLiteral("Input"));
  fresh.OutputFolder = common::JoinPath(base, QStringLiteral("Output"));
  fresh.TempFolder = common::JoinPath(base, QStringLiteral("Temp"));
  fresh.LogFolder = common::JoinPath(base, QStringLiteral("Log"));
  fresh.mEnableFieldZoom = !fresh.DisableZoomLocking;
  fresh.mShowPrintSettings = qm.job.mShowPrintSettings;
  fresh.mShowEMailSettings = qm.job.mShowEMailSettings;
  fresh.cboAndOr = qm.job.cboAndOr;

  // The index panel is rebuilt from the new field table while it still sees
  // the previous job's row count and default field; those two are reset
  // right after it, with the rest of the index settings.
  const qint16 displayFields = fresh.DisplayFields;
  const qint16 defaultField = fresh.DefaultField;
  fresh.DisplayFields = qm.job.DisplayFields;
  fresh.DefaultField = qm.job.DefaultField;
  qm.job = fresh;
  qm.FieldDefs.assign(static_cast<size_t>(qm.MaxFieldIndex + 1), DefaultFieldRow());
  qm.panel.Resize(qm.MaxFieldIndex);
  qm.services.window().RefreshIndex();
  qm.job.DisplayFields = displayFields;
  qm.job.DefaultField = defaultField;

  UpdateAutonumberFlag(qm);
  qm.batch.JobIdle = true;
}

void UpdateAutonumberFlag(QuillmarkState& qm) {
  qm.batch.HasAutonumberField = false;
  for (int k = 0; k <= qm.MaxFieldIndex && k < int(qm.FieldDefs.size()); ++k) {
    if (qm.FieldDefs[static_cast<size_t>(k)][Field::FieldType] == QStringLiteral("Autonumber")) {
      qm.batch.HasAutonumberField = true;
    }
  }
}

void StartJobModel(QuillmarkState& qm) {
  qm.MaxFieldIndex = 4;
  qm.job.DisplayFields = 5;
  LoadProgramIni(qm);
  ResetJobConfig(qm);
}

}  // namespace quillmark
