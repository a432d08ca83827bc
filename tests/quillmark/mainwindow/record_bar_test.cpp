// Data1's bar and cboAndOr in the real window on the offscreen platform,
// over an "Update" job on a real SQLite database: the bar moves the records
// and the boxes, txtImageFile and the status line follow; cboAndOr shows and
// keeps the job's choice.

#include "quillmark/mainwindow/record_bar.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

#include "platform/data/connection.h"
#include "platform/data/record_set.h"
#include "platform/system/document_lock.h"
#include "quillmark/engine/database/data_control.h"
#include "quillmark/engine/database/update_save.h"
#include "quillmark/engine/indexing/index_commands.h"
#include "quillmark/mainwindow/index_panel.h"
#include "tests/quillmark/mainwindow/main_window_fixture.h"
#include "tests/support/data_backends.h"
#include "tests/support/imaging_tools.h"

using namespace quillmark;

namespace {

class RecordBarTest : public mainwindow_testing::MainWindowTest {
 protected:
  void SetUp() override {
    backend = data_testing::MakeBackend(data_testing::Kind::SQLite);
    ASSERT_TRUE(backend);
    platform::data::Connection db;
    db.Open(backend->ConnectionString());
    db.Execute("CREATE TABLE docs (id INTEGER PRIMARY KEY, name VARCHAR(40), image VARCHAR(200))");
    db.Execute("INSERT INTO docs VALUES (1, 'alpha', 'a.tif'), (2, 'beta', 'b.tif'), (3, 'gamma', 'c.tif')");
    NewJob();
    qm.job.DbMode = "Update";
    qm.job.DbSource = backend->ConnectionString();
    qm.job.DbTable = "docs";
    qm.job.DbImageColumn = "image";
    SetField(0, "Text");
    SetAttribute(0, Field::FieldDbColumn, "name");
    SetAttribute(0, Field::FieldDbEditable, "True");
    w->show();
    w->RefreshIndex();
    w->SetupJobEndScreen();
  }
  void Click(RecordButton which) { w->Data1()->button(which)->click(); }
  QString Box() const { return w->frmIndex()->cboIndex(0)->currentText(); }

