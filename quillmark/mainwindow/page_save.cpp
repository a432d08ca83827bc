// The page save that runs before a file's values are saved, and the file's
// text read again once redactions are burnt into it.

#include <QFile>
#include <QFileInfo>

#include "common/file_tools.h"
#include "common/text_file.h"
#include "platform/imaging/widgets/page_view.h"
#include "quillmark/engine/names/page_names.h"
#include "quillmark/engine/reading/ocr_image.h"
#include "quillmark/mainwindow/main_window.h"

namespace quillmark {

namespace {

const QString kDeletionGroup = QStringLiteral("DELETE");

// The batch list's entry of the file, when the running batch holds it.
BatchFileEntry* EntryOf(BatchState& batch, const QString& file) {
  if (!batch.BatchFiles || file.isEmpty()) return nullptr;
  for (BatchFileEntry& entry : *batch.BatchFiles)
    if (common::JoinPath(batch.BatchFolder, entry[BatchFile::Name]) == file) return &entry;
  return nullptr;
}

QString SideFileOf(const QString& file) {
  return common::FindPathNoCase(ChangeExtension(file, QStringLiteral("TXT")));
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
  if (redacted) RenewFileText(page.path());
}

// The text a file carries (its batch list entry, the side file beside it,
// and from them the text output, the PDF text layer and the full-text
// column) would still hold what a redaction hides: it goes at once, and
// the saved file is read again. A recognition that fails or is given up
// leaves the file without text.
void frmQuillmark::RenewFileText(const QString& file) {
  BatchState& batch = qm_.batch;
  BatchFileEntry* entry = EntryOf(batch, file);
  const QString side = SideFileOf(file);
  const bool sideText = QFileInfo(side).isFile();
  if (!sideText && !(entry && !(*entry)[BatchFile::SideText].isEmpty())) return;
  if (entry) (*entry)[BatchFile::SideText].clear();
  if (sideText) QFile::remove(side);

  const QString folder = batch.BatchFolder;
  const QString text = OCRImage(qm_, file, true);
  if (text.isEmpty()) return;
  // The batch may have ended or moved on during the wait; the entry is
  // looked up again so another batch's list is never written.
  entry = batch.BatchFolder == folder ? EntryOf(batch, file) : nullptr;
  if (entry) (*entry)[BatchFile::SideText] = text;
  if (sideText) {
    try {
      common::WriteTextFile(side, text);
    } catch (const std::exception&) {
      // the file keeps no text rather than the old one
    }
  }
}

}  // namespace quillmark
