// The options dialog on the offscreen platform: its frame, the staged apply
// (a failed apply, a Cancel and an OK without edits leave the job file
// byte-identical), the keyboard, and the Batch and Advanced pages with their
// pickers scripted.

#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTest>
#include <QTimer>

#include "common/command_line.h"
#include "quillmark/options/advanced_tab.h"
#include "quillmark/options/batch_tab.h"
#include "tests/quillmark/options/options_dialog_fixture.h"

using namespace quillmark;

namespace {

// Saves the untouched job once before each test and keeps its bytes, the yardstick that SavedNow
// is compared with.
class OptionsDialogTest : public OptionsDialogFixture {
 protected:
  void SetUp() override {
    OptionsDialogFixture::SetUp();
    jobFile_ = folder_.file("job.qmc");
    // The save gets a copy of the path, so jobFile_ still names the file read on the next lines
    // whatever the call does to its argument.
    QString path = jobFile_;
    ASSERT_TRUE(SaveJobConfig(qm, path));
    before_ = testing_support::ReadAll(jobFile_);
  }

  QString jobFile_;
  QByteArray before_;
};

TEST_F(OptionsDialogTest, TheFrameHasItsCaptionTabsButtonsAndNoDefaultButton) {
  frmOptions dialog(qm);
  EXPECT_EQ(dialog.windowTitle(), "Options");
  EXPECT_FALSE(dialog.windowFlags() & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint));
  // Equal minimum and maximum sizes mean that the user cannot resize the window.
  EXPECT_EQ(dialog.minimumSize(), dialog.maximumSize());
  auto* tabs = Control<QTabWidget>(dialog, "tbsOptions");
  const std::vector<std::pair<QString, QString>> expected = {
      {"Batch", "Set input/output paths and other general settings"},
      {"Index", "Set parameters for index fields"},
      {"Barcode", "Set barcode recognition parameters"},
      {"Zones && OCR", "Read index values from the image and use as indexes"},
      {"Imprint", "Set options for printing text on images"},
      {"Logging", "Enable logging of process results"},
      {"Database", "Settings to map index fields to database fields"},
      {"Advanced", ""},
  };
  // Stops the test on a wrong count, because the loop below fetches pages by index and would use a
  // null widget for a missing one.
  ASSERT_EQ(tabs->count(), 8);
  for (int i = 0; i < 8; ++i) {
    EXPECT_EQ(tabs->tabText(i), expected[i].first);
    EXPECT_EQ(tabs->tabToolTip(i), expected[i].second);
    // The page's object name carries its index, so reordering the tabs means renaming the pages
    // too.
    EXPECT_EQ(tabs->widget(i)->objectName(), QStringLiteral("fraOptions_%1").arg(i));
  }
  EXPECT_EQ(tabs->currentIndex(), 0);
  EXPECT_EQ(Control<QPushButton>(dialog, "cmdOK")->text(), "&OK");
  EXPECT_EQ(Control<QPushButton>(dialog, "cmdCancel")->text(), "&Cancel");
  EXPECT_EQ(Control<QPushButton>(dialog, "cmdApply")->text(), "&Apply");
  EXPECT_EQ(Control<QLabel>(dialog, "Label52")->text(),
            "Hold mouse over setting to view a description of what it does.");
  // Covers the buttons on the pages as well as the three of the frame. Qt makes a push button
  // inside a dialog auto-default unless told otherwise, so a newly added button fails here until
  // that is switched off.
  for (QPushButton* button : dialog.findChildren<QPushButton*>()) {
    EXPECT_FALSE(button->isDefault()) << button->objectName().toStdString();
    EXPECT_FALSE(button->autoDefault()) << button->objectName().toStdString();
  }
  // Proportions after the twips: OK, Cancel and Apply in a row below the strip.
  const QRect ok = Control<QPushButton>(dialog, "cmdOK")->geometry();
  const QRect apply = Control<QPushButton>(dialog, "cmdApply")->geometry();
  EXPECT_EQ(ok.top(), apply.top());
  EXPECT_GT(ok.top(), tabs->geometry().bottom());
  EXPECT_LE(apply.right(), dialog.width());
  EXPECT_TRUE(prompter.calls().empty());  // an ordinary job opens without a box
}

