// The Barcode, Imprint and Logging pages of the options dialog on the
// offscreen platform: what they load and store, the field lists that follow
// the field types, the display switch that imprinting needs, the number
// boxes, the users and the example log names.

#include <QDir>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>

#include "quillmark/options/field_rows.h"
#include "quillmark/options/index_tab.h"
#include "quillmark/options/log_rules.h"
#include "tests/quillmark/options/options_dialog_fixture.h"

using namespace quillmark;

namespace {

// Reads the rows in display order, so a comparison also catches entries that are missing, doubled
// or out of place.
QStringList Entries(const QComboBox* list) {
  QStringList entries;
  for (int i = 0; i < list->count(); ++i) entries << list->itemText(i);
  return entries;
}

// Puts a fixed clock and a set of working folders on top of the shared dialog fixture. A test
// fills qm, opens frmOptions on it, works the controls and then compares qm before and after an
// apply. The settings have to be in place before the dialog is built, because its controls take
// their values at opening.
class OptionPagesTest : public OptionsDialogFixture {
 protected:
  void SetUp() override {
    OptionsDialogFixture::SetUp();
    // With the time fixed, the example log names that contain a date or time can be compared as
    // whole texts.
    qm.services.Use(clock);
    for (const char* sub : {"in", "out", "temp", "log"}) QDir(folder_.path()).mkpath(sub);
  }

  // Fields of these types, named after their numbers; "Unused" ones up to
  // the smallest field count.
  void UseFields(QStringList types) {
    while (types.size() < 5) types << QStringLiteral("Unused");
    // Holds the highest index and not the count: three types are padded to five rows, which gives
    // 4.
    qm.MaxFieldIndex = qint16(types.size() - 1);
    // Replaces the whole table, so nothing from earlier definitions remains, and keeps its length
    // at MaxFieldIndex + 1.
    qm.FieldDefs.assign(size_t(types.size()), DefaultFieldRow());
    for (qsizetype i = 0; i < types.size(); ++i) {
      qm.FieldDefs[size_t(i)][Field::FieldType] = types[i];
      // Names count from one while rows count from zero, so row 1 is "Name2".
      qm.FieldDefs[size_t(i)][Field::FieldName] = QStringLiteral("Name%1").arg(i + 1);
    }
  }

  static QListWidget* Items(frmOptions& dialog, const char* name) { return Control<QListWidget>(dialog, name); }
  static QString Caption(frmOptions& dialog, const char* name) { return Control<QLabel>(dialog, name)->text(); }

  // A row's type chosen and its box left, as the user does it.
  static void SetType(frmOptions& dialog, int row, const QString& type) {
    QComboBox* box = dialog.Index().Rows().cboIndexType(row);
    // Setting the text is not enough: the lists that depend on field types follow when the box is
    // left, so both steps are needed here.
    box->setCurrentText(type);
    Leave(box);
  }

  // Writes the present job to a file in the test folder and returns its bytes. Comparing two such
  // results shows whether anything that gets saved has changed, without naming each setting.
  QByteArray Saved(const char* name) {
    QString path = folder_.file(name);
    EXPECT_TRUE(SaveJobConfig(qm, path));
    return testing_support::ReadAll(path);
  }

