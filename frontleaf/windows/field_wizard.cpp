#include "frontleaf/windows/field_wizard.h"

#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include "frontleaf/engine/error_box.h"
#include "frontleaf/engine/field_sources.h"
#include "frontleaf/engine/sheet_table.h"

namespace frontleaf {
namespace {

// Twips of the designed layout, at 15 twips a pixel.
constexpr int kDialogWidth = 7575 / 15;
constexpr int kDialogHeight = 5775 / 15;
constexpr int kPageWidth = 7095 / 15;
constexpr int kPageHeight = 3855 / 15;

const QString kTemplateHelp = QStringLiteral(
    "Templates consist of the following\r\n   # - Numbers\r\n   A - Letter\r\n   X - Any character\r\n"
    "   ? - Optional character for use at end of template.\r\n   Other - Must match character");
const QString kTextFileCycleHelp = QStringLiteral(
    "Cycle\r\n\r\nChoosing this option will cause Frontleaf to skip to the first item in the text file after using "
    "the last item in the text file for a cover sheet.");
const QString kSourceCycleHelp = QStringLiteral(
    "Cycle\r\n\r\nChoosing this option will cause Frontleaf to skip to the first item in the database's column after "
    "using the last item in a cover sheet.");

QLabel* Caption(const QString& text, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  label->setWordWrap(true);
  return label;
}

template <typename T>
T* Named(T* widget, const char* name) {
  widget->setObjectName(QString::fromLatin1(name));
  return widget;
}

QLineEdit* Box(QWidget* parent, const char* name) {
  return Named(new QLineEdit(parent), name);
}

QListWidget* FieldList(QWidget* parent, const char* name) {
  auto* list = Named(new QListWidget(parent), name);
  list->setMinimumHeight(36);
  list->setSelectionMode(QAbstractItemView::SingleSelection);
  return list;
}

void Refill(QListWidget* list, const QStringList& names) {
  list->clear();
  list->addItems(names);
}

void SetVisible(const QList<QWidget*>& widgets, bool visible) {
  for (QWidget* w : widgets) w->setVisible(visible);
}

// A text box with its Browse... button beside it.
QHBoxLayout* WithBrowse(QLineEdit* box, QPushButton* browse) {
  auto* row = new QHBoxLayout;
  row->addWidget(box);
  row->addWidget(browse);
  return row;
}

// The template prompt over its box, with the help beside them, so the page
// keeps room for the list below.
QHBoxLayout* TemplateRow(QWidget* prompt, QLineEdit* box, QWidget* help) {
  auto* left = new QVBoxLayout;
  left->addWidget(prompt);
  left->addWidget(box);
  left->addStretch();
  // The help's lines are short and kept whole, in a smaller font.
  if (auto* label = qobject_cast<QLabel*>(help)) label->setWordWrap(false);
  QFont small = help->font();
  small.setPointSizeF(small.pointSizeF() - 1);
  help->setFont(small);
  auto* row = new QHBoxLayout;
  row->addLayout(left, 1);
  row->addWidget(help, 0, Qt::AlignTop);
  return row;
}

QVBoxLayout* LayoutOf(QWidget* page) {
  return static_cast<QVBoxLayout*>(page->layout());
}

const QString kFieldListCaption =
    QStringLiteral("You may optionally select an item in the list that the current field will be inserted after.");
const QString kBarCodeListCaption =
    QStringLiteral("You may optionally select an item in the list that the current bar code will be inserted after");

// A caption over a text box.
QLineEdit* AddBox(QWidget* page, const QString& caption, const char* name) {
  LayoutOf(page)->addWidget(Caption(caption, page));
  QLineEdit* box = Box(page, name);
  LayoutOf(page)->addWidget(box);
  return box;
}

// The template prompt, box and help, hidden until a typed field shows them.
QList<QWidget*> AddTemplate(QWidget* page, const char* helpName, const char* boxName, QLineEdit*& box) {
  auto* prompt = Caption(
      QStringLiteral("You may optionally enter a template that the user's input will be forced to adhere to"), page);
  auto* help = Named(Caption(kTemplateHelp, page), helpName);
  box = Box(page, boxName);
  LayoutOf(page)->addLayout(TemplateRow(prompt, box, help));
  const QList<QWidget*> controls{prompt, help, box};
  SetVisible(controls, false);
  return controls;
}

// The Cycle box with its help under it.
QList<QWidget*> AddCycle(QWidget* page, const char* boxName, const char* helpName, const QString& helpText,
                         QCheckBox*& box) {
  box = Named(new QCheckBox(QStringLiteral("Cycle"), page), boxName);
  auto* help = Named(Caption(helpText, page), helpName);
  LayoutOf(page)->addWidget(box);
  LayoutOf(page)->addWidget(help);
  return {box, help};
}

// The list of the sheet's fields the new one may follow.
QListWidget* AddInsertList(QWidget* page, const QString& caption, const char* name) {
  LayoutOf(page)->addWidget(Caption(caption, page));
  QListWidget* list = FieldList(page, name);
  LayoutOf(page)->addWidget(list);
  return list;
}

}  // namespace

fieldWizard::fieldWizard(csData& sheet, common::Prompter& prompter, common::FileDialogs& dialogs, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
      sheet_(sheet),
      prompter_(prompter),
      dialogs_(dialogs) {
  setObjectName(QStringLiteral("fieldWizard"));
  setWindowTitle(QStringLiteral("Field Wizard"));
  setFixedSize(kDialogWidth, kDialogHeight);
  setAutoFillBackground(true);
  QPalette white = palette();
  white.setColor(QPalette::Window, Qt::white);
  setPalette(white);

  auto* layout = new QVBoxLayout(this);
  auto* header = new QLabel(QStringLiteral("Insert Field"), this);
  QFont bold = header->font();
  bold.setBold(true);
  header->setFont(bold);
  layout->addWidget(header);
  lblSubHeader_ = Named(new QLabel(this), "lblSubHeader");
  layout->addWidget(lblSubHeader_);
  auto line = [this] {
    auto* l = new QFrame(this);
    l->setFrameShape(QFrame::HLine);
    return l;
  };
  layout->addWidget(line());
  auto* area = new QWidget(this);
  area->setFixedSize(kPageWidth, kPageHeight);
  auto* stack = new QGridLayout(area);
  stack->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(area, 1, Qt::AlignHCenter);
  for (int k = 1; k <= 10; ++k) stack->addWidget(NewPage(k, area), 0, 0);
  layout->addWidget(line());
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  cmdBack_ = Named(new QPushButton(QStringLiteral("< Back"), this), "cmdBack");
  cmdForward_ = Named(new QPushButton(QStringLiteral("Next >"), this), "cmdForward");
  cmdCancel_ = Named(new QPushButton(QStringLiteral("Cancel"), this), "cmdCancel");
  for (QPushButton* b : {cmdBack_, cmdForward_, cmdCancel_}) {
    b->setAutoDefault(false);
    buttons->addWidget(b);
  }
  layout->addLayout(buttons);

  BuildPage1();
  BuildPage2();
  BuildPage3();
  BuildPage4();
  BuildPage5();
  BuildPage6();
  BuildPage7();
  BuildPage8();
  BuildPage9();
  BuildPage10();

  connect(cmdBack_, &QPushButton::clicked, this, [this] { cmdBack_Click(); });
  connect(cmdForward_, &QPushButton::clicked, this, [this] { cmdForward_Click(); });
  connect(cmdCancel_, &QPushButton::clicked, this, &QDialog::reject);

  for (int k = 2; k <= 10; ++k) pages_[k]->hide();
  current_ = 1;
  SetSubHeader(QStringLiteral("Select Type of Field"));
}

QWidget* fieldWizard::NewPage(int pageNum, QWidget* area) {
  auto* frame = new QFrame(area);
  frame->setObjectName(QStringLiteral("page%1").arg(pageNum));
  frame->setFrameShape(QFrame::NoFrame);
  new QVBoxLayout(frame);
  pages_[pageNum] = frame;
  return frame;
}

void fieldWizard::BuildPage1() {
  QWidget* p = pages_[1];
  pg1OptionLabel_ = Named(new QRadioButton(QStringLiteral("Label"), p), "pg1OptionLabel");
  pg1OptionBarCode_ = Named(new QRadioButton(QStringLiteral("Bar Code"), p), "pg1OptionBarCode");
  pg1OptionLabel_->setChecked(true);
  LayoutOf(p)->addWidget(pg1OptionLabel_);
  LayoutOf(p)->addWidget(pg1OptionBarCode_);
  LayoutOf(p)->addStretch();
}

void fieldWizard::AddOptions(int pageNum, const QString& caption, Option first, QMap<Option, QRadioButton*>& options) {
  QWidget* p = pages_[pageNum];
  LayoutOf(p)->addWidget(Caption(caption, p));
  const std::pair<Option, const char*> all[] = {
      {first == kStatic ? kStatic : kHandwritten, first == kStatic ? "static" : "handwritten after printing"},
      {kTyped, "input by the user before printing"},
      {kFromTextFile, "populated from a list in a text file"},
      {kPickedFromTextFile, "selected by the user from a list in a text file"},
      {kPickedFromSource, "selected by the user from a data source"},
      {kFromSource, "populated from a data source"}};
  for (const auto& [option, text] : all) {
    auto* button = new QRadioButton(QString::fromLatin1(text), p);
    button->setObjectName(QStringLiteral("pg%1Option%2").arg(pageNum).arg(options.size()));
    options.insert(option, button);
    LayoutOf(p)->addWidget(button);
  }
  options[first]->setChecked(true);
  LayoutOf(p)->addStretch();
}

void fieldWizard::BuildPage2() {
  AddOptions(2, QStringLiteral("This field will be"), kHandwritten, labelOptions_);
}

void fieldWizard::BuildPage5() {
  AddOptions(5, QStringLiteral("This bar code will be"), kStatic, barCodeOptions_);
}

QLineEdit* fieldWizard::AddTextFile(QWidget* p, const QString& caption, const char* boxName, const char* browseName) {
  LayoutOf(p)->addWidget(Caption(caption, p));
  QLineEdit* box = Box(p, boxName);
  auto* browse = Named(new QPushButton(QStringLiteral("Browse..."), p), browseName);
  LayoutOf(p)->addLayout(WithBrowse(box, browse));
  connect(browse, &QPushButton::clicked, this,
          [this, box] { BrowseInto(dialogs_, box, QString::fromLatin1(kTextFileFilter)); });
  return box;
}

void fieldWizard::BuildPage3() {
  QWidget* p = pages_[3];
  txtFillInLabel_ = AddBox(
      p, QStringLiteral("Enter the text for the label as you want it to appear on the cover sheet"), "txtFillInLabel");
  templateControls_ = AddTemplate(p, "lblTemplateHelp", "txtTemplate", txtTemplate_);
  pg3ToCycle_ = Named(new QCheckBox(QStringLiteral("Cycle"), p), "pg3ToCycle");
  LayoutOf(p)->addWidget(pg3ToCycle_);
  lstCurFillIns_ = AddInsertList(p, kFieldListCaption, "lstCurFillIns");
}

void fieldWizard::BuildPage4() {
  QWidget* p = pages_[4];
  txtListLabel_ = AddBox(p, QStringLiteral("Enter the label for the current field"), "txtListLabel");
  txtTextFile_ = AddTextFile(p, QStringLiteral("Select the text file that will be used for the current field"),
                             "txtTextFile", "cmdBrowseTextFiles");
  pg4Cycle_ = AddCycle(p, "pg4ToCycle", "lblPg4CycleHelp", kTextFileCycleHelp, pg4ToCycle_);
  lstCurFillInsPg4_ = AddInsertList(p, kFieldListCaption, "lstCurFillInsPg4");
}

void fieldWizard::BuildPage6() {
  QWidget* p = pages_[6];
  txtBarCode_ = AddBox(p, QStringLiteral("Enter a name for the bar code"), "txtBarCode");
  bcTemplateControls_ = AddTemplate(p, "lblBCTemplateHelp", "txtBCTemplate", txtBCTemplate_);
  pg6Cycle_ = AddCycle(p, "pg6ToCycle", "lblPg6CycleHelp", kSourceCycleHelp, pg6ToCycle_);
  SetVisible(pg6Cycle_, false);
  pg6DisplayName_ = Named(new QCheckBox(QStringLiteral("Display Field Name"), p), "pg6DisplayName");
  pg6DisplayName_->hide();
  LayoutOf(p)->addWidget(pg6DisplayName_);
  lstCurBarCodesPg6_ = AddInsertList(p, kBarCodeListCaption, "lstCurBarCodesPg6");
}

void fieldWizard::BuildPage7() {
  QWidget* p = pages_[7];
  txtBCName_ = AddBox(p, QStringLiteral("Enter a name for the bar code"), "txtBCName");
  txtBCTextFile_ =
      AddTextFile(p, QStringLiteral("Enter the location of a text file that contains a list of possible values"),
                  "txtBCTextFile", "cmdBCBrowse");
  pg7Cycle_ = AddCycle(p, "pg7ToCycle", "lblPg7CycleHelp", kTextFileCycleHelp, pg7ToCycle_);
  pg7DisplayName_ = Named(new QCheckBox(QStringLiteral("Display Field Name"), p), "pg7DisplayName");
  LayoutOf(p)->addWidget(pg7DisplayName_);
  lstCurBarCodesPg7_ = AddInsertList(p, kBarCodeListCaption, "lstCurBarCodesPg7");
}

void fieldWizard::BuildPage8() {
  QWidget* p = pages_[8];
  auto* l = static_cast<QVBoxLayout*>(p->layout());
  source_.systemDsn = Named(new QRadioButton(QStringLiteral("User or System DSN"), p), "pg8OptionSystemDSN");
  source_.availableDataSources = Named(new QComboBox(p), "availableDataSources");
  source_.availableDataSources->setEditable(true);
  source_.availableDataSources->setEditText(QStringLiteral("Available Data Sources"));
  source_.fileDsn = Named(new QRadioButton(QStringLiteral("File DSN"), p), "pg8OptionFileDSN");
  source_.txtFileDSN = Box(p, "txtFileDSN");
  source_.databaseFile = Named(new QRadioButton(QString::fromLatin1(kDatabaseFileCaption), p), "pg8OptionAccessDB");
  source_.txtAccessDB = Box(p, "txtAccessDB");
  source_.customStr = Named(new QRadioButton(QStringLiteral("Custom Connection String"), p), "pg8OptionCustomStr");
  source_.txtCustomStr = Box(p, "txtCustomStr");
  source_.systemDsn->setChecked(true);
  auto* browseDsn = Named(new QPushButton(QStringLiteral("Browse..."), p), "cmdBrowseDSN");
  auto* browseDb = Named(new QPushButton(QStringLiteral("Browse..."), p), "cmdBrowseAccessDB");
  auto* admin = Named(new QPushButton(QStringLiteral("Open ODBC Database Administrator"), p), "cmdOpenDBAdmin");
  l->addWidget(source_.systemDsn);
  l->addWidget(source_.availableDataSources);
  l->addWidget(source_.fileDsn);
  l->addLayout(WithBrowse(source_.txtFileDSN, browseDsn));
  l->addWidget(source_.databaseFile);
  l->addLayout(WithBrowse(source_.txtAccessDB, browseDb));
  l->addWidget(source_.customStr);
  l->addWidget(source_.txtCustomStr);
  l->addWidget(admin, 0, Qt::AlignRight);
  connect(browseDsn, &QPushButton::clicked, this,
          [this] { BrowseInto(dialogs_, source_.txtFileDSN, QString::fromLatin1(kDsnFilter)); });
  connect(browseDb, &QPushButton::clicked, this,
          [this] { BrowseInto(dialogs_, source_.txtAccessDB, QString::fromLatin1(kDatabaseFileFilter)); });
  connect(admin, &QPushButton::clicked, this, [this] { OpenOdbcAdministrator(prompter_); });
  KeepDataSourcesFresh(source_.availableDataSources, prompter_);
}

void fieldWizard::BuildPage9() {
  QWidget* p = pages_[9];
  auto* l = static_cast<QVBoxLayout*>(p->layout());
  l->addWidget(Caption(QStringLiteral("Select a Table:"), p));
  availableTables_ = FieldList(p, "availableTables");
  availableTables_->setSortingEnabled(true);
  availableTables_->setMaximumHeight(70);
  l->addWidget(availableTables_);
  l->addWidget(Caption(QStringLiteral("Then select a column in the table:"), p));
  grid_ = Named(new ColumnGrid(p), "pg9DataGrid");
  l->addWidget(grid_);
  connect(availableTables_, &QListWidget::itemClicked, this,
          [this](QListWidgetItem* item) { availableTables_Click(item->text()); });
}

void fieldWizard::BuildPage10() {
  QWidget* p = pages_[10];
  auto* l = new QGridLayout;
  static_cast<QVBoxLayout*>(p->layout())->addLayout(l);
  static_cast<QVBoxLayout*>(p->layout())->addStretch();
  txtUserID_ = Box(p, "txtUserID");
  txtPassword_ = Box(p, "txtPassword");
  txtPassword2_ = Box(p, "txtPassword2");
  MaskPassword(txtPassword_);
  MaskPassword(txtPassword2_);
  l->addWidget(new QLabel(QStringLiteral("User ID:"), p), 0, 0);
  l->addWidget(txtUserID_, 0, 1);
  l->addWidget(new QLabel(QStringLiteral("Password:"), p), 1, 0);
  l->addWidget(txtPassword_, 1, 1);
  l->addWidget(new QLabel(QStringLiteral("Re-enter password:"), p), 2, 0);
  l->addWidget(txtPassword2_, 2, 1);
}

fieldWizard::Option fieldWizard::LabelOption() const {
  for (auto it = labelOptions_.begin(); it != labelOptions_.end(); ++it)
    if (it.value()->isChecked()) return it.key();
  return kHandwritten;
}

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
  if (pageNum < 1 || pageNum > 10) return;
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
      if (current_ == 8 || current_ == 10) return EnterTablePage();
      break;
    default: break;
  }
  return true;
}

