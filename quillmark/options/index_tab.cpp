/*
 * Runs the Index page: the field count, the rows of field settings and the lists and switches
 * around them. The count in force is the draft's MaxFieldIndex, not the text in the box;
 * txtMaxFields_Validate moves it and then brings the zone buffer, the rows of both field pages and
 * the lists that name fields into line. Load, Check and Store each work in steps, and the rows
 * must be loaded before the default and audit lists, which are built from the type texts shown.
 * Leaving a type box rebuilds the same lists.
 */
#include "quillmark/options/index_tab.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QVBoxLayout>
#include <algorithm>

#include "common/file_tools.h"
#include "quillmark/engine/state/field_defs.h"
#include "quillmark/options/db_field_rows.h"
#include "quillmark/options/field_count.h"
#include "quillmark/options/field_rules.h"
#include "quillmark/options/leave_handler.h"
#include "quillmark/options/options_dialog.h"
#include "quillmark/windows/twips.h"

namespace quillmark {

namespace {


QString FlagStored(const QCheckBox* box) {
  return box->isChecked() ? QStringLiteral("1") : QStringLiteral("0");
}

void Fill(QComboBox* box, const FieldList& list) {
  box->clear();
  box->addItems(list.entries);
  box->setCurrentIndex(list.selected);
}

// The hourglass while the count lays out its rows.
class WaitPointer {
 public:
  // Qt stacks override cursors, so each set needs its own restore; the destructor gives it on
  // early returns too.
  WaitPointer() { QApplication::setOverrideCursor(Qt::WaitCursor); }
  ~WaitPointer() { QApplication::restoreOverrideCursor(); }
  WaitPointer(const WaitPointer&) = delete;
  WaitPointer& operator=(const WaitPointer&) = delete;
};

}  // namespace

IndexTab::IndexTab(frmOptions& form, QWidget* parent) : QWidget(parent), form_(form) {
  BuildControls();
  FileExists = [](const QString& path) { return QFileInfo(path).isFile(); };
  // exec() holds the caller until the dialog closes, which cmdAutofill_Click relies on.
  ShowMatchDialog = [this](const MatchOpener& opener) {
    frmMatch dialog(form_.State(), opener, &form_);
    dialog.exec();
  };
  rows_->TypeValidated = [this](int row) { cboIndexType_Validate(row); };
  // The row block already scrolls itself on this signal; the second run finds the rows at their
  // target and moves nothing.
  connect(rows_->VScroll1(), &QScrollBar::valueChanged, this, &IndexTab::VScroll1_Change);
  OnLeave(txtMaxFields_, [this] { txtMaxFields_Validate(); });
  connect(cmdEditLists_, &QPushButton::clicked, this, &IndexTab::cmdEditLists_Click);
  connect(cmdAutofill_, &QPushButton::clicked, this, &IndexTab::cmdAutofill_Click);
}

IndexTab::~IndexTab() = default;

void IndexTab::BuildControls() {
  const auto named = [](QWidget* control, const char* name, const char* tip = nullptr) {
    control->setObjectName(QString::fromLatin1(name));
    if (tip) control->setToolTip(QString::fromLatin1(tip));
    return control;
  };
  txtMaxFields_ = new QLineEdit(this);
  txtDisplayFields_ = new QLineEdit(this);
  named(txtMaxFields_, "txtMaxFields");
  named(txtDisplayFields_, "txtDisplayFields");
  cboIndexDefault_ = new QComboBox(this);
  named(cboIndexDefault_, "cboIndexDefault");
  cboAuditField_ = new QComboBox(this);
  cboAuditField_->setEditable(true);
  cboAuditField_->setInsertPolicy(QComboBox::NoInsert);
  named(cboAuditField_, "cboAuditField");
  cboAutoIncrement_ = new QComboBox(this);
  // The position is what is stored as AutonumberIncrement, "Every Page" as 0 to "Every Max Pages"
  // as 4, so the order must not change.
  cboAutoIncrement_->addItems({QStringLiteral("Every Page"), QStringLiteral("Blank Pages"), QStringLiteral("Barcodes"),
                               QStringLiteral("End of Batch"), QStringLiteral("Every Max Pages")});
  named(cboAutoIncrement_, "cboAutoIncrement");
  chkPreIndex_ = new QCheckBox(QStringLiteral("Pre-index batch"), this);
  named(chkPreIndex_, "chkPreIndex");
  cmdEditLists_ = new QPushButton(QStringLiteral("Edit Lists"), this);
  named(cmdEditLists_, "cmdEditLists");
  cmdAutofill_ = new QPushButton(QStringLiteral("Configure Index Autofill"), this);
  named(cmdAutofill_, "cmdAutofill");
  rows_ = new IndexFieldRows(form_.PixelsPerTwip(), this);

  auto* top = new QHBoxLayout;
  top->addWidget(new QLabel(QStringLiteral("Max Fields"), this));
  top->addWidget(txtMaxFields_);
  top->addWidget(new QLabel(QStringLiteral("Display Fields"), this));
  top->addWidget(txtDisplayFields_);
  top->addStretch();
  auto* bottom = new QGridLayout;
  bottom->addWidget(new QLabel(QStringLiteral("Default Field"), this), 0, 0);
  bottom->addWidget(cboIndexDefault_, 0, 1);
  bottom->addWidget(new QLabel(QStringLiteral("Audit Field"), this), 0, 2);
  bottom->addWidget(cboAuditField_, 0, 3);
  bottom->addWidget(new QLabel(QStringLiteral("Autonumber Increment"), this), 1, 0);
  bottom->addWidget(cboAutoIncrement_, 1, 1);
  bottom->addWidget(chkPreIndex_, 1, 2, 1, 2);
  bottom->addWidget(cmdEditLists_, 2, 0, 1, 2);
  bottom->addWidget(cmdAutofill_, 2, 2, 1, 2);
  auto* page = new QVBoxLayout(this);
  page->setContentsMargins(0, 0, 0, 0);
  page->addLayout(top);
  page->addWidget(rows_);
  page->addLayout(bottom);
  page->addStretch();
}

// A count typed but not yet validated is not seen here.
qint16 IndexTab::MaxFieldIndex() const {
  return form_.Draft().MaxFieldIndex;
}

// A row that is not made gives an empty text instead of the exception the row getter would throw.
QString IndexTab::FieldTypeText(int row) const {
  return row >= 0 && row < rows_->CreatedRows() ? rows_->cboIndexType(row)->currentText() : QString();
}

// With all rows made, the list's length is also the index that names "Batch": five types are
// fields 0 to 4, and Batch is 5.
QStringList IndexTab::FieldTypes() const {
  QStringList types;
  for (int i = 0; i <= MaxFieldIndex() && i < rows_->CreatedRows(); ++i) types << FieldTypeText(i);
  return types;
}

void IndexTab::Load(LoadStep step, const OptionsDraft& draft) {
  const JobSettings& job = draft.job;
  switch (step) {
    case LoadStep::Settings: chkPreIndex_->setChecked(job.PreIndexBatch); break;
    case LoadStep::FieldRows: {
      DbFieldRows& db = form_.DbRows();
      // The smallest of four sizes keeps every index valid: a count of 10 with 8 stored fields
      // fills rows 0 to 7.
      const int rows = std::min<int>(
          {draft.MaxFieldIndex + 1, static_cast<int>(draft.FieldDefs.size()), rows_->CreatedRows(), db.CreatedRows()});
      for (int i = 0; i < rows; ++i) {
        const FieldRow& field = draft.FieldDefs[i];
        rows_->cboIndexType(i)->setEditText(field[Field::FieldType]);
        rows_->txtIndexName(i)->setText(field[Field::FieldName]);
        rows_->txtIndexDefault(i)->setText(field[Field::FieldTemplate]);
        rows_->chkRequired(i)->setChecked(IsSet(field[Field::FieldRequired]));
        rows_->chkFolder(i)->setChecked(IsSet(field[Field::FieldFolder]));
        rows_->chkFilename(i)->setChecked(IsSet(field[Field::FieldInFilename]));
        rows_->chkCarry(i)->setChecked(IsSet(field[Field::FieldCarryForward]));
        db.cboDBField(i)->setEditText(field[Field::FieldDbColumn]);
        db.chkDBEdit(i)->setChecked(IsSet(field[Field::FieldDbEditable]));
        db.cboDBFilter(i)->setEditText(field[Field::FieldDbFilter]);
      }
      break;
    }
    case LoadStep::IndexLists:
      // The lists keep the stored fields, not what the count's rebuild chose
      // before the rows were loaded.
      loadedDefaultField_ = job.DefaultField;
      loadedAuditField_ = job.AuditField;
      // With the boxes empty, the two rebuilds take the loaded fields; left filled, they would
      // keep what is shown instead.
      cboAuditField_->clear();
      cboIndexDefault_->clear();
      SetAuditField();
      SetDefaultField();
      cboAutoIncrement_->setCurrentIndex(job.AutonumberIncrement);
      txtDisplayFields_->setText(QString::number(job.DisplayFields));
      break;
    default: break;
  }
}

void IndexTab::txtMaxFields_Validate() {
  WaitPointer wait;
  QString text = txtMaxFields_->text();
  const std::optional<qint16> maxFieldIndex = FieldCountStep(text, form_.State().services.prompter());
  // A text that is no number leaves the draft, rows and lists as they were.
  if (!maxFieldIndex) return;
  txtMaxFields_->setText(text);
  // Set before the steps below, because the list rebuilds read the count from the draft; "12" in
  // the box gives 11.
  form_.Draft().MaxFieldIndex = *maxFieldIndex;
  // Going from 10 fields to 6 puts entries 6 to 9 aside, and a return to 10 brings them back.
  ResizeZoneBuffer(form_.FieldZoneBuffer, *maxFieldIndex, zonesKeptAside_);
  rows_->FollowCount(*maxFieldIndex);
  form_.DbRows().FollowCount(*maxFieldIndex);
  // Neither list may keep a field beyond the count.
  if (cboAuditField_->count() > 0) SetAuditField();
  // An empty list is passed over, so a count set before the lists are loaded does not build one.
  if (cboIndexDefault_->count() > 0) SetDefaultField();
  if (form_.UpdateLogListsHook) form_.UpdateLogListsHook(true);
  form_.UpdateOCRFieldList();
}

void IndexTab::VScroll1_Change() {
  rows_->ScrollRows();
}

void IndexTab::cboIndexType_Validate(int row) {
  const QString type = FieldTypeText(row);
  // The box is looked up by object name across the dialog; if none is found, the offer is skipped.
  auto* autoSave = form_.findChild<QCheckBox*>(QStringLiteral("chkAutoSave"));
  if (type == QLatin1String("Autonumber") && autoSave && !autoSave->isChecked() && form_.OfferAutoSave) {
    const common::MsgResult answer = form_.State().services.prompter().Message(
        QStringLiteral("Enabling the auto-save option will save Autonumber seed value after each batch.  Do you want "
                       "to enable auto-save?"),
        QStringLiteral("Autonumber Field Options"), common::MsgButtons::YesNo, common::MsgIcon::Question);
    if (answer == common::MsgResult::Yes) autoSave->setChecked(true);
    // Cleared on either answer, so the question is not repeated on the next Autonumber row unless
    // the flag is set again.
    form_.OfferAutoSave = false;
  }
  // Only editing is blocked; the template text stays and is still stored.
  rows_->txtIndexDefault(row)->setEnabled(type != QLatin1String("Filename"));
  SetAuditField();
  SetDefaultField();
  if (form_.UpdateLogListsHook) form_.UpdateLogListsHook(true);
}

void IndexTab::SetDefaultField() {
  // The field index is kept rather than the text: "Field 3" is carried over as 2. Without a
  // selection the loaded field is used.
  const qint16 keep = cboIndexDefault_->currentIndex() >= 0 ? GetField(cboIndexDefault_->currentText(), MaxFieldIndex())
                                                            : loadedDefaultField_;
  Fill(cboIndexDefault_, DefaultFieldList(FieldTypes(), keep));
}

void IndexTab::SetAuditField() {
  // The text is kept here, because the box also takes typed text; an entry no longer listed falls
  // back to "None".
  const QString keep =
      cboAuditField_->count() > 0 ? cboAuditField_->currentText() : AuditFieldLabel(loadedAuditField_, MaxFieldIndex());
  Fill(cboAuditField_, AuditFieldList(FieldTypes(), keep));
}

bool IndexTab::Check(CheckStep step) {
  common::Prompter& prompter = form_.State().services.prompter();
  switch (step) {
    case CheckStep::Fields: {
      std::vector<FieldRowCheck> checks;
      for (int i = 0; i <= MaxFieldIndex(); ++i)
        checks.push_back(
            {FieldTypeText(i), rows_->txtIndexDefault(i)->text(), form_.DbRows().cboDBField(i)->currentText()});
      const FieldRuleContext context{form_.State().ProgramFolder, form_.Draft().job.DbSource, QLocale(), FileExists};
      const FieldRuleOutcome outcome = CheckFieldRules(checks, context, prompter);
      // The rules worked on copies, so rewritten templates are shown again, also when a rule
      // failed.
      for (int i = 0; i <= MaxFieldIndex(); ++i) rows_->txtIndexDefault(i)->setText(checks[i].templ);
      fieldChecksRanToEnd_ = !outcome.stop;
      return outcome.ok;
    }
    case CheckStep::Audit: {
      qint16 audit = -1;
      // The box takes typed text: "Field x" makes GetField throw, which fails the check with a
      // message, while a text without a blank, other than "Batch", counts as no field.
      try {
        audit = GetField(cboAuditField_->currentText(), MaxFieldIndex());
      } catch (const common::QmError& error) {
        prompter.Message(ApplyErrorText(error), QStringLiteral("Error Saving Settings!"), common::MsgButtons::OK,
                         common::MsgIcon::Critical);
        return false;
      }
      bool preIndex = chkPreIndex_->isChecked();
      const bool ok = CheckAuditField(audit, FieldTypes(), preIndex, prompter);
      // The check may have cleared the switch, so the box follows even when it fails.
      chkPreIndex_->setChecked(preIndex);
      return ok;
    }
    // This step reports success even when the text is no number and the old count stands.
    case CheckStep::FieldCount: txtMaxFields_Validate(); return true;
  }
  return true;
}

void IndexTab::Store(StoreStep step, OptionsDraft& draft) {
  JobSettings& job = draft.job;
  switch (step) {
    case StoreStep::BatchSettings: job.PreIndexBatch = chkPreIndex_->isChecked(); break;
    case StoreStep::FieldTable: {
      const DbFieldRows& db = form_.DbRows();
      // Runs over the stored fields, not the count, so the draft's table must not be longer than
      // the rows made on either page.
      for (int i = 0; i < static_cast<int>(draft.FieldDefs.size()); ++i) {
        FieldRow& field = draft.FieldDefs[i];
        field[Field::FieldType] = rows_->cboIndexType(i)->currentText();
        field[Field::FieldName] = rows_->txtIndexName(i)->text();
        field[Field::FieldTemplate] = rows_->txtIndexDefault(i)->text();
        field[Field::FieldRequired] = FlagStored(rows_->chkRequired(i));
        field[Field::FieldFolder] = FlagStored(rows_->chkFolder(i));
        field[Field::FieldInFilename] = FlagStored(rows_->chkFilename(i));
        field[Field::FieldDbColumn] = db.cboDBField(i)->currentText();
        field[Field::FieldDbEditable] = FlagStored(db.chkDBEdit(i));
        field[Field::FieldDbFilter] = db.cboDBFilter(i)->currentText();
        field[Field::FieldCarryForward] = FlagStored(rows_->chkCarry(i));
      }
      break;
    }
    case StoreStep::IndexLists:
      // "Batch" is stored as the index after the last field, so the draft's count has to be final
      // by now.
      job.AuditField = GetField(cboAuditField_->currentText(), draft.MaxFieldIndex);
      // An empty list is built first, so the stored default comes from an entry and not from an
      // empty text.
      if (cboIndexDefault_->count() == 0) SetDefaultField();
      job.DefaultField = GetField(cboIndexDefault_->currentText(), draft.MaxFieldIndex);
      job.AutonumberIncrement = static_cast<qint16>(cboAutoIncrement_->currentIndex());
      // Out-of-range numbers are pulled in without a message: "3" is stored as 5 and "20" as 15.
      job.DisplayFields = std::clamp<qint16>(ToInt16(txtDisplayFields_->text()), 5, 15);
      break;
    default: break;
  }
}

std::optional<bool> IndexTab::SwitchState(Switch which) const {
  if (which == Switch::PreIndex) return chkPreIndex_->isChecked();
  return std::nullopt;
}

void IndexTab::cmdEditLists_Click() {
  for (int i = 0; i <= MaxFieldIndex(); ++i) {
    const QString templ = rows_->txtIndexDefault(i)->text();
    if (FieldTypeText(i) != QLatin1String("List") || templ.isEmpty()) continue;
    // A bare name is a file in the program folder, as the list rule takes it.
    form_.OpenInEditor(common::IsFullPath(templ) ? templ : common::JoinPath(form_.State().ProgramFolder, templ));
  }
}

void IndexTab::cmdAutofill_Click() {
  form_.cmdApply_Click();  // whatever its outcome
  const QPoint corner = form_.pos();
  ShowMatchDialog(MatchOpener{PixelsToTwips(corner.x(), form_), PixelsToTwips(corner.y(), form_), form_.DbSourceText()});
  // Runs once the dialog has closed, so the draft is given the state's job as the dialog left it.
  TakeAutofillSettings(form_.Draft(), form_.State().job);
}

}  // namespace quillmark
