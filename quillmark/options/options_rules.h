#pragma once
// The options dialog's rules as plain functions over texts and the draft:
// the folder check, count and rotation conversions, the JPG rules, the field
// table an apply builds and the command text a program picker writes. The
// dialog only moves control texts in and out of them.

#include <QString>
#include <array>
#include <vector>

#include "common/file_dialogs.h"
#include "common/prompter.h"
#include "common/qm_error.h"
#include "quillmark/options/options_draft.h"

namespace quillmark {

// One trailing "/" (or "\" in values from Windows files) removed; "/" alone,
// the root folder, stays.
QString TrimTrailingSeparator(const QString& folder);

// A count box's text as its setting: surrounding blanks ignored, a decimal
// fraction rounded half to even. Throws QmError kTypeMismatch when the text
// is no number and kOverflow when it does not fit.
qint16 ToInt16(const QString& text);
qint32 ToInt32(const QString& text);

// A rotation list's text: a number is kept (a typed 45 stays 45), anything
// else ("None") is 0. A number too wide throws as ToInt16 does.
qint16 RotationFromText(const QString& text);
// The text the rotation list shows for a stored rotation: "None" unless above 0.
QString RotationText(qint16 degrees);

// Whether a number box's text reads as a number (blanks around it allowed);
// the boxes that must hold one fall back to "0" when it does not.
bool IsNumberBoxText(const QString& text);

// The text of the "Error Saving Settings!" box for a failed conversion.
QString ApplyErrorText(const common::QmError& error);

// The stored database modes that leave the batch's intake controls unused.
bool IsUpdateOrRetrieve(const QString& storedDbMode);

// The four folder boxes the folder check reads and trims.
struct FolderBoxes {
  QString input;
  QString output;
  QString temp;
  QString log;
};

// What the check does to "Keep originals".
enum class OriginalsEffect { Leave, Enable, UncheckAndDisable };

struct FolderCheckResult {
  bool ok = true;
  OriginalsEffect originals = OriginalsEffect::Leave;
};

// checkBatchDirectories: trims the boxes, asks once per opening whether the
// input folder may be the output folder (outside the Update and Retrieve
// list entries), and refuses a temp folder equal to the input or output
// folder (both messages can appear). Texts are compared exactly, case included.
FolderCheckResult CheckBatchDirectories(FolderBoxes& boxes, const QString& dbModeListText, const QString& storedDbMode,
                                        bool& skipSameFolderPrompt, common::Prompter& prompter);

// The folder picker of every folder "Set" button: the chosen folder without
// a trailing "/", or `current` when cancelled.
QString BrowseFolder(common::FileDialogs& dialogs, const QString& current);

// A chosen program's path as a command box holds it: a path with a blank or
// a double quote is quoted (inner quotes doubled) so the command splitter
// reads it back as the one program.
QString ProgramCommandText(const QString& path);

// The switches the JPG rules turned off, so the dialog can uncheck them.
struct JpgRuleOutcome {
  bool imprintOff = false;
  bool multiPageOff = false;
  bool ocrOff = false;
};

// With output type "JPG": imprinting, multi-page output and OCR are switched
// off, each after its message. The apply does not fail for them.
JpgRuleOutcome ApplyJpgRules(JobSettings& job, common::Prompter& prompter);

// The zone attributes (10 to 20) of every field, as the Zones & OCR page
// edits them field by field.
using ZoneEntry = std::array<QString, Field::kAttributeCount - Field::ZoneX>;
using ZoneBuffer = std::vector<ZoneEntry>;

// Entries 0 to maxFieldIndex: each field's zone attributes, empty entries
// for rows the table does not have.
ZoneBuffer ZoneBufferOf(const FieldTable& table, qint16 maxFieldIndex);

// The table an apply stores: maxFieldIndex + 1 rows, attributes 0 to 9 from
// `rows` (a new row's defaults past its end), 10 to 20 from the buffer.
FieldTable BuildFieldTable(const FieldTable& rows, qint16 maxFieldIndex, const ZoneBuffer& buffer);

// Barcode and OCR reading follow the field types: some "Barcode" field, some
// "OCR" or "OMR" field.
void DeriveReadingSwitches(OptionsDraft& draft);

}  // namespace quillmark