  std::unique_ptr<data_testing::Backend> backend;
};

TEST_F(RecordBarTest, TheBarMovesTheRecordsAndTheWindowFollows) {
  EXPECT_TRUE(Shown("Data1"));
  EXPECT_TRUE(Shown("cboAndOr"));
  qm.batch.JobIdle = false;
  ASSERT_TRUE(qm.seams.RefreshDB(qm));
  EXPECT_EQ(w->Data1()->caption()->text(), "DB Update Mode");
  EXPECT_EQ(Box(), "alpha");
  EXPECT_EQ(w->frmIndex()->txtImageFile()->text(), "a.tif");
  EXPECT_EQ(w->StatusPanel(2), "File 1 of 3");

  Click(RecordButton::Next);
  EXPECT_EQ(Box(), "beta");
  EXPECT_EQ(w->StatusPanel(2), "File 2 of 3");
  Click(RecordButton::Last);
  Click(RecordButton::Next);  // stays on the last
  EXPECT_EQ(Box(), "gamma");
  EXPECT_EQ(w->frmIndex()->txtImageFile()->text(), "c.tif");
  EXPECT_EQ(w->StatusPanel(2), "File 3 of 3");
  Click(RecordButton::First);
  Click(RecordButton::Previous);  // stays on the first
  EXPECT_EQ(Box(), "alpha");

  // The document commands move the same rows.
  w->cmdDocLast_Click();
  EXPECT_EQ(Box(), "gamma");
  EXPECT_EQ(w->StatusPanel(2), "File 3 of 3");

  // While a recognition is waited for, the bar leaves the record shown.
  qm.form.OcrDone = false;
  Click(RecordButton::First);
  EXPECT_EQ(Box(), "gamma");
  qm.form.OcrDone = true;
  Click(RecordButton::First);
  EXPECT_EQ(Box(), "alpha");
}

TEST_F(RecordBarTest, AnEditLeavesWithTheRowAndCboAndOrKeepsTheJobsChoice) {
  qm.batch.JobIdle = false;
  ASSERT_TRUE(qm.seams.RefreshDB(qm));
  QComboBox* box = w->frmIndex()->cboIndex(0);
  box->setFocus();
  box->setEditText("ALPHA");
  Click(RecordButton::Next);
  Click(RecordButton::Previous);
  EXPECT_EQ(Box(), "ALPHA");
  EXPECT_EQ(qm.Data1().CurrentValue("name").toString(), "ALPHA");

  EXPECT_EQ(w->cboAndOr()->currentText(), "AND");
  w->cboAndOr()->setCurrentText("OR");
  EXPECT_EQ(qm.job.cboAndOr, "OR");
  qm.job.cboAndOr = "AND";
  w->RefreshIndex();
  EXPECT_EQ(w->cboAndOr()->currentText(), "AND");
}

// Closing the window during an "Update" job ends the job, which stores what
// was typed into the shown record before the record set closes.
TEST_F(RecordBarTest, ClosingTheWindowStoresTheTypedValue) {
  InstallUpdateModeRecords(qm);  // as the program does
  SetAttribute(0, Field::FieldDbEditable, "1");  // as a job file holds it
  QApplication::setActiveWindow(w.get());
  w->mGo_Click();
  ASSERT_FALSE(qm.batch.JobIdle) << Texts().join('\n').toStdString();
  QComboBox* box = w->frmIndex()->cboIndex(0);
  ASSERT_TRUE(box->isEnabled());
  box->setFocus();
  QTest::keyClick(box, Qt::Key_A, Qt::ControlModifier);
  QTest::keyClicks(box, "Typed");
  EXPECT_EQ(Box(), "Typed");
  prompter.QueueAnswer(common::MsgResult::Yes);  // Clear current batch?
  EXPECT_TRUE(w->close());
  EXPECT_TRUE(w->Closed());
  EXPECT_EQ(Titles(), QStringList{"End Job"});
  EXPECT_FALSE(qm.Data1().IsOpen());
  platform::data::Connection db;
  db.Open(backend->ConnectionString());
  platform::data::RecordSet rows;
  rows.Open(db, "SELECT name FROM docs ORDER BY id");
  EXPECT_EQ(rows.Value(0).toString(), "Typed");
}

// A record save waiting for its document, which another station holds: the
// record bar is disabled and its buttons leave the record shown, the status
// bar says what is waited for, and once the document is let go the save
// stores the record it began on. With QM_SCREENSHOT_DIR set the window as
// it waits is saved there, to be looked at.
TEST_F(RecordBarTest, WhileASaveWaitsForItsDocumentTheBarIsDisabled) {
  InstallUpdateModeRecords(qm);
  SetAttribute(0, Field::FieldDbEditable, "1");
  SetAttribute(0, Field::FieldInFilename, "True");
  qm.job.DbRenameFiles = true;
  qm.job.OutputMultiPage = true;
  qm.job.InputFolder = Dir("in");
  qm.job.OutputFolder = Dir("out");
  for (const char* file : {"in/a.tif", "in/b.tif", "in/c.tif", "out/Smith.TIF"}) {
    QDir().mkpath(QFileInfo(Dir(file)).path());
    ASSERT_EQ(QProcess::execute("convert", {"-size", "100x80", "xc:white", Dir(file)}), 0);
  }
  QApplication::setActiveWindow(w.get());
  w->mGo_Click();
  ASSERT_FALSE(qm.batch.JobIdle) << Texts().join('\n').toStdString();
  ASSERT_EQ(Box(), "alpha");

  std::mutex mutex;
  std::condition_variable changed;
  bool held = false;
  bool release = false;
  std::thread holder([&] {
    const platform::system::DocumentLock lock(Dir("out/Smith.TIF"));
    std::unique_lock<std::mutex> hold(mutex);
    held = true;
    changed.notify_all();
    changed.wait(hold, [&] { return release; });
  });
  {
    std::unique_lock<std::mutex> hold(mutex);
    changed.wait(hold, [&] { return held; });
  }
  QString whileWaiting = "never waited";
  // The save's wait runs the engine's event pump.
  pump.onYield = [&](int) {
    if (whileWaiting != "never waited") return;
    QStringList enabled;
    if (w->Data1()->isEnabled()) enabled << "Data1";
    for (const char* name : {"cmdDocNext", "cmdDocLast", "cmdSetIndex", "mIndexDelete"})
      if (Enabled(name)) enabled << name;
    const QString status = w->StatusPanel(1);
    Click(RecordButton::Next);
    Click(RecordButton::Last);
    w->cmdDocLast_Click();
    const QString folder = qEnvironmentVariable("QM_SCREENSHOT_DIR");
    if (!folder.isEmpty()) w->grab().save(folder + "/save_waiting.png");
    whileWaiting = QStringLiteral("enabled [%1], %2, record %3")
                       .arg(enabled.join(' '), status.section(':', 0, 0), Box());
    const std::lock_guard<std::mutex> hold(mutex);
    release = true;
    changed.notify_all();
  };
  w->frmIndex()->cboIndex(0)->setEditText("Smith");
  qm.panel.box(0).text = "Smith";
  EXPECT_EQ(cmdSetIndex_Click(qm, "Save Index"), SaveOutcome::RecordSaved) << Texts().join('\n').toStdString();
  {
    const std::lock_guard<std::mutex> hold(mutex);
    release = true;
    changed.notify_all();
  }
  holder.join();
  pump.onYield = nullptr;
  EXPECT_EQ(whileWaiting, "enabled [], Waiting for " + Dir("out/Smith.TIF") + ", record Smith");
  EXPECT_TRUE(w->Data1()->isEnabled());
  EXPECT_TRUE(Enabled("cmdDocNext"));
  EXPECT_TRUE(Enabled("cmdSetIndex"));
  EXPECT_EQ(Box(), "beta");
  platform::data::Connection db;
  db.Open(backend->ConnectionString());
  platform::data::RecordSet rows;
  rows.Open(db, "SELECT image FROM docs ORDER BY id");
  EXPECT_EQ(rows.Value(0).toString(), "/Smith.TIF");
  EXPECT_FALSE(QFile::exists(Dir("in/a.tif")));
}

// What the operator does while a save waits for its document.
enum class Meanwhile { Nothing, EndJob };

class SaveWaitTest : public RecordBarTest, public ::testing::WithParamInterface<Meanwhile> {
 protected:
  // The controls that could change the record or its file, and whether each
  // is enabled.
  QStringList EnabledControls() const {
    QStringList enabled;
    if (w->frmIndex()->cboIndex(0)->isEnabled()) enabled << "cboIndex(0)";
    for (const char* name : {"txtImageFile", "cmdImageFile", "cmdRotateLeft", "cmdRotateRight", "mLeft", "mRight",
                             "Toolbar1_Delete", "Toolbar1_Undo", "Toolbar1_Rescan", "Toolbar1_Run", "Toolbar1_Deskew",
                             "mUndo", "mRescan", "mGo", "mProcessPage", "cmdSetIndex"})
      if (Enabled(name)) enabled << name;
    return enabled;
  }
  std::string Sizes(const QString& file) const {
    return testing_support::Tool("identify", {"-format", "%wx%h ", file}).trimmed().toStdString();
  }
  std::string Row(int id) const {
    platform::data::Connection db;
    db.Open(backend->ConnectionString());
    platform::data::RecordSet rows;
    rows.Open(db, QStringLiteral("SELECT name, image FROM docs WHERE id = %1").arg(id));
    return (rows.Value(0).toString() + '|' + rows.Value(1).toString()).toStdString();
  }
};

// A save waiting for its document another station holds takes no change to
// its record or its file: the field boxes, the image file box and Browse,
// the page turns and the toolbar's commands are disabled, keys typed into a
// box and turns are refused, and the row stores the values its file is named
// from. Once the wait is over every control is as the screens want it,
// whether the save went on or the operator ended the job meanwhile.
TEST_P(SaveWaitTest, TypingAndTurningAreRefusedAndTheRowMatchesTheFile) {
  InstallUpdateModeRecords(qm);
  SetAttribute(0, Field::FieldDbEditable, "1");
  SetAttribute(0, Field::FieldInFilename, "True");
  qm.job.DbRenameFiles = true;
  qm.job.OutputMultiPage = true;
  qm.job.InputFolder = Dir("in");
  qm.job.OutputFolder = Dir("out");
  for (const char* file : {"in/a.tif", "in/b.tif", "in/c.tif", "out/Smith.TIF"}) {
    QDir().mkpath(QFileInfo(Dir(file)).path());
    const QString size = QString(file).startsWith("out") ? "300x80" : "100x80";
    ASSERT_EQ(QProcess::execute("convert", {"-size", size, "xc:white", Dir(file)}), 0);
  }
  QApplication::setActiveWindow(w.get());
  w->mGo_Click();
  ASSERT_FALSE(qm.batch.JobIdle) << Texts().join('\n').toStdString();
  ASSERT_EQ(Box(), "alpha");
  QComboBox* box = w->frmIndex()->cboIndex(0);
  box->setFocus();
  QTest::keyClick(box, Qt::Key_A, Qt::ControlModifier);
  QTest::keyClicks(box, "Smith");
  const QStringList before = EnabledControls();
  for (const char* name :
       {"cboIndex(0)", "txtImageFile", "cmdImageFile", "cmdRotateLeft", "mRight", "Toolbar1_Delete", "Toolbar1_Undo"})
    ASSERT_TRUE(before.contains(name)) << name;

  std::mutex mutex;
  std::condition_variable changed;
  bool held = false;
  bool release = false;
  std::thread holder([&] {
    const platform::system::DocumentLock lock(Dir("out/Smith.TIF"));
    std::unique_lock<std::mutex> hold(mutex);
    held = true;
    changed.notify_all();
    changed.wait(hold, [&] { return release; });
  });
  const auto letGo = [&] {
    const std::lock_guard<std::mutex> hold(mutex);
    release = true;
    changed.notify_all();
  };
  {
    std::unique_lock<std::mutex> hold(mutex);
    changed.wait(hold, [&] { return held; });
  }
  std::optional<QStringList> whileWaiting;
  pump.onYield = [&](int) {
    if (whileWaiting || qm.Data1().SaveWaiting == 0) return;
    whileWaiting = EnabledControls();
    for (const char* name : {"Toolbar1_Undo", "Toolbar1_Delete"}) qobject_cast<QAction*>(Control(name))->trigger();
    QTest::keyClicks(box, "ZZ");
    QTest::keyClicks(box->lineEdit(), "ZZ");
    QTest::keyClicks(w->frmIndex()->txtImageFile(), "ZZ");
    QTest::mouseClick(w->frmIndex()->findChild<QPushButton*>("cmdRotateLeft"), Qt::LeftButton);
    if (GetParam() == Meanwhile::EndJob) {
      prompter.QueueAnswer(common::MsgResult::Yes);  // Clear current batch?
      qobject_cast<QAction*>(Control("mEnd"))->trigger();
    }
    letGo();
  };
  // Return in the box presses Save Index, the focus staying in the box.
  QTest::keyClick(box, Qt::Key_Return);
  letGo();  // in case the save never waited
  holder.join();
  pump.onYield = nullptr;

  EXPECT_EQ(whileWaiting.value_or(QStringList{"never waited"}), QStringList{});
  EXPECT_EQ(Titles().filter("Confirm Delete"), QStringList{});
  if (GetParam() == Meanwhile::Nothing) {
    EXPECT_EQ(Row(1), "Smith|/Smith.TIF");
    EXPECT_EQ(Sizes(Dir("out/Smith.TIF")), "300x80 100x80") << "the record's page, not turned";
    EXPECT_FALSE(QFile::exists(Dir("in/a.tif")));
    EXPECT_EQ(Box(), "beta");
    EXPECT_EQ(EnabledControls(), before);
  } else {
    EXPECT_TRUE(qm.batch.JobIdle);
    // The file kept its name; the row names it, with nothing typed meanwhile.
    EXPECT_EQ(Row(1), "Smith|a.tif");
    EXPECT_EQ(Sizes(Dir("in/a.tif")), "100x80") << "not turned";
    EXPECT_EQ(Sizes(Dir("out/Smith.TIF")), "300x80");
    // The idle screen the job's end set up, not the state before the wait.
    const QStringList after = EnabledControls();
    w->SetupJobEndScreen();
    EXPECT_EQ(EnabledControls(), after);
  }
}

INSTANTIATE_TEST_SUITE_P(Outcomes, SaveWaitTest, ::testing::Values(Meanwhile::Nothing, Meanwhile::EndJob),
                         [](const auto& info) { return info.param == Meanwhile::Nothing ? "saved" : "jobEnded"; });

}  // namespace