  common::FixedClock clock{QDateTime(QDate(2024, 5, 17), QTime(14, 30, 5))};
};

// The selection text has one character per list row, '1' for selected. The stored text is shorter
// than the list and its last character, at row 12, selects "Code 128"; rows beyond the end of the
// text stay unselected. Applying writes the text out to the full 22 characters.
TEST_F(OptionPagesTest, TheBarcodeListLoadsTheStoredSelectionAndStoresMaskAndSelection) {
  qm.job.BarcodeTypeSelection = QStringLiteral("0000000000001");
  qm.job.BarcodePagesToProcess = 2;
  frmOptions dialog(qm);
  QListWidget* types = Items(dialog, "lstBarcodeTypes");
  ASSERT_EQ(types->count(), 22);
  EXPECT_EQ(types->selectionMode(), QAbstractItemView::ExtendedSelection);
  ASSERT_EQ(types->selectedItems().size(), 1);
  EXPECT_EQ(types->selectedItems().front()->text(), "Code 128");
  // The dialog is never shown here, so isVisible would be false for any control. isVisibleTo tells
  // whether the box itself was hidden inside the dialog.
  EXPECT_FALSE(Check(dialog, "chkBC")->isVisibleTo(&dialog));
  EXPECT_EQ(List(dialog, "cboBCInterval")->currentText(), "Pages with >1 Barcode");

  // setSelected adds to the selection, so row 12 remains selected next to rows 0 and 1.
  types->item(0)->setSelected(true);
  types->item(1)->setSelected(true);
  Check(dialog, "chkBCDelete")->setChecked(true);
  dialog.cmdApply_Click();
  ASSERT_TRUE(dialog.ApplySucceeded);
  // Row 1 stands for 1 and row 12 for 2 to the 11th, 2048. Row 0 adds nothing further to the mask,
  // though it has its own '1' in the selection text.
  EXPECT_EQ(qm.job.BarcodeTypeMask, 1 + 2048);
  EXPECT_EQ(qm.job.BarcodeTypeSelection, "1100000000001000000000");
  EXPECT_TRUE(qm.job.DeleteBarcodePage);
  EXPECT_EQ(qm.job.BarcodePagesToProcess, 2);
  // No field of type Barcode: reading barcodes stays off, and so does its switch.
  EXPECT_FALSE(qm.job.BarcodeEnabled);
  EXPECT_FALSE(Check(dialog, "chkBC")->isChecked());
}

TEST_F(OptionPagesTest, AnEmptyStoredSelectionAppliesAsTwentyTwoZeros) {
  qm.job.BarcodeTypeSelection.clear();
  // A leftover mask that does not match the empty selection. The apply works the mask out from the
  // selected rows, so it must end as 0.
  qm.job.BarcodeTypeMask = 5;
  frmOptions dialog(qm);
  EXPECT_TRUE(Items(dialog, "lstBarcodeTypes")->selectedItems().isEmpty());
  dialog.cmdApply_Click();
  ASSERT_TRUE(dialog.ApplySucceeded);
  EXPECT_EQ(qm.job.BarcodeTypeSelection, QString(22, QLatin1Char('0')));
  EXPECT_EQ(qm.job.BarcodeTypeMask, 0);
}

// These three settings together break the rule that the switches enforce when clicked. Loading
// them must neither raise the box nor turn the display on, or merely opening the dialog would
// alter the job.
TEST_F(OptionPagesTest, AnImprintedPreIndexedJobOpensWithoutTheDisplayMessage) {
  qm.job.ImprintEnabled = true;
  qm.job.PreIndexBatch = true;
  qm.job.DisplayWhileProcessing = false;
  frmOptions dialog(qm);
  EXPECT_TRUE(prompter.calls().empty());
  EXPECT_FALSE(Check(dialog, "chkADVDisplay")->isChecked());
}

TEST_F(OptionPagesTest, EnablingImprintingOnAPreIndexedBatchChecksTheDisplaySwitch) {
  for (const bool preIndex : {true, false}) {
    SCOPED_TRACE(preIndex);
    // The prompter is shared by both passes, so boxes from the first would otherwise be counted in
    // the second.
    prompter.Clear();
    qm.job.PreIndexBatch = preIndex;
    qm.job.ImprintEnabled = false;
    qm.job.DisplayWhileProcessing = false;
    frmOptions dialog(qm);
    QCheckBox* imprint = Check(dialog, "chkImprint");
    QCheckBox* display = Check(dialog, "chkADVDisplay");
    ASSERT_FALSE(display->isChecked());
    // click() toggles the box as a user would and emits clicked as well as toggled, whereas
    // setChecked emits no clicked signal.
    imprint->click();
    EXPECT_EQ(display->isChecked(), preIndex);
    EXPECT_TRUE(prompter.calls().empty());
    // Now it may not go off while both are on: the message, and it is back.
    display->setChecked(false);
    // With pre-indexing the switch is turned back on and one box appears. Without it the switch
    // was already off, so nothing changes and no box is expected.
    EXPECT_EQ(display->isChecked(), preIndex);
    ASSERT_EQ(prompter.calls().size(), preIndex ? 1u : 0u);
    if (preIndex) {
      EXPECT_EQ(prompter.calls().back().message.title, "Quillmark");
    }
  }
}

TEST_F(OptionPagesTest, ImprintBoxesLoadAndStoreAndANonNumberBecomesZeroWhenLeft) {
  // A reference to the job itself, so the checks after the apply see the stored values.
  JobSettings& job = qm.job;
  job.ImprintEnabled = true;
  job.ImprintText = "Received";
  job.ImprintSeparator = " | ";
  job.ImprintX = 120;
  job.ImprintY = -40;
  job.ImprintFontSize = 14;
  job.ImprintPageNumberLength = 4;
  job.ImprintDate = true;
  job.ImprintFromBottomRight = true;
  frmOptions dialog(qm);
  EXPECT_EQ(Box(dialog, "txtImprint")->text(), "Received");
  EXPECT_EQ(Box(dialog, "txtImprintY")->text(), "-40");
  EXPECT_EQ(Box(dialog, "txtImprintPageLength")->text(), "4");
  EXPECT_EQ(Box(dialog, "txtImprintFont")->toolTip(), "Size of imprint font");

  const std::vector<std::pair<const char*, QString>> typed = {
      {"txtImprintX", "abc"}, {"txtImprintY", " 75 "}, {"txtImprintFont", "12pt"}, {"txtImprintPageLength", ""}};
  // Leaving a box is what triggers its check. The whole text has to be a number: "12pt" becomes
  // "0" and is not cut down to 12, and an empty box becomes "0" too. Blanks around a number are
  // accepted, and the box keeps them while 75 is stored.
  for (const auto& [name, text] : typed) {
    Box(dialog, name)->setText(text);
    Leave(Box(dialog, name));
  }
  EXPECT_EQ(Box(dialog, "txtImprintX")->text(), "0");
  EXPECT_EQ(Box(dialog, "txtImprintY")->text(), " 75 ");
  EXPECT_EQ(Box(dialog, "txtImprintFont")->text(), "0");
  EXPECT_EQ(Box(dialog, "txtImprintPageLength")->text(), "0");
  EXPECT_TRUE(prompter.calls().empty());

  // Blanks are a valid separator and must be stored as typed, not trimmed away.
  Box(dialog, "txtImprintSeparator")->setText("  ");
  Check(dialog, "chkImprintPagenum")->setChecked(true);
  dialog.cmdApply_Click();
  ASSERT_TRUE(dialog.ApplySucceeded);
  EXPECT_EQ(job.ImprintX, 0);
  EXPECT_EQ(job.ImprintY, 75);
  EXPECT_EQ(job.ImprintFontSize, 0);
  EXPECT_EQ(job.ImprintSeparator, "  ");
  EXPECT_TRUE(job.ImprintPageNumbers);
  EXPECT_TRUE(job.ImprintFromBottomRight);
  EXPECT_EQ(job.ImprintText, "Received");
}

// The two log settings hold a field's own zero-based index, but ImprintField holds a position
// among the used fields. A change of field types therefore shifts the imprint number while the log
// numbers stay, and the lists have to be refilled without changing the field they show.
TEST_F(OptionPagesTest, FieldListsNameUsedFieldsAndTheImprintKeepsItsField) {
  UseFields({"Text", "Unused", "Text"});
  qm.job.IndexLogIdField = 2;
  qm.job.BatchLogIdField = 1;  // unused: shown as "None"
  qm.job.ImprintField = 0;
  frmOptions dialog(qm);
  QComboBox* imprint = List(dialog, "cboImprintField");
  for (const char* name : {"cboLogIndexField", "cboLogBatchField", "cboImprintField"})
    EXPECT_EQ(Entries(List(dialog, name)), (QStringList{"None", "Field 1", "Field 3"})) << name;
  EXPECT_EQ(List(dialog, "cboLogIndexField")->currentText(), "Field 3");
  EXPECT_EQ(List(dialog, "cboLogBatchField")->currentText(), "None");
  EXPECT_EQ(imprint->currentText(), "Field 1");

  imprint->setCurrentIndex(2);
  dialog.cmdApply_Click();
  ASSERT_TRUE(dialog.ApplySucceeded);
  // Row 2 of the list, "Field 3", is the second used field, hence position 1. The log setting for
  // the same field is 2.
  EXPECT_EQ(qm.job.ImprintField, 1);
  EXPECT_EQ(qm.job.IndexLogIdField, 2);
  // The unused field was shown as "None", and applying stores that as -1.
  EXPECT_EQ(qm.job.BatchLogIdField, -1);

  // Field 2 comes into use: every list keeps its field, the imprint too.
  SetType(dialog, 1, "Text");
  EXPECT_EQ(Entries(imprint), (QStringList{"None", "Field 1", "Field 2", "Field 3"}));
  EXPECT_EQ(imprint->currentText(), "Field 3");
  EXPECT_EQ(List(dialog, "cboLogIndexField")->currentText(), "Field 3");
  dialog.cmdApply_Click();
  // The same Field 3 has now moved from position 1 to 2, because Field 2 is in use ahead of it.
  EXPECT_EQ(qm.job.ImprintField, 2);

  // Field 3 goes out of use: its entries go and the lists show "None".
  SetType(dialog, 2, "Unused");
  EXPECT_EQ(List(dialog, "cboLogIndexField")->currentText(), "None");
  EXPECT_EQ(imprint->currentText(), "None");
  // Without keep the lists show what the draft holds: the applied ID field
  // is not listed any more, nor a third used field for the imprint.
  dialog.UpdateLogListsHook(false);
  EXPECT_EQ(List(dialog, "cboLogIndexField")->currentText(), "None");
  // The draft still holds position 2, which would be row 3, but only "None", "Field 1" and "Field
  // 2" are left. The combo box then has no current row, which differs from showing "None".
  EXPECT_EQ(imprint->currentIndex(), -1);
}

// Covers the moment when the lists are behind the field types. "Field 2" can still be chosen
// because the type box has not been left, so leaving the log list has to check the type itself.
TEST_F(OptionPagesTest, AnUnusedIdFieldIsRefusedWithItsMessage) {
  UseFields({"Text", "Text", "Text"});
  frmOptions dialog(qm);
  QComboBox* batchField = List(dialog, "cboLogBatchField");
  batchField->setCurrentText("Field 2");
  dialog.Index().Rows().cboIndexType(1)->setCurrentText("Unused");  // its box not left yet
  Leave(batchField);
  ASSERT_EQ(prompter.calls().size(), 1u);
  EXPECT_EQ(prompter.calls().back().message.text,
            "Field is currently unused.  You may not use this field for logging.");
  EXPECT_EQ(prompter.calls().back().message.title, "Invalid field specified");
  EXPECT_EQ(prompter.calls().back().message.icon, common::MsgIcon::Exclamation);
  // The refused choice is reset, so the unused field cannot reach the job.
  EXPECT_EQ(batchField->currentText(), "None");
}

// An example name joins source, field name, date part and a fixed ending with the job's separator.
// The interval decides the date part: 1 gives "2024", 3 gives "2024-05-17" and 5, listed as
// "Time", gives "2024-05-17@143005". The audit example uses the batch log's settings.
TEST_F(OptionPagesTest, TheExamplesFollowThePageAndLeaveTheJobAlone) {
  UseFields({"Text", "Text"});
  qm.FieldDefs[0][Field::FieldName] = QStringLiteral("Invoice");
  qm.job.FilenameSeparator = QStringLiteral(" - ");
  qm.job.IndexLogIdField = 0;
  qm.job.IndexLogInterval = 3;
  qm.job.IndexLogSource = QStringLiteral("UserID");
  qm.job.BatchLogIdField = 1;
  qm.job.BatchLogInterval = 1;
  qm.job.BatchLogSource = QStringLiteral("SCAN1");
  // Taken before the dialog opens, so changes made by opening it would show up as well as those
  // made by the edits.
  const QByteArray before = Saved("before.qmc");
  frmOptions dialog(qm);
  EXPECT_EQ(Caption(dialog, "lblExIndex"), "UserID - Invoice - 2024-05-17 - IndexLog.idx");
  EXPECT_EQ(Caption(dialog, "lblExBatch"), "SCAN1 - Name2 - 2024 - BatchLog.log");
  EXPECT_EQ(Caption(dialog, "lblExAudit"), "SCAN1 - Name2 - 2024 - BatchAudit.aud");

  // A typed interval and source show once their box is left; the job keeps its own.
  List(dialog, "cboLogIndexInt")->setCurrentText("Time");
  Leave(List(dialog, "cboLogIndexInt"));
  EXPECT_EQ(Caption(dialog, "lblExIndex"), "UserID - Invoice - 2024-05-17@143005 - IndexLog.idx");
  // The source list accepts free text, so a name that is not among its entries can be entered.
  List(dialog, "cboLogIndexSource")->setEditText("DESK7");
  Leave(List(dialog, "cboLogIndexSource"));
  EXPECT_EQ(Caption(dialog, "lblExIndex"), "DESK7 - Invoice - 2024-05-17@143005 - IndexLog.idx");
  // The examples have changed by now, but until an apply the edits live in the dialog and the
  // saved bytes stay the same.
  EXPECT_EQ(Saved("after.qmc"), before);
  // Working out an example must not set the start time of a real batch.
  EXPECT_FALSE(qm.batch.BatchStartTime.isValid());
  EXPECT_TRUE(prompter.calls().empty());
  dialog.cmdApply_Click();
  EXPECT_EQ(qm.job.IndexLogSource, "DESK7");
  EXPECT_EQ(qm.job.IndexLogInterval, 5);
}

TEST_F(OptionPagesTest, UsersAreListedAddedDeletedAndStored) {
  // Of these seven entries, "None" and the two empty ones are left out at opening, which leaves
  // four rows.
  qm.job.LoginUserList = {"ann", "None", "bob", "", "cy", "dee", ""};
  frmOptions dialog(qm);
  QListWidget* users = Items(dialog, "lstUsers");
  ASSERT_EQ(users->count(), 4);
  EXPECT_EQ(users->item(0)->text(), "ann");
  EXPECT_EQ(users->item(1)->text(), "bob");

  // Three selected users go at once.
  for (int i : {0, 2, 3}) users->item(i)->setSelected(true);
  Control<QPushButton>(dialog, "cmdDeleteUser")->click();
  ASSERT_EQ(users->count(), 1);
  EXPECT_EQ(users->item(0)->text(), "bob");

  prompter.QueueInput(QStringLiteral("eve"));
  // The second prompt returns no text, and that click still adds an empty row: "bob", "eve" and ""
  // make three.
  prompter.QueueInput(std::nullopt);
  Control<QPushButton>(dialog, "cmdAddUser")->click();
  Control<QPushButton>(dialog, "cmdAddUser")->click();
  ASSERT_EQ(prompter.calls().size(), 2u);
  EXPECT_EQ(prompter.calls().front().input.prompt, "Enter User ID");
  EXPECT_EQ(prompter.calls().front().input.title, "Add User");
  EXPECT_EQ(users->count(), 3);
  dialog.cmdApply_Click();
  ASSERT_TRUE(dialog.ApplySucceeded);
  EXPECT_EQ(qm.job.LoginUserList, (QStringList{"bob", "eve", ""}));

  // The empty entry is not written; an empty list stores nothing.
  QString path = folder_.file("users.qmc");
  ASSERT_TRUE(SaveJobConfig(qm, path));
  // Loading replaces the job in memory, so the next check reads what the file held and not what
  // the dialog left behind.
  ASSERT_TRUE(LoadJobConfig(qm, path));
  EXPECT_EQ(UsersAtOpening(qm.job.LoginUserList), (QStringList{"bob", "eve"}));
  // With the last users deleted, the apply must store an empty list and not keep the earlier one.
  users->selectAll();
  Control<QPushButton>(dialog, "cmdDeleteUser")->click();
  dialog.cmdApply_Click();
  EXPECT_TRUE(qm.job.LoginUserList.isEmpty());
}

// OK is pressed once on the settings below and once more after a save and load, and only then are
// the reference bytes taken. Values that are stored in a fuller form, such as "0101" growing to 22
// characters, have settled by that time. A further OK without edits must then save the same bytes.
TEST_F(OptionPagesTest, OkWithoutEditsKeepsTheseSettingsByteIdentical) {
  UseFields({"Text", "Unused", "Text", "Text", "Text"});
  JobSettings& job = qm.job;
  job.BarcodeTypeSelection = QStringLiteral("0101");
  // Matches the selection text: row 1 stands for 1 and row 3 for 4.
  job.BarcodeTypeMask = 1 + 4;
  job.BarcodeWhileScanning = true;
  job.ImprintEnabled = true;
  // Fields 1, 3, 4 and 5 are used, so position 2 is Field 4. IndexLogIdField reaches the same
  // field by its own index, 3.
  job.ImprintField = 2;
  job.ImprintText = "Scanned";
  job.ImprintSeparator = " / ";
  job.ImprintFontSize = 9;
  job.IndexLogIdField = 3;
  job.BatchLogIdField = 0;
  job.IndexLogInterval = 5;
  job.BatchLogSource = "Both";
  job.IndexLogSource = "SCAN2";
  job.LogQuotes = false;
  job.LogReverseFieldOrder = true;
  job.RequireLogon = true;
  job.LoginUserList = {"ann", "bob", ""};
  for (int round = 0; round < 2; ++round) {
    // A new dialog in each round, so the controls are loaded from the job as it stands after the
    // previous round.
    frmOptions dialog(qm);
    dialog.cmdOK_Click();
    ASSERT_TRUE(dialog.ApplySucceeded);
    if (round == 0) {
      QString path = folder_.file("job.qmc");
      ASSERT_TRUE(SaveJobConfig(qm, path));
      ASSERT_TRUE(LoadJobConfig(qm, path));
    }
  }
  const QByteArray once = Saved("once.qmc");
  frmOptions dialog(qm);
  dialog.cmdOK_Click();
  EXPECT_EQ(Saved("twice.qmc"), once);
  EXPECT_EQ(job.ImprintField, 2);
  EXPECT_EQ(job.IndexLogIdField, 3);
  EXPECT_EQ(job.BarcodeTypeMask, 1 + 4);
  // Three presses of OK without edits must not raise a single box.
  EXPECT_TRUE(prompter.calls().empty());
}

}  // namespace
