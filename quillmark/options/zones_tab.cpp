/*
 * Edits the zone attributes of one field at a time on a shared set of controls. cboOCRField_Click
 * is the hub: it saves the controls into the form's FieldZoneBuffer under CurrentZoneField, then
 * shows the chosen field's entry and makes that field current. Rebuilding the chooser ends in the
 * same call, so pending edits survive it while their field still has an entry. The coordinate and
 * strip-spaces controls also carry the job's own OCR zone, which Load fills in at the Settings
 * step and Store reads at OcrZone from whatever they show by then.
 */
#include "quillmark/options/zones_tab.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <algorithm>

#include "quillmark/engine/state/field_defs.h"
#include "quillmark/options/field_count.h"
#include "quillmark/options/leave_handler.h"
#include "quillmark/options/options_dialog.h"

namespace quillmark {

namespace {

// Positions within a zone entry, in the order of field attributes 10 to 20: kX is attribute 10,
// kAfter attribute 20. Entries are copied to and from the field table by position, so this order
// has to match.
enum Element { kX, kY, kWidth, kHeight, kStripSpaces, kDictionary, kPages, kCase, kFullPage, kBefore, kAfter };

// A coordinate box's text as a 32-bit number; the coordinate check has
// already turned anything else into "0".
qint32 Coordinate(const QLineEdit* box) {
  try {
    return ToInt32(box->text());
  } catch (const common::QmError&) {
    return 0;
  }
}

}  // namespace

// BuildControls runs first because the connections need the control pointers. currentIndexChanged
// also fires when code moves the selection, so the places that refill or reset the chooser block
// its signals and call the handler themselves.
ZonesTab::ZonesTab(frmOptions& form, QWidget* parent) : QWidget(parent), form_(form) {
  BuildControls();
  connect(cboOCRField_, &QComboBox::currentIndexChanged, this, &ZonesTab::cboOCRField_Click);
  for (QLineEdit* box : {txtOCRX_, txtOCRY_, txtOCRW_, txtOCRH_})
    OnLeave(box, [this, box] { CoordinateValidate(box); });
  connect(cmdSetDictionary_, &QPushButton::clicked, this, &ZonesTab::cmdSetDictionary_Click);
  connect(cmdEditDict_, &QPushButton::clicked, this, &ZonesTab::cmdEditDict_Click);
  connect(cmdOCRHelp_, &QPushButton::clicked, this, &ZonesTab::cmdOCRHelp_Click);
}

ZonesTab::~ZonesTab() = default;

void ZonesTab::BuildControls() {
  const auto named = [](auto* control, const char* name) {
    control->setObjectName(QString::fromLatin1(name));
    return control;
  };
  const auto check = [this, &named](const char* caption, const char* name) {
    return named(new QCheckBox(QString::fromLatin1(caption), this), name);
  };
  const auto label = [this](const char* caption) { return new QLabel(QString::fromLatin1(caption), this); };
  cboOCRField_ = named(new QComboBox(this), "cboOCRField");
  txtOCRX_ = named(new QLineEdit(this), "txtOCRX");
  txtOCRY_ = named(new QLineEdit(this), "txtOCRY");
  txtOCRW_ = named(new QLineEdit(this), "txtOCRW");
  txtOCRH_ = named(new QLineEdit(this), "txtOCRH");
  chkOCRSpace_ = check("Strip spaces from result", "chkOCRSpace");
  lblOCRDict_ = named(label("Dictionary File"), "lblOCRDict");
  txtOCRDict_ = named(new QLineEdit(this), "txtOCRDict");
  cmdSetDictionary_ = named(new QPushButton(QStringLiteral("&Set"), this), "cmdSetDictionary");
  cmdEditDict_ = named(new QPushButton(QStringLiteral("&Edit"), this), "cmdEditDict");
  lblOCRInterval_ = named(label("Pages to Process"), "lblOCRInterval");
  cboOCRInterval_ = named(new QComboBox(this), "cboOCRInterval");
  // The list position is what a field stores, so "First Page Only" is kept as "1". Reordering the
  // items, here or in the case list, would change the meaning of saved fields.
  cboOCRInterval_->addItems({QStringLiteral("Every Page"), QStringLiteral("First Page Only"),
                             QStringLiteral("Pages With Barcodes"), QStringLiteral("Page After Barcode")});
  lblOCRCase_ = named(label("Case Fixing"), "lblOCRCase");
  cboOCRCase_ = named(new QComboBox(this), "cboOCRCase");
  cboOCRCase_->addItems({QStringLiteral("None"), QStringLiteral("ALL CAPS"), QStringLiteral("all lower case"),
                         QStringLiteral("First Letter Only")});
  chkOCRUseFullPage_ = check("Use Full Page OCR for this field", "chkOCRUseFullPage");
  chkADVStripBefore_ = check("Strip fixed characters in front of OCR template", "chkADVStripBefore");
  chkADVStripAfter_ = check("Strip fixed characters at end of OCR template", "chkADVStripAfter");
  chkOCRPage_ = check("Enable Full Page OCR", "chkOCRPage");
  chkADVAppend_ = check("Append during OCR to Field", "chkADVAppend");
  chkOCRBR_ = check("Measure X,Y from bottom-right", "chkOCRBR");
  chkOCR_ = check("Enable OCR stage", "chkOCR");
  // Both stay hidden and outside the grid, yet they hold job settings between Load and Store, and
  // chkOCR_ answers SwitchState.
  chkOCRBR_->hide();
  chkOCR_->hide();
  cmdOCRHelp_ = named(new QPushButton(QStringLiteral("&How to set coordinates"), this), "cmdOCRHelp");

  auto* grid = new QGridLayout(this);
  grid->setContentsMargins(0, 0, 0, 0);
  int row = 0;
  grid->addWidget(label("Use field coordinates for OCR, OMR, Barcode and Zoom Locking features"), row++, 0, 1, 4);
  grid->addWidget(label("Field to Edit"), row, 0);
  grid->addWidget(cboOCRField_, row++, 1, 1, 3);
  grid->addWidget(label("X Coordinate"), row, 0);
  grid->addWidget(txtOCRX_, row, 1);
  grid->addWidget(label("Y Coordinate"), row, 2);
  grid->addWidget(txtOCRY_, row++, 3);
  grid->addWidget(label("Width"), row, 0);
  grid->addWidget(txtOCRW_, row, 1);
  grid->addWidget(label("Height"), row, 2);
  grid->addWidget(txtOCRH_, row++, 3);
  grid->addWidget(lblOCRInterval_, row, 0);
  grid->addWidget(cboOCRInterval_, row, 1);
  grid->addWidget(lblOCRCase_, row, 2);
  grid->addWidget(cboOCRCase_, row++, 3);
  grid->addWidget(lblOCRDict_, row, 0);
  grid->addWidget(txtOCRDict_, row, 1, 1, 2);
  auto* dictButtons = new QHBoxLayout;
  dictButtons->addWidget(cmdSetDictionary_);
  dictButtons->addWidget(cmdEditDict_);
  grid->addLayout(dictButtons, row++, 3);
  grid->addWidget(chkOCRSpace_, row, 0, 1, 2);
  grid->addWidget(chkOCRUseFullPage_, row++, 2, 1, 2);
  grid->addWidget(chkADVStripBefore_, row++, 0, 1, 4);
  grid->addWidget(chkADVStripAfter_, row++, 0, 1, 4);
  grid->addWidget(chkOCRPage_, row, 0, 1, 2);
  grid->addWidget(chkADVAppend_, row++, 2, 1, 2);
  grid->addWidget(cmdOCRHelp_, row++, 0, 1, 2);
  // The counter now stands one past the last used row, so spare height gathers below the controls.
  grid->setRowStretch(row, 1);
}

void ZonesTab::Load(LoadStep step, const OptionsDraft& draft) {
  const JobSettings& job = draft.job;
  switch (step) {
    case LoadStep::Settings:
      chkOCR_->setChecked(job.OcrEnabled);
      txtOCRX_->setText(QString::number(job.OcrZoneX));
      txtOCRY_->setText(QString::number(job.OcrZoneY));
      txtOCRW_->setText(QString::number(job.OcrZoneWidth));
      txtOCRH_->setText(QString::number(job.OcrZoneHeight));
      chkOCRBR_->setChecked(job.OcrZoneFromBottomRight);
      chkOCRSpace_->setChecked(job.OcrStripSpaces);
      chkOCRPage_->setChecked(job.FullPageOcr);
      break;
    case LoadStep::Advanced: chkADVAppend_->setChecked(job.AppendOcrToField); break;
    case LoadStep::Show: {
      // Muted because the handler is called right after: setCurrentIndex signals only on a change,
      // while the explicit call runs it once either way.
      const QSignalBlocker quiet(cboOCRField_);
      cboOCRField_->setCurrentIndex(cboOCRField_->count() > 0 ? 0 : -1);
    }
      cboOCRField_Click();
      UpdateOCRFieldList();
      break;
    default: break;
  }
}

void ZonesTab::Store(StoreStep step, OptionsDraft& draft) {
  JobSettings& job = draft.job;
  switch (step) {
    case StoreStep::OcrZone:
      job.OcrEnabled = chkOCR_->isChecked();
      // A text that does not convert throws here and leaves the draft partly written, so the
      // caller must pass a copy it can drop.
      job.OcrZoneX = ToInt32(txtOCRX_->text());
      job.OcrZoneY = ToInt32(txtOCRY_->text());
      job.OcrZoneWidth = ToInt32(txtOCRW_->text());
      job.OcrZoneHeight = ToInt32(txtOCRH_->text());
      job.OcrZoneFromBottomRight = chkOCRBR_->isChecked();
      job.OcrStripSpaces = chkOCRSpace_->isChecked();
      job.FullPageOcr = chkOCRPage_->isChecked();
      break;
    // Runs the other way round: the box takes the job's value. OcrZone is step 4 and this is step
    // 7, so a change to OcrEnabled made in between shows up in SwitchState.
    case StoreStep::FieldTypes: chkOCR_->setChecked(job.OcrEnabled); break;
    case StoreStep::Advanced: job.AppendOcrToField = chkADVAppend_->isChecked(); break;
    default: break;
  }
}

std::optional<bool> ZonesTab::SwitchState(Switch which) const {
  if (which == Switch::Ocr) return chkOCR_->isChecked();
  return std::nullopt;
}

void ZonesTab::SwitchOff(Switch which) {
  if (which == Switch::Ocr) chkOCR_->setChecked(false);
}

// Stops at the lower of the draft's field count and the created Index rows, since the names are
// read from those rows. With MaxFieldIndex 4 and 3 created rows, labels 1 to 3 stand for fields 0
// to 2.
void ZonesTab::UpdateOCRFieldList() {
  const int fields = std::min<int>(form_.Draft().MaxFieldIndex + 1, form_.CreatedFieldRows());
  {
    // clear() and the first addItem move the selection; unmuted, they would run the handler on a
    // half-built list.
    const QSignalBlocker quiet(cboOCRField_);
    cboOCRField_->clear();
    for (int i = 0; i < fields; ++i)
      cboOCRField_->addItem(QStringLiteral("%1 - %2").arg(i + 1).arg(form_.FieldNameText(i)));
    cboOCRField_->setCurrentIndex(fields > 0 ? 0 : -1);
  }
  // CurrentZoneField still names the field shown before the rebuild, so its controls are saved
  // before the first field is shown.
  cboOCRField_Click();
}

ZoneEntry ZonesTab::EntryFromControls() const {
  ZoneEntry entry;
  // Coordinates are saved as whole numbers: a typed "12.5" becomes "12".
  entry[kX] = QString::number(Coordinate(txtOCRX_));
  entry[kY] = QString::number(Coordinate(txtOCRY_));
  entry[kWidth] = QString::number(Coordinate(txtOCRW_));
  entry[kHeight] = QString::number(Coordinate(txtOCRH_));
  entry[kStripSpaces] = FlagText(chkOCRSpace_->isChecked());
  entry[kDictionary] = txtOCRDict_->text();
  // A list without a selection has index -1 and is saved as "0". A stored "7", which the four-item
  // list lacks, therefore turns into "0" once its field has been shown and saved.
  entry[kPages] = QString::number(std::max(0, cboOCRInterval_->currentIndex()));
  entry[kCase] = QString::number(std::max(0, cboOCRCase_->currentIndex()));
  entry[kFullPage] = FlagText(chkOCRUseFullPage_->isChecked());
  entry[kBefore] = FlagText(chkADVStripBefore_->isChecked());
  entry[kAfter] = FlagText(chkADVStripAfter_->isChecked());
  return entry;
}

void ZonesTab::ShowEntry(const ZoneEntry& stored) {
  // ZoneBufferOf leaves empty entries for fields without a table row; they are shown with the
  // values of NewZoneEntry, which reach the buffer at the next save.
  const ZoneEntry entry = IsEmptyZoneEntry(stored) ? NewZoneEntry() : stored;
  txtOCRX_->setText(entry[kX]);
  txtOCRY_->setText(entry[kY]);
  txtOCRW_->setText(entry[kWidth]);
  txtOCRH_->setText(entry[kHeight]);
  chkOCRSpace_->setChecked(IsSet(entry[kStripSpaces]));
  txtOCRDict_->setText(entry[kDictionary]);
  // A position the list does not have leaves it without a selection.
  const auto position = [](QComboBox* box, const QString& value) {
    bool ok = false;
    const int index = value.trimmed().toInt(&ok);
    box->setCurrentIndex(ok && index >= 0 && index < box->count() ? index : -1);
  };
  position(cboOCRInterval_, entry[kPages]);
  position(cboOCRCase_, entry[kCase]);
  chkOCRUseFullPage_->setChecked(IsSet(entry[kFullPage]));
  chkADVStripBefore_->setChecked(IsSet(entry[kBefore]));
  chkADVStripAfter_->setChecked(IsSet(entry[kAfter]));
}

// Changes what can be edited, not the values, which are still saved for the other types. The
// coordinate boxes are left alone because Barcode fields and zoom locking use them too. An OMR
// field keeps just the page choice from this group.
void ZonesTab::EnableForType(const QString& type) {
  const bool ocr = type == QLatin1String("OCR");
  const bool pages = ocr || type == QLatin1String("OMR");
  for (QWidget* control :
       std::initializer_list<QWidget*>{chkOCRUseFullPage_, lblOCRDict_, txtOCRDict_, cmdSetDictionary_, cmdEditDict_,
                                       chkOCRSpace_, lblOCRCase_, cboOCRCase_, chkADVStripBefore_, chkADVStripAfter_})
    control->setEnabled(ocr);
  lblOCRInterval_->setEnabled(pages);
  cboOCRInterval_->setEnabled(pages);
}

// The old field is saved before the new one is shown: going from field 0 to 2 writes the controls
// to buffer[0], shows buffer[2] and then sets CurrentZoneField to 2. While CurrentZoneField is -1
// nothing is saved, which keeps the job's zone, loaded at the Settings step, out of the field
// entries.
void ZonesTab::cboOCRField_Click() {
  ZoneBuffer& buffer = form_.FieldZoneBuffer;
  const int shown = form_.CurrentZoneField;
  // A field a lower count removed has no entry left; its pending values go.
  if (shown >= 0 && shown < static_cast<int>(buffer.size())) buffer[shown] = EntryFromControls();
  qint16 field = -1;
  try {
    field = form_.GetField(cboOCRField_->currentText());
  } catch (const common::QmError&) {
    // Controls and CurrentZoneField stay as they are, so the next call saves them to the same
    // field again.
    return;
  }
  if (field < 0) return;
  ShowEntry(field < static_cast<int>(buffer.size()) ? buffer[field] : ZoneEntry{});
  EnableForType(form_.FieldTypeText(field));
  // Set last, once the controls hold this field's values, since the next call saves them under
  // this index.
  form_.CurrentZoneField = field;
}

void ZonesTab::CoordinateValidate(QWidget* box) {
  auto* edit = static_cast<QLineEdit*>(box);
  // The result is dropped; what counts is whether the conversion throws. An empty text, "abc" or
  // "3000000000" becomes "0", while "12.5" stays as typed until it is saved.
  try {
    ToInt32(edit->text());
  } catch (const common::QmError&) {
    edit->setText(QStringLiteral("0"));
  }
}

void ZonesTab::cmdSetDictionary_Click() {
  common::FileDialogRequest request;
  request.title = QStringLiteral("Select an OCR Dictionary File");
  request.filter = QStringLiteral("Text Files (*.TXT)|*.txt|All Files (*.*)|*.*");
  request.filterIndex = 1;
  const std::optional<QString> chosen = form_.State().services.dialogs().GetOpenFileName(request);
  // A cancel or an empty choice keeps the present dictionary.
  if (chosen && !chosen->isEmpty()) txtOCRDict_->setText(*chosen);
}

void ZonesTab::cmdEditDict_Click() {
  form_.OpenInEditor(txtOCRDict_->text());  // what the editor makes of it is its own business
}

void ZonesTab::cmdOCRHelp_Click() {
  // The steps quote captions found outside this page, such as 'Set Field Coordinates', so a
  // renaming there has to be followed here.
  const QString text = QStringLiteral(
      "1 - Click OK to exit the Options screen.\n"
      "2a - To open an existing image, click the 'Browse' button, located on the bottom-right of the screen.\n"
      "2b - To scan a new image, select 'Scan to Input Folder' from the 'Scan' menu to scan an example page.\n"
      "3 - Image will be displayed on screen.  Now select 'Set Field Coordinates' from the 'Mouse Action' option box "
      "on the right.\n"
      "4 - Draw a box around the region to be OCR'ed.\n"
      "5 - A dialog box will prompt you to enter the field number for this zone.\n"
      "\n"
      "The coordinates of the zone will now appear under the field you selected.  Be sure to save the new settings!");
  form_.State().services.prompter().Message(
      text, QStringLiteral("How to Set OCR, OMR, Barcode and Zoom Locking Coordinates"));
}

}  // namespace quillmark