bool fieldWizard::EnterTablePage() {
  grid_->Unbind();
  gridConnection_.Close();
  QString built = source_.SourceString();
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
    platform::data::Connection connection;
    connection.Open(OdbcConnectionString(built));
    for (const auto& entry : connection.TableEntries()) {
      if (entry.type.contains(QLatin1String("TABLE"))) tables << entry.name;
    }
  } catch (const std::exception& e) {
    ShowErrorMessage(prompter_, QStringLiteral("Error retrieving tables from the specified database."), ErrorInfoOf(e),
                     QStringLiteral("Database Error"));
    return false;
  }
  connectionString_ = built;
  availableTables_->clear();
  availableTables_->addItems(tables);
  availableTables_->setCurrentRow(-1);
  availableTables_->clearSelection();
  cmdForward_->setText(QStringLiteral("Next >"));
  return true;
}

void fieldWizard::availableTables_Click(const QString& table) {
  const auto items = availableTables_->findItems(table, Qt::MatchExactly);
  if (!items.isEmpty()) availableTables_->setCurrentItem(items.front());
  grid_->Unbind();
  try {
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
      if (first != grid_->LastSelectedColumn()) {
        prompter_.Message(QStringLiteral("Please select only one column from the table."), QString());
        return;
      }
      const QString table = availableTables_->currentItem() ? availableTables_->currentItem()->text() : QString();
      reference_ = connectionString_ + QLatin1Char('|') + table + QLatin1Char('|') + grid_->ColumnName(first);
      GotoPage(SourceChosenOnPage2() ? 3 : 6);
      break;
    }
    case 10:
      if (txtPassword2_->text() != txtPassword_->text()) {
        prompter_.Message(QStringLiteral("Passwords do not match.  Please re-enter the passwords."), QString());
        return;
      }
      GotoPage(9);
      break;
    default: Insert(); break;
  }
}

int fieldWizard::InsertAfter(const QListWidget* list) {
  const auto selected = list->selectedItems();
  if (!selected.isEmpty()) return list->row(selected.front());
  return list->count() - 1;
}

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
      const int type = option == kTyped              ? kLabelTyped
                       : option == kPickedFromSource ? kLabelPickedFromDataSource
                       : option == kFromSource       ? kLabelFromDataSource
                                                     : kLabelHandwritten;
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
