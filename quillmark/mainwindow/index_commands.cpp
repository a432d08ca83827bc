// The index commands of the window: the menu entries, the two buttons under
// the field boxes and the toolbar's Delete and Duplicate run the engine's
// commands; the deletion mark is drawn on the viewer's page.

#include <QAction>
#include <QPushButton>

#include "platform/imaging/page_document.h"
#include "platform/imaging/widgets/page_view.h"
#include "quillmark/engine/indexing/index_commands.h"
#include "quillmark/mainwindow/index_panel.h"
#include "quillmark/mainwindow/main_window.h"
#include "quillmark/release/imprint.h"
#include "ui_main_window.h"

namespace quillmark {

void frmQuillmark::ConnectIndexCommands() {
  const auto on = [this](QAction* action, const char* label, void (frmQuillmark::*command)()) {
    connect(action, &QAction::triggered, this,
            [this, label, command] { Command(label, [=, this] { (this->*command)(); }); });
  };
  on(ui_->mIndexSave, "mIndexSave_Click", &frmQuillmark::mIndexSave_Click);
  on(ui_->mIndexAll, "mIndexAll_Click", &frmQuillmark::mIndexAll_Click);
  on(ui_->mIndexDelete, "mIndexDelete_Click", &frmQuillmark::mIndexDelete_Click);
  on(ui_->mIndexDuplicate, "mIndexDuplicate_Click", &frmQuillmark::mIndexDuplicate_Click);
  connect(frmIndex_->cmdSetIndex(), &QPushButton::clicked, this,
          [this] { Command("cmdSetIndex_Click", [this] { cmdSetIndex_Click(); }); });
  connect(frmIndex_->cmdSetAll(), &QPushButton::clicked, this,
          [this] { Command("cmdSetAll_Click", [this] { cmdSetAll_Click(); }); });
}

void frmQuillmark::cmdSetIndex_Click() {
  quillmark::cmdSetIndex_Click(qm_, frmIndex_->cmdSetIndex()->text());
}

void frmQuillmark::mIndexSave_Click() {
  quillmark::mIndexSave_Click(qm_, frmIndex_->cmdSetIndex()->text());
}

void frmQuillmark::cmdSetAll_Click() {
  quillmark::cmdSetAll_Click(qm_, frmIndex_->cmdSetAll()->text(), [this] { mMoveFirst_Click(); });
}

void frmQuillmark::mIndexAll_Click() {
  quillmark::mIndexAll_Click(qm_, [this] { mMoveFirst_Click(); });
}

void frmQuillmark::mIndexDelete_Click() {
  if (ui_->mIndexDelete->isEnabled()) quillmark::mIndexDelete_Click(qm_);
}

void frmQuillmark::mIndexDuplicate_Click() {
  if (ui_->mIndexDuplicate->isEnabled()) quillmark::mIndexDuplicate_Click(qm_);
}

void frmQuillmark::SetDeletionMark(bool marked) {
  platform::imaging::PageDocument& page = imgEdit_->document();
  try {
    if (marked)
      ImprintDelete(page);
    else
      page.DeleteGroup(QStringLiteral("DELETE"));
  } catch (const std::exception&) {
    // the flag and the status text carry the mark; the picture is a help
  }
  imgEdit_->Refresh();
}

}  // namespace quillmark
