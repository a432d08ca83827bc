/*
 * Edits the job's auto-fill settings in a form that lists what the data source holds. Form_Load
 * fills the boxes from the job; later, leaving the source box reloads the tables, and leaving the
 * table box reloads tables and columns. The lists are only an aid, so a source that yields no
 * entries leaves the earlier ones standing. Edits reach the job through Apply, which OK runs
 * before it closes, while Cancel leaves the settings as the last Apply left them.
 */
#include "quillmark/windows/match_dialog.h"

#include <QEvent>
#include <QFocusEvent>
#include <QLineEdit>

#include "common/file_dialogs.h"
#include "quillmark/engine/autofill/match_catalog.h"
#include "quillmark/engine/ports/module_error.h"
#include "ui_match_dialog.h"

namespace quillmark {
namespace {

constexpr int kOffsetFromOpener = 400;  // twips above and to the right

// An editable list's entries replaced, its typed text kept as it was.
void ReplaceEntries(QComboBox* box, const QStringList& entries) {
  // clear() empties the edit text and addItems then selects the first entry, so the text is saved
  // before both and put back after.
  const QString text = box->currentText();
  box->clear();
  box->addItems(entries);
  box->setEditText(text);
}

}  // namespace

frmMatch::frmMatch(QuillmarkState& qm, const MatchOpener& opener, QWidget* parent)
    : QDialog(parent), qm_(qm), ui_(std::make_unique<Ui::frmMatch>()) {
  ui_->setupUi(this);
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
  setFixedSize(size());
  connect(ui_->cmdSetMatchODBC, &QPushButton::clicked, this, [this] { cmdSetMatchODBC_Click(); });
  connect(ui_->cmdApply, &QPushButton::clicked, this, [this] { cmdApply_Click(); });
  connect(ui_->cmdOK, &QPushButton::clicked, this, [this] { cmdOK_Click(); });
  connect(ui_->cmdCancel, &QPushButton::clicked, this, &QDialog::reject);
  // Leaving the source or the table box is its Validate.
  // (The combo box itself has the focus; its line edit is only its proxy.)
  for (QComboBox* box : {ui_->cboMatchSource, ui_->cboMatchTable}) box->installEventFilter(this);
  Form_Load(opener);
}

// Defaulted here and not in the header, because unique_ptr needs the complete Ui::frmMatch to
// delete it.
frmMatch::~frmMatch() = default;

QComboBox* frmMatch::cboMatchSource() const {
  return ui_->cboMatchSource;
}
QComboBox* frmMatch::cboMatchTable() const {
  return ui_->cboMatchTable;
}
QComboBox* frmMatch::cboMatchDBKey() const {
  return ui_->cboMatchDBKey;
}
QComboBox* frmMatch::cboMatchKey() const {
  return ui_->cboMatchKey;
}
QComboBox* frmMatch::cboMatchDBKey2() const {
  return ui_->cboMatchDBKey2;
}
QComboBox* frmMatch::cboMatchKey2() const {
  return ui_->cboMatchKey2;
}

void frmMatch::Form_Load(const MatchOpener& opener) {
  // Whole pixels at the screen's resolution, the part of a pixel dropped.
  const auto pixels = [this](int twips) { return twips * logicalDpiX() / 1440; };
  // An opener 1440 twips from the left puts this dialog at 1840, which at 96 dpi is 122.67 pixels
  // and becomes 122.
  move(pixels(opener.left + kOffsetFromOpener), pixels(opener.top - kOffsetFromOpener));
  const JobSettings& job = qm_.job;
  ui_->cboMatchSource->clear();
  if (!job.AutofillSource.isEmpty()) ui_->cboMatchSource->addItem(job.AutofillSource);
  if (!opener.dbSource.isEmpty()) ui_->cboMatchSource->addItem(opener.dbSource);
  // The first item added also lands in the edit box, so the saved source is set afterwards. An
  // empty one leaves the box empty even when the opener's source is listed.
  ui_->cboMatchSource->setEditText(job.AutofillSource);
  ui_->cboMatchTable->setEditText(job.AutofillTable);
  ui_->cboMatchDBKey->setEditText(job.AutofillKeyColumn);
  // The second key's text too, so OK keeps a key the source cannot list now.
  ui_->cboMatchDBKey2->setEditText(job.AutofillKeyColumn2);
  const QStringList fields = MatchKeyFieldEntries(qm_);
  for (QComboBox* box : {ui_->cboMatchKey, ui_->cboMatchKey2}) {
    box->clear();
    box->addItems(fields);
  }
  SelectKeyField(ui_->cboMatchKey, job.AutofillKeyField);
  SelectKeyField(ui_->cboMatchKey2, job.AutofillKeyField2);
  // Comes last because it reads the source and table texts set above. If either is empty it
  // returns early, and the key columns keep the texts given here.
  LoadMatchFields();
}

// Entry 0 is "None", so field n sits at n + 1. With three fields the list has four entries: field
// 2 selects entry 3, but field 3 would need entry 4 and gets no selection.
void frmMatch::SelectKeyField(QComboBox* box, qint16 field) {
  box->setCurrentIndex(field + 1 < box->count() ? field + 1 : -1);
}

// Undoes the shift of SelectKeyField: entry 3 gives field 2 and entry 0 gives -1.
qint16 frmMatch::SelectedKeyField(const QComboBox* box, qint16 stored) const {
  return box->currentIndex() < 0 ? stored : qint16(box->currentIndex() - 1);
}

void frmMatch::LoadMatchTables() {
  const QString source = ui_->cboMatchSource->currentText();
  if (source.isEmpty()) return;
  try {
    const QStringList tables = MatchTables(qm_, source);
    if (!tables.isEmpty()) ReplaceEntries(ui_->cboMatchTable, tables);
  } catch (const std::exception&) {
    // A source that cannot be read keeps the list it had; asking for its
    // columns says why.
  }
}

void frmMatch::LoadMatchFields() {
  const QString source = ui_->cboMatchSource->currentText();
  const QString table = ui_->cboMatchTable->currentText();
  if (source.isEmpty() || table.isEmpty()) return;
  LoadMatchTables();
  try {
    const QStringList columns = MatchColumns(qm_, source, table);
    if (!columns.isEmpty()) {
      for (QComboBox* box : {ui_->cboMatchDBKey, ui_->cboMatchDBKey2}) {
        box->clear();
        box->addItems(columns);
      }
    }
    // Refilling leaves the first column in both boxes, so the saved names are set again, even
    // names the source does not list.
    ui_->cboMatchDBKey->setEditText(qm_.job.AutofillKeyColumn);
    ui_->cboMatchDBKey2->setEditText(qm_.job.AutofillKeyColumn2);
  } catch (const std::exception& e) {
    ShowModuleError(qm_, e, QStringLiteral("Load Match Fields"));
  }
}

void frmMatch::cmdSetMatchODBC_Click() {
  common::FileDialogRequest request;
  request.title = QStringLiteral("Select a Data Source");
  request.filter =
      QStringLiteral("ODBC Data Source Files (*.dsn)|*.dsn|SQLite Database Files (*.db)|*.db|All Files (*.*)|*.*");
  request.filterIndex = 2;
  const std::optional<QString> path = qm_.services.dialogs().GetOpenFileName(request);
  if (!path) return;
  ui_->cboMatchSource->setEditText(*path);
  // Text set in code causes no FocusOut on the source box, so the tables are loaded here.
  LoadMatchTables();
}

void frmMatch::cmdApply_Click() {
  JobSettings& job = qm_.job;
  job.AutofillSource = ui_->cboMatchSource->currentText();
  job.AutofillTable = ui_->cboMatchTable->currentText();
  job.AutofillKeyColumn = ui_->cboMatchDBKey->currentText();
  job.AutofillKeyField = SelectedKeyField(ui_->cboMatchKey, job.AutofillKeyField);
  job.AutofillKeyColumn2 = ui_->cboMatchDBKey2->currentText();
  job.AutofillKeyField2 = SelectedKeyField(ui_->cboMatchKey2, job.AutofillKeyField2);
}

void frmMatch::cmdOK_Click() {
  cmdApply_Click();
  accept();
}

bool frmMatch::eventFilter(QObject* watched, QEvent* event) {
  // Opening a box's own drop-down takes the focus with PopupFocusReason; reloading then would
  // replace the entries under the open list.
  if (event->type() == QEvent::FocusOut && static_cast<QFocusEvent*>(event)->reason() != Qt::PopupFocusReason) {
    if (watched == ui_->cboMatchSource) LoadMatchTables();
    if (watched == ui_->cboMatchTable) LoadMatchFields();
  }
  return QDialog::eventFilter(watched, event);
}

}  // namespace quillmark