// Each case makes one valid edit and one that cannot be converted, then presses OK. The valid edit
// must not reach the job, which shows that the apply works on a draft and takes it over only when
// all conversions have passed.
TEST_F(OptionsDialogTest, AFailedConversionStoresNothingAndKeepsTheEdits) {
  struct Case {
    const char* box;
    QString text;
    QString message;
  };
  // 40000 and 99999 are above 32767, the top of a 16-bit setting, and 3000000000 is above the
  // 32-bit limit of 2147483647 as well. Text that is empty or not a number gives the type mismatch
  // instead.
  const std::vector<Case> cases = {
      {"txtBatchPages", "", "13 - Type mismatch"},    {"txtFilePages", "40000", "6 - Overflow"},
      {"txtBlankPage", "many", "13 - Type mismatch"}, {"cboRotateOdd", "99999", "6 - Overflow"},
      {"txtImprintFont", "40000", "6 - Overflow"},    {"txtImprintX", "3000000000", "6 - Overflow"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.box);
    // The prompter is shared by all rounds, so it is emptied for the count of one box to belong to
    // this case alone.
    prompter.Clear();
    frmOptions dialog(qm);
    QSignalSpy accepted(&dialog, &QDialog::accepted);
    Box(dialog, "txtExecute")->setText("/usr/bin/after");  // stored before the failing box
    // The control's name prefix decides how to type into it: a combo box takes free text through
    // setEditText, which need not match a list entry.
    if (QString::fromLatin1(c.box).startsWith("cbo"))
      List(dialog, c.box)->setEditText(c.text);
    else
      Box(dialog, c.box)->setText(c.text);
    dialog.cmdOK_Click();
    EXPECT_FALSE(dialog.ApplySucceeded);
    EXPECT_EQ(accepted.count(), 0);
    ASSERT_EQ(prompter.calls().size(), 1u);
    EXPECT_EQ(LastBox().message.text, c.message);
    EXPECT_EQ(LastBox().message.title, "Error Saving Settings!");
    EXPECT_EQ(LastBox().message.icon, common::MsgIcon::Critical);
    // A failed conversion leaves the flag alone, whereas the failed folder check in the next test
    // sets it.
    EXPECT_FALSE(qm.batch.SettingsChanged);
    EXPECT_EQ(SavedNow(), before_);
    EXPECT_EQ(Box(dialog, "txtExecute")->text(), "/usr/bin/after");
  }
}

