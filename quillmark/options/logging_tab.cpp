/*
 * Moves the logging settings between the draft and the page's controls, and keeps the field lists
 * in line with the field types. Load fills the controls step by step and Store reads them back at
 * its one step. List positions become field numbers through lists_, which UpdateLogLists replaces
 * together with the contents of the boxes, so the two have to change together. The example names
 * are rebuilt at the Show step and when the focus leaves one of the ID, interval or source lists.
 */
#include "quillmark/options/logging_tab.h"

#include "quillmark/options/imprint_tab.h"
#include "quillmark/options/leave_handler.h"
#include "quillmark/options/options_dialog.h"
#include "ui_logging_tab.h"

namespace quillmark {

namespace {

// The entry is set after the refill because clearing the box loses its selection; -1 leaves it
// without one.
void FillFieldList(QComboBox* list, const LogFieldList& fields, int entry) {
  list->clear();
  list->addItems(fields.labels);
  list->setCurrentIndex(entry);
}

}  // namespace

LoggingTab::LoggingTab(frmOptions& form, QWidget* parent)
    : QWidget(parent), form_(form), ui_(std::make_unique<Ui::LoggingTab>()) {
  ui_->setupUi(this);
  // The hook captures this page, so it may be called only while the page exists.
  form_.UpdateLogListsHook = [this](bool keep) { UpdateLogLists(keep); };
  connect(ui_->cmdAddUser, &QPushButton::clicked, this, &LoggingTab::cmdAddUser_Click);
  connect(ui_->cmdDeleteUser, &QPushButton::clicked, this, &LoggingTab::cmdDeleteUser_Click);
  OnLeave(ui_->cboLogIndexField, [this] { cboLogIndexField_Validate(); });
  OnLeave(ui_->cboLogBatchField, [this] { cboLogBatchField_Validate(); });
  for (QComboBox* list : {ui_->cboLogIndexInt, ui_->cboLogBatchInt, ui_->cboLogIndexSource, ui_->cboLogBatchSource})
    OnLeave(list, [this] { LogExamples(); });
}

// Defaulted here, where the generated Ui class is complete, because the unique_ptr needs the full
// type to delete it.
LoggingTab::~LoggingTab() = default;

void LoggingTab::Load(LoadStep step, const OptionsDraft& draft) {
  const JobSettings& job = draft.job;
  if (step == LoadStep::Settings) {
    ui_->chkLog->setChecked(job.LoggingEnabled);
  } else if (step == LoadStep::Logging) {
    ui_->chkLogQuotes->setChecked(job.LogQuotes);
    ui_->chkLogFolder->setChecked(job.IndexLogFullPath);
    ui_->chkLogReverse->setChecked(job.LogReverseFieldOrder);
    ui_->chkLogon->setChecked(job.RequireLogon);
    // The interval is stored as the list position itself, so reordering the entries in the form
    // would change what stored jobs mean.
    ui_->cboLogIndexInt->setCurrentIndex(job.IndexLogInterval);
    ui_->cboLogBatchInt->setCurrentIndex(job.BatchLogInterval);
    ui_->cboLogIndexSource->setCurrentText(job.IndexLogSource);
    ui_->cboLogBatchSource->setCurrentText(job.BatchLogSource);
    // False selects the fields held by the draft, as the boxes hold no choice of the user yet.
    UpdateLogLists(false);
    ui_->lstUsers->clear();
    ui_->lstUsers->addItems(UsersAtOpening(job.LoginUserList));
  } else if (step == LoadStep::Show) {
    LogExamples();
  }
}

void LoggingTab::Store(StoreStep step, OptionsDraft& draft) {
  if (step != StoreStep::Logging) return;
  JobSettings& job = draft.job;
  job.LoggingEnabled = ui_->chkLog->isChecked();
  job.IndexLogFullPath = ui_->chkLogFolder->isChecked();
  job.LogQuotes = ui_->chkLogQuotes->isChecked();
  // FieldAt turns the position into a field number; "None" and a box without a selection both
  // store -1.
  job.IndexLogIdField = lists_.FieldAt(ui_->cboLogIndexField->currentIndex());
  job.IndexLogInterval = qint16(ui_->cboLogIndexInt->currentIndex());
  job.BatchLogIdField = lists_.FieldAt(ui_->cboLogBatchField->currentIndex());
  job.BatchLogInterval = qint16(ui_->cboLogBatchInt->currentIndex());
  job.BatchLogSource = ui_->cboLogBatchSource->currentText();
  job.IndexLogSource = ui_->cboLogIndexSource->currentText();
  job.RequireLogon = ui_->chkLogon->isChecked();
  job.LogReverseFieldOrder = ui_->chkLogReverse->isChecked();
  job.LoginUserList = Users();
}

void LoggingTab::UpdateLogLists(bool keep) {
  // The old list and the three selections are read before anything is refilled, because positions
  // shift. With fields 0, 1 and 2 used, entry 2 is field 1; once field 0 is unused, field 1 is at
  // entry 1 and entry 2 would be field 2.
  const LogFieldList before = lists_;
  const JobSettings& job = form_.Draft().job;
  const qint16 indexField = keep ? before.FieldAt(ui_->cboLogIndexField->currentIndex()) : job.IndexLogIdField;
  const qint16 batchField = keep ? before.FieldAt(ui_->cboLogBatchField->currentIndex()) : job.BatchLogIdField;
  ImprintTab& imprint = form_.Imprint();
  const int imprintEntry = imprint.FieldEntry();
  lists_ = BuildLogFieldList(form_.FieldTypeTexts());
  FillFieldList(ui_->cboLogIndexField, lists_, IdListEntry(lists_, indexField));
  FillFieldList(ui_->cboLogBatchField, lists_, IdListEntry(lists_, batchField));
  imprint.SetFieldList(lists_.labels, keep ? ImprintEntryKept(before, imprintEntry, lists_)
                                           : ImprintEntryOfPosition(lists_, job.ImprintField));
}

void LoggingTab::LogExamples() {
  LogExampleInputs inputs;
  inputs.indexField = lists_.FieldAt(ui_->cboLogIndexField->currentIndex());
  inputs.batchField = lists_.FieldAt(ui_->cboLogBatchField->currentIndex());
  inputs.indexInterval = qint16(ui_->cboLogIndexInt->currentIndex());
  inputs.batchInterval = qint16(ui_->cboLogBatchInt->currentIndex());
  inputs.indexSource = ui_->cboLogIndexSource->currentText();
  inputs.batchSource = ui_->cboLogBatchSource->currentText();
  // The qualified name is needed: inside the class, plain LogExamples finds the member, which
  // takes no arguments.
  const LogExampleNames names = quillmark::LogExamples(form_.State(), inputs);
  ui_->lblExIndex->setText(names.index);
  ui_->lblExBatch->setText(names.batch);
  ui_->lblExAudit->setText(names.audit);
}

void LoggingTab::cboLogIndexField_Validate() {
  CheckIdField(ui_->cboLogIndexField);
}

void LoggingTab::cboLogBatchField_Validate() {
  CheckIdField(ui_->cboLogBatchField);
}

void LoggingTab::CheckIdField(QComboBox* list) {
  const qint16 field = lists_.FieldAt(list->currentIndex());
  const QStringList types = form_.FieldTypeTexts();
  // Unused fields are left out when the lists are built, so this catches a type changed since the
  // last rebuild. The size test keeps a field number beyond the present field count from indexing
  // past the types.
  if (field >= 0 && field < types.size() && types[field] == QLatin1String("Unused")) {
    form_.State().services.prompter().Message(
        QStringLiteral("Field is currently unused.  You may not use this field for logging."),
        QStringLiteral("Invalid field specified"), common::MsgButtons::OK, common::MsgIcon::Exclamation);
    list->setCurrentIndex(0);
  }
  LogExamples();
}

void LoggingTab::cmdAddUser_Click() {
  const std::optional<QString> user =
      form_.State().services.prompter().Input({QStringLiteral("Enter User ID"), QStringLiteral("Add User"), {}});
  ui_->lstUsers->addItem(user.value_or(QString()));
}

void LoggingTab::cmdDeleteUser_Click() {
  // The index moves on only past a row that stays, because taking a row out shifts the next one
  // into its place. takeItem hands the row to the caller, so it is deleted here.
  for (int i = 0; i < ui_->lstUsers->count();) {
    if (ui_->lstUsers->item(i)->isSelected())
      delete ui_->lstUsers->takeItem(i);
    else
      ++i;
  }
}

QStringList LoggingTab::Users() const {
  QStringList users;
  for (int i = 0; i < ui_->lstUsers->count(); ++i) users << ui_->lstUsers->item(i)->text();
  return users;
}

}  // namespace quillmark
