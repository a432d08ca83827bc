// Wiring of the viewer's menu entries and buttons to their commands, and
// the rule that the menus' shortcuts win over a field box's own editing
// keys (Ctrl+A, Ctrl+Z, Ctrl+K act while a field box has the focus).

#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QPushButton>

#include "platform/imaging/widgets/page_view.h"
#include "quillmark/mainwindow/index_panel.h"
#include "quillmark/mainwindow/main_window.h"
#include "ui_main_window.h"

namespace quillmark {

namespace {

// Watches the window's own widgets: a key that is the shortcut of one of the
// window's enabled menu entries goes to the entry, not to the focused box.
class MenuShortcutsFirst : public QObject {
 public:
  explicit MenuShortcutsFirst(QMainWindow* window) : QObject(window), window_(window) {}

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() != QEvent::ShortcutOverride) return false;
    auto* widget = qobject_cast<QWidget*>(watched);
    if (!widget || widget == window_ || !window_->isAncestorOf(widget)) return false;
    // The page view keeps its mark key while a mark is selected.
    if (const auto* view = qobject_cast<platform::imaging::PageView*>(widget); view && view->MarkKeyFor(event))
      return false;
    const auto* key = static_cast<QKeyEvent*>(event);
    const QKeySequence pressed(key->keyCombination());
    for (const QAction* action : window_->findChildren<QAction*>())
      if (action->isEnabled() && !action->shortcut().isEmpty() && action->shortcut() == pressed) {
        event->ignore();  // not taken by the box: the shortcut runs
        return true;
      }
    return false;
  }

 private:
  QMainWindow* window_;
};

}  // namespace

void frmQuillmark::ConnectViewerCommands() {
  const auto on = [this](QAction* action, const char* label, void (frmQuillmark::*command)()) {
    connect(action, &QAction::triggered, this,
            [this, label, command] { Command(label, [=, this] { (this->*command)(); }); });
  };
  on(ui_->mActual, "mActual_Click", &frmQuillmark::mActual_Click);
  on(ui_->mFull, "mFull_Click", &frmQuillmark::mFull_Click);
  on(ui_->mWidth, "mWidth_Click", &frmQuillmark::mWidth_Click);
  on(ui_->mViewOCR, "mViewOCR_Click", &frmQuillmark::mViewOCR_Click);
  // The entry checks itself when clicked; the command flips it, so it is
  // set back first.
  connect(ui_->mEnableFieldZoom, &QAction::triggered, this, [this](bool checked) {
    ui_->mEnableFieldZoom->setChecked(!checked);
    mEnableFieldZoom_Click();
  });
  on(ui_->mMoveFirst, "mMoveFirst_Click", &frmQuillmark::mMoveFirst_Click);
  on(ui_->mPrevious, "mPrevious_Click", &frmQuillmark::mPrevious_Click);
  on(ui_->mNext, "mNext_Click", &frmQuillmark::mNext_Click);
  on(ui_->mMoveLast, "mMoveLast_Click", &frmQuillmark::mMoveLast_Click);
  on(ui_->mDocFirst, "mDocFirst_Click", &frmQuillmark::mDocFirst_Click);
  on(ui_->mDocPrevious, "mDocPrevious_Click", &frmQuillmark::mDocPrevious_Click);
  on(ui_->mDocNext, "mDocNext_Click", &frmQuillmark::mDocNext_Click);
  on(ui_->mDocLast, "mDocLast_Click", &frmQuillmark::mDocLast_Click);
  on(ui_->mJump, "mJump_Click", &frmQuillmark::mJump_Click);
  on(ui_->mNextBlank, "mNextBlank_Click", &frmQuillmark::mNextBlank_Click);
  on(ui_->mLeft, "mLeft_Click", &frmQuillmark::mLeft_Click);
  on(ui_->mRight, "mRight_Click", &frmQuillmark::mRight_Click);
  on(ui_->mDeskew, "mDeskew_Click", &frmQuillmark::mDeskew_Click);
  on(ui_->mDespeckle, "mDespeckle_Click", &frmQuillmark::mDespeckle_Click);
  on(ui_->mPrint, "mPrint_Click", &frmQuillmark::mPrint_Click);
  on(ui_->mProcessPage, "mProcessPage_Click", &frmQuillmark::mProcessPage_Click);

  const auto button = [this](QPushButton* b, const char* label, void (frmQuillmark::*command)()) {
    connect(b, &QPushButton::clicked, this,
            [this, label, command] { Command(label, [=, this] { (this->*command)(); }); });
  };
  const auto named = [this](const char* name) { return frmIndex_->findChild<QPushButton*>(QString::fromLatin1(name)); };
  button(named("cmdMoveFirst"), "cmdMoveFirst_Click", &frmQuillmark::MoveFirst);
  button(named("cmdMoveBack"), "cmdMoveBack_Click", &frmQuillmark::MoveBack);
  button(named("cmdMoveNext"), "cmdMoveNext_Click", &frmQuillmark::MoveNext);
  button(named("cmdMoveLast"), "cmdMoveLast_Click", &frmQuillmark::MoveLast);
  button(named("cmdDocFirst"), "cmdDocFirst_Click", &frmQuillmark::cmdDocFirst_Click);
  button(named("cmdDocPrevious"), "cmdDocPrevious_Click", &frmQuillmark::cmdDocPrevious_Click);
  button(named("cmdDocNext"), "cmdDocNext_Click", &frmQuillmark::cmdDocNext_Click);
  button(named("cmdDocLast"), "cmdDocLast_Click", &frmQuillmark::cmdDocLast_Click);
  button(named("cmdRotateLeft"), "cmdRotateLeft_Click", &frmQuillmark::RotateLeft);
  button(named("cmdRotateRight"), "cmdRotateRight_Click", &frmQuillmark::RotateRight);
  button(frmIndex_->cmdImageFile(), "cmdImageFile_Click", &frmQuillmark::cmdImageFile_Click);
  button(frmIndex_->cmdImageOpen(), "cmdImageOpen_Click", &frmQuillmark::cmdImageOpen_Click);

  qApp->installEventFilter(new MenuShortcutsFirst(this));
}

}  // namespace quillmark
