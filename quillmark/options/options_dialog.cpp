/*
 * Runs the options dialog on a draft of the settings, so the job changes only when an apply
 * succeeds. The form drives its pages through the OptionsTab steps, and a step goes through the
 * pages before the next one begins. An apply runs the pages' checks and the folder check, stores
 * the pages into a copy of the draft, applies the JPG rules and commits the result. OK takes the
 * same path and closes the dialog on success, while Cancel drops the draft.
 */
#include "quillmark/options/options_dialog.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QTabBar>
#include <QVBoxLayout>
#include <algorithm>

#include "platform/system/shell_open.h"
#include "quillmark/options/advanced_tab.h"
#include "quillmark/options/barcode_tab.h"
#include "quillmark/options/batch_tab.h"
#include "quillmark/options/database_tab.h"
#include "quillmark/options/db_field_rows.h"
#include "quillmark/options/field_count.h"
#include "quillmark/options/imprint_tab.h"
#include "quillmark/options/index_tab.h"
#include "quillmark/options/logging_tab.h"
#include "quillmark/options/zones_tab.h"
#include "ui_options_dialog.h"

namespace quillmark {

namespace {

// The layout in twips (1440 to the logical inch).
constexpr int kTabLeft = 120, kTabTop = 120, kTabWidth = 6375, kTabHeight = 4725;
constexpr int kButtonTop = 4920, kButtonWidth = 1095, kButtonHeight = 495;
// The buttons start 1200 twips apart, which is their width of 1095 and a gap of 105, so a wider
// button needs new left positions.
constexpr int kOkLeft = 2760, kCancelLeft = 3960, kApplyLeft = 5160;
constexpr int kLabelWidth = 2535, kLabelHeight = 375;

// Adding the content to the page's layout makes the page its parent, so a tab created without a
// parent is owned from here on.
void PlaceOnPage(QWidget* page, QWidget* content) {
  auto* layout = new QVBoxLayout(page);
  layout->setContentsMargins(4, 4, 4, 4);
  layout->addWidget(content);
}

}  // namespace

// The draft is taken from the state before any page is built. Form_Load comes last because it
// works through tabs_, index_, database_ and dbRows_, which have to exist by then.
frmOptions::frmOptions(QuillmarkState& qm, QWidget* parent)
    : QDialog(parent),
      OpenInEditor(platform::system::ShellOpen),
      qm_(qm),
      draft_(DraftOf(qm)),
      ui_(std::make_unique<Ui::frmOptions>()) {
  ui_->setupUi(this);
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                 Qt::MSWindowsFixedSizeDialogHint);
  batch_ = new BatchTab(*this);
  advanced_ = new AdvancedTab(*this);
  barcode_ = new BarcodeTab(*this);
  imprint_ = new ImprintTab(*this);
  logging_ = new LoggingTab(*this);
  PlaceOnPage(ui_->fraOptions_0, batch_);
  PlaceOnPage(ui_->fraOptions_2, barcode_);
  PlaceOnPage(ui_->fraOptions_4, imprint_);
  PlaceOnPage(ui_->fraOptions_5, logging_);
  PlaceOnPage(ui_->fraOptions_7, advanced_);
  // The field count makes the Database page's rows before that page loads;
  // the page places them.
  dbRows_ = new DbFieldRows(PixelsPerTwip());
  database_ = new DatabaseTab(*this);
  PlaceOnPage(ui_->fraOptions_6, database_);
  index_ = new IndexTab(*this);
  zones_ = new ZonesTab(*this);
  PlaceOnPage(ui_->fraOptions_1, index_);
  PlaceOnPage(ui_->fraOptions_3, zones_);
  // This order is the one in which the pages are visited at each load, check and store step. It
  // also decides which page answers first in SwitchChecked and DbModeListText.
  tabs_ = {batch_, index_, barcode_, zones_, imprint_, logging_, database_, advanced_};

  // No button is the default: Enter presses none of them.
  for (QPushButton* button : findChildren<QPushButton*>()) {
    button->setAutoDefault(false);
    button->setDefault(false);
  }
  // An access key (Alt+O, Alt+A) presses its button without moving the
  // focus; the box being typed in is left first, as a click would leave it,
  // so its leave check runs before the apply reads it.
  const auto leavingFor = [this](QPushButton* button, void (frmOptions::*command)()) {
    connect(button, &QPushButton::clicked, this, [this, button, command] {
      QWidget* focused = QApplication::focusWidget();
      if (focused && focused != button && isAncestorOf(focused)) button->setFocus(Qt::ShortcutFocusReason);
      (this->*command)();
    });
  };
  leavingFor(ui_->cmdOK, &frmOptions::cmdOK_Click);
  connect(ui_->cmdCancel, &QPushButton::clicked, this, &frmOptions::cmdCancel_Click);
  leavingFor(ui_->cmdApply, &frmOptions::cmdApply_Click);
  // Key preview: the window sees Ctrl+Tab before any of its controls.
  qApp->installEventFilter(this);
  Form_Load();
}

