// Mark/Unmark for Deletion and Duplicate Page.

#include <QFile>
#include <QLocale>
#include <cmath>
#include <limits>
#include <optional>

#include "common/file_tools.h"
#include "common/qm_error.h"
#include "quillmark/engine/driver/field_values.h"
#include "quillmark/engine/indexing/detail/command_guard.h"
#include "quillmark/engine/indexing/index_commands.h"
#include "quillmark/engine/intake/intake_files.h"
#include "quillmark/engine/names/autonumbers.h"
#include "quillmark/engine/names/page_names.h"
#include "quillmark/engine/ports/module_error.h"

namespace quillmark {
namespace {

using common::MsgButtons;
using common::MsgIcon;
using common::MsgResult;
using common::QmError;
using detail::BatchWatch;
using detail::CommandGuard;
using detail::IsUpdateMode;

// The same text, leading space included, is appended on marking and removed on unmarking, so the
// panel gets its former wording back.
const QString kMarkedSuffix = QStringLiteral(" MARKED FOR DELETION");

// The files are reached where the batch holds them; they are named as the job does.
void ShowError(QuillmarkState& qm, const QString& text, const QString& title) {
  qm.services.prompter().Message(qm.AsNamed(text), title, MsgButtons::OK, MsgIcon::Critical);
}

QString NumberAndDescription(const QmError& error) {
  return QStringLiteral("%1 - %2").arg(error.number()).arg(error.description());
}

// Toggles the deletion mark of the current file. Unmarking happens at once, while marking asks
// first with No as the default. Outside "Update" mode only the flag in the batch entry changes and
// no file is removed here; in "Update" mode there is no toggle, and a Yes goes to the record seam.
void MarkSteps(QuillmarkState& qm) {
  BatchState& batch = qm.batch;
  MainWindowPort& window = qm.services.window();
  const BatchWatch watch(qm);
  BatchFileEntry* entry = detail::CurrentEntry(qm);
  // "Update" mode works on the record set, so a null entry does not stop it; the next test checks
  // the mode before it dereferences entry for the same reason.
  if (!IsUpdateMode(qm) && !entry) return;
  if (!IsUpdateMode(qm) && (*entry)[BatchFile::Mark] == QStringLiteral("1")) {
    (*entry)[BatchFile::Mark] = QStringLiteral("0");
    window.SetDeletionMark(false);
    window.SetStatusPanel(2, window.StatusPanel(2).remove(kMarkedSuffix));
  } else {
    const MsgResult answer =
        qm.services.prompter().Message(QStringLiteral("Delete this image and associated indexes?"),
                                       QStringLiteral("Confirm Delete"), MsgButtons::YesNo, MsgIcon::Question,
                                       common::kNoByDefault);
    // The question yields, and an End Job or a new batch meanwhile may have replaced the list that
    // entry points into. So the watch is asked first, and the entry is looked up afresh before it
    // is written.
    if (!watch.Runs()) return;
    if (answer == MsgResult::Yes) {
      if (IsUpdateMode(qm)) {
        RequireSeam(qm.seams.UpdateModeRecords, "database record delete")(qm, RecordCommand::DeleteRecord, 0);
        return;
      }
      (*detail::CurrentEntry(qm))[BatchFile::Mark] = QStringLiteral("1");
      window.SetDeletionMark(true);
      window.SetStatusPanel(2, window.StatusPanel(2) + kMarkedSuffix);
    }
  }
  // The autonumbers counted on every page (or blank pages) skip a marked file.
  if (batch.HasAutonumberField && (qm.job.AutonumberIncrement == 0 || qm.job.AutonumberIncrement == 1)) {
    RenumberAutonumbers(qm, batch.CurrentFileIndex);
    LoadIndex(qm);
  }
}

// The count typed into the Duplicate box, rounded to the nearest whole
// number (halves to even); nothing when it is not a number; an overflow
// error when it does not fit 16 bits.
std::optional<qint16> DuplicateCount(const QString& answer) {
  bool number = false;
  double value = answer.trimmed().toDouble(&number);
  // The first try reads a point as the decimal sign whatever the station's settings; only text it
  // rejects, such as "2,5", is read by the system locale.
  if (!number) value = QLocale::system().toDouble(answer.trimmed(), &number);
  if (!number || !std::isfinite(value)) return std::nullopt;
  // With the default rounding mode 2.5 gives 2 and 3.5 gives 4.
  const double rounded = std::nearbyint(value);
  // Tested before the cast, because converting a value outside the range is undefined. 32767.4 has
  // become 32767 and passes; 32767.5 has become 32768 and throws.
  if (rounded < std::numeric_limits<qint16>::min() || rounded > std::numeric_limits<qint16>::max())
    throw QmError(common::kOverflow, common::DescriptionOf(common::kOverflow));
  return qint16(rounded);
}

// Every rename and copy here refuses to replace a file: the name may belong
// to another page of the batch.
void RefuseExisting(const QString& target) {
  if (QFile::exists(target) || common::ExistsNoCase(target))
    throw QmError(common::kFileAlreadyExists, common::DescriptionOf(common::kFileAlreadyExists), target);
}

// The count is the final number of pages, not of extra copies: 3 renames the current file to
// number 1 and appends copies 2 and 3 to the end of the batch. A count of 1 only renames; zero or
// a negative count stores the index values and makes no file.
void DuplicateSteps(QuillmarkState& qm, qint16 count) {
  BatchState& batch = qm.batch;
  MainWindowPort& window = qm.services.window();
  if (IsUpdateMode(qm)) {
    RequireSeam(qm.seams.UpdateModeRecords, "database record duplicate")(qm, RecordCommand::DuplicateRecord, count);
    return;
  }
  if (!detail::CurrentEntry(qm)) return;
  const QString name = (*detail::CurrentEntry(qm))[BatchFile::Name];
  const QString extension = common::GetFileExtension(name);
  const QString base = common::GetFileNamePart(name).remove(QStringLiteral(".") + extension, Qt::CaseInsensitive);
  // Each copy takes its index values from the stored entry, so the save comes first. When it is
  // refused, no file has been renamed or copied yet.
  if (!SaveIndex(qm)) return;
  const qint32 source = batch.CurrentFileIndex;
  // At a count of 32767 the increment wraps to a negative number that would still be within the
  // count; the test for i above 0 ends the loop there.
  for (qint16 i = 1; i <= count && i > 0; ++i) {
    batch.BatchFolder = common::GetFolderPart(qm.AsNamed(batch.CurrentFile));
    const QString targetName =
        base + FilenameSeparatorPart(qm) + common::PadNumber(i, 4) + QStringLiteral(".") + extension;
    const QString target = common::JoinPath(batch.BatchFolder, targetName);
    // Made beside the current file, in the folder it is reached through.
    const common::HeldFile heldTarget = qm.Held(target);
    RefuseExisting(heldTarget.ToOpen());
    // The first pass renames the page itself. The current file, its list entry and the window must
    // all follow to the new name, since the later passes copy from CurrentFile.
    if (i == 1) {
      MoveNewFile(batch.CurrentFile.ToOpen(), heldTarget.ToOpen());
      batch.CurrentFile = heldTarget;
      window.SetStatusPanel(1, target);
      (*batch.BatchFiles)[size_t(source)][BatchFile::Name] = targetName;
      window.SetCurrentFile(heldTarget);
      window.SetZoom();
      continue;
    }
    // Copied before the lists grow, so an error thrown up to here adds no entry for a page that
    // was not made. Pages from earlier passes stay in the batch.
    CopyNewFile(batch.CurrentFile.ToOpen(), heldTarget.ToOpen());
    const qint32 added = batch.LastFileIndex + 1;
    // With LastFileIndex 4 the new page is 5 and needs at least 6 entries; a list that is already
    // longer is not cut. Growing may move the entries, so source is kept as an index, not a
    // reference.
    batch.BatchFiles->resize(std::max(batch.BatchFiles->size(), size_t(added) + 1));
    batch.IndexValues->resize(std::max(batch.IndexValues->size(), size_t(added) + 1));
    (*batch.BatchFiles)[size_t(added)] = (*batch.BatchFiles)[size_t(source)];
    (*batch.BatchFiles)[size_t(added)][BatchFile::Name] = targetName;
    (*batch.IndexValues)[size_t(added)] = (*batch.IndexValues)[size_t(source)];
    batch.LastFileIndex = added;
  }
  window.SetStatusPanel(2,
                        QStringLiteral("File %1 of %2").arg(batch.CurrentFileIndex + 1).arg(batch.LastFileIndex + 1));
}

}  // namespace

void mIndexDelete_Click(QuillmarkState& qm) {
  // Held until the function returns, so a second press is also ignored while the question or the
  // error box is open.
  const CommandGuard guard(qm);
  if (!guard.entered()) return;
  try {
    MarkSteps(qm);
  } catch (const std::exception& e) {
    const QmError error = ToQmError(e);
    ShowError(qm,
              QStringLiteral("Error %1\nUnable to delete file: %2")
                  .arg(NumberAndDescription(error), qm.AsNamed(qm.batch.CurrentFile)),
              QStringLiteral("Error deleting image"));
  }
}

void mIndexDuplicate_Click(QuillmarkState& qm) {
  const CommandGuard guard(qm);
  if (!guard.entered()) return;
  try {
    const BatchWatch watch(qm);
    const std::optional<QString> answer = qm.services.prompter().Input(common::InputRequest{
        QStringLiteral("Enter final number of duplicates"), QStringLiteral("Duplicate Image"), {}});
    // Cancel ends the command silently, and so does text that is not a number, for which
    // DuplicateCount returns nothing.
    if (!watch.Runs() || !answer) return;
    const std::optional<qint16> count = DuplicateCount(*answer);
    if (count) DuplicateSteps(qm, *count);
  } catch (const std::exception& e) {
    const QmError error = ToQmError(e);
    QString text = NumberAndDescription(error);
    // RefuseExisting puts the name already taken into the error's path, so the operator sees which
    // file stopped the run.
    if (!error.path().isEmpty()) text += QStringLiteral(": ") + error.path();
    ShowError(qm, text, QStringLiteral("Error during duplication"));
  }
}

}  // namespace quillmark
