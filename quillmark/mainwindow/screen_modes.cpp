/*
 * Works out how the main window's screens should look without touching a widget. The change
 * functions read the state and return entries by control name, which the caller applies in order,
 * so a later entry for the same control overrides an earlier one. The two field box functions
 * instead write straight into the panel model in qm, choosing by database mode first and by field
 * type after that. CheckSettingsCancel stands apart and asks the user a question.
 */
#include "quillmark/mainwindow/screen_modes.h"

#include "quillmark/engine/names/tokens.h"

namespace quillmark {

namespace {

// The comparison is case-sensitive, so "update" counts as no database mode.
bool IsDatabaseMode(const QString& mode) {
  return mode == QStringLiteral("Retrieve") || mode == QStringLiteral("Update");
}

void Enable(ControlChanges& changes, std::initializer_list<const char*> names, bool on) {
  for (const char* name : names) changes.push_back({QString::fromLatin1(name), on, {}, {}});
}

// Takes bare toolbar keys and sets only visibility: "Print" becomes "Toolbar1_Print", a different
// control from the menu's mPrint.
void ShowButtons(ControlChanges& changes, std::initializer_list<const char*> keys, bool on) {
  for (const char* key : keys) changes.push_back({ToolbarButtonName(QString::fromLatin1(key)), {}, on, {}});
}

// A field without a definition reads as an empty string, which the callers' type tests then treat
// as an ordinary text field.
QString FieldAttribute(const QuillmarkState& qm, int field, Field::Attribute attribute) {
  return size_t(field) < qm.FieldDefs.size() ? qm.FieldDefs[size_t(field)][attribute] : QString();
}

// Reads the first row of the batch's index values, giving an empty string when there are no rows,
// the row is null or it is too short. Only the upper bound is checked, so field must not be
// negative.
QString FirstFileValue(const QuillmarkState& qm, int field) {
  const auto& rows = qm.batch.IndexValues;
  if (!rows || rows->empty() || !rows->front()) return {};
  const QStringList& values = *rows->front();
  return field < values.size() ? values[field] : QString();
}

}  // namespace

QString ToolbarButtonName(const QString& key) {
  return QStringLiteral("Toolbar1_") + key;
}

ControlChanges JobMenuChanges(bool locked) {
  ControlChanges changes;
  Enable(changes,
         {"Toolbar1", "mFile", "mView", "mScan", "mIndex", "mProcess", "mNavigate", "mHelp", "mSave", "mOptions", "mGo",
          "mSchedule", "frmIndex"},
         !locked);
  // Locking leaves the Cancel button and progress display as they are; only unlocking changes
  // them.
  if (!locked)
    for (const char* name : {"cmdCancelBatch", "ProgressBar1", "lblProgress"})
      changes.push_back({QString::fromLatin1(name), {}, false, {}});
  return changes;
}

ControlChanges SendOptionChanges(const QuillmarkState& qm) {
  // The switch controls visibility alone. Whether a visible command can be used is decided by the
  // idle and indexing lists.
  const bool on = qm.program.EnableFileSending;
  ControlChanges changes;
  ShowButtons(changes, {"Print", "E-Mail"}, on);
  for (const char* name :
       {"mPrint", "mShowPrintSettings", "mEMail", "mShowEMailSettings", "mProcessSep1", "cmdImageOpen"})
    changes.push_back({QString::fromLatin1(name), {}, on, {}});
  return changes;
}

ControlChanges IdleScreenChanges(const QuillmarkState& qm) {
  ControlChanges changes;
  const bool database = IsDatabaseMode(qm.job.DbMode);
  for (const char* name : {"Data1", "cboAndOr"}) changes.push_back({QString::fromLatin1(name), {}, database, {}});
  changes.push_back(
      {QStringLiteral("cmdSetAll"), {}, {}, database ? QStringLiteral("Clear") : QStringLiteral("Save All")});
  // One button serves three purposes, and a database mode wins over PreIndexBatch. The doubled
  // ampersand is Qt's escape for a literal one, so the caption reads "Save & Run".
  if (database)
    changes.push_back({QStringLiteral("cmdSetIndex"), true, {}, QStringLiteral("Search")});
  else if (qm.job.PreIndexBatch)
    changes.push_back({QStringLiteral("cmdSetIndex"), true, {}, QStringLiteral("Save && Run")});
  else
    changes.push_back({QStringLiteral("cmdSetIndex"), false, {}, QStringLiteral("Save Index")});
  changes.push_back({QStringLiteral("mIndexSave"), database, {}, {}});

  // The toolbar buttons disappear while their menu entries are merely greyed. SendOptionChanges
  // also sets Print and E-Mail, so whichever list is applied last decides those two.
  ShowButtons(changes, {"Rescan", "Duplicate", "Delete", "Undo", "Deskew", "Despeckle", "Print", "E-Mail"}, false);
  Enable(changes, {"mIndexDuplicate", "mIndexDelete",  "mUndo",       "mDespeckle",     "mDeskew",    "mRescan",
                   "mJump",           "mNextBlank",    "mPrint",      "mEMail",         "mIndexAll",  "cmdSetAll",
                   "mProcessPage",    "cmdRotateLeft", "mLeft",       "cmdRotateRight", "mRight",     "cmdMoveNext",
                   "mNext",           "cmdMoveBack",   "mPrevious",   "cmdMoveFirst",   "mMoveFirst", "cmdMoveLast",
                   "mMoveLast",       "mDocFirst",     "cmdDocFirst", "mDocNext",       "cmdDocNext", "mDocPrevious",
                   "cmdDocPrevious",  "mDocLast",      "cmdDocLast"},
         false);
  changes.push_back({QStringLiteral("imgEdit"), {}, false, {}});
  Enable(changes, {"txtImageFile", "cmdImageFile", "cmdImageOpen", "frmMouse"}, true);
  return changes;
}

ControlChanges IndexingScreenChanges(const QuillmarkState& qm) {
  ControlChanges changes;
  Enable(changes,
         {"cmdSetAll", "cmdRotateLeft", "mLeft", "cmdRotateRight", "mRight", "mDocFirst", "cmdDocFirst", "mDocNext",
          "cmdDocNext", "mDocPrevious", "cmdDocPrevious", "mDocLast", "cmdDocLast", "mJump", "mNextBlank", "mPrint",
          "mEMail", "cmdImageOpen", "frmMouse"},
         true);
  Enable(changes, {"txtImageFile", "cmdImageFile"}, qm.job.DbMode == QStringLiteral("Update"));
  // Retrieve stops here, so the page editing entries and their toolbar buttons keep whatever state
  // earlier lists gave them.
  if (qm.job.DbMode == QStringLiteral("Retrieve")) {
    changes.push_back({QStringLiteral("cmdSetIndex"), false, {}, QStringLiteral("Search")});
    Enable(changes, {"mIndexSave", "mProcessPage"}, false);
    return changes;
  }
  changes.push_back({QStringLiteral("cmdSetIndex"), true, {}, QStringLiteral("Save Index")});
  Enable(changes,
         {"mIndexSave", "mProcessPage", "mIndexAll", "mIndexDuplicate", "mIndexDelete", "mUndo", "mDespeckle",
          "mDeskew", "mRescan"},
         true);
  // Print and E-Mail are left out because their visibility follows EnableFileSending.
  ShowButtons(changes, {"Rescan", "Duplicate", "Delete", "Undo", "Deskew", "Despeckle"}, true);
  return changes;
}

void SetIdleFieldBoxes(QuillmarkState& qm) {
  // The argument is a highest index, not a count, and the panel never shrinks: with MaxFieldIndex
  // 3, ten boxes give 9 and two boxes give 3. The cast to int makes an empty panel count as -1
  // instead of wrapping round.
  qm.panel.Resize(std::max<int>(qm.MaxFieldIndex, int(qm.panel.boxes.size()) - 1));
  const bool database = IsDatabaseMode(qm.job.DbMode);
  for (int field = 0; field <= qm.MaxFieldIndex; ++field) {
    FieldBox& box = qm.panel.box(field);
    const QString type = FieldAttribute(qm, field, Field::FieldType);
    // In a database mode every box is open for search values and keeps the text it has.
    if (database) {
      box.enabled = true;
    } else if (!qm.job.PreIndexBatch) {
      // Nothing can be entered before the batch here, so leftover values are cleared as well.
      box.enabled = false;
      box.text.clear();
    } else if (type == QStringLiteral("Autonumber") || type == QStringLiteral("Fixed") ||
               type == QStringLiteral("Filename")) {
      box.enabled = false;
      box.text = GetFixedFieldValue(qm, qint16(field), false);
    } else {
      // OCR and Barcode boxes can't be filled in ahead of the batch; their present text is left
      // alone.
      box.enabled = type != QStringLiteral("OCR") && type != QStringLiteral("Barcode");
    }
  }
}

void SetIndexingFieldBoxes(QuillmarkState& qm) {
  qm.panel.Resize(std::max<int>(qm.MaxFieldIndex, int(qm.panel.boxes.size()) - 1));
  const QString mode = qm.job.DbMode;
  for (int field = 0; field <= qm.MaxFieldIndex; ++field) {
    FieldBox& box = qm.panel.box(field);
    // Each box starts out enabled, and the branches below only take that away.
    box.enabled = true;
    const QString type = FieldAttribute(qm, field, Field::FieldType);
    const QString templ = FieldAttribute(qm, field, Field::FieldTemplate);
    const QString first = FirstFileValue(qm, field);
    // The mode is tested before the type, so in Retrieve and Update the type has no effect and the
    // box's text stays as it is.
    if (mode == QStringLiteral("Retrieve")) {
      box.enabled = false;
    } else if (mode == QStringLiteral("Update")) {
      // Only the exact text "1" opens the box; a missing definition reads as empty and locks it.
      box.enabled = FieldAttribute(qm, field, Field::FieldDbEditable) == QStringLiteral("1");
    } else if (type == QStringLiteral("Date")) {
      // TODAY means the day the batch started, so a batch running past midnight keeps one date.
      // Any other template is copied literally, and an empty one leaves the text unchanged.
      if (templ == QStringLiteral("TODAY"))
        box.text = qm.batch.BatchStartTime.toString(QStringLiteral("yyyy-MM-dd"));
      else if (!templ.isEmpty())
        box.text = templ;
    } else if (type == QStringLiteral("Fixed")) {
      box.text = GetFixedFieldValue(qm, qint16(field), true);
      box.enabled = false;
    } else if (type == QStringLiteral("Autonumber")) {
      // Shows the number already stored in the first row; none is generated here.
      box.text = first;
      box.enabled = false;
    } else if (type == QStringLiteral("List") || type == QStringLiteral("Template") || type == QStringLiteral("OCR") ||
               type == QStringLiteral("Barcode")) {
      // Copied even when empty, which clears a value left from before. The template isn't used as
      // a fallback, unlike in the last branch.
      box.text = first;
    } else if (type == QStringLiteral("Autofill") || type == QStringLiteral("Filename")) {
      box.enabled = false;
    } else {
      // A stored value wins over the template: with an empty first value and the template "Misc",
      // the box shows "Misc".
      box.text = !first.isEmpty() ? first : templ;
    }
  }
}

// The result is inverted against the question: answering No to quitting returns true, and Yes
// returns false. Without unsaved changes it returns false and asks nothing.
bool CheckSettingsCancel(QuillmarkState& qm) {
  if (!qm.batch.SettingsChanged) return false;
  return qm.services.prompter().Message(
             QStringLiteral("Job settings have been changed since last save.  Are you sure you want to quit and "
                            "discard these changes?"),
             QStringLiteral("Job Settings Not Saved"), common::MsgButtons::YesNo,
             common::MsgIcon::Question) == common::MsgResult::No;
}

}  // namespace quillmark