frmOptions::~frmOptions() = default;

double frmOptions::LayoutScale() const {
  // The twips were drawn for an 8-point font 13 pixels high at 96 dots per
  // inch; the desktop's font is usually larger, so the layout grows with it,
  // and at least far enough that every tab caption shows.
  const double pixelsPerTwip = logicalDpiX() / 1440.0;
  const double fontScale = fontMetrics().height() / 13.0;
  const double tabsScale = (ui_->tbsOptions->tabBar()->sizeHint().width() + 8) / (kTabWidth * pixelsPerTwip);
  // The largest factor wins, and 1.0 keeps the layout from shrinking below its drawn size. At 96
  // dots per inch a twip is 1/15 pixel; a font 16 pixels high gives 16/13, so the tab strip's 6375
  // twips grow from 425 to about 523 pixels, unless the captions need more.
  return std::max({1.0, fontScale, tabsScale}) * pixelsPerTwip;
}

void frmOptions::PlaceControls() {
  const double scale = LayoutScale();
  const auto px = [scale](int twips) { return qRound(twips * scale); };
  ui_->tbsOptions->setGeometry(px(kTabLeft), px(kTabTop), px(kTabWidth), px(kTabHeight));
  ui_->cmdOK->setGeometry(px(kOkLeft), px(kButtonTop), px(kButtonWidth), px(kButtonHeight));
  ui_->cmdCancel->setGeometry(px(kCancelLeft), px(kButtonTop), px(kButtonWidth), px(kButtonHeight));
  ui_->cmdApply->setGeometry(px(kApplyLeft), px(kButtonTop), px(kButtonWidth), px(kButtonHeight));
  ui_->Label52->setGeometry(px(kTabLeft), px(kButtonTop), px(kLabelWidth), px(kLabelHeight));
  // The client area around the controls (the outer size of the window adds
  // the title bar and borders of the desktop), centred on the screen.
  const QSize size(px(kTabLeft + kTabWidth + kTabLeft), px(kButtonTop + kButtonHeight + kTabTop));
  // The margin of 120 twips is repeated at the right and bottom. At 1/15 pixel per twip, 6615 by
  // 5535 twips make a client area of 441 by 369 pixels.
  setFixedSize(size);
  if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    const QRect area = screen->availableGeometry();
    move(area.left() + (area.width() - size.width()) / 2, area.top() + (area.height() - size.height()) / 2);
  }
}

void frmOptions::LoadStep(OptionsTab::LoadStep step) {
  for (OptionsTab* tab : tabs_) {
    // The try stands inside the loop, so a page that throws does not keep the later pages from
    // loading the same step.
    try {
      tab->Load(step, draft_);
    } catch (const std::exception&) {
      // a step that fails is skipped; the opening goes on
    }
  }
}

void frmOptions::Form_Load() {
  using Step = OptionsTab::LoadStep;
  // Stays set until the pages are loaded, because checkBatchDirectories hands it to the folder
  // check; the last line of the opening clears it.
  SkipSameFolderPrompt = true;
  OfferAutoSave = true;
  PlaceControls();
  FirstRowTop = index_->Rows().FirstRowTop();
  FirstDbRowTop = dbRows_->FirstRowTop();
  // MaxFieldIndex is the last index, so the count is one more: 4 means five fields and -1 means
  // none. The lower bound of 0 keeps a smaller index from asking for a negative size.
  FieldZoneBuffer = ZoneBuffer(std::max(0, draft_.MaxFieldIndex + 1));
  index_->txtMaxFields()->setText(QString::number(draft_.MaxFieldIndex + 1));
  // Called directly because setting the text moves no focus, and a leave check runs only when the
  // focus goes.
  index_->txtMaxFields_Validate();
  FieldIndexAtOpen = draft_.MaxFieldIndex;
  database_->LoadDBList();
  LoadStep(Step::Settings);
  // When the draft has field definitions, their zones replace the buffer made above; without any,
  // that buffer stays.
  if (!draft_.FieldDefs.empty()) FieldZoneBuffer = ZoneBufferOf(draft_.FieldDefs, draft_.MaxFieldIndex);
  for (Step step : {Step::FieldRows, Step::IndexLists, Step::Logging, Step::Database, Step::DbModeControls,
                    Step::Advanced, Step::LeaveChecks})
    LoadStep(step);
  ui_->tbsOptions->setCurrentIndex(0);
  CurrentZoneField = -1;
  // Show comes after the other steps because it may build on the controls they filled: the Logging
  // page makes its example names here from the lists set at its Logging step.
  LoadStep(Step::Show);
  SkipSameFolderPrompt = false;
}

