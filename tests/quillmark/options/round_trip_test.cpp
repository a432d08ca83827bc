// What the dialog edits is what the job keeps: each control changed alone,
// OK, the job saved to its file, read back by a new load and shown by a new
// dialog; and the auto-fill dialog opened from the Index page, whose
// settings the options' OK must not put back.
#include <QDialog>
#include <QDir>
#include <QPushButton>
#include <QTimer>
#include <memory>

#include "tests/quillmark/options/options_dialog_fixture.h"

namespace quillmark {
namespace {

class OptionsRoundTrip : public OptionsDialogFixture {
 protected:
  void SetUp() override {
    OptionsDialogFixture::SetUp();
    for (const char* folder : {"in", "out", "temp", "log"}) QDir().mkpath(folder_.file(folder));
  }
  // Saves the job, forgets it as a new program would, loads it again and
  // opens the dialog over it.
  std::unique_ptr<frmOptions> Reopened() {
    QString path = folder_.file("trip.qmc");
    EXPECT_TRUE(SaveJobConfig(qm, path));
    ResetJobConfig(qm);
    EXPECT_TRUE(LoadJobConfig(qm, path));
    return std::make_unique<frmOptions>(qm);
  }
  static QPushButton* Button(QWidget& dialog, const char* name) { return dialog.findChild<QPushButton*>(name); }
};

// Every check box the dialog shows enabled, one at a time.
TEST_F(OptionsRoundTrip, EveryCheckBoxSurvivesOkSaveOpenAndReopen) {
  QStringList names;
  {
    frmOptions dialog(qm);
    for (const QCheckBox* box : dialog.findChildren<QCheckBox*>())
      if (box->isEnabled() && !box->objectName().isEmpty() && !box->objectName().contains('_'))
        names << box->objectName();
  }
  ASSERT_GE(names.size(), 30);
  for (const QString& name : names) {
    SCOPED_TRACE(name.toStdString());
    QString before = folder_.file("before.qmc");
    ASSERT_TRUE(SaveJobConfig(qm, before));
    bool wanted = false;
    {
      frmOptions dialog(qm);
      QCheckBox* box = Check(dialog, name);
      box->click();
      wanted = box->isChecked();
      Button(dialog, "cmdOK")->click();
      if (!dialog.ApplySucceeded) continue;  // a rule that refuses the switch alone is not a round trip
      wanted = Check(dialog, name)->isChecked();
    }
    const std::unique_ptr<frmOptions> again = Reopened();
    EXPECT_EQ(Check(*again, name)->isChecked(), wanted);
    // Back to the job as it was for the next control.
    ResetJobConfig(qm);
    EXPECT_TRUE(LoadJobConfig(qm, before));
    prompter.Clear();
  }
}

// The View menu's Enable Field Zooming is the same setting as "Disable zoom
// locking": what the dialog set is what the job file keeps.
TEST_F(OptionsRoundTrip, ZoomLockingSurvivesASaveAndOpen) {
  for (const bool disable : {true, false}) {
    {
      frmOptions dialog(qm);
      Check(dialog, "chkADVZoom")->setChecked(disable);
      Button(dialog, "cmdOK")->click();
      ASSERT_TRUE(dialog.ApplySucceeded);
    }
    EXPECT_EQ(qm.job.mEnableFieldZoom, !disable);
    const std::unique_ptr<frmOptions> again = Reopened();
    EXPECT_EQ(qm.job.DisableZoomLocking, disable);
    EXPECT_EQ(Check(*again, "chkADVZoom")->isChecked(), disable);
  }
}

// The real auto-fill dialog, answered with OK and with Cancel; the options'
// OK afterwards keeps what it left in the job, through a save and open.
TEST_F(OptionsRoundTrip, OptionsOkKeepsWhatTheAutofillDialogLeft) {
  for (const bool ok : {true, false}) {
    SCOPED_TRACE(ok ? "OK" : "Cancel");
    qm.job.AutofillTable = "OLD";
    qm.job.AutofillKeyColumn = "OLDKEY";
    frmOptions dialog(qm);
    dialog.show();
    bool answered = false;
    QTimer::singleShot(0, &dialog, [&] {
      QWidget* match = QApplication::activeModalWidget();
      if (!match || match->objectName() != "frmMatch") return;
      match->findChild<QComboBox*>("cboMatchTable")->setEditText("CUSTOMERS");
      match->findChild<QComboBox*>("cboMatchDBKey")->setEditText("CUSTNO");
      Button(*match, ok ? "cmdOK" : "cmdCancel")->click();
      answered = true;
    });
    Button(dialog, "cmdAutofill")->click();
    ASSERT_TRUE(answered);
    Button(dialog, "cmdOK")->click();
    ASSERT_TRUE(dialog.ApplySucceeded);
    EXPECT_EQ(qm.job.AutofillTable, ok ? "CUSTOMERS" : "OLD");
    EXPECT_EQ(qm.job.AutofillKeyColumn, ok ? "CUSTNO" : "OLDKEY");
    Reopened();
    EXPECT_EQ(qm.job.AutofillTable, ok ? "CUSTOMERS" : "OLD");
    EXPECT_EQ(qm.job.AutofillKeyColumn, ok ? "CUSTNO" : "OLDKEY");
  }
}

}  // namespace
}  // namespace quillmark
