// The Index and Zones & OCR pages and the Database page's field rows on the
// offscreen platform: the field count making and hiding rows on both pages,
// the row scroll, the type validation, the field checks of an apply, the
// field store, and the zone buffer behind "Field to Edit".

#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTabWidget>

#include "quillmark/engine/state/field_defs.h"
#include "quillmark/options/db_field_rows.h"
#include "quillmark/options/field_count.h"
#include "quillmark/options/index_tab.h"
#include "quillmark/options/zones_tab.h"
#include "tests/quillmark/options/options_dialog_fixture.h"

using namespace quillmark;

namespace {

// Drives the options dialog as a user would and checks the result in its controls, its draft, its
// zone buffer and, after an apply, in qm. Each test fills qm through UseFields before it builds a
// frmOptions, because the dialog takes its starting values from qm. SetCount and SetType follow an
// edit with a focus-out event, while tests that want only the apply's own checks write to the
// controls directly. Messages and file choosers are recorded by prompter and dialogs, so tests can
// count them and supply answers. Fields count from 0 in names and indexes but from 1 on screen.
class FieldPagesTest : public OptionsDialogFixture {
 protected:
  // A job of `count` Text fields named F1, F2, ..., field i's zone at
  // (10 i, 20 i).
  void UseFields(int count) {
    // MaxFieldIndex is the last index, not the count, so five fields give 4. It has to agree with
    // the size of FieldDefs set on the next line.
    qm.MaxFieldIndex = static_cast<qint16>(count - 1);
    qm.FieldDefs.assign(count, DefaultFieldRow());
    for (int i = 0; i < count; ++i) {
      FieldRow& row = qm.FieldDefs[i];
      row[Field::FieldType] = "Text";
      row[Field::FieldName] = QStringLiteral("F%1").arg(i + 1);
      // Every field gets a zone of its own, so a test can tell whose zone it sees. Field 1 sits at
      // (0, 0) and field 10, index 9, at (90, 180).
      row[Field::ZoneX] = QString::number(10 * i);
      row[Field::ZoneY] = QString::number(20 * i);
    }
  }

  // Builds the object name of a row's control from the zero-based row, so "txtIndexName" and 5
  // give "txtIndexName_5", the name box of field 6.
  static QString Row(const char* name, int i) { return QStringLiteral("%1_%2").arg(QLatin1String(name)).arg(i); }