void frmOptions::StoreAll(OptionsDraft& next) {
  using Step = OptionsTab::StoreStep;
  // The steps run in the enum's numeric order, from Imprint to Advanced. Moving or inserting a
  // StoreStep value therefore changes what is stored before what.
  for (int i = static_cast<int>(Step::Imprint); i <= static_cast<int>(Step::Advanced); ++i) {
    const auto step = static_cast<Step>(i);
    // The table and, below, the reading switches are made before the pages store the same step, so
    // the pages find them already in next.
    if (step == Step::FieldTable) next.FieldDefs = BuildFieldTable(next.FieldDefs, next.MaxFieldIndex, FieldZoneBuffer);
    if (step == Step::FieldTypes) DeriveReadingSwitches(next);
    for (OptionsTab* tab : tabs_) tab->Store(step, next);
    // Judged after the pages' Database store, so that it sees the mode they leave in next. In
    // "Retrieve" it overrides a pre-index switch stored up to then.
    if (step == Step::Database && next.job.DbMode == QLatin1String("Retrieve")) next.job.PreIndexBatch = false;
  }
  // Trimmed after the last step, so it no longer matters which step stored the folders.
  next.job.InputFolder = TrimTrailingSeparator(next.job.InputFolder);
  next.job.OutputFolder = TrimTrailingSeparator(next.job.OutputFolder);
}

void frmOptions::cmdApply_Click() {
  using Check = OptionsTab::CheckStep;
  ApplySucceeded = true;
  // The loop goes on after a refusal, so each page's field checks run in one apply. The audit
  // checks below stop at the first refusal instead.
  for (OptionsTab* tab : tabs_)
    if (!tab->Check(Check::Fields)) ApplySucceeded = false;
  for (OptionsTab* tab : tabs_) {
    if (!tab->Check(Check::Audit)) {
      ApplySucceeded = false;  // ends the apply before the folder check; SettingsChanged as it was
      return;
    }
  }
  // Runs even when a field check has failed, so the folder boxes are checked in the same attempt.
  if (!checkBatchDirectories()) ApplySucceeded = false;
  if (!ApplySucceeded) {
    qm_.batch.SettingsChanged = true;
    return;
  }

  // The pages store into a copy, so a QmError thrown halfway leaves draft_ and the state without a
  // part of the new settings.
  OptionsDraft next = draft_;
  try {
    StoreAll(next);
  } catch (const common::QmError& error) {
    qm_.services.prompter().Message(ApplyErrorText(error), QStringLiteral("Error Saving Settings!"),
                                    common::MsgButtons::OK, common::MsgIcon::Critical);
    ApplySucceeded = false;
    return;
  }
  // The rules change next before it is committed, so the job gets the settings with the switches
  // already off. The loop then brings the pages' controls into line with them.
  const JpgRuleOutcome off = ApplyJpgRules(next.job, qm_.services.prompter());
  for (OptionsTab* tab : tabs_) {
    if (off.imprintOff) tab->SwitchOff(OptionsTab::Switch::Imprint);
    if (off.multiPageOff) tab->SwitchOff(OptionsTab::Switch::MultiPage);
    if (off.ocrOff) tab->SwitchOff(OptionsTab::Switch::Ocr);
  }
  // The commit has to come before the move, which leaves next without dependable contents.
  CommitDraft(qm_, next);
  draft_ = std::move(next);
  // The applied count becomes the new starting value, as the draft's count was at the opening.
  FieldIndexAtOpen = draft_.MaxFieldIndex;
}

void frmOptions::cmdOK_Click() {
  // The field-count check runs first; whatever it decides, OK goes on.
  for (OptionsTab* tab : tabs_) tab->Check(OptionsTab::CheckStep::FieldCount);
  cmdApply_Click();
  // A failed apply leaves the dialog open with the entries still in its controls.
  if (ApplySucceeded) accept();
}

void frmOptions::cmdCancel_Click() {
  reject();  // the draft goes; the job is as the last apply left it
}

// The folder boxes are spread over two pages, so they are gathered into one structure for the
// check. They are written back to both pages whether or not the check passed.
bool frmOptions::checkBatchDirectories() {
  FolderBoxes boxes = batch_->Folders();
  boxes.temp = advanced_->TempFolder();
  // The mode shown in the list and the mode last committed are passed separately, because the list
  // may hold a choice that is not applied yet.
  const FolderCheckResult result =
      CheckBatchDirectories(boxes, DbModeListText(), qm_.job.DbMode, SkipSameFolderPrompt, qm_.services.prompter());
  batch_->SetFolders(boxes);
  advanced_->SetTempFolder(boxes.temp);
  batch_->ApplyOriginalsEffect(result.originals);
  return result.ok;
}

