/*
 * Runs a ten-page wizard that adds one label or bar code to the sheet. The forward and back
 * handlers choose the next page from the current one and the radio buttons, and GotoPage lets
 * PreparePage fill that page, or refuse it, before showing it. Labels end on page 3 or 4 and bar
 * codes on 6 or 7; the data source pages 8, 10 and 9 serve both and are visited in that order,
 * without 10 for a custom string. Page 9 leaves the chosen connection, table and column in
 * reference_, which Insert later stores in the field. The sheet is changed only in Insert, just
 * before the dialog is accepted.
 */
#include "frontleaf/windows/field_wizard.h"

#include <QListWidget>
#include <algorithm>

#include "frontleaf/engine/error_box.h"
#include "frontleaf/engine/field_sources.h"
#include "frontleaf/engine/sheet_table.h"
#include "ui_field_wizard.h"

namespace frontleaf {
namespace {

// The help texts keep their CR LF line ends, which the form file cannot
// carry.
const QString kTemplateHelp = QStringLiteral(
    "Templates consist of the following\r\n   # - Numbers\r\n   A - Letter\r\n   X - Any character\r\n"
    "   ? - Optional character for use at end of template.\r\n   Other - Must match character");
const QString kTextFileCycleHelp = QStringLiteral(
    "Cycle\r\n\r\nChoosing this option will cause Frontleaf to skip to the first item in the text file after using "
    "the last item in the text file for a cover sheet.");
const QString kSourceCycleHelp = QStringLiteral(
    "Cycle\r\n\r\nChoosing this option will cause Frontleaf to skip to the first item in the database's column after "
    "using the last item in a cover sheet.");

// The final pages are refilled on each entry, so the old rows must go first or the names would
// pile up. Clearing also drops the selection, which InsertAfter reads as "add at the end".
void Refill(QListWidget* list, const QStringList& names) {
  list->clear();
  list->addItems(names);
}

void SetVisible(const QList<QWidget*>& widgets, bool visible) {
  for (QWidget* w : widgets) w->setVisible(visible);
}

// The template help's lines are short and kept whole, one point smaller
// than the captions around it.
void TemplateHelp(QLabel* help) {
  help->setText(kTemplateHelp);
  QFont small = help->font();
  small.setPointSizeF(small.pointSizeF() - 1);
  help->setFont(small);
}

// Rows a list of the sheet's fields shows at least.
constexpr int kListRows = 4;

}  // namespace

// Every page gets the height its controls need at the page area's width,
// with every optional control shown and the captions wrapped in the
// system's font: the designed height cuts the cycle help to one line and
// lays the next caption over it. The tallest page sets the dialog's one
// fixed size, so the buttons stay in place from page to page.
void fieldWizard::FitPagesToContents() {
  QWidget* area = ui_->pageArea;
  const int width = area->minimumWidth();
  for (QListWidget* list : area->findChildren<QListWidget*>()) {
    // Four rows of text, the frame on both sides and 8 pixels to spare: with a 16 pixel font and a
    // frame of 1 this gives 64 + 2 + 8 = 74.
    list->setMinimumHeight(list->fontMetrics().height() * kListRows + 2 * list->frameWidth() + 8);
  }
  // The designed height is the floor; pages can only raise it.
  int height = area->minimumHeight();
  for (QWidget* page : pages_) {
    // Entry 0 of pages_ is null, since pages are numbered from 1.
    if (!page || !page->layout()) continue;
    QLayout* layout = page->layout();
    // Makes the layout take in the new list heights before it is measured.
    layout->activate();
    // Wrapped captions grow taller as the width shrinks, so such a page has to be asked for its
    // height at the real width; its plain size hint could assume a wider page.
    const int needed =
        layout->hasHeightForWidth() ? layout->totalHeightForWidth(width) : layout->totalSizeHint().height();
    height = std::max({height, needed, layout->totalMinimumSize().height()});
  }
  area->setMinimumSize(width, height);
  area->setMaximumSize(width, height);
  // The outer layout must see the area's new fixed size first, or the size hint on the next line
  // would still be the old one. expandedTo then lets the dialog grow but not shrink.
  layout()->activate();
  setFixedSize(size().expandedTo(layout()->totalSizeHint()));
}

fieldWizard::fieldWizard(csData& sheet, common::Prompter& prompter, common::FileDialogs& dialogs, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
      sheet_(sheet),
      prompter_(prompter),
      dialogs_(dialogs),
      ui_(std::make_unique<Ui::fieldWizard>()) {
  ui_->setupUi(this);
  QPalette white = palette();
  white.setColor(QPalette::Window, Qt::white);
  setPalette(white);

  Ui::fieldWizard& ui = *ui_;
  // The null entry at the front lets a page number be used directly as the index.
  pages_ = {nullptr,  ui.page1, ui.page2, ui.page3, ui.page4, ui.page5,
            ui.page6, ui.page7, ui.page8, ui.page9, ui.page10};
  lblSubHeader_ = ui.lblSubHeader;
  cmdBack_ = ui.cmdBack;
  cmdForward_ = ui.cmdForward;
  cmdCancel_ = ui.cmdCancel;

  pg1OptionLabel_ = ui.pg1OptionLabel;
  pg1OptionBarCode_ = ui.pg1OptionBarCode;
  labelOptions_ = {{kHandwritten, ui.pg2Option0},      {kTyped, ui.pg2Option1},
                   {kFromTextFile, ui.pg2Option2},     {kPickedFromTextFile, ui.pg2Option3},
                   {kPickedFromSource, ui.pg2Option4}, {kFromSource, ui.pg2Option5}};
  barCodeOptions_ = {{kStatic, ui.pg5Option0},           {kTyped, ui.pg5Option1},
                     {kFromTextFile, ui.pg5Option2},     {kPickedFromTextFile, ui.pg5Option3},
                     {kPickedFromSource, ui.pg5Option4}, {kFromSource, ui.pg5Option5}};

  txtFillInLabel_ = ui.txtFillInLabel;
  txtTemplate_ = ui.txtTemplate;
  templateControls_ = {ui.lblTemplatePrompt, ui.lblTemplateHelp, ui.txtTemplate};
  pg3ToCycle_ = ui.pg3ToCycle;
  lstCurFillIns_ = ui.lstCurFillIns;

  txtListLabel_ = ui.txtListLabel;
  txtTextFile_ = ui.txtTextFile;
  pg4ToCycle_ = ui.pg4ToCycle;
  pg4Cycle_ = {ui.pg4ToCycle, ui.lblPg4CycleHelp};
  lstCurFillInsPg4_ = ui.lstCurFillInsPg4;

  txtBarCode_ = ui.txtBarCode;
  txtBCTemplate_ = ui.txtBCTemplate;
  bcTemplateControls_ = {ui.lblBCTemplatePrompt, ui.lblBCTemplateHelp, ui.txtBCTemplate};
  pg6ToCycle_ = ui.pg6ToCycle;
  pg6Cycle_ = {ui.pg6ToCycle, ui.lblPg6CycleHelp};
  pg6DisplayName_ = ui.pg6DisplayName;
  lstCurBarCodesPg6_ = ui.lstCurBarCodesPg6;

  txtBCName_ = ui.txtBCName;
  txtBCTextFile_ = ui.txtBCTextFile;
  pg7ToCycle_ = ui.pg7ToCycle;
  pg7Cycle_ = {ui.pg7ToCycle, ui.lblPg7CycleHelp};
  pg7DisplayName_ = ui.pg7DisplayName;
  lstCurBarCodesPg7_ = ui.lstCurBarCodesPg7;

  source_ = SourceChoice{ui.pg8OptionSystemDSN, ui.availableDataSources, ui.pg8OptionFileDSN,   ui.txtFileDSN,
                         ui.pg8OptionAccessDB,  ui.txtAccessDB,          ui.pg8OptionCustomStr, ui.txtCustomStr};
  source_.availableDataSources->setEditText(QStringLiteral("Available Data Sources"));

  availableTables_ = ui.availableTables;
  grid_ = ui.pg9DataGrid;

  txtUserID_ = ui.txtUserID;
  txtPassword_ = ui.txtPassword;
  txtPassword2_ = ui.txtPassword2;
  MaskPassword(txtPassword_);
  MaskPassword(txtPassword2_);

  TemplateHelp(ui.lblTemplateHelp);
  TemplateHelp(ui.lblBCTemplateHelp);
  ui.lblPg4CycleHelp->setText(kTextFileCycleHelp);
  ui.lblPg6CycleHelp->setText(kSourceCycleHelp);
  ui.lblPg7CycleHelp->setText(kTextFileCycleHelp);
  // Must run after the help texts are set and before the optional controls are hidden below:
  // layouts leave hidden widgets out of their size, so a page measured later would be too short
  // once these controls appear.
  FitPagesToContents();
  // Shown only by the options that use them.
  SetVisible(templateControls_, false);
  SetVisible(bcTemplateControls_, false);
  SetVisible(pg6Cycle_, false);
  pg6DisplayName_->hide();

  connect(cmdBack_, &QPushButton::clicked, this, [this] { cmdBack_Click(); });
  connect(cmdForward_, &QPushButton::clicked, this, [this] { cmdForward_Click(); });
  connect(cmdCancel_, &QPushButton::clicked, this, &QDialog::reject);
  // The inner lambda runs long after this constructor has returned, so it copies the box pointer
  // and the filter pointer. The filter's characters are not copied, so each text passed here must
  // live as long as the dialog.
  const auto browse = [this](QPushButton* button, QLineEdit* box, const char* filter) {
    connect(button, &QPushButton::clicked, this,
            [this, box, filter] { BrowseInto(dialogs_, box, QString::fromLatin1(filter)); });
  };
  browse(ui.cmdBrowseTextFiles, txtTextFile_, kTextFileFilter);
  browse(ui.cmdBCBrowse, txtBCTextFile_, kTextFileFilter);
  browse(ui.cmdBrowseDSN, source_.txtFileDSN, kDsnFilter);
  browse(ui.cmdBrowseAccessDB, source_.txtAccessDB, kDatabaseFileFilter);
  connect(ui.cmdOpenDBAdmin, &QPushButton::clicked, this, [this] { OpenOdbcAdministrator(prompter_); });
  KeepDataSourcesFresh(source_.availableDataSources, prompter_);
  connect(availableTables_, &QListWidget::itemClicked, this,
          [this](QListWidgetItem* item) { availableTables_Click(item->text()); });

  // The first page is set up directly instead of through GotoPage, which would hide the page in
  // current_ and has nothing to prepare for page 1.
  for (int k = 2; k <= 10; ++k) pages_[k]->hide();
  current_ = 1;
  SetSubHeader(QStringLiteral("Select Type of Field"));
}

fieldWizard::~fieldWizard() = default;

// With no button checked the answer is kHandwritten, which cmdForward_Click sends to page 3.
fieldWizard::Option fieldWizard::LabelOption() const {
  for (auto it = labelOptions_.begin(); it != labelOptions_.end(); ++it)
    if (it.value()->isChecked()) return it.key();
  return kHandwritten;
}

// Falls back to kStatic when no button is checked, which leads to page 6.
fieldWizard::Option fieldWizard::BarCodeOption() const {
  for (auto it = barCodeOptions_.begin(); it != barCodeOptions_.end(); ++it)
    if (it.value()->isChecked()) return it.key();
  return kStatic;
}

bool fieldWizard::SourceChosenOnPage2() const {
  const Option option = LabelOption();
  return option == kPickedFromSource || option == kFromSource;
}

void fieldWizard::GotoPage(int pageNum) {
  static const char* const kSubHeaders[] = {"",
                                            "Select Type of Field",
                                            "Select How The Field Will Be Populated",
                                            "Complete Insertion",
                                            "Complete Insertion",
                                            "Select How The Bar Code Will Be Constructed",
                                            "Complete Insertion",
                                            "Complete Insertion",
                                            "Select The Data Source",
                                            "Select a Table and Then a Column",
                                            "Optionally Enter A User Name And Password"};
  // Keeps the number inside both kSubHeaders and pages_, whose entry 0 is only a placeholder.
  if (pageNum < 1 || pageNum > 10) return;
  // Preparation comes before any visible change, so when it fails the user stays on the current
  // page under its own heading. It must also run before current_ changes, because PreparePage
  // reads current_ as the page being left.
  if (!PreparePage(pageNum)) return;
  SetSubHeader(QString::fromLatin1(kSubHeaders[pageNum]));
  pages_[current_]->hide();
  current_ = pageNum;
  pages_[current_]->show();
}

bool fieldWizard::PreparePage(int pageNum) {
  const QString insert = QStringLiteral("Insert");
  QStringList names;
  switch (pageNum) {
    case 2:
    case 5: cmdForward_->setText(QStringLiteral("Next >")); break;
    case 3:
      cmdForward_->setText(insert);
      sheet_.FillInsToList(names);
      Refill(lstCurFillIns_, names);
      switch (LabelOption()) {
        case kTyped:
          SetVisible(templateControls_, true);
          pg3ToCycle_->hide();
          break;
        case kFromSource: pg3ToCycle_->show(); break;
        case kHandwritten:
        case kPickedFromSource: pg3ToCycle_->hide(); break;
        default: break;
      }
      break;
    case 4:
      // Hiding the box does not clear its tick. Insert therefore checks the field type again
      // before it stores the cycle flag.
      SetVisible(pg4Cycle_, LabelOption() != kPickedFromTextFile);
      cmdForward_->setText(insert);
      sheet_.FillInsToList(names);
      Refill(lstCurFillInsPg4_, names);
      break;
    case 6:
      cmdForward_->setText(insert);
      sheet_.BarCodesToList(names);
      Refill(lstCurBarCodesPg6_, names);
      if (BarCodeOption() == kTyped) SetVisible(bcTemplateControls_, true);
      SetVisible(pg6Cycle_, BarCodeOption() == kFromSource);
      if (BarCodeOption() != kStatic) pg6DisplayName_->show();
      break;
    case 7:
      SetVisible(pg7Cycle_, BarCodeOption() != kPickedFromTextFile);
      cmdForward_->setText(insert);
      sheet_.BarCodesToList(names);
      Refill(lstCurBarCodesPg7_, names);
      break;
    case 9:
      // Only arriving from the source or login page connects anew. Coming back from page 3 or 6
      // keeps the table list, the grid and the connection string as they were, so the earlier
      // choice is still there.
      if (current_ == 8 || current_ == 10) return EnterTablePage();
      break;
    default: break;
  }
  return true;
}

// Builds the connection string, tries it by listing the tables, and returns false after a message
// if either step fails, which makes GotoPage stay where it is.
bool fieldWizard::EnterTablePage() {
  // The grid shows data through gridConnection_, so it has to let go before the connection is
  // closed.
  grid_->Unbind();
  gridConnection_.Close();
  QString built = source_.SourceString();
  // Without a password the source string is used unchanged, whatever the user name box holds.
  if (!txtPassword_->text().isEmpty())
    built = ConnectionStringWithLogin(built, txtUserID_->text(), txtPassword_->text());
  // A field keeps its source as "connection|table|column" and is split at
  // every "|", so such a string would later name the wrong table and column.
  if (built.contains(QLatin1Char('|'))) {
    prompter_.Message(QStringLiteral("The connection string may not hold the character \"|\": a field keeps its "
                                     "connection string, table and column separated by it."),
                      QString());
    return false;
  }
  QStringList tables;
  try {
    // This connection serves the listing alone; the grid gets its own in availableTables_Click,
    // which has to stay open while the grid is bound.
    platform::data::Connection connection;
    connection.Open(OdbcConnectionString(built));
    for (const auto& entry : connection.TableEntries()) {
      // A substring test that minds case: "TABLE" and "SYSTEM TABLE" pass, while "VIEW" does not.
      if (entry.type.contains(QLatin1String("TABLE"))) tables << entry.name;
    }
  } catch (const std::exception& e) {
    ShowErrorMessage(prompter_, QStringLiteral("Error retrieving tables from the specified database."), ErrorInfoOf(e),
                     QStringLiteral("Database Error"));
    return false;
  }
  // Stored only once the listing has succeeded, so a failed attempt leaves the former string and
  // table list in place.
  connectionString_ = built;
  availableTables_->clear();
  availableTables_->addItems(tables);
  // No table starts as current, so the grid and the list agree that nothing has been chosen yet.
  availableTables_->setCurrentRow(-1);
  availableTables_->clearSelection();
  cmdForward_->setText(QStringLiteral("Next >"));
  return true;
}

void fieldWizard::availableTables_Click(const QString& table) {
  const auto items = availableTables_->findItems(table, Qt::MatchExactly);
  // cmdForward_Click takes the table name from the current item and the column from the grid.
  // Making the item current here keeps the two in step even when this is called without a mouse
  // click.
  if (!items.isEmpty()) availableTables_->setCurrentItem(items.front());
  grid_->Unbind();
  try {
    // Each table gets a freshly opened connection, after the grid was unbound from the old one. An
    // exception from any of these steps ends in a message, and the wizard stays on the page.
    gridConnection_.Close();
    gridConnection_.Open(OdbcConnectionString(connectionString_));
    grid_->Bind(gridConnection_, table);
  } catch (const std::exception& e) {
    ShowErrorMessage(prompter_,
                     QStringLiteral("Error opening table ") + table + QStringLiteral(", or connecting to database."),
                     ErrorInfoOf(e), QStringLiteral("Database Error"));
  }
}

void fieldWizard::cmdBack_Click() {
  switch (current_) {
    case 2:
    case 5: GotoPage(1); break;
    case 3: GotoPage(SourceChosenOnPage2() ? 9 : 2); break;
    case 4: GotoPage(2); break;
    case 6:
    case 7: GotoPage(5); break;
    case 8: GotoPage(SourceChosenOnPage2() ? 2 : 5); break;
    // A custom string skips the login page in this direction too, mirroring page 8 in
    // cmdForward_Click.
    case 9: GotoPage(source_.IsCustom() ? 8 : 10); break;
    case 10: GotoPage(8); break;
    default: break;
  }
}

void fieldWizard::cmdForward_Click() {
  switch (current_) {
    case 1: GotoPage(pg1OptionLabel_->isChecked() ? 2 : 5); break;
    case 2:
      switch (LabelOption()) {
        case kFromTextFile:
        case kPickedFromTextFile: GotoPage(4); break;
        case kPickedFromSource:
        case kFromSource: GotoPage(8); break;
        default: GotoPage(3); break;
      }
      break;
    case 5:
      switch (BarCodeOption()) {
        case kFromTextFile:
        case kPickedFromTextFile: GotoPage(7); break;
        case kPickedFromSource:
        case kFromSource: GotoPage(8); break;
        default: GotoPage(6); break;
      }
      break;
    case 8: GotoPage(source_.IsCustom() ? 9 : 10); break;
    case 9: {
      const int first = grid_->FirstSelectedColumn();
      if (first == -1) {
        prompter_.Message(QStringLiteral("Please select a column from the table before continuing."), QString());
        return;
      }
      // The first and last selected columns are the same only for a single column: a selection
      // from 2 to 4 is turned down.
      if (first != grid_->LastSelectedColumn()) {
        prompter_.Message(QStringLiteral("Please select only one column from the table."), QString());
        return;
      }
      const QString table = availableTables_->currentItem() ? availableTables_->currentItem()->text() : QString();
      // For the connection "DSN=Sales", table "Orders" and column "Name" this gives
      // "DSN=Sales|Orders|Name". EnterTablePage has already refused connection strings holding a
      // "|", so the first separator always ends the connection part.
      reference_ = connectionString_ + QLatin1Char('|') + table + QLatin1Char('|') + grid_->ColumnName(first);
      GotoPage(SourceChosenOnPage2() ? 3 : 6);
      break;
    }
    case 10:
      // Compared before leaving the page, because GotoPage(9) connects with the password at once.
      if (txtPassword2_->text() != txtPassword_->text()) {
        prompter_.Message(QStringLiteral("Passwords do not match.  Please re-enter the passwords."), QString());
        return;
      }
      GotoPage(9);
      break;
    // Reached from the final pages 3, 4, 6 and 7, where the forward button reads "Insert".
    default: Insert(); break;
  }
}

// Gives the row to insert behind: the selected one, or else the last. Three rows without a
// selection give 2, and an empty list gives -1. The row is handed to the sheet as a position, so
// the list must show the fields in the sheet's order.
int fieldWizard::InsertAfter(const QListWidget* list) {
  const auto selected = list->selectedItems();
  if (!selected.isEmpty()) return list->row(selected.front());
  return list->count() - 1;
}

// Turns the final page's boxes into one new field. Labels and bar codes are counted separately
// against the same limit; when it is reached, the dialog closes as rejected and the sheet is
// unchanged.
void fieldWizard::Insert() {
  const bool labels = current_ == 3 || current_ == 4;
  if (labels && sheet_.CountFillIns() == kMaxFieldsPerList) {
    prompter_.Message(QStringLiteral("There are too many fill ins already on the coversheet.  Please remove one "
                                     "before adding another."),
                      QString());
    reject();
    return;
  }
  if (!labels && sheet_.CountBarCodes() == kMaxFieldsPerList) {
    prompter_.Message(QStringLiteral("There are too many barcodes already on the coversheet.  Please remove one before "
                                     "adding another."),
                      QString());
    reject();
    return;
  }
  switch (current_) {
    case 3: {
      const Option option = LabelOption();
      // Options without a case of their own end as kLabelHandwritten, matching the pages that lead
      // here.
      const int type = option == kTyped              ? kLabelTyped
                       : option == kPickedFromSource ? kLabelPickedFromDataSource
                       : option == kFromSource       ? kLabelFromDataSource
                                                     : kLabelHandwritten;
      // Fields from a data source keep the reference built on page 9 as their extra text; the
      // others take the template box.
      const bool fromSource = type == kLabelPickedFromDataSource || type == kLabelFromDataSource;
      InsertLabel(type, txtFillInLabel_->text(), QString(), fromSource ? reference_ : txtTemplate_->text(),
                  lstCurFillIns_, type == kLabelFromDataSource && pg3ToCycle_->isChecked());
      break;
    }
    case 4: {
      const int type = LabelOption() == kPickedFromTextFile ? kLabelPickedFromTextFile : kLabelFromTextFile;
      InsertLabel(type, txtListLabel_->text(), QString(), txtTextFile_->text(), lstCurFillInsPg4_,
                  type == kLabelFromTextFile && pg4ToCycle_->isChecked());
      break;
    }
    case 6: {
      const Option option = BarCodeOption();
      const int type = option == kTyped              ? kBarCodeTyped
                       : option == kPickedFromSource ? kBarCodePickedFromDataSource
                       : option == kFromSource       ? kBarCodeFromDataSource
                                                     : kBarCodeStatic;
      const bool fromSource = type == kBarCodePickedFromDataSource || type == kBarCodeFromDataSource;
      // A static bar code uses the same text as both its name and its value. The other kinds start
      // with an empty value.
      InsertBarCode(type, txtBarCode_->text(), type == kBarCodeStatic ? txtBarCode_->text() : QString(),
                    fromSource ? reference_ : txtBCTemplate_->text(), lstCurBarCodesPg6_,
                    type == kBarCodeFromDataSource && pg6ToCycle_->isChecked(), pg6DisplayName_->isChecked());
      break;
    }
    case 7: {
      const int type = BarCodeOption() == kPickedFromTextFile ? kBarCodePickedFromTextFile : kBarCodeFromTextFile;
      InsertBarCode(type, txtBCName_->text(), QString(), txtBCTextFile_->text(), lstCurBarCodesPg7_,
                    type == kBarCodeFromTextFile && pg7ToCycle_->isChecked(), pg7DisplayName_->isChecked());
      break;
    }
    default: return;
  }
  // The default case returns before this, so the dialog is accepted only after a field was handed
  // to the sheet.
  accept();
}

void fieldWizard::InsertLabel(int type, const QString& name, const QString& value, const QString& extra,
                              QListWidget* list, bool cycle) {
  sheet_.InsertFieldInfo(InsertAfter(list), type, name, value, extra, 1, cycle);
}

void fieldWizard::InsertBarCode(int type, const QString& name, const QString& value, const QString& extra,
                                QListWidget* list, bool cycle, bool displayName) {
  sheet_.InsertBarCodeInfo(InsertAfter(list), type, name, value, extra, 1, cycle, displayName);
}

}  // namespace frontleaf