  static void SetCount(frmOptions& dialog, const QString& count) {
    dialog.Index().txtMaxFields()->setText(count);
    // setText alone moves no focus, so the event is sent by hand to stand for the user tabbing out
    // of the box.
    Leave(dialog.Index().txtMaxFields());
  }
  static void SetType(frmOptions& dialog, int row, const QString& type) {
    QComboBox* box = dialog.Index().Rows().cboIndexType(row);
    // Sets the text without choosing a list entry, as typing would. QComboBox ignores setEditText
    // unless the box is editable.
    box->setEditText(type);
    Leave(box);
  }
  // QComboBox signals a change only when the index differs, so picking the field already shown
  // does nothing.
  static void PickZoneField(frmOptions& dialog, int field) { List(dialog, "cboOCRField")->setCurrentIndex(field); }
};

TEST_F(FieldPagesTest, FiveToSixMakesRowSixOnBothPagesAndOneZoneEntry) {
  UseFields(5);
  frmOptions dialog(qm);
  IndexFieldRows& rows = dialog.Index().Rows();
  DbFieldRows& db = dialog.DbRows();
  EXPECT_EQ(dialog.Index().txtMaxFields()->text(), "5");
  EXPECT_EQ(rows.CreatedRows(), 5);
  EXPECT_EQ(db.CreatedRows(), 5);
  EXPECT_EQ(rows.VScroll1()->maximum(), 0);
  // Looked up with findChild because Control would report the missing widget as a failure, and
  // here its absence is what is wanted: row 6 must not exist before the count asks for it.
  EXPECT_EQ(dialog.findChild<QComboBox*>("cboIndexType_5"), nullptr);

  SetCount(dialog, "6");
  EXPECT_EQ(dialog.Draft().MaxFieldIndex, 5);
  EXPECT_EQ(rows.CreatedRows(), 6);
  EXPECT_EQ(db.CreatedRows(), 6);
  EXPECT_EQ(dialog.FieldZoneBuffer.size(), 6u);
  EXPECT_EQ(dialog.FieldZoneBuffer[5], NewZoneEntry());
  // Above five rows the range is the row count less 4, so 6 gives 2, as 99 gives 95 in the
  // scrolling test. Five rows fit without scrolling and give 0, not 1.
  EXPECT_EQ(rows.VScroll1()->maximum(), 2);
  EXPECT_EQ(db.vscDBFields()->maximum(), 2);
  EXPECT_EQ(Control<QLabel>(dialog, "lblIndexNum_5")->text(), "6");
  EXPECT_EQ(Control<QLabel>(dialog, "lblDBFieldNum_5")->text(), "6");
  EXPECT_EQ(List(dialog, "cboIndexType_5")->currentText(), "Unused");
  EXPECT_EQ(List(dialog, "cboIndexType_5")->count(), 13);
  // Eight controls on the Index page and four on the Database page make up a row. isHidden is
  // asked rather than isVisible because this dialog is never shown, which makes isVisible false
  // for every child whatever the row code did.
  for (const char* name : {"lblIndexNum", "cboIndexType", "txtIndexName", "txtIndexDefault", "chkRequired", "chkFolder",
                           "chkFilename", "chkCarry", "lblDBFieldNum", "cboDBField", "chkDBEdit", "cboDBFilter"})
    EXPECT_FALSE(Control<QWidget>(dialog, Row(name, 5))->isHidden()) << name;
  // Row 6 lies one row spacing below row 5, and the tab order runs row by row.
  EXPECT_EQ(rows.RowTop(5) - rows.RowTop(4), 360);
  std::vector<QString> chain;
  // Walks the ring of focus widgets once, from the type box of row 5 back to itself. Keeping only
  // the frame's own children that accept focus drops labels and the line edits inside the combo
  // boxes. The starting box ends the loop and so is not in the list: six rows of seven controls
  // leave 41 names, wrapping from row 6 to row 1.
  for (QWidget* w = rows.cboIndexType(4)->nextInFocusChain(); w != rows.cboIndexType(4); w = w->nextInFocusChain())
    if (w->parentWidget() == rows.Frame() && w->focusPolicy() != Qt::NoFocus) chain.push_back(w->objectName());
  EXPECT_EQ(chain,
            (std::vector<QString>{
                "txtIndexName_4",    "txtIndexDefault_4", "chkRequired_4",     "chkFolder_4",       "chkFilename_4",
                "chkCarry_4",        "cboIndexType_5",    "txtIndexName_5",    "txtIndexDefault_5", "chkRequired_5",
                "chkFolder_5",       "chkFilename_5",     "chkCarry_5",        "cboIndexType_0",    "txtIndexName_0",
                "txtIndexDefault_0", "chkRequired_0",     "chkFolder_0",       "chkFilename_0",     "chkCarry_0",
                "cboIndexType_1",    "txtIndexName_1",    "txtIndexDefault_1", "chkRequired_1",     "chkFolder_1",
                "chkFilename_1",     "chkCarry_1",        "cboIndexType_2",    "txtIndexName_2",    "txtIndexDefault_2",
                "chkRequired_2",     "chkFolder_2",       "chkFilename_2",     "chkCarry_2",        "cboIndexType_3",
                "txtIndexName_3",    "txtIndexDefault_3", "chkRequired_3",     "chkFolder_3",       "chkFilename_3",
                "chkCarry_3"}));
  EXPECT_EQ(List(dialog, "cboOCRField")->count(), 6);
  EXPECT_TRUE(prompter.calls().empty());
}

TEST_F(FieldPagesTest, LoweringAndRaisingTheCountBringsRowsAndZonesBack) {
  UseFields(10);
  for (int i = 6; i < 10; ++i) {
    // Indexes 7 and 9 become List and 6 and 8 become Date, so a row that came back with its
    // neighbour's type would be noticed.
    qm.FieldDefs[i][Field::FieldType] = i % 2 ? "List" : "Date";
    // Flags are given here both as "True" and as "1". Both must load as a checked box, and OK then
    // writes either one back as "1".
    qm.FieldDefs[i][Field::FieldRequired] = "True";
    qm.FieldDefs[i][Field::FieldCarryForward] = "1";
    qm.FieldDefs[i][Field::FieldDbColumn] = QStringLiteral("COL%1").arg(i);
    qm.FieldDefs[i][Field::FieldDbEditable] = "True";
  }
  frmOptions dialog(qm);
  PickZoneField(dialog, 8);  // field 9 shown while the count drops
  SetCount(dialog, "6");
  IndexFieldRows& rows = dialog.Index().Rows();
  // Lowering the count hides rows but does not delete them, so CreatedRows stays at 10. It counts
  // the rows made, not the rows in use.
  EXPECT_EQ(rows.CreatedRows(), 10);
  EXPECT_TRUE(rows.cboIndexType(6)->isHidden());
  EXPECT_TRUE(dialog.DbRows().cboDBField(9)->isHidden());
  EXPECT_FALSE(rows.cboIndexType(5)->isHidden());
  // The buffer really is cut to six entries, so the zones checked after the count goes back up
  // cannot have been waiting in the buffer itself.
  EXPECT_EQ(dialog.FieldZoneBuffer.size(), 6u);
  // Field 9 no longer exists at a count of 6, so the chooser falls back to the first field instead
  // of keeping an index past its end.
  EXPECT_EQ(List(dialog, "cboOCRField")->currentText(), "1 - F1");
  EXPECT_EQ(List(dialog, "cboOCRField")->count(), 6);
  EXPECT_EQ(rows.VScroll1()->maximum(), 2);

  SetCount(dialog, "10");
  for (int i = 6; i < 10; ++i) {
    SCOPED_TRACE(i);
    EXPECT_FALSE(rows.cboIndexType(i)->isHidden());
    EXPECT_EQ(rows.txtIndexName(i)->text(), QStringLiteral("F%1").arg(i + 1));
    EXPECT_EQ(rows.cboIndexType(i)->currentText(), i % 2 ? "List" : "Date");
    EXPECT_TRUE(rows.chkRequired(i)->isChecked());
    EXPECT_TRUE(rows.chkCarry(i)->isChecked());
    EXPECT_FALSE(rows.chkFolder(i)->isChecked());
    EXPECT_EQ(dialog.DbRows().cboDBField(i)->currentText(), QStringLiteral("COL%1").arg(i));
    EXPECT_TRUE(dialog.DbRows().chkDBEdit(i)->isChecked());
    EXPECT_EQ(dialog.FieldZoneBuffer[i][0], QString::number(10 * i));  // the zone came back with its row
  }
  for (int i = 6; i < 10; ++i) {
    // A failed field check would keep OK from storing anything. The List rows therefore get the
    // name of a file that exists, and the Date rows an empty default.
    rows.txtIndexDefault(i)->setText(i % 2 ? folder_.Write("codes.txt", "A\r\n") : "");
  }
  dialog.cmdOK_Click();
  ASSERT_EQ(qm.FieldDefs.size(), 10u);
  EXPECT_EQ(qm.FieldDefs[9][Field::ZoneY], "180");
  EXPECT_EQ(qm.FieldDefs[9][Field::FieldRequired], "1");
  EXPECT_EQ(qm.FieldDefs[9][Field::FieldDbEditable], "1");
  // Nobody set the folder flag for this field. An unchecked box is still stored, as "0".
  EXPECT_EQ(qm.FieldDefs[8][Field::FieldFolder], "0");
}

TEST_F(FieldPagesTest, ANinetyNineFieldJobScrollsEveryRowIntoViewAndSavesUnchanged) {
  UseFields(99);
  // The first OK brings the table into the form the dialog stores. The second shows that this form
  // loads and passes again without a message, so the snapshot taken next is a steady baseline.
  for (int round = 0; round < 2; ++round) {
    frmOptions dialog(qm);
    dialog.cmdOK_Click();
    EXPECT_TRUE(prompter.calls().empty());
  }
  const QByteArray saved = SavedNow();
  frmOptions dialog(qm);
  // Resizing to the same size marks the size as set explicitly, so show() keeps it and does not
  // adjust the window to its size hint. The frame is then measured at the dialog's own size.
  dialog.resize(dialog.size());
  dialog.show();
  // Takes a FieldRowBlock, the type through which both pages' rows can be checked with the same
  // code.
  const auto everyRowCanBeSeen = [](FieldRowBlock& block, int rows) {
    QScrollBar* bar = block.ScrollBar();
    EXPECT_EQ(bar->maximum(), rows - 4);
    // Controls are grouped by the number after the last underscore in their names, so
    // "chkCarry_98" goes to index 98. A number beyond the rows makes at() throw instead of writing
    // past the end.
    std::vector<std::vector<QWidget*>> controls(rows);
    for (QWidget* control : block.Frame()->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
      controls.at(control->objectName().section('_', -1).toInt()).push_back(control);
    std::vector<bool> seen(rows, false);
    for (int value = bar->minimum(); value <= bar->maximum(); ++value) {
      bar->setValue(value);
      const QRect frame = block.Frame()->rect();
      for (int i = 0; i < rows; ++i) {
        // A row counts as seen only if a single scroll position holds all its controls entirely
        // inside the frame; a row cut by the edge does not. Starting from "not empty" keeps a row
        // without controls from passing.
        bool inside = !controls[i].empty();
        for (QWidget* control : controls[i]) inside = inside && frame.contains(control->geometry());
        if (inside) seen[i] = true;
      }
    }
    for (int i = 0; i < rows; ++i) EXPECT_TRUE(seen[i]) << "row " << i + 1;
    // After stepping through the whole range the first row must return to its exact starting
    // place, so moving the rows adds up no error.
    bar->setValue(0);
    EXPECT_EQ(block.RowTop(0), block.FirstRowTop());
  };
  everyRowCanBeSeen(dialog.Index().Rows(), 99);
  everyRowCanBeSeen(dialog.DbRows(), 99);
  dialog.cmdOK_Click();
  // Scrolling moves widgets only. A save after it must give the same bytes as before.
  EXPECT_EQ(SavedNow(), saved);
}

TEST_F(FieldPagesTest, EveryTypeNameShowsWholeInTheTypeColumn) {
  UseFields(1);
  frmOptions dialog(qm);
  dialog.show();
  auto* tabs = dialog.findChild<QTabWidget*>("tbsOptions");
  // The Index page may lie inside another widget, and indexOf gives -1 for anything that is not
  // itself a tab page. The loop climbs the parents until it reaches the one the tab widget knows.
  QWidget* page = &dialog.Index();
  while (tabs->indexOf(page) < 0) page = page->parentWidget();
  tabs->setCurrentWidget(page);
  // Lets pending layout and resize events run, since the widths read below are final only after
  // them.
  QApplication::processEvents();
  QComboBox* type = dialog.Index().Rows().cboIndexType(0);
  const QLineEdit* edit = type->lineEdit();
  // The line edit keeps a 2-pixel margin each side of its text.
  for (const QString& name : FieldTypeNames())
    EXPECT_LE(edit->fontMetrics().horizontalAdvance(name) + 4, edit->contentsRect().width()) << name.toStdString();
}

TEST_F(FieldPagesTest, CancelPutsTheCountInForceBack) {
  UseFields(8);
  const FieldTable before = qm.FieldDefs;
  {
    frmOptions dialog(qm);
    SetCount(dialog, "6");
    dialog.cmdCancel_Click();
  }
  EXPECT_EQ(qm.MaxFieldIndex, 7);
  EXPECT_EQ(qm.FieldDefs, before);
  {
    frmOptions dialog(qm);
    SetCount(dialog, "6");
    dialog.cmdApply_Click();
    EXPECT_TRUE(dialog.ApplySucceeded);
    // A successful apply moves the point that Cancel returns to. The count went from 8 to 6, so
    // the last index in force is now 5, and cancelling after a change to 7 must give 5, not the 7
    // of the first opening.
    EXPECT_EQ(dialog.FieldIndexAtOpen, 5);
    SetCount(dialog, "7");
    dialog.cmdCancel_Click();
  }
  EXPECT_EQ(qm.MaxFieldIndex, 5);
  EXPECT_EQ(qm.FieldDefs.size(), 6u);
}

TEST_F(FieldPagesTest, BadCountsAreRefusedOrCorrected) {
  UseFields(6);
  frmOptions dialog(qm);
  // Text that is no number is refused: the message appears, the text stays for correcting, and
  // both the draft and the rows keep the old count.
  SetCount(dialog, "many");
  EXPECT_EQ(prompter.MessageTexts(), std::vector<QString>{"Maximum Index Fields must be numeric."});
  EXPECT_EQ(dialog.Index().txtMaxFields()->text(), "many");
  EXPECT_EQ(dialog.Draft().MaxFieldIndex, 5);
  EXPECT_EQ(dialog.Index().Rows().CreatedRows(), 6);
  // A number out of range is corrected instead of refused. Below the minimum of five it becomes
  // "5", last index 4, and the sixth row is hidden.
  SetCount(dialog, "3");
  EXPECT_EQ(dialog.Index().txtMaxFields()->text(), "5");
  EXPECT_EQ(dialog.Draft().MaxFieldIndex, 4);
  EXPECT_TRUE(dialog.Index().Rows().cboIndexType(5)->isHidden());
  // Exponent notation is accepted as a number, and the billion it stands for is held to the
  // maximum of 99. With this the test has three messages, one for each bad entry.
  SetCount(dialog, "1e9");
  EXPECT_EQ(dialog.Index().txtMaxFields()->text(), "99");
  EXPECT_EQ(dialog.Index().Rows().CreatedRows(), 99);
  EXPECT_EQ(prompter.calls().size(), 3u);
}

TEST_F(FieldPagesTest, TypeValidationAsksAboutAutoSaveOnceAndRebuildsTheLists) {
  UseFields(5);
  // The question is asked only while auto-save is off, so it must start off for the first
  // Autonumber to raise it.
  qm.job.ResaveConfigAfterBatch = false;
  qm.job.AuditField = -1;
  frmOptions dialog(qm);
  int logListRebuilds = 0;
  dialog.UpdateLogListsHook = [&logListRebuilds](bool keep) {
    EXPECT_TRUE(keep);
    ++logListRebuilds;
  };
  // One answer is queued for two Autonumber fields. Even after a No the same dialog must not ask
  // again, while the hook still runs for each type change and reaches 2.
  prompter.QueueAnswer(common::MsgResult::No);
  SetType(dialog, 1, "Autonumber");
  SetType(dialog, 2, "Autonumber");
  ASSERT_EQ(prompter.calls().size(), 1u);
  EXPECT_EQ(prompter.calls()[0].message.title, "Autonumber Field Options");
  EXPECT_EQ(prompter.calls()[0].message.buttons, common::MsgButtons::YesNo);
  EXPECT_FALSE(Check(dialog, "chkAutoSave")->isChecked());
  EXPECT_EQ(logListRebuilds, 2);

  // A Filename field takes no default, so its box is disabled. Changing the type again must enable
  // it.
  SetType(dialog, 3, "Filename");
  EXPECT_FALSE(dialog.Index().Rows().txtIndexDefault(3)->isEnabled());
  SetType(dialog, 3, "List");
  EXPECT_TRUE(dialog.Index().Rows().txtIndexDefault(3)->isEnabled());
  QComboBox* audit = dialog.Index().cboAuditField();
  EXPECT_EQ(audit->currentText(), "None");
  EXPECT_EQ(audit->count(), 3);
  // Makes a choice for the next type change to preserve: the list is rebuilt when field 1 becomes
  // Fixed, and the box must then read "Field 4", the one List field.
  audit->setCurrentIndex(2);
  SetType(dialog, 0, "Fixed");
  EXPECT_EQ(audit->currentText(), "Field 4");
  QComboBox* defaults = dialog.Index().cboIndexDefault();
  EXPECT_EQ(defaults->itemText(0), "Field 2");  // Fixed is no default field
  // A second opening asks again; a checked auto-save is never asked about.
  frmOptions again(qm);
  prompter.Clear();
  prompter.QueueAnswer(common::MsgResult::Yes);
  SetType(again, 1, "Autonumber");
  EXPECT_TRUE(Check(again, "chkAutoSave")->isChecked());
  SetType(again, 2, "Autonumber");
  EXPECT_EQ(prompter.calls().size(), 1u);
}

TEST_F(FieldPagesTest, AFieldRuleFailureStoresNothingAndOmrGoesOn) {
  UseFields(5);
  qm.job.DisplayFields = 7;
  const FieldTable before = qm.FieldDefs;
  frmOptions dialog(qm);
  IndexFieldRows& rows = dialog.Index().Rows();
  // Types and defaults are set without leaving the boxes, so what follows tests the checks made by
  // the apply. Two fields are wrong, but only the first may be reported. The new name on field 1
  // is valid and shows that not even good rows are stored.
  rows.cboIndexType(1)->setEditText("Numbers");
  rows.txtIndexDefault(1)->setText("12a");
  rows.cboIndexType(2)->setEditText("Date");
  rows.txtIndexDefault(2)->setText("soon");
  rows.txtIndexName(0)->setText("Changed");
  dialog.cmdApply_Click();
  EXPECT_FALSE(dialog.ApplySucceeded);
  EXPECT_EQ(prompter.calls().size(), 1u);  // the Numbers rule stops the checks
  EXPECT_FALSE(dialog.Index().FieldChecksRanToEnd());
  EXPECT_EQ(qm.FieldDefs, before);
  EXPECT_TRUE(qm.batch.SettingsChanged);

  prompter.Clear();
  // An OMR field with an unusable template only warns. The checks go on to the end, the apply
  // succeeds and "0" is stored as its template.
  rows.cboIndexType(1)->setEditText("OMR");
  rows.txtIndexDefault(2)->setText("3/4/2005");
  // The order of day and month depends on the locale. US English reads 3/4/2005 as March 4, stored
  // as "2005-03-04"; a day-first locale would read April 3. The default locale holds for the whole
  // process, so it is set back to C right after the apply.
  QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
  dialog.cmdApply_Click();
  QLocale::setDefault(QLocale::c());
  EXPECT_TRUE(dialog.ApplySucceeded);
  EXPECT_TRUE(dialog.Index().FieldChecksRanToEnd());
  EXPECT_EQ(prompter.calls().size(), 1u);
  EXPECT_EQ(prompter.calls()[0].message.title, "OMR Template Not Set");
  EXPECT_EQ(qm.FieldDefs[1][Field::FieldTemplate], "0");
  EXPECT_EQ(qm.FieldDefs[2][Field::FieldTemplate], "2005-03-04");
  EXPECT_EQ(qm.FieldDefs[0][Field::FieldName], "Changed");
  EXPECT_TRUE(qm.job.OcrEnabled);  // an OMR field reads marks
}

TEST_F(FieldPagesTest, AuditAndDisplayFailuresEndTheApplyWithNothingStored) {
  UseFields(5);
  // Field 3 is the only List field and so the only valid audit field. With pre-indexing on, even
  // that choice fails, which is the first case; field 1 is Text and fails the type rule in the
  // second.
  qm.FieldDefs[2][Field::FieldType] = "List";
  qm.FieldDefs[2][Field::FieldTemplate] = folder_.Write("codes.txt", "A\r\n");
  qm.job.AuditField = 2;
  qm.job.PreIndexBatch = true;
  // Cleared beforehand so that the loop can show these failures leave it unset.
  qm.batch.SettingsChanged = false;
  struct Case {
    const char* audit;
    const char* display;
    QString message;
    QString title;
  };
  // Two kinds of failure are told apart by title: a broken rule says "Cannot save settings", while
  // text that cannot be converted, in either box, is reported as a type mismatch.
  const std::vector<Case> cases = {
      {"Field 3", "5", "Audit field cannot be used with Pre-Indexed batches.  Pre-Indexing will be turned off.",
       "Cannot save settings"},
      {"Field 1", "5", "Audit fields must be of type 'List'", "Cannot save settings"},
      {"Any thing", "5", "13 - Type mismatch", "Error Saving Settings!"},
      {"None", "lots", "13 - Type mismatch", "Error Saving Settings!"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.audit);
    prompter.Clear();
    const OptionsDraft before = DraftOf(qm);
    frmOptions dialog(qm);
    dialog.Index().cboAuditField()->setEditText(c.audit);
    Box(dialog, "txtDisplayFields")->setText(c.display);
    // A valid edit made beside the bad one. If an apply stored fields before checking the audit
    // and display boxes, the comparison with the earlier table would catch it.
    Box(dialog, "txtIndexName_0")->setText("Changed");
    dialog.cmdApply_Click();
    EXPECT_FALSE(dialog.ApplySucceeded);
    ASSERT_EQ(prompter.calls().size(), 1u);
    EXPECT_EQ(prompter.calls()[0].message.text, c.message);
    EXPECT_EQ(prompter.calls()[0].message.title, c.title);
    EXPECT_EQ(qm.FieldDefs, before.FieldDefs);
    EXPECT_FALSE(qm.batch.SettingsChanged);
  }
  // The pre-index failure left the box unchecked: the next apply passes.
  frmOptions dialog(qm);
  dialog.Index().cboAuditField()->setEditText("Field 3");
  // This dialog is new and loads from qm, not from the failed ones, so the test clears the box
  // itself. Field 3 is then accepted as the audit field.
  Check(dialog, "chkPreIndex")->setChecked(false);
  Box(dialog, "txtDisplayFields")->setText("40");
  dialog.cmdApply_Click();
  EXPECT_TRUE(dialog.ApplySucceeded);
  EXPECT_EQ(qm.job.AuditField, 2);
  EXPECT_FALSE(qm.job.PreIndexBatch);
  // A display count that is numeric but too large does not fail the apply as "lots" did; 40 is
  // stored as 15.
  EXPECT_EQ(qm.job.DisplayFields, 15);
}

TEST_F(FieldPagesTest, DefaultAndAuditFieldsNeverNameAFieldBeyondTheCount) {
  UseFields(8);
  qm.FieldDefs[7][Field::FieldType] = "List";
  qm.FieldDefs[7][Field::FieldTemplate] = folder_.Write("codes.txt", "A\r\n");
  // Both settings start on fields that a count of 5 removes: index 7 is field 8 and index 6 is
  // field 7.
  qm.job.AuditField = 7;
  qm.job.DefaultField = 6;
  frmOptions dialog(qm);
  EXPECT_EQ(dialog.Index().cboAuditField()->currentText(), "Field 8");
  EXPECT_EQ(dialog.Index().cboIndexDefault()->currentText(), "Field 7");
  SetCount(dialog, "5");
  EXPECT_EQ(dialog.Index().cboAuditField()->currentText(), "None");
  EXPECT_EQ(dialog.Index().cboIndexDefault()->currentText(), "Field 1");
  dialog.cmdOK_Click();
  // The fallbacks differ. No audit field is stored as -1, shown as "None", whereas the default
  // field falls back to index 0, "Field 1".
  EXPECT_EQ(qm.job.AuditField, -1);
  EXPECT_EQ(qm.job.DefaultField, 0);
  EXPECT_EQ(qm.MaxFieldIndex, 4);
}

TEST_F(FieldPagesTest, EditListsAndAutofillOpenWhatTheFieldsName) {
  UseFields(5);
  qm.FieldDefs[1][Field::FieldType] = "List";
  qm.FieldDefs[1][Field::FieldTemplate] = "codes.txt";
  qm.FieldDefs[3][Field::FieldType] = "List";
  qm.FieldDefs[3][Field::FieldTemplate] = "/data/my lists/names.txt";
  qm.FieldDefs[4][Field::FieldType] = "List";
  // A Numbers field with "x" as its default breaks a field rule, which makes the apply behind the
  // autofill button fail on purpose.
  qm.FieldDefs[0][Field::FieldType] = "Numbers";
  qm.FieldDefs[0][Field::FieldTemplate] = "x";
  qm.job.DbSource = "DSN=docs";
  frmOptions dialog(qm);
  QStringList opened;
  CaptureEditor(dialog, opened);
  dialog.Index().cmdEditLists_Click();
  // Files open in field order. A bare name is looked up in the test's folder and a full path,
  // spaces included, is used as it stands. Field 5 is a List with no file named here and adds
  // nothing.
  EXPECT_EQ(opened, (QStringList{folder_.file("codes.txt"), "/data/my lists/names.txt"}));

  // Stays empty unless the hook is called, so the test can tell that the match dialog was opened
  // although no real one appears.
  std::optional<MatchOpener> shown;
  dialog.Index().ShowMatchDialog = [&shown](const MatchOpener& opener) { shown = opener; };
  dialog.Index().cmdAutofill_Click();  // the apply fails, the dialog opens all the same
  EXPECT_FALSE(dialog.ApplySucceeded);
  ASSERT_TRUE(shown.has_value());
  EXPECT_EQ(shown->dbSource, "DSN=docs");
}

TEST_F(FieldPagesTest, ZoneValuesFollowTheFieldSwitch) {
  UseFields(5);
  qm.FieldDefs[1][Field::ZoneX] = "100";
  qm.FieldDefs[1][Field::ZoneY] = "200";
  qm.FieldDefs[1][Field::ZoneWidth] = "300";
  qm.FieldDefs[1][Field::ZoneHeight] = "50";
  qm.FieldDefs[1][Field::FieldName] = "Invoice";
  // Differs from field 1's own 0, so the X box shows which of the two the page loaded.
  qm.job.OcrZoneX = 7;
  frmOptions dialog(qm);
  QComboBox* chooser = List(dialog, "cboOCRField");
  EXPECT_EQ(chooser->itemText(1), "2 - Invoice");
  EXPECT_EQ(Box(dialog, "txtOCRX")->text(), "0");  // field 1's, not the job-wide value
  PickZoneField(dialog, 1);
  EXPECT_EQ(Box(dialog, "txtOCRX")->text(), "100");
  EXPECT_EQ(Box(dialog, "txtOCRH")->text(), "50");
  PickZoneField(dialog, 0);
  EXPECT_EQ(Box(dialog, "txtOCRX")->text(), "0");
  PickZoneField(dialog, 1);
  Box(dialog, "txtOCRX")->setText("120");
  // Switching away is what writes the shown values into the buffer. The typed 120 must therefore
  // still be there when field 2 is chosen again.
  PickZoneField(dialog, 2);
  PickZoneField(dialog, 1);
  EXPECT_EQ(Box(dialog, "txtOCRX")->text(), "120");
  Box(dialog, "txtOCRY")->setText("12a");
  Leave(Box(dialog, "txtOCRY"));
  EXPECT_EQ(Box(dialog, "txtOCRY")->text(), "0");

  // Apply takes the buffer as it stands and the shown values as the job's zone.
  PickZoneField(dialog, 2);
  Box(dialog, "txtOCRX")->setText("333");
  dialog.cmdApply_Click();
  ASSERT_TRUE(dialog.ApplySucceeded);
  // No switch has followed the typing of 333, so the buffer still holds field 3's loaded X, 10 * 2
  // = 20, and that is stored. Field 2's 120 reached the buffer at an earlier switch.
  EXPECT_EQ(qm.FieldDefs[2][Field::ZoneX], "20");
  EXPECT_EQ(qm.FieldDefs[1][Field::ZoneX], "120");
  EXPECT_EQ(qm.job.OcrZoneX, 333);
  // OK switches fields first: field 3 keeps the typed value, the job takes field 1's zone.
  dialog.cmdOK_Click();
  EXPECT_EQ(qm.FieldDefs[2][Field::ZoneX], "333");
  EXPECT_EQ(qm.job.OcrZoneX, 0);
}

TEST_F(FieldPagesTest, ZoneControlsAreEnabledByTheShownFieldsType) {
  UseFields(5);
  qm.FieldDefs[0][Field::FieldType] = "OCR";
  qm.FieldDefs[1][Field::FieldType] = "OMR";
  frmOptions dialog(qm);
  // An OCR field enables all of these, an OMR field only the page interval, and a Text field
  // neither. The position boxes and the two checks in the next list stay usable for every type.
  const std::vector<const char*> ocrOnly = {"chkOCRUseFullPage", "lblOCRDict",      "txtOCRDict", "cmdSetDictionary",
                                            "cmdEditDict",       "chkOCRSpace",     "lblOCRCase", "cboOCRCase",
                                            "chkADVStripBefore", "chkADVStripAfter"};
  const std::vector<const char*> always = {"txtOCRX", "txtOCRY", "txtOCRW", "txtOCRH", "chkOCRPage", "chkADVAppend"};
  struct Case {
    int field;
    bool ocr;
    bool pages;
  };
  for (const Case& c : std::vector<Case>{{0, true, true}, {1, false, true}, {2, false, false}}) {
    SCOPED_TRACE(c.field);
    PickZoneField(dialog, c.field);
    for (const char* name : ocrOnly) EXPECT_EQ(Control<QWidget>(dialog, name)->isEnabled(), c.ocr) << name;
    EXPECT_EQ(Control<QWidget>(dialog, "cboOCRInterval")->isEnabled(), c.pages);
    EXPECT_EQ(Control<QWidget>(dialog, "lblOCRInterval")->isEnabled(), c.pages);
    for (const char* name : always) EXPECT_TRUE(Control<QWidget>(dialog, name)->isEnabled()) << name;
  }
  // A new field's empty entry.
  SetCount(dialog, "6");
  // The sixth field has no stored zone to load, so its page must show the defaults: zero width, no
  // dictionary, every page and no case change.
  PickZoneField(dialog, 5);
  EXPECT_EQ(Box(dialog, "txtOCRW")->text(), "0");
  EXPECT_EQ(Box(dialog, "txtOCRDict")->text(), "");
  EXPECT_EQ(List(dialog, "cboOCRInterval")->currentText(), "Every Page");
  EXPECT_EQ(List(dialog, "cboOCRCase")->currentText(), "None");
}

TEST_F(FieldPagesTest, JpgOutputTurnsOcrOffButTheFieldKeepsTypeAndZone) {
  UseFields(5);
  qm.FieldDefs[0][Field::FieldType] = "OCR";
  qm.FieldDefs[0][Field::ZoneWidth] = "640";
  qm.job.OutputFileType = "JPG";
  // With multi-page output and imprinting off, the single message expected below has to be the one
  // about OCR.
  qm.job.OutputMultiPage = false;
  qm.job.ImprintEnabled = false;
  frmOptions dialog(qm);
  dialog.cmdApply_Click();
  EXPECT_TRUE(dialog.ApplySucceeded);
  ASSERT_EQ(prompter.calls().size(), 1u);
  EXPECT_EQ(prompter.calls()[0].message.text, "OCR is not available for JPEG images.  OCR will be disabled.");
  // Only the job's switch and its check box go off. The apply still succeeds, and the field keeps
  // its type and width.
  EXPECT_FALSE(qm.job.OcrEnabled);
  EXPECT_FALSE(Check(dialog, "chkOCR")->isChecked());
  EXPECT_EQ(qm.FieldDefs[0][Field::FieldType], "OCR");
  EXPECT_EQ(qm.FieldDefs[0][Field::ZoneWidth], "640");
}

TEST_F(FieldPagesTest, DictionaryButtonsAndTheCoordinateHelp) {
  UseFields(5);
  qm.FieldDefs[0][Field::FieldType] = "OCR";
  frmOptions dialog(qm);
  ZonesTab& zones = dialog.Zones();
  Box(dialog, "txtOCRDict")->setText("/old/words.txt");
  // No answer has been set in nextOpen, so the chooser counts as cancelled and the old path must
  // survive. The request is recorded even so, which lets its title and filter be checked.
  zones.cmdSetDictionary_Click();  // cancelled
  EXPECT_EQ(Box(dialog, "txtOCRDict")->text(), "/old/words.txt");
  ASSERT_TRUE(dialogs.lastOpen.has_value());
  EXPECT_EQ(dialogs.lastOpen->title, "Select an OCR Dictionary File");
  EXPECT_EQ(dialogs.lastOpen->filter, "Text Files (*.TXT)|*.txt|All Files (*.*)|*.*");
  EXPECT_EQ(dialogs.lastOpen->filterIndex, 1);
  dialogs.nextOpen = "/data/words.txt";
  zones.cmdSetDictionary_Click();
  EXPECT_EQ(Box(dialog, "txtOCRDict")->text(), "/data/words.txt");
  QStringList opened;
  CaptureEditor(dialog, opened);
  zones.cmdEditDict_Click();
  EXPECT_EQ(opened, QStringList{"/data/words.txt"});

  zones.cmdOCRHelp_Click();
  ASSERT_EQ(prompter.calls().size(), 1u);
  const common::MessageRequest& help = prompter.calls()[0].message;
  EXPECT_EQ(help.title, "How to Set OCR, OMR, Barcode and Zoom Locking Coordinates");
  EXPECT_EQ(help.buttons, common::MsgButtons::OK);
  EXPECT_EQ(help.icon, common::MsgIcon::None);
  const QStringList lines = help.text.split('\n');
  // Eight lines, the seventh blank. The sixth carries step 5, so one of the four lines after step
  // 1 begins no new step.
  ASSERT_EQ(lines.size(), 8);
  EXPECT_EQ(lines[0], "1 - Click OK to exit the Options screen.");
  EXPECT_EQ(lines[5], "5 - A dialog box will prompt you to enter the field number for this zone.");
  EXPECT_EQ(lines[6], "");
  EXPECT_EQ(lines[7],
            "The coordinates of the zone will now appear under the field you selected.  Be sure to save the new "
            "settings!");
}

}  // namespace