QString frmOptions::BrowseFolder(const QString& current) {
  // The qualified call reaches the free function; the plain name would find this member.
  return quillmark::BrowseFolder(qm_.services.dialogs(), current);
}

void frmOptions::EnableBatchControlsForDbMode(const QString& dbMode) {
  batch_->EnableDbModeControls(!IsUpdateOrRetrieve(dbMode));
}

// The first page that reports a state for the switch decides, so a control's present state goes
// before the draft. The draft answers when no page does, as while the pages are being built and
// tabs_ is still empty.
bool frmOptions::SwitchChecked(OptionsTab::Switch which) const {
  for (const OptionsTab* tab : tabs_)
    if (const std::optional<bool> state = tab->SwitchState(which)) return *state;
  switch (which) {
    case OptionsTab::Switch::Imprint: return draft_.job.ImprintEnabled;
    case OptionsTab::Switch::PreIndex: return draft_.job.PreIndexBatch;
    case OptionsTab::Switch::MultiPage: return draft_.job.OutputMultiPage;
    case OptionsTab::Switch::Ocr: return draft_.job.OcrEnabled;
  }
  return false;
}

// The position in the result is the field number, which the field lists of the Logging page rely
// on. A MaxFieldIndex of 2 gives three texts, and -1 gives an empty list.
QStringList frmOptions::FieldTypeTexts() const {
  QStringList types;
  for (int i = 0; i <= draft_.MaxFieldIndex; ++i) types << FieldTypeText(i);
  return types;
}

QString frmOptions::DbModeListText() const {
  for (const OptionsTab* tab : tabs_)
    if (const std::optional<QString> text = tab->DbModeListText()) return *text;
  return draft_.job.DbMode;
}

void frmOptions::SetDefaultField() {
  index_->SetDefaultField();
}

void frmOptions::SetAuditField() {
  index_->SetAuditField();
}

qint16 frmOptions::GetField(const QString& label) const {
  return quillmark::GetField(label, draft_.MaxFieldIndex);
}

void frmOptions::UpdateOCRFieldList() {
  zones_->UpdateOCRFieldList();
}

QString frmOptions::FieldTypeText(int row) const {
  return index_->FieldTypeText(row);
}

QString frmOptions::FieldNameText(int row) const {
  // A row that has not been created has no name box to read, so it gives an empty name.
  return row >= 0 && row < CreatedFieldRows() ? index_->Rows().txtIndexName(row)->text() : QString();
}

int frmOptions::CreatedFieldRows() const {
  return index_->Rows().CreatedRows();
}

QString frmOptions::DbSourceText() const {
  // The box is found by its object name, so renaming it would make this return the draft's value
  // without any error.
  if (const auto* box = findChild<QLineEdit*>(QStringLiteral("txtDBSource"))) return box->text();
  return draft_.job.DbSource;
}

void frmOptions::SelectNextTab() {
  QTabWidget* strip = ui_->tbsOptions;
  // The remainder wraps from the last tab to the first: with eight tabs, position 7 gives 8 % 8 =
  // 0.
  strip->setCurrentIndex((strip->currentIndex() + 1) % strip->count());
}

// The filter is installed on the application and so sees the events of other windows too. The
// window test limits it to widgets of this dialog, and a message box opened over it keeps its own
// keys.
bool frmOptions::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::KeyPress && watched->isWidgetType() &&
      static_cast<QWidget*>(watched)->window() == this) {
    const auto* key = static_cast<QKeyEvent*>(event);
    // The keypad flag is masked out because the test for Ctrl alone is an exact comparison, which
    // any further modifier would fail.
    const Qt::KeyboardModifiers modifiers = key->modifiers() & ~Qt::KeypadModifier;
    if (key->key() == Qt::Key_Tab && modifiers == Qt::ControlModifier) {
      SelectNextTab();
      // Returning true ends the event here, so neither the focused control nor the tab strip acts
      // on the key as well.
      return true;
    }
    // The tab strip's own backward step is switched off: Ctrl+Shift+Tab does nothing.
    if ((key->key() == Qt::Key_Backtab || key->key() == Qt::Key_Tab) && (modifiers & Qt::ControlModifier)) return true;
  }
  return QDialog::eventFilter(watched, event);
}

void RunOptionsDialog(QuillmarkState& qm, QWidget* parent) {
  frmOptions dialog(qm, parent);
  // The result of exec is not needed: the settings reach the state at each successful apply, and
  // those applied before a Cancel stay.
  dialog.exec();
}

}  // namespace quillmark
