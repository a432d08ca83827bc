/*
 * Shows and edits the database settings of a job. Load fills the boxes from the draft and Store
 * writes them back, each acting only in its own step. The table and column lists are read from the
 * settings staged in the draft, not from the boxes, so cmdDBUpdate_Click stages source, table and
 * mode before it asks for the lists. The connection helpers write the source box and then run its
 * validation, which may set the date delimiter on another page. The mode rule reaches across pages
 * as well: it reads and rewrites field types and switches the batch controls.
 */
#include "quillmark/options/database_tab.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QVBoxLayout>

#include "common/file_tools.h"
#include "platform/data/connection.h"
#include "platform/data/data_sources.h"
#include "quillmark/engine/batch/database.h"
#include "quillmark/engine/ports/module_error.h"
#include "quillmark/options/batch_tab.h"
#include "quillmark/options/db_field_rows.h"
#include "quillmark/options/index_tab.h"
#include "quillmark/options/leave_handler.h"
#include "quillmark/options/options_dialog.h"
#include "ui_database_tab.h"

namespace quillmark {

namespace {

// Looked up in the program folder and copied from there by CreateBlankDb, which never opens it in
// place.
const QString kBlankDbName = QStringLiteral("BlankDB.db");
// SelectFile picks an entry by its position counted from 1: 1 for the data source files, 2 for the
// database files. Reordering the entries means changing the numbers passed in cmdSetODBC_Click.
const QString kSelectFileFilter = QStringLiteral(
    "ODBC Data Source Files (*.dsn)|*.dsn|Database Files (*.db *.sqlite *.mdb)|*.db;*.sqlite;*.mdb|All Files (*)|*");

// The pointer shows the catalog is being read.
class BusyPointer {
 public:
  // Qt keeps override cursors on a stack, so each one set needs one restore. Tying the pair to an
  // object's lifetime restores the pointer also when opening or reading the source throws.
  BusyPointer() { QApplication::setOverrideCursor(Qt::WaitCursor); }
  ~BusyPointer() { QApplication::restoreOverrideCursor(); }
  // A copy would restore the pointer a second time and take away a cursor set by someone else.
  BusyPointer(const BusyPointer&) = delete;
  BusyPointer& operator=(const BusyPointer&) = delete;
};

// A new list for the box; the text it shows stays.
void Refill(QComboBox* box, const QStringList& items) {
  // The text must be read before the list is cleared: clearing empties the edit field, and adding
  // items to an empty box selects the first of them. Setting the text last undoes both, even when
  // the text is not in the new list.
  const QString text = box->currentText();
  box->clear();
  box->addItems(items);
  box->setEditText(text);
}

}  // namespace

DatabaseTab::DatabaseTab(frmOptions& form, QWidget* parent)
    : QWidget(parent), form_(form), ui_(std::make_unique<Ui::DatabaseTab>()) {
  ui_->setupUi(this);
  // By default an editable box adds typed text to its list when Enter is pressed. These lists
  // should show only what the program or the database offers.
  for (QComboBox* box : findChildren<QComboBox*>()) box->setInsertPolicy(QComboBox::NoInsert);
  auto* rows = new QVBoxLayout(ui_->fraDBFields);
  rows->setContentsMargins(0, 0, 0, 0);
  // The row block belongs to the form, which also hands it to other code; adding it to this layout
  // makes the frame its parent widget.
  rows->addWidget(&form_.DbRows(), 0, Qt::AlignLeft | Qt::AlignTop);
  ui_->cboDBMode->addItems(DbModeEntries());
  ui_->cboDBMode->setEditText(QStringLiteral("Disabled"));
  ui_->cboDBAction->addItems(DbActionEntries());
  ui_->cboDBAction->setEditText(QStringLiteral("Create Blank DB"));
  // A pick from the list runs the mode rule; typing a mode does not. The
  // list's own completer would make typed text and leaving a pick.
  ui_->cboDBMode->setCompleter(nullptr);
  // The activated signal comes from the user's choice only, so Load can set the mode text without
  // raising the rule's questions.
  connect(ui_->cboDBMode, &QComboBox::activated, this, &DatabaseTab::cboDBMode_Click);
  connect(ui_->cmdSetODBC, &QPushButton::clicked, this, &DatabaseTab::cmdSetODBC_Click);
  connect(ui_->cmdDBUpdate, &QPushButton::clicked, this, &DatabaseTab::cmdDBUpdate_Click);
  OnLeave(ui_->txtDBSource, [this] { txtDBSource_Validate(); });
}

// Defined here because the unique_ptr needs the complete generated Ui class to delete it, and the
// header only declares that class.
DatabaseTab::~DatabaseTab() = default;

void DatabaseTab::Load(LoadStep step, const OptionsDraft& draft) {
  if (step != LoadStep::Database) return;
  const JobSettings& job = draft.job;
  // The stored word itself, not the list entry it came from.
  ui_->cboDBMode->setEditText(job.DbMode);
  ui_->txtDBSource->setText(job.DbSource);
  ui_->txtDBTable->setEditText(job.DbTable);
  ui_->cboDBImage->setEditText(job.DbImageColumn);
  ui_->cboDBRevField->setEditText(job.DbRevisionColumn);
  ui_->cboDBRevLevel->setEditText(RevisionLevelText(job.DbRevisionLevel));
  // The revision level goes through its text form, so a stored -1 shows as "None". The batch ID
  // column is shown as stored, so no column appears as an empty box.
  ui_->chkDBRename->setChecked(job.DbRenameFiles);
  ui_->cboDBBatchID->setEditText(job.DbBatchIdColumn);
  ui_->txtDBBatchTable->setText(job.DbBatchLogTable);
}

// The rule may ask questions and change types, but it never holds up the check: the result is true
// on every path.
bool DatabaseTab::Check(CheckStep step) {
  // The Index page checked the fields before this page; the mode rule
  // follows only when those checks went on to the last field.
  if (step == CheckStep::Fields && form_.Index().FieldChecksRanToEnd()) cboDBMode_Click();
  return true;
}

void DatabaseTab::Store(StoreStep step, OptionsDraft& draft) {
  if (step != StoreStep::Database) return;
  JobSettings& job = draft.job;
  // The level first: a number too wide for it stores nothing of the page.
  const qint16 level = RevisionLevelFromText(ui_->cboDBRevLevel->currentText());
  job.DbMode = StoredDbMode(ui_->cboDBMode->currentText());
  job.DbSource = ui_->txtDBSource->text();
  job.DbTable = ui_->txtDBTable->currentText();
  job.DbImageColumn = ui_->cboDBImage->currentText();
  job.DbRevisionColumn = ui_->cboDBRevField->currentText();
  job.DbRevisionLevel = level;
  job.DbRenameFiles = ui_->chkDBRename->isChecked();
  job.DbBatchIdColumn = BatchIdColumnFromText(ui_->cboDBBatchID->currentText());
  job.DbBatchLogTable = ui_->txtDBBatchTable->text();
}

// Gives the mode as it stands in the box, before StoredDbMode shortens it, so a picked entry comes
// back with all its words.
std::optional<QString> DatabaseTab::DbModeListText() const {
  return ui_->cboDBMode->currentText();
}

// Reads the source staged in the draft; text just typed into the box is not used until it has been
// staged. The connection lives only inside the try block.
void DatabaseTab::LoadDBTables() {
  const QString source = form_.Draft().job.DbSource;
  if (source.isEmpty()) return;
  try {
    const BusyPointer busy;
    platform::data::Connection db;
    OpenDataSource(form_.State(), db, source);
    const QStringList tables = db.Tables();
    // A source without tables leaves the old list in place, as a failure does.
    if (!tables.isEmpty()) Refill(ui_->txtDBTable, tables);
  } catch (const std::exception&) {
    // the table list is a help only: it keeps what it had
  }
}

// Needs a source, a table and an active mode in the draft and otherwise returns silently. Columns
// are gathered completely before any box is refilled, so an error halfway through the reading
// leaves the column lists as they were.
void DatabaseTab::LoadDBList() {
  const JobSettings& job = form_.Draft().job;
  if (job.DbSource.isEmpty() || job.DbTable.isEmpty() || job.DbMode.isEmpty() ||
      job.DbMode == QLatin1String("Disabled"))
    return;
  // The table list is refreshed first over its own connection. Its failure is swallowed there, so
  // a source that cannot be opened is reported once, by the column reading below.
  LoadDBTables();
  QStringList columns;
  try {
    const BusyPointer busy;
    platform::data::Connection db;
    OpenDataSource(form_.State(), db, job.DbSource);
    for (const platform::data::ColumnInfo& column : db.Columns(job.DbTable)) columns << column.name;
  } catch (const std::exception& e) {
    // Leaving the try block has already destroyed the busy pointer, so the message appears with
    // the normal one.
    const common::QmError error = ToQmError(e);
    form_.State().services.prompter().Message(ApplyErrorText(error), QStringLiteral("Database Error"),
                                              common::MsgButtons::OK, common::MsgIcon::Critical);
    return;
  }
  if (columns.isEmpty()) return;
  Refill(ui_->cboDBImage, columns);
  Refill(ui_->cboDBRevField, columns);
  // "None" is put ahead of the columns so that the user can choose no batch ID column; Store turns
  // it into an empty setting.
  Refill(ui_->cboDBBatchID, QStringList{QStringLiteral("None")} + columns);
  Refill(ui_->cboDBRevLevel, RevisionLevelList(form_.Draft().MaxFieldIndex));
  // MaxFieldIndex is the last field's index, not a count, so with 4 the rows 0 to 4 are filled.
  // Rows made earlier but now beyond that index keep their old lists.
  const std::vector<QComboBox*> boxes = ColumnBoxes();
  for (std::size_t b = 0; b < boxes.size() && b <= static_cast<std::size_t>(form_.Draft().MaxFieldIndex); ++b)
    Refill(boxes[b], columns);
}

// Copies the type texts out, lets ApplyDbModeRule ask and rewrite, then carries the result back to
// the widgets. The copy has the same order and length as the boxes, so one index serves both.
void DatabaseTab::cboDBMode_Click() {
  const std::vector<QComboBox*> typeBoxes = TypeBoxes();
  std::vector<QString> types;
  for (const QComboBox* box : typeBoxes) types.push_back(box->currentText());
  const DbModeRuleOutcome outcome =
      ApplyDbModeRule(ui_->cboDBMode->currentText(), types, form_.State().services.prompter());
  // Only rows whose type was really changed are written, so a declined offer leaves its box
  // untouched.
  for (std::size_t i = 0; i < typeBoxes.size(); ++i)
    if (typeBoxes[i]->currentText() != types[i]) typeBoxes[i]->setEditText(types[i]);
  form_.Batch().EnableDbModeControls(outcome.batchControlsEnabled);
  // The Index page shows the switch; it takes no SwitchOff for it.
  if (auto* preIndex = form_.findChild<QCheckBox*>(QStringLiteral("chkPreIndex")); preIndex && outcome.uncheckPreIndex)
    preIndex->setChecked(false);
}

// A source that implies no delimiter leaves the one on the Advanced page alone, so a delimiter
// entered by hand survives.
void DatabaseTab::txtDBSource_Validate() {
  if (const std::optional<QString> delimiter = DateDelimiterFor(ui_->txtDBSource->text()))
    SetAdvancedText("txtADVDateChar", *delimiter);
  LoadDBTables();
}

// The action box is matched by its whole text, exactly as DbActionEntries spells it, so a changed
// entry there must be changed here too. Text that matches none runs no helper.
void DatabaseTab::cmdSetODBC_Click() {
  const QString action = ui_->cboDBAction->currentText();
  if (action == QLatin1String("Configure ODBC")) {
    ConfigureOdbc();
  } else if (action == QLatin1String("Select Access DB")) {
    SelectFile(2);
  } else if (action == QLatin1String("Select ODBC File DSN")) {
    SelectFile(1);
  } else if (action == QLatin1String("Select SQL Server DB")) {
    SelectSqlServer();
  } else if (action == QLatin1String("Other Database Types")) {
    form_.State().services.prompter().Message(
        QStringLiteral(
            "You may connect to any database using ODBC or OLE DB.  ODBC requires a system or file based data source "
            "be configured to connect to the databsae.  Configure OLE DB by entering a valid Connection String.  See "
            "the Quillmark manual or the documentation for Microsoft OLE DB and your database provider for more "
            "information."),
        QStringLiteral("Quillmark"));
  } else if (action == QLatin1String("Create Blank DB")) {
    CreateBlankDb();
  }
  // Runs after every action, also a cancelled one, so the date delimiter matches whatever source
  // the box now holds.
  txtDBSource_Validate();
}

void DatabaseTab::ConfigureOdbc() {
  const QString file = platform::data::UserDataSourceFile();
  // The editor is started only once the file has been prepared. A result of 32 or below counts as
  // failure, and either failure leads to the same message.
  if (platform::data::PrepareUserDataSourceFile(file) && form_.OpenInEditor(file) > 32) return;
  form_.State().services.prompter().Message(
      QStringLiteral("The ODBC data source file %1 could not be opened.").arg(QDir::toNativeSeparators(file)),
      QStringLiteral("Configure ODBC"), common::MsgButtons::OK, common::MsgIcon::Exclamation);
}

void DatabaseTab::SelectFile(int filterIndex) {
  common::FileDialogRequest request;
  request.filter = kSelectFileFilter;
  request.filterIndex = filterIndex;
  const QString current = ui_->txtDBSource->text();
  // The dialog opens in the folder of the present source only if the box holds a full path whose
  // folder exists. Other text leaves the starting folder unset.
  const QString folder = common::GetFolderPart(current);
  if (common::IsFullPath(current) && !folder.isEmpty() && QDir(folder).exists()) request.initialFolder = folder;
  const std::optional<QString> chosen = form_.State().services.dialogs().GetOpenFileName(request);
  if (chosen && !chosen->isEmpty()) ui_->txtDBSource->setText(*chosen);
}

void DatabaseTab::SelectSqlServer() {
  common::Prompter& prompter = form_.State().services.prompter();
  const QString server =
      prompter.Input({QStringLiteral("Enter SQL server name or IP address"), QStringLiteral("Server"), {}})
          .value_or(QString());
  const QString database =
      prompter.Input({QStringLiteral("Enter database name"), QStringLiteral("Database"), {}}).value_or(QString());
  ui_->txtDBSource->setText(SqlServerSource(server, database));
}

// Every check, question and the copy itself come before the first box is changed, so any early
// return leaves the page as it was. Only a completed copy goes on to fill in the default names.
void DatabaseTab::CreateBlankDb() {
  common::Prompter& prompter = form_.State().services.prompter();
  const QString programFolder = form_.State().ProgramFolder;
  const QString blank = QDir(programFolder).filePath(kBlankDbName);
  if (!QFileInfo(blank).isFile()) {
    prompter.Message(QStringLiteral("Blank database not found!  Please install blank database in ") + programFolder +
                         QStringLiteral("/") + kBlankDbName,
                     QStringLiteral("File Not Found"), common::MsgButtons::OK, common::MsgIcon::Exclamation);
    return;
  }
  if (prompter.Message(QStringLiteral("This will create a blank, generic database and set database settings to "
                                      "defaults.  Do you want to do this?"),
                       QStringLiteral("Create Blank Database"), common::MsgButtons::YesNo,
                       common::MsgIcon::Question) != common::MsgResult::Yes)
    return;
  common::FileDialogRequest request;
  request.filter = QStringLiteral("Database Files (*.db)|*.db|All Files (*)|*");
  request.filterIndex = 1;
  request.fileName = QStringLiteral("Quillmark.db");
  const std::optional<QString> chosen = form_.State().services.dialogs().GetSaveFileName(request);
  if (!chosen || chosen->isEmpty()) return;
  const QString path = *chosen;
  const QString folder = common::GetFolderPart(path);
  if (!common::IsFullPath(path) || folder.isEmpty() || !QDir(folder).exists()) return;
  const auto fileExists = [&prompter] {
    prompter.Message(QStringLiteral("File already exists.  Please select new file for or click Browse button to "
                                    "select this database."),
                     QStringLiteral("File Exists"), common::MsgButtons::OK, common::MsgIcon::Exclamation);
  };
  // This early test spares the copy attempt in the usual case. A file that appears after it is
  // still caught by CopyWithoutReplacing, and both cases show the same message.
  if (QFileInfo::exists(path)) {
    fileExists();
    return;
  }
  switch (CopyWithoutReplacing(blank, path)) {
    case CopyResult::Copied: break;
    case CopyResult::TargetExists: fileExists(); return;
    case CopyResult::Failed:
      prompter.Message(QStringLiteral("The blank database could not be copied to ") + path,
                       QStringLiteral("Create Blank Database"), common::MsgButtons::OK, common::MsgIcon::Exclamation);
      return;
  }
  ui_->txtDBSource->setText(path);
  ui_->txtDBTable->setEditText(QStringLiteral("DOCUMENTS"));
  // Must follow the source and table boxes, because it stages their texts and reads the lists from
  // them. In mode "Disabled" no lists are read, but the column names below are set all the same.
  cmdDBUpdate_Click();
  ui_->cboDBImage->setEditText(QStringLiteral("IMAGEPATH"));
  ui_->cboDBRevField->setEditText(QStringLiteral("STATUS"));
  ui_->cboDBBatchID->setEditText(QStringLiteral("BATCHID"));
  ui_->txtDBBatchTable->setText(QStringLiteral("BATCHLOG"));
  SetAdvancedText("txtADVFullText", QStringLiteral("FULLTEXT"));
  SetAdvancedText("txtADVPageCount", QStringLiteral("PAGES"));
  const std::vector<QComboBox*> boxes = ColumnBoxes();
  const QStringList names = BlankDbFieldColumns(static_cast<int>(boxes.size()));
  // BlankDbFieldColumns may return fewer names than there are rows; the rows beyond them keep
  // their text.
  for (int i = 0; i < names.size(); ++i) boxes[static_cast<std::size_t>(i)]->setEditText(names[i]);
}

void DatabaseTab::cmdDBUpdate_Click() {
  // Staged in the draft: the lists read it, Apply stores it, Cancel drops it.
  JobSettings& job = form_.Draft().job;
  // Uses the same spelling rule as Store. LoadDBList compares the mode exactly, so a typed
  // "disabled" has to become "Disabled" to be recognised.
  job.DbMode = StoredDbMode(ui_->cboDBMode->currentText());
  job.DbSource = ui_->txtDBSource->text();
  job.DbTable = ui_->txtDBTable->currentText();
  LoadDBList();
}

// A box's position in the result is its row index, which LoadDBList and CreateBlankDb rely on when
// they pair boxes with fields.
std::vector<QComboBox*> DatabaseTab::ColumnBoxes() const {
  std::vector<QComboBox*> boxes;
  const DbFieldRows& rows = form_.DbRows();
  for (int i = 0; i < rows.CreatedRows(); ++i) boxes.push_back(rows.cboDBField(i));
  return boxes;
}

std::vector<QComboBox*> DatabaseTab::TypeBoxes() const {
  std::vector<QComboBox*> boxes;
  const IndexFieldRows& rows = form_.Index().Rows();
  for (int i = 0; i < rows.CreatedRows(); ++i) boxes.push_back(rows.cboIndexType(i));
  return boxes;
}

// The box is found by its object name anywhere under the form. If no line edit has that name,
// nothing happens, so renaming the widget would silently end the link.
void DatabaseTab::SetAdvancedText(const char* name, const QString& text) {
  if (auto* box = form_.findChild<QLineEdit*>(QLatin1String(name))) box->setText(text);
}

}  // namespace quillmark
