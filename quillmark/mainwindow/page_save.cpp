// The page save that runs before a file's values are saved.

#include "platform/imaging/widgets/page_view.h"
#include "quillmark/mainwindow/main_window.h"

namespace quillmark {

namespace {
const QString kDeletionGroup = QStringLiteral("DELETE");
}

void frmQuillmark::SaveShownPage() {
  if (!imgEdit_->imageDisplayed() || !imgEdit_->document().isModified()) return;
  platform::imaging::PageDocument& page = imgEdit_->document();
  // The deletion cross only shows the operator's choice; it never belongs in the file.
  page.DeleteGroup(kDeletionGroup);
  page.BurnInMarks();
  page.Save();
  imgEdit_->Refresh();
}

}  // namespace quillmark
