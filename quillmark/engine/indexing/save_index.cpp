// Save Index, Save All and the release prompt.

#include "common/qm_error.h"
#include "quillmark/engine/driver/field_values.h"
#include "quillmark/engine/driver/run_job.h"
#include "quillmark/engine/indexing/detail/command_guard.h"
#include "quillmark/engine/indexing/index_commands.h"
#include "quillmark/engine/panel/field_entry.h"
#include "quillmark/engine/ports/module_error.h"

namespace quillmark {
namespace {

using common::MsgButtons;
using common::MsgIcon;
using common::MsgResult;
using detail::BatchWatch;
using detail::CommandGuard;
using detail::IsUpdateMode;

const QString kValidationTitle = QStringLiteral("Index validation failed");

QString Attribute(const QuillmarkState& qm, int field, Field::Attribute attribute) {
  return size_t(field) < qm.FieldDefs.size() ? qm.FieldDefs[size_t(field)][attribute] : QString();
}

void ShowInvalid(QuillmarkState& qm, int field, const QString& shownText) {
  qm.services.prompter().Message(QStringLiteral("Value '%1' is invalid for field: '%2'.  You must correct this "
                                                "problem before saving.")
                                     .arg(shownText, Attribute(qm, field, Field::FieldName)),
                                 kValidationTitle, MsgButtons::OK, MsgIcon::Exclamation);
}

bool FileMarked(QuillmarkState& qm) {
  const BatchFileEntry* entry = detail::CurrentEntry(qm);
  return entry && (*entry)[BatchFile::Mark] == QStringLiteral("1");
}

// Step 2: every box is checked before anything is stored; the first one that
// is red, or empty while its field is required, refuses the save.
SaveOutcome CheckBoxes(QuillmarkState& qm, const BatchWatch& watch) {
  qm.panel.Resize(std::max<int>(qm.MaxFieldIndex, int(qm.panel.boxes.size()) - 1));
  for (int field = 0; field <= qm.MaxFieldIndex; ++field) {
    bool cancel = false;  // the focus always moves on; a red box is what refuses
    cboIndex_Validate(qm, field, cancel);
    if (!watch.Runs()) return SaveOutcome::BatchEnded;
    const FieldBox& box = qm.panel.box(field);
    const bool empty = box.text.isEmpty() && IsSet(Attribute(qm, field, Field::FieldRequired));
    if (!box.visible || (box.colour != BoxColour::Red && !empty)) continue;
    if (!qm.batch.AutomaticProcessing) ShowInvalid(qm, field, box.text.isEmpty() ? QStringLiteral("\"\"") : box.text);
    qm.form.ValidationFailed = true;
    return SaveOutcome::Refused;
  }
  return SaveOutcome::NextFile;
}

// A required field left empty on any file not marked for deletion.
bool RequiredValuesStored(const QuillmarkState& qm) {
  const BatchState& batch = qm.batch;
  for (qint32 i = 0; i <= batch.LastFileIndex; ++i) {
    if (batch.BatchFiles && size_t(i) < batch.BatchFiles->size() &&
        (*batch.BatchFiles)[size_t(i)][BatchFile::Mark] == QStringLiteral("1"))
      continue;
    for (int field = 0; field <= qm.MaxFieldIndex; ++field) {
      if (Attribute(qm, field, Field::FieldType) == QStringLiteral("Unused")) continue;
      if (IsSet(Attribute(qm, field, Field::FieldRequired)) && StoredValue(qm, i, field).isEmpty()) return false;
    }
  }
  return true;
}

void Release(QuillmarkState& qm) {
  MainWindowPort& window = qm.services.window();
  BatchState& batch = qm.batch;
  window.ClearStatusBar();
  RequireSeam(qm.seams.Finalize, "release")(qm);
  batch.CurrentFileIndex = -1;
  batch.LastFileIndex = -1;
  batch.CurrentFile = {};
  batch.PreviousOutputFile.clear();
  window.SetupJobEndScreen();
}

// Step 7: every file was saved; may the batch go?
SaveOutcome CompletionCheck(QuillmarkState& qm, const BatchWatch& watch) {
  BatchState& batch = qm.batch;
  bool releasable = !(batch.CurrentFileIndex == 0 && batch.LastFileIndex != 0) && RequiredValuesStored(qm);
  if (releasable) {
    const qint16 audit = qm.job.AuditField;
    if (audit < 0) {
      if (!batch.AutomaticProcessing &&
          qm.services.prompter().Message(QStringLiteral("All files have been indexed.  Release this batch?"),
                                         QStringLiteral("Batch Complete!"), MsgButtons::YesNo,
                                         MsgIcon::Question) == MsgResult::No) {
        if (!watch.Runs()) return SaveOutcome::BatchEnded;
        batch.CurrentFileIndex = batch.LastFileIndex;
        qm.form.DisplayImages = true;
        qm.services.window().SetCurrentFile(batch.CurrentFile);
        return SaveOutcome::BatchChecked;
      }
    } else {
      if (audit > qm.MaxFieldIndex || Attribute(qm, audit, Field::FieldType) == QStringLiteral("List"))
        RequireSeam(qm.seams.ShowAudit, "audit")(qm);
      else
        qm.services.prompter().Message(
            QStringLiteral("Audit field is not of type List.  Cannot complete batch auditing."),
            QStringLiteral("Error Completing Batch"), MsgButtons::OK, MsgIcon::Critical);
      // The audit's Finish marks the batch idle: that is its consent to release.
      if (!batch.JobIdle) {
        releasable = false;
        batch.CurrentFileIndex = batch.LastFileIndex;
      }
    }
    if (!watch.ListsKept()) return SaveOutcome::BatchEnded;
  }
  if (releasable) {
    Release(qm);
    return SaveOutcome::BatchChecked;
  }
  qm.services.prompter().Message(QStringLiteral("One or more required index fields has not been saved."),
                                 QStringLiteral("Batch Incomplete"), MsgButtons::OK, MsgIcon::Information);
  if (!watch.ListsKept()) return SaveOutcome::BatchEnded;
  LoadIndex(qm);
  return SaveOutcome::BatchChecked;
}

SaveOutcome SaveSteps(QuillmarkState& qm, const BatchWatch& watch) {
  BatchState& batch = qm.batch;
  if (batch.CurrentFileIndex >= 0 && (!FileMarked(qm) || IsUpdateMode(qm))) {
    const SaveOutcome checked = CheckBoxes(qm, watch);
    if (checked != SaveOutcome::NextFile) return checked;
  }
  qm.services.window().SaveShownPage();
  if (!watch.Runs()) return SaveOutcome::BatchEnded;
  if (IsUpdateMode(qm)) {
    RequireSeam(qm.seams.UpdateModeRecords, "database record save")(qm, RecordCommand::SaveRecord, 0);
    return SaveOutcome::RecordSaved;
  }
  if (!SaveIndex(qm)) return SaveOutcome::Failed;
  if (!watch.Runs()) return SaveOutcome::BatchEnded;
  ++batch.CurrentFileIndex;
  if (batch.CurrentFileIndex <= batch.LastFileIndex) {
    LoadIndex(qm);
    return watch.Runs() ? SaveOutcome::NextFile : SaveOutcome::BatchEnded;
  }
  return CompletionCheck(qm, watch);
}

// One Save Index, the guard already held.
SaveOutcome SaveOnce(QuillmarkState& qm, const QString& caption) {
  BatchState& batch = qm.batch;
  if (caption == QStringLiteral("Search") || (qm.job.PreIndexBatch && batch.JobIdle)) {
    RunJob(qm);
    return SaveOutcome::JobStarted;
  }
  if (batch.JobIdle) return SaveOutcome::Ignored;
  const BatchWatch watch(qm);
  try {
    return SaveSteps(qm, watch);
  } catch (const std::exception& e) {
    const common::QmError error = ToQmError(e);
    QString text = QStringLiteral("Cannot save index value for image: %1\n%2")
                       .arg(qm.AsNamed(batch.CurrentFile), error.description());
    // The description alone says neither which document was refused nor
    // what the system said ("Permission denied" stands for EXDEV too).
    QString why = error.detail();
    if (!error.path().isEmpty() && !why.contains(error.path()))
      why = why.isEmpty() ? error.path() : QStringLiteral("%1: %2").arg(error.path(), why);
    if (!why.isEmpty()) text += QLatin1Char('\n') + why;
    // The page is the file the batch holds; the message names it as the job does.
    qm.services.prompter().Message(qm.AsNamed(text), QStringLiteral("Error saving index"), MsgButtons::OK, MsgIcon::Critical);
    return SaveOutcome::Failed;
  }
}

// Save All's first check: a box already red stops it before anything is saved.
bool AnyBoxRed(QuillmarkState& qm) {
  for (int field = 0; field <= qm.MaxFieldIndex && size_t(field) < qm.panel.boxes.size(); ++field) {
    const FieldBox& box = qm.panel.box(field);
    if (!box.visible || box.colour != BoxColour::Red) continue;
    if (!qm.batch.AutomaticProcessing) ShowInvalid(qm, field, box.text);
    return true;
  }
  return false;
}

// Saves file after file from the current one, each at most once. Stops on
// anything but a move to the next file; a refused file is shown.
void SaveFilesInTurn(QuillmarkState& qm, bool throughLast) {
  BatchState& batch = qm.batch;
  const BatchWatch watch(qm);
  for (qint32 left = batch.LastFileIndex - batch.CurrentFileIndex + 1; left > 0; --left) {
    if (!watch.Runs() || batch.CurrentFileIndex < 0) return;
    if (!throughLast && batch.CurrentFileIndex >= batch.LastFileIndex) break;
    const SaveOutcome outcome = SaveOnce(qm, QString());
    if (outcome == SaveOutcome::Refused && watch.Runs()) {
      qm.form.DisplayImages = true;
      qm.services.window().SetCurrentFile(batch.CurrentFile);
    }
    if (outcome != SaveOutcome::NextFile || qm.form.ValidationFailed) return;
  }
  // The last file: its save runs the completion check and the release prompt.
  if (!throughLast && watch.Runs() && batch.CurrentFileIndex == batch.LastFileIndex) SaveOnce(qm, QString());
}

void SaveAll(QuillmarkState& qm, const FirstPageCommand& firstPage) {
  qm.form.ValidationFailed = false;
  if (AnyBoxRed(qm)) return;
  qm.form.DisplayImages = false;
  try {
    const bool automatic = qm.batch.AutomaticProcessing;
    if (!automatic && qm.services.prompter().Message(
                          QStringLiteral("This will save all indexes with their current values.  Proceed?"),
                          QStringLiteral("Save all indexes"), MsgButtons::YesNo, MsgIcon::Question) == MsgResult::No) {
      qm.form.DisplayImages = true;
      return;
    }
    if (IsUpdateMode(qm)) {
      RequireSeam(qm.seams.UpdateModeRecords, "database record save")(qm, RecordCommand::SaveAll, 0);
    } else if (automatic) {
      SaveFilesInTurn(qm, true);
    } else {
      const BatchWatch watch(qm);
      // The walk starts again at file 0, which loads every file afresh: what
      // was typed on the current file is stored first, so it is what the
      // walk finds there.
      const bool kept = qm.batch.CurrentFileIndex < 0 || SaveIndex(qm);
      if (kept && firstPage) firstPage();
      if (kept && watch.Runs()) SaveFilesInTurn(qm, false);
    }
  } catch (const std::exception& e) {
    ShowModuleError(qm, e, QStringLiteral("Save All"));
  }
  qm.form.DisplayImages = true;
}

}  // namespace

SaveOutcome cmdSetIndex_Click(QuillmarkState& qm, const QString& caption) {
  const CommandGuard guard(qm);
  if (!guard.entered()) return SaveOutcome::Ignored;
  return SaveOnce(qm, caption);
}

SaveOutcome SaveIndexInCommand(QuillmarkState& qm) {
  return SaveOnce(qm, QString());
}

SaveOutcome mIndexSave_Click(QuillmarkState& qm, const QString& caption) {
  return cmdSetIndex_Click(qm, caption);
}

void cmdSetAll_Click(QuillmarkState& qm, const QString& caption, const FirstPageCommand& firstPage) {
  if (caption == QStringLiteral("Clear")) {
    EndJob(qm, !IsUpdateMode(qm));
    return;
  }
  mIndexAll_Click(qm, firstPage);
}

void mIndexAll_Click(QuillmarkState& qm, const FirstPageCommand& firstPage) {
  const CommandGuard guard(qm);
  if (guard.entered()) SaveAll(qm, firstPage);
}

void InstallIndexCommands(QuillmarkState& qm) {
  qm.seams.IndexAll = [](QuillmarkState& state) { SaveAll(state, {}); };
}

}  // namespace quillmark