// The folder check fails later than a conversion would: SettingsChanged is already true, yet the
// job still saves to the same bytes. A change to the order of steps in the apply shows up in one
// of these two tests.
TEST_F(OptionsDialogTest, AFailedFolderCheckStoresNothingButMarksTheSettingsChanged) {
  struct Case {
    const char* name;
    QString temp;
    // Empty when the case expects plain messages and no question; the checks after the apply
    // branch on it.
    std::optional<common::MsgResult> answer;
    QStringList messages;
  };
  const QString input = folder_.file("in");
  const std::vector<Case> cases = {
      {"temp equal to input", input, std::nullopt, {"Input folder cannot be the same as temp folder."}},
      {"No to the same-folder question", folder_.file("temp"), common::MsgResult::No, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The round before leaves the flag true, which would hide a missing change in this one.
    qm.batch.SettingsChanged = false;
    prompter.Clear();
    frmOptions dialog(qm);
    Box(dialog, "txtBatchPages")->setText("12");
    dialog.Advanced().SetTempFolder(c.temp);
    if (c.answer) {
      // The input path with a slash added counts as the same folder once trimmed, so the apply
      // asks its question. The answer is queued first because the box is answered during
      // cmdApply_Click.
      Box(dialog, "txtOutputFolder")->setText(input + "/");
      prompter.QueueAnswer(*c.answer);
    }
    dialog.cmdApply_Click();
    EXPECT_FALSE(dialog.ApplySucceeded);
    EXPECT_TRUE(qm.batch.SettingsChanged);
    EXPECT_EQ(SavedNow(), before_);
    if (c.answer) {
      ASSERT_EQ(prompter.calls().size(), 1u);
      EXPECT_EQ(LastBox().message.title, "Confirm Settings");
    } else {
      const std::vector<QString> texts = prompter.MessageTexts();
      EXPECT_EQ(QStringList(texts.begin(), texts.end()), c.messages);
    }
  }
}

// The first dialog is cancelled and must leave no trace. The second applies 25, types 30 and is
// closed, so the job keeps the 25 that was applied.
TEST_F(OptionsDialogTest, CancelAfterEditsChangesNothingAndApplyThenCancelKeepsTheApply) {
  {
    frmOptions dialog(qm);
    Box(dialog, "txtBatchPages")->setText("25");
    Check(dialog, "chkDeskew")->setChecked(true);
    // Goes through the button itself and so also proves that it is connected, which a direct call
    // of a handler would not.
    Control<QPushButton>(dialog, "cmdCancel")->click();
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
    EXPECT_FALSE(qm.batch.SettingsChanged);
    EXPECT_EQ(SavedNow(), before_);
  }
  frmOptions dialog(qm);
  Box(dialog, "txtBatchPages")->setText("25");
  Control<QPushButton>(dialog, "cmdApply")->click();
  EXPECT_TRUE(dialog.ApplySucceeded);
  EXPECT_TRUE(qm.batch.SettingsChanged);
  Box(dialog, "txtBatchPages")->setText("30");
  dialog.close();  // the close box acts as Cancel
  EXPECT_EQ(qm.job.MaxFilesPerJob, 25);
}

TEST_F(OptionsDialogTest, OkWithoutEditsSavesTheJobByteIdentical) {
  // The first OK may settle what the opening derives (reading switches, the
  // input source); from then on an unedited OK changes no byte.
  for (int round = 0; round < 2; ++round) {
    // A new dialog in each round reads the job as the last OK left it, so a value that drifts with
    // every opening would show.
    frmOptions dialog(qm);
    QSignalSpy accepted(&dialog, &QDialog::accepted);
    dialog.cmdOK_Click();
    EXPECT_EQ(accepted.count(), 1);
    EXPECT_TRUE(qm.batch.SettingsChanged);
    // The first round's result becomes the yardstick, and the second round has to reproduce it.
    if (round == 0) before_ = SavedNow();
  }
  EXPECT_EQ(SavedNow(), before_);
  EXPECT_TRUE(prompter.calls().empty());

  // A job loaded from its file, with every Batch and Advanced setting away
  // from its default, goes through an OK unchanged too.
  JobSettings& job = qm.job;
  job.PreProcessCommand = "\"/opt/my tools/pre\" %1";
  job.ScanBeforeProcessing = false;
  job.KeepOriginals = true;
  job.ProcessSubfolders = true;
  job.OutputFileType = "PDF";
  job.OutputIsPdf = true;
  job.RotateEvenPages = 45;
  // More than 16 bits can hold, so a 16-bit conversion of this setting would break the round trip.
  job.BlankPageMaxBytes = 70000;
  job.FilenameSeparator = "_";
  job.FileTypesToProcess = "tif, Pdf";
  job.OcrTrainingFile = "/data/eng.traineddata";
  job.IgnoreCommasInList = false;
  job.SkipDbInsertOnAppend = true;
  QString path = jobFile_;
  ASSERT_TRUE(SaveJobConfig(qm, path));
  before_ = testing_support::ReadAll(jobFile_);
  // Loading it back gives the dialog the values as the file holds them, so the comparison covers
  // save, load, opening and OK together.
  ASSERT_TRUE(LoadJobConfig(qm, path));
  frmOptions dialog(qm);
  dialog.cmdOK_Click();
  EXPECT_EQ(SavedNow(), before_);
}

// Ctrl+Tab moves from page 0 to 1 even with the focus in a text box, and wraps from the last page,
// 7, to 0. Ctrl+Shift+Tab must not move at all.
TEST_F(OptionsDialogTest, KeyboardCtrlTabStepsForwardOnlyEscCancelsAndEnterPressesNothing) {
  frmOptions dialog(qm);
  dialog.show();
  auto* tabs = Control<QTabWidget>(dialog, "tbsOptions");
  QLineEdit* input = Box(dialog, "txtInputFolder");
  QTest::keyClick(input, Qt::Key_Tab, Qt::ControlModifier);
  EXPECT_EQ(tabs->currentIndex(), 1);
  tabs->setCurrentIndex(7);
  QTest::keyClick(tabs, Qt::Key_Tab, Qt::ControlModifier);
  EXPECT_EQ(tabs->currentIndex(), 0);
  // Qt reports Shift+Tab as Key_Backtab, so this is the key a real backward step would send.
  QTest::keyClick(tabs, Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier);
  EXPECT_EQ(tabs->currentIndex(), 0);

  QSignalSpy accepted(&dialog, &QDialog::accepted);
  QSignalSpy rejected(&dialog, &QDialog::rejected);
  Box(dialog, "txtBatchPages")->setText("12");
  // Return on the main block and Enter on the keypad are separate key codes in Qt, so both are
  // tried.
  QTest::keyClick(Box(dialog, "txtBatchPages"), Qt::Key_Return);
  QTest::keyClick(Box(dialog, "txtBatchPages"), Qt::Key_Enter);
  EXPECT_EQ(accepted.count(), 0);
  EXPECT_FALSE(qm.batch.SettingsChanged);
  // Esc is sent to a text box, so the box must let it through to the dialog. The 12 typed before
  // is dropped with the rest.
  QTest::keyClick(input, Qt::Key_Escape);
  EXPECT_EQ(rejected.count(), 1);
  EXPECT_EQ(SavedNow(), before_);
}

// The even box takes a number typed by hand. The odd box gets a word, which is stored as 0 without
// failing the apply and comes back as "None".
TEST_F(OptionsDialogTest, RotationsKeepATypedNumberAndShowNoneForZero) {
  {
    frmOptions dialog(qm);
    EXPECT_EQ(List(dialog, "cboRotateEven")->currentText(), "None");
    List(dialog, "cboRotateEven")->setEditText("45");
    List(dialog, "cboRotateOdd")->setEditText("sideways");
    dialog.cmdApply_Click();
  }
  EXPECT_EQ(qm.job.RotateEvenPages, 45);
  EXPECT_EQ(qm.job.RotateOddPages, 0);
  // A second dialog is needed, because the first still shows what was typed and not what was
  // stored.
  frmOptions dialog(qm);
  EXPECT_EQ(List(dialog, "cboRotateEven")->currentText(), "45");
  EXPECT_EQ(List(dialog, "cboRotateOdd")->currentText(), "None");
}

TEST_F(OptionsDialogTest, BatchListsAndSwitchesFollowTheirRules) {
  frmOptions dialog(qm);
  QComboBox* source = List(dialog, "cboInputSource");
  EXPECT_EQ(source->currentText(), "Scanner");  // the new job scans first
  EXPECT_FALSE(Check(dialog, "chkOriginals")->isEnabled());
  source->setCurrentIndex(1);
  // The handler is called by hand after the index is set, as Qt sends a combo box's activated
  // signal only for a choice made by the user.
  dialog.Batch().cboInputSource_Click();
  EXPECT_TRUE(Check(dialog, "chkOriginals")->isEnabled());
  EXPECT_TRUE(Check(dialog, "chkSplitInput")->isEnabled());
  Check(dialog, "chkOriginals")->setChecked(true);
  source->setCurrentIndex(0);
  dialog.Batch().cboInputSource_Click();
  // Going back to scanning clears the check as well as disabling the box, so a hidden "keep
  // originals" cannot be applied.
  EXPECT_FALSE(Check(dialog, "chkOriginals")->isChecked());
  EXPECT_FALSE(Check(dialog, "chkOriginals")->isEnabled());
  EXPECT_FALSE(Check(dialog, "chkSplitInput")->isEnabled());

  QComboBox* type = List(dialog, "cboFileType");
  QCheckBox* append = Check(dialog, "chkAppend");
  EXPECT_TRUE(append->isChecked());
  // Here no handler is called: the append box has to react to the change of text itself. JPG
  // clears and disables it; TIF enables it again but does not bring the check back.
  type->setCurrentText("JPG");
  EXPECT_FALSE(append->isChecked());
  EXPECT_FALSE(append->isEnabled());
  type->setCurrentText("TIF");
  EXPECT_TRUE(append->isEnabled());
  EXPECT_FALSE(append->isChecked());
  Box(dialog, "txtFilePages")->setText("9");
  // With append unchecked, leaving the box resets the pages per file, so the 9 typed above becomes
  // 0.
  Leave(append);
  EXPECT_EQ(Box(dialog, "txtFilePages")->text(), "0");

  dialog.cmdApply_Click();
  EXPECT_TRUE(dialog.ApplySucceeded);
  EXPECT_FALSE(qm.job.KeepOriginals);
  EXPECT_TRUE(qm.job.ScanBeforeProcessing);
  EXPECT_FALSE(qm.job.OutputMultiPage);
}

// The apply stores the type and the page count first and only then runs the JPG rules on the job.
// The box is therefore a notice, not a failure: the apply succeeds and the open dialog's imprint
// check follows the job.
TEST_F(OptionsDialogTest, JpgOutputSwitchesImprintingOffAfterStoring) {
  qm.job.ImprintEnabled = true;
  frmOptions dialog(qm);
  List(dialog, "cboFileType")->setCurrentText("JPG");
  Box(dialog, "txtBatchPages")->setText("3");
  dialog.cmdApply_Click();
  EXPECT_TRUE(dialog.ApplySucceeded);
  // One box only: choosing JPG already cleared the append check, so the multi-page rule finds
  // nothing left to switch off.
  ASSERT_EQ(prompter.calls().size(), 1u);
  EXPECT_EQ(LastBox().message.text, "Imprinting is not available for JPEG images.  Imprinting will be disabled.");
  EXPECT_EQ(qm.job.OutputFileType, "JPG");
  EXPECT_EQ(qm.job.MaxFilesPerJob, 3);
  EXPECT_FALSE(qm.job.ImprintEnabled);
  EXPECT_FALSE(qm.job.OutputIsPdf);
  EXPECT_FALSE(Check(dialog, "chkImprint")->isChecked());
}

// A type outside the list shows no selection (-1). The apply must then leave the stored type alone
// instead of writing the empty choice over it.
TEST_F(OptionsDialogTest, AnOutputTypeTheListLacksIsKept) {
  qm.job.OutputFileType = "BMP";
  frmOptions dialog(qm);
  EXPECT_EQ(List(dialog, "cboFileType")->currentIndex(), -1);
  dialog.cmdApply_Click();
  EXPECT_TRUE(dialog.ApplySucceeded);
  EXPECT_EQ(qm.job.OutputFileType, "BMP");
}

TEST_F(OptionsDialogTest, UpdateAndRetrieveModesDisableTheSixIntakeControls) {
  const QStringList six = {"chkOriginals", "chkSplitInput", "chkAppend",
                           "chkScanFirst", "txtBlankPage",  "txtFilePages"};
  for (const QString mode : {"Update", "Insert"}) {
    qm.job.DbMode = mode;
    // Set so that the scanning rule and the mode rule act together: "Update" leaves none of the
    // six enabled, "Insert" leaves four.
    qm.job.ScanBeforeProcessing = true;
    frmOptions dialog(qm);
    for (const QString& name : six) {
      auto* control = dialog.findChild<QWidget*>(name);
      ASSERT_NE(control, nullptr);
      // Scanning keeps the originals and split boxes off in every mode.
      const bool scanOff = name == "chkOriginals" || name == "chkSplitInput";
      EXPECT_EQ(control->isEnabled(), mode == "Insert" && !scanOff) << name.toStdString();
    }
    // Changing the mode on an open dialog has to lift the block again, which is a real change in
    // the "Update" round.
    dialog.EnableBatchControlsForDbMode("Disabled");
    EXPECT_TRUE(dialog.findChild<QWidget*>("txtBlankPage")->isEnabled());
  }
}

TEST_F(OptionsDialogTest, FolderPickersAndLeaveChecksTrimAndKeepOnCancel) {
  frmOptions dialog(qm);
  QLineEdit* input = Box(dialog, "txtInputFolder");
  const QString before = input->text();
  // No folder has been scripted yet, so the picker returns as if cancelled and the box must keep
  // its text.
  dialog.Batch().cmdSetInput_Click();  // cancelled
  EXPECT_EQ(input->text(), before);
  // The trailing slash is there to show that a picked folder is trimmed just like a typed one.
  dialogs.nextFolder = folder_.file("chosen/");
  dialog.Batch().cmdSetInput_Click();
  EXPECT_EQ(input->text(), folder_.file("chosen"));
  dialogs.nextFolder = folder_.file("t2");
  dialog.Advanced().cmdSetTemp_Click();
  EXPECT_EQ(Box(dialog, "txtTempFolder")->text(), folder_.file("t2"));

  Box(dialog, "txtLogFolder")->setText("/var/log/qm/");
  Leave(Box(dialog, "txtLogFolder"));
  EXPECT_EQ(Box(dialog, "txtLogFolder")->text(), "/var/log/qm");
  // Leaving the output box with it equal to the input box asks once.
  prompter.QueueAnswer(common::MsgResult::Yes);
  Box(dialog, "txtOutputFolder")->setText(input->text() + "/");
  Leave(Box(dialog, "txtOutputFolder"));
  EXPECT_EQ(Box(dialog, "txtOutputFolder")->text(), input->text());
  // Yes to the same-folder question turns off keeping the originals, as
  // OriginalsEffect::UncheckAndDisable asks.
  EXPECT_FALSE(Check(dialog, "chkOriginals")->isEnabled());
  // Leaving another folder box must not bring the question back. The Yes is remembered for as long
  // as this dialog is open, so the count stays at one.
  Leave(Box(dialog, "txtTempFolder"));
  ASSERT_EQ(prompter.calls().size(), 1u);
  EXPECT_EQ(LastBox().message.title, "Confirm Settings");
  dialog.cmdApply_Click();
  EXPECT_TRUE(dialog.ApplySucceeded);
  EXPECT_EQ(qm.job.OutputFolder, folder_.file("chosen"));
  EXPECT_EQ(qm.job.LogFolder, "/var/log/qm");
}

TEST_F(OptionsDialogTest, ProgramAndTrainingFilePickers) {
  frmOptions dialog(qm);
  QLineEdit* pre = Box(dialog, "txtPreProc");
  pre->setText("/bin/true");
  dialog.Batch().cmdSetPreProc_Click();  // cancelled
  EXPECT_EQ(pre->text(), "/bin/true");
  // The request is recorded even though the picker was cancelled. The ASSERT guards the two
  // dereferences that follow.
  ASSERT_TRUE(dialogs.lastOpen);
  EXPECT_EQ(dialogs.lastOpen->title, "Select a Program to Execute");
  EXPECT_EQ(dialogs.lastOpen->filter, "Programs (*)|*|Scripts (*.sh)|*.sh|All Files (*)|*");
  // Holds a blank and double quotes, both of which mean something in a command line. The box must
  // hold a quoted form that SplitCommandLine reads back as exactly this one path.
  const QString program = "/opt/scan tools/after \"batch\".sh";
  dialogs.nextOpen = program;
  dialog.Batch().cmdSetExecute_Click();
  EXPECT_EQ(common::SplitCommandLine(Box(dialog, "txtExecute")->text()), QStringList{program});

  QLineEdit* train = Box(dialog, "txtADVTrain");
  // The file is really written, because the picker opens in the folder of the current file only if
  // that folder exists; the made-up path at the end gives an empty start folder.
  const QString data = folder_.Write("eng.traineddata", "x");
  train->setText(data);
  dialog.Advanced().cmdSetTrainingFile_Click();  // cancelled
  EXPECT_EQ(train->text(), data);
  EXPECT_EQ(dialogs.lastOpen->initialFolder, folder_.path());
  EXPECT_EQ(dialogs.lastOpen->filter, "OCR Training Files (*.traineddata *.trn)|*.traineddata;*.trn|All Files (*)|*");
  dialogs.nextOpen = "/usr/share/tesseract-ocr/5/tessdata/deu.traineddata";
  dialog.Advanced().cmdSetTrainingFile_Click();
  EXPECT_EQ(train->text(), "/usr/share/tesseract-ocr/5/tessdata/deu.traineddata");
  train->setText("/no/such/folder/x.trn");
  dialog.Advanced().cmdSetTrainingFile_Click();
  EXPECT_EQ(dialogs.lastOpen->initialFolder, "");
}

// Leaving the box trims blanks in both modes. With the mode "Disabled" the slash is also removed,
// with a warning, since the text goes into file names; with "Retrieve" the slash stays.
TEST_F(OptionsDialogTest, TheSeparatorIsCleanedWhenTheBoxIsLeft) {
  struct Case {
    QString mode;
    QString typed;
    QString cleaned;
    bool warned;
  };
  const std::vector<Case> cases = {
      {"Disabled", " - ", "-", false},
      {"Disabled", "a/b", "ab", true},
      {"Retrieve", " a/b ", "a/b", false},
  };
  for (const Case& c : cases) {
    // The mode has to be in the job before the dialog is built for the separator rule to follow
    // it.
    qm.job.DbMode = c.mode;
    prompter.Clear();
    frmOptions dialog(qm);
    EXPECT_EQ(Box(dialog, "txtIndexSeparator")->text(), " - ");  // never entered, it keeps its blanks
    Box(dialog, "txtIndexSeparator")->setText(c.typed);
    Leave(Box(dialog, "txtIndexSeparator"));
    EXPECT_EQ(Box(dialog, "txtIndexSeparator")->text(), c.cleaned);
    EXPECT_EQ(!prompter.calls().empty(), c.warned);
    if (c.warned) {
      EXPECT_EQ(LastBox().message.title, "Invalid Filename");
    }
  }
}

// Unchecking the box springs back with a message when imprinting and pre-indexing are both on.
// With imprinting alone the box stays unchecked and nothing is said.
TEST_F(OptionsDialogTest, TheDisplaySwitchStaysOnForImprintingWithPreIndexing) {
  for (const bool preIndex : {true, false}) {
    qm.job.ImprintEnabled = true;
    qm.job.PreIndexBatch = preIndex;
    // Has to start checked: Qt sends no signal when setChecked changes nothing, and the rule would
    // not run.
    qm.job.DisplayWhileProcessing = true;
    prompter.Clear();
    frmOptions dialog(qm);
    QCheckBox* display = Check(dialog, "chkADVDisplay");
    display->setChecked(false);
    EXPECT_EQ(display->isChecked(), preIndex);
    ASSERT_EQ(prompter.calls().size(), preIndex ? 1u : 0u);
    if (preIndex) {
      EXPECT_EQ(LastBox().message.text,
                "Display Images While Processing must be enabled when using the Imprint feature with Pre-Indexed "
                "batches.");
      EXPECT_EQ(LastBox().message.icon, common::MsgIcon::Information);
    }
  }
}

TEST_F(OptionsDialogTest, EditButtonsOpenTheProgramFilesInTheEditor) {
  QStringList opened;
  frmOptions dialog(qm);
  // Must come before the clicks, which would otherwise start a real editor.
  CaptureEditor(dialog, opened);
  dialog.Advanced().cmdEditINI_Click();
  ASSERT_EQ(prompter.calls().size(), 1u);
  EXPECT_EQ(LastBox().message.text, "You must restart Quillmark for changes to take effect.");
  EXPECT_EQ(LastBox().message.title, "Edit INI Settings");
  folder_.Write("AuditReasons.txt", "Missing\r\n");
  dialog.Advanced().cmdAuditReasons_Click();
  EXPECT_EQ(opened, (QStringList{folder_.file("Quillmark.ini"), folder_.file("AuditReasons.txt")}));
  // Still one box: the INI edit asks for a restart, editing the audit reasons does not.
  EXPECT_EQ(prompter.calls().size(), 1u);
}

TEST_F(OptionsDialogTest, AdvancedSettingsAreStoredAsTyped) {
  frmOptions dialog(qm);
  // The blanks at both ends must survive the apply, unlike those in the index separator, which are
  // trimmed when its box is left.
  Box(dialog, "txtFileTypes")->setText(" tif, Pdf ");
  Box(dialog, "txtADVDateChar")->setText("'");
  Box(dialog, "txtADVFullText")->setText("FullText");
  Box(dialog, "txtADVPageCount")->setText("Pages");
  Check(dialog, "chkADVZoom")->setChecked(true);
  Check(dialog, "chkADVForce")->setChecked(true);
  dialog.cmdApply_Click();
  EXPECT_EQ(qm.job.FileTypesToProcess, " tif, Pdf ");
  EXPECT_EQ(qm.job.SqlDateChar, "'");
  EXPECT_EQ(qm.job.DbFullTextColumn, "FullText");
  EXPECT_EQ(qm.job.DbPageCountColumn, "Pages");
  EXPECT_TRUE(qm.job.DisableZoomLocking);
  EXPECT_TRUE(qm.job.ForceValuesInList);
  EXPECT_TRUE(qm.job.IgnoreCommasInList);  // the hidden box carries it through
}

}  // namespace

namespace {

TEST_F(OptionsDialogTest, TheDialogRunsModallyAndItsOkReachesTheJob) {
  // Pressed from inside the dialog's own event loop once it shows.
  QTimer::singleShot(0, [] {
    for (QWidget* window : QApplication::topLevelWidgets()) {
      // The dialog is created inside RunOptionsDialog, so the test has no pointer to it and must
      // look for it among the open windows.
      auto* dialog = qobject_cast<frmOptions*>(window);
      if (dialog == nullptr || !dialog->isVisible()) continue;
      EXPECT_EQ(QApplication::activeModalWidget(), dialog);
      dialog->findChild<QLineEdit*>("txtBatchPages")->setText("8");
      // This click also ends the modal loop; without it RunOptionsDialog would not return and the
      // test would hang.
      dialog->findChild<QPushButton*>("cmdOK")->click();
    }
  });
  RunOptionsDialog(qm, nullptr);
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
  EXPECT_EQ(qm.job.MaxFilesPerJob, 8);
  EXPECT_TRUE(qm.batch.SettingsChanged);
}

}  // namespace
