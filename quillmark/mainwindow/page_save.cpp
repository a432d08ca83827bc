// The page save that runs before a file's values are saved, and the file's
// text read again once redactions are burnt into it.

#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <cstring>
#include <memory>
#include <optional>

#include "common/error_numbers.h"
#include "common/file_tools.h"
#include "common/qm_error.h"
#include "common/text_file.h"
#include "platform/imaging/widgets/page_view.h"
#include "platform/system/document_lock.h"
#include "quillmark/engine/intake/side_files.h"
#include "quillmark/engine/names/page_names.h"
#include "quillmark/engine/ports/module_error.h"
#include "quillmark/engine/reading/ocr_image.h"
#include "quillmark/mainwindow/main_window.h"

namespace quillmark {

namespace {

const QString kDeletionGroup = QStringLiteral("DELETE");

// The batch list's entry of the file, when the running batch holds it. The
// list names its files as the job does.
BatchFileEntry* EntryOf(QuillmarkState& qm, const common::HeldFile& file) {
  BatchState& batch = qm.batch;
  if (!batch.BatchFiles || file.IsEmpty()) return nullptr;
  const QString named = qm.AsNamed(file);
  for (BatchFileEntry& entry : *batch.BatchFiles)
    if (common::JoinPath(batch.BatchFolder, entry[BatchFile::Name]) == named) return &entry;
  return nullptr;
}

// The locks every writer of a file's text side file takes: the file's own
// together with its text's, as the release and a record save take them.
std::unique_ptr<platform::system::DocumentLock> LockFileAndText(QuillmarkState& qm, const common::HeldFile& file) {
  return platform::system::LockDocumentWith(file.ToOpen(), {ChangeExtension(file, QStringLiteral("TXT")).ToOpen()},
                                            platform::system::kLockWaitBound, [&qm] { qm.services.pump().Yield(); });
}

// Told once the locks are let go: no box waits while a document is held.
void TellTextNotWritten(QuillmarkState& qm, const std::exception& e, const QString& what) {
  const common::QmError error = ToQmError(e);
  QString description = error.description();
  if (!error.detail().isEmpty()) description += QStringLiteral(" (") + error.detail() + u')';
  // The files are reached where the batch holds them; they are named as the job does.
  qm.services.prompter().Message(qm.AsNamed(QStringLiteral("%1 - %2\n%3").arg(error.number()).arg(description, what)),
                                 QStringLiteral("Error writing text file"), common::MsgButtons::OK,
                                 common::MsgIcon::Critical);
}

}  // namespace

void frmQuillmark::SaveShownPage() {
  if (!imgEdit_->imageDisplayed() || !imgEdit_->document().isModified()) return;
  platform::imaging::PageDocument& page = imgEdit_->document();
  // The deletion cross only shows the operator's choice; it never belongs in the file.
  page.DeleteGroup(kDeletionGroup);
  const bool redacted = page.hasFilledRects();
  page.BurnInMarks();
  page.Save();
  imgEdit_->Refresh();
  if (redacted) RenewFileText(common::HeldFile(page.path()));  // the path the page was opened by
}

// The text a file carries (its batch list entry, the side file beside it,
// and from them the text output, the PDF text layer and the full-text
// column) would still hold what a redaction hides: it goes at once, and
// the saved file is read again. A recognition that fails or is given up
// leaves the file without text. The side file is removed and written under
// the locks of the file and its text, and a side file that cannot be
// removed or written is said, never passed over.
void frmQuillmark::RenewFileText(const common::HeldFile& file) {
  BatchState& batch = qm_.batch;
  BatchFileEntry* entry = EntryOf(qm_, file);
  const bool sideText = QFileInfo(SideFileOf(file).ToOpen()).isFile();
  if (!sideText && !(entry && !(*entry)[BatchFile::SideText].isEmpty())) return;
  if (entry) (*entry)[BatchFile::SideText].clear();
  if (sideText) {
    std::optional<common::QmError> failed;
    common::HeldFile side;
    try {
      const auto lock = LockFileAndText(qm_, file);
      side = SideFileOf(file);
      // By name: the batch's pages and their texts are in the job's own
      // temporary folder, which is the user's own.
      if (!common::RemoveInOwnFolder(side.ToOpen()))
        throw common::QmError(common::kPermissionDenied, common::DescriptionOf(common::kPermissionDenied),
                              side.ToOpen(), QString::fromLocal8Bit(std::strerror(errno)));
    } catch (const std::exception& e) {
      failed = ToQmError(e);
    }
    if (failed) {
      TellTextNotWritten(qm_, *failed,
                         QStringLiteral("The text file %1 could not be removed: it still holds the text of %2 as it "
                                        "was before the redaction.")
                             .arg(qm_.AsNamed(side.IsEmpty() ? ChangeExtension(file, QStringLiteral("TXT")) : side),
                                  qm_.AsNamed(file)));
      return;
    }
  }

  const QString folder = batch.BatchFolder;
  const QString text = OCRImage(qm_, file.ToOpen(), true);
  if (text.isEmpty()) return;
  // The batch may have ended or moved on during the wait; the entry is
  // looked up again so another batch's list is never written.
  entry = batch.BatchFolder == folder ? EntryOf(qm_, file) : nullptr;
  if (entry) (*entry)[BatchFile::SideText] = text;
  if (!sideText) return;
  std::optional<common::QmError> failed;
  common::HeldFile side = ChangeExtension(file, QStringLiteral("TXT"));
  try {
    const auto lock = LockFileAndText(qm_, file);
    side = SideFileOf(file);
    common::WriteTextFile(side.ToOpen(), text);
  } catch (const std::exception& e) {
    failed = ToQmError(e);
  }
  if (failed)
    TellTextNotWritten(qm_, *failed,
                       QStringLiteral("The text read again from %1 could not be written to %2: the file has no text "
                                      "file now.")
                           .arg(qm_.AsNamed(file), qm_.AsNamed(side)));
}

}  // namespace quillmark
