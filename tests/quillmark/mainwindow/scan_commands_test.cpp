// The Scan menu and Undo Changes on the main window, scanning from SANE's
// test scanner; the pages written are read back with tiffinfo.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include "platform/scan/scanner.h"
#include "quillmark/mainwindow/index_panel.h"
#include "quillmark/mainwindow/toolbar_commands.h"
#include "tests/quillmark/mainwindow/main_window_fixture.h"
#include "tests/support/imaging_tools.h"

using namespace quillmark;
using common::MsgResult;
using testing_support::TiffInfoField;

namespace {

// SANE reads its configuration once, when it starts: before any test, it is
// pointed at a folder that loads the virtual test scanner alone.
const QTemporaryDir& SaneConfig() {
  // A function-local static is built on the first call, so the initializer of saneConfigured finds
  // the folder ready whatever the order of the other globals. It lives until the process exits,
  // when QTemporaryDir removes it.
  static QTemporaryDir folder;
  return folder;
}
// Initialized before main() enters any test, which is early enough for SANE to see the variable.
// An initializer cannot fail a test, so a failed open or write is kept as false and reported by
// the ScanCommands constructor.
const bool saneConfigured = [] {
  QFile conf(SaneConfig().filePath("dll.conf"));
  if (!conf.open(QIODevice::WriteOnly) || conf.write("test\n") < 0) return false;
  qputenv("SANE_CONFIG_DIR", SaneConfig().path().toLocal8Bit());
  return true;
}();

// What Pages() gives for a page made by WhitePage(): tiffinfo prints "Image Width: 120 Image
// Length: 80", and the text after the first label is kept. A scanned page has another size, so
// comparing with this string tells whether a page was replaced.
constexpr char kWhitePage[] = "120 Image Length: 80";

class ScanCommands : public mainwindow_testing::MainWindowTest {
 protected:
  // EXPECT is used because ASSERT returns from its function, which a constructor does not allow.
  // The device picked here, test:0, is also the one SelectScannerHandsTheChoiceToTheScanner
  // expects to be offered first.
  ScanCommands() {
    EXPECT_TRUE(saneConfigured);
    qm.batch.LoginUserId = "ann";
    SetField(0, "Text");
    qm.services.scanner().SelectDevice("test:0");
  }
  // ARecognitionBeingWaitedForIgnoresEveryEntry leaves the flag false. It is set back here because
  // this destructor runs before the base fixture's, so the teardown there does not find a
  // recognition still pending.
  ~ScanCommands() override { qm.form.OcrDone = true; }
  void WhitePage(const QString& path) {
    testing_support::Tool("convert", {"-size", "120x80", "xc:white", "-monochrome", path});
  }
  QAction* Action(const QString& name) const { return qobject_cast<QAction*>(Control(name)); }
  // A hidden entry is disabled with it (Qt's rule), so the program's own
  // click on it is its signal.
  void Trigger(const QString& name) {
    // A failed ASSERT leaves this helper but not the calling test, which goes on with its next
    // line.
    QAction* action = Action(name);
    ASSERT_NE(action, nullptr) << name.toStdString();
    if (!action->isVisible()) {
      // trigger() does nothing on a disabled action, hence the bare signal. Unlike trigger(), it
      // does not flip a checkable entry first: the slot gets the present check state, and the
      // check mark changes only if the command changes it.
      emit action->triggered(action->isChecked());
      return;
    }
    ASSERT_TRUE(action->isEnabled()) << name.toStdString();
    action->trigger();
  }
  // Calls the window's handler directly, so a disabled button does not stop the click;
  // RescanDoesNothingWhileItsEntryIsDisabled depends on this to reach the handler's own refusal.
  void ClickButton(const char* key) { w->Toolbar1_ButtonClick(Action(ToolbarButtonName(key))); }
  QComboBox* Box(int field) const { return w->frmIndex()->cboIndex(field); }
  // Tiffinfo's size line of each page of a file.
  static QStringList Pages(const QString& path) { return TiffInfoField(path, "Image Width"); }
};

TEST_F(ScanCommands, EachEntryIsEnabledWhereTheScreensSay) {
  // Hidden entries and buttons are disabled while hidden.
  const struct {
    // The flags give the enabled state expected on the idle screen and then with a batch open. An
    // entry that is false in both, such as mScanThisFile, has to stay disabled across the change
    // of screen.
    const char* name;
    bool idle;
    bool indexing;
  } entries[] = {
      {"mSelect", true, true},          {"mSettings", true, true},      {"mScanMore", true, true},
      {"mAcquire", true, true},         {"mRescan", false, true},       {"mUndo", false, true},
      {"mScanThisFile", false, false},  {"mDuplex", false, false},      {"mScanAdd", false, false},
      {"Toolbar1_Rescan", false, true}, {"Toolbar1_Undo", false, true},
  };
  w->SetupJobEndScreen();
  for (const auto& e : entries) {
    EXPECT_FALSE(Control(e.name)->property("awaitsCommand").toBool()) << e.name;
    EXPECT_EQ(Enabled(e.name), e.idle) << e.name;
  }
  for (const char* name : {"mDuplex", "mScanAdd", "Toolbar1_Rescan", "Toolbar1_Undo"})
    EXPECT_FALSE(Shown(name)) << name;
  OpenWhitePageBatch();
  for (const auto& e : entries) EXPECT_EQ(Enabled(e.name), e.indexing) << e.name;
  EXPECT_TRUE(Shown("Toolbar1_Rescan"));
  EXPECT_TRUE(Shown("Toolbar1_Undo"));
  EXPECT_EQ(Action("mUndo")->shortcut(), QKeySequence("Ctrl+U"));
}

TEST_F(ScanCommands, TogglesFlipTheirJobSettingAndCheckMark) {
  const struct {
    const char* entry;
    // A pointer to member lets one loop read and check a different setting for each row.
    bool JobSettings::*setting;
    bool sessionDuplex;  // the "/d" switch given at start
  } cases[] = {
      {"mSettings", &JobSettings::mSettings, false},
      {"mScanMore", &JobSettings::mScanMore, false},
      {"mDuplex", &JobSettings::mDuplex, false},
      {"mDuplex", &JobSettings::mDuplex, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.entry) + (c.sessionDuplex ? " after /d" : ""));
    // Job and override are both reset so that no row inherits the toggles of the one before;
    // RefreshIndex then brings the check marks in line with them.
    qm.job = JobSettings{};
    qm.overrides.Duplex.reset();
    if (c.sessionDuplex) qm.overrides.Duplex = true;
    w->RefreshIndex();  // as a job load shows its checks
    const bool shown = Action(c.entry)->isChecked();
    // The override wins over the job's value. In the last row the mark starts on whatever the job
    // holds, so the first trigger must store false and the second true.
    EXPECT_EQ(shown, c.sessionDuplex || qm.job.*c.setting);

    Trigger(c.entry);
    EXPECT_EQ(qm.job.*c.setting, !shown);
    EXPECT_EQ(Action(c.entry)->isChecked(), !shown);
    EXPECT_FALSE(qm.overrides.Duplex);  // the operator's choice is the job's again
    Trigger(c.entry);
    EXPECT_EQ(qm.job.*c.setting, shown);
    EXPECT_EQ(Action(c.entry)->isChecked(), shown);
  }
  // Display TWAIN Settings reaches the scanner at once.
  Trigger("mSettings");
  // Checked after each of two toggles, so both values are seen to arrive; a scanner that ignored
  // the setting could match one of them by chance, but not both.
  EXPECT_EQ(qm.services.scanner().ShowSettings(), qm.job.mSettings);
  Trigger("mSettings");
  EXPECT_EQ(qm.services.scanner().ShowSettings(), qm.job.mSettings);
}

TEST_F(ScanCommands, ScanToInputFolderAsksForMorePagesWhileItsCheckIsOn) {
  const struct {
    bool scanMore;
    std::vector<MsgResult> answers;
    int pages;
  } cases[] = {{true, {MsgResult::Yes, MsgResult::No}, 2}, {false, {}, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.scanMore);
    // Pages left by the first case would be counted in the second, which expects a single file.
    for (const QString& name : FilesIn(Dir("in"))) QFile::remove(Dir("in/" + name));
    prompter.Clear();
    // The setting starts on in both cases, and the second turns it off through the menu entry, so
    // the entry itself is shown to stop the question. With it on, Yes scans a second page and No
    // ends: two questions, two files.
    qm.job.mScanMore = true;
    w->RefreshIndex();
    if (!c.scanMore) Trigger("mScanMore");
    for (MsgResult answer : c.answers) prompter.QueueAnswer(answer);
    Trigger("mAcquire");

    const QStringList scanned = FilesIn(Dir("in"));
    ASSERT_EQ(scanned.size(), c.pages) << scanned.join(' ').toStdString();
    for (const QString& name : scanned) {
      EXPECT_TRUE(name.endsWith(".TIF")) << name.toStdString();
      // Further pages become files of their own and are not appended to the first.
      EXPECT_EQ(Pages(Dir("in/" + name)).size(), 1) << name.toStdString();
    }
    EXPECT_EQ(prompter.calls().size(), c.answers.size());
    EXPECT_TRUE(qm.batch.JobIdle);  // the pages wait for a later Run Job
  }
}

TEST_F(ScanCommands, RescanReplacesTheShownPageFromTheMenuAndTheToolbar) {
  OpenWhitePageBatch();
  const QString file = qm.AsNamed(qm.batch.CurrentFile);
  const struct {
    const char* how;
    std::function<void()> rescan;
  } cases[] = {{"menu", [this] { Trigger("mRescan"); }}, {"toolbar", [this] { ClickButton("Rescan"); }}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.how);
    // The white page is written anew for each way of rescanning; otherwise the toolbar case would
    // start from the menu's scan and prove nothing.
    WhitePage(file);
    ASSERT_EQ(Pages(file), QStringList{kWhitePage});
    c.rescan();
    const QStringList pages = Pages(file);
    ASSERT_EQ(pages.size(), 1);
    EXPECT_NE(pages.front(), kWhitePage);
    EXPECT_TRUE(prompter.calls().empty()) << Texts().join('\n').toStdString();
  }
  // The page shown is the one scanned.
  ASSERT_TRUE(w->ShownImageSize());
  EXPECT_NE(*w->ShownImageSize(), QSize(120, 80));
}

TEST_F(ScanCommands, RescanDoesNothingWhileItsEntryIsDisabled) {
  OpenWhitePageBatch();
  const QString file = qm.AsNamed(qm.batch.CurrentFile);
  w->SetupJobEndScreen();
  // The current file is set again after the change of screen, so a missing file name cannot be the
  // reason why nothing is scanned.
  qm.batch.CurrentFile = qm.Held(file);
  ClickButton("Rescan");
  w->mRescan_Click();
  EXPECT_EQ(Pages(file), QStringList{kWhitePage});
  EXPECT_TRUE(prompter.calls().empty());
}

TEST_F(ScanCommands, ScanThisFileScansTheOutputFileOnceData1EnablesIt) {
  OpenWhitePageBatch();
  // Data1 enables the entry for a record without an image file.
  Action("mScanThisFile")->setEnabled(true);
  Trigger("mScanThisFile");
  // The scan also moves the current file to the output folder, so its name is read again here
  // rather than kept from before the trigger.
  EXPECT_TRUE(qm.AsNamed(qm.batch.CurrentFile).startsWith(Dir("out")))
      << qm.AsNamed(qm.batch.CurrentFile).toStdString();
  EXPECT_EQ(Pages(qm.AsNamed(qm.batch.CurrentFile)).size(), 1);
  EXPECT_TRUE(prompter.calls().empty()) << Texts().join('\n').toStdString();
}

TEST_F(ScanCommands, UndoPutsTheStoredValuesBackFromTheKeyAndTheToolbar) {
  OpenWhitePageBatch();
  const struct {
    const char* how;
    std::function<void()> undo;
  } cases[] = {{"Ctrl+U", [this] { QTest::keyClick(w.get(), Qt::Key_U, Qt::ControlModifier); }},
               {"toolbar", [this] { ClickButton("Undo"); }}};
  (*qm.batch.IndexValues)[0] = QStringList{"Stored", "", "", "", ""};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.how);
    Box(0)->setCurrentText(QString());
    QTest::keyClicks(Box(0), "typed over");
    // Makes sure the keys got through to the panel's copy of the text, so the undo has a changed
    // value to replace in both the box and the panel.
    ASSERT_EQ(qm.panel.box(0).text, "typed over");
    c.undo();
    EXPECT_EQ(Box(0)->currentText(), "Stored");
    EXPECT_EQ(qm.panel.box(0).text, "Stored");
    EXPECT_EQ(Values(0).value(0), "Stored");
  }
}

TEST_F(ScanCommands, SelectScannerHandsTheChoiceToTheScanner) {
  QStringList offered;
  std::optional<QString> answer = "test:1";
  // The lambda holds answer by reference, so resetting it later turns the next call into a cancel.
  // The devices offered show that the first choice was kept: test:0, then test:1.
  w->ChooseScanner = [&](const QString& current) {
    offered << current;
    return answer;
  };
  Trigger("mSelect");
  EXPECT_EQ(qm.services.scanner().SelectedDevice(), "test:1");
  answer.reset();  // cancelled
  Trigger("mSelect");
  EXPECT_EQ(qm.services.scanner().SelectedDevice(), "test:1");
  EXPECT_EQ(offered, QStringList({"test:0", "test:1"}));
}

TEST_F(ScanCommands, AddPagesToBatchOnlySaysItIsNotThereYet) {
  Trigger("mScanAdd");
  ASSERT_EQ(prompter.calls().size(), 1u);
  EXPECT_EQ(prompter.calls()[0].message.text, "This feature will be implemented in the next version of Quillmark.");
  EXPECT_EQ(prompter.calls()[0].message.buttons, common::MsgButtons::OK);
  EXPECT_TRUE(FilesIn(Dir("in")).isEmpty());
}

TEST_F(ScanCommands, ARecognitionBeingWaitedForIgnoresEveryEntry) {
  OpenWhitePageBatch();
  const QString file = qm.AsNamed(qm.batch.CurrentFile);
  (*qm.batch.IndexValues)[0] = QStringList{"Stored", "", "", "", ""};
  Box(0)->setCurrentText("typed over");
  int choosers = 0;
  w->ChooseScanner = [&](const QString&) -> std::optional<QString> {
    ++choosers;
    return "test:1";
  };
  // The snapshots are taken before the flag goes down, with the box already differing from the
  // stored value, so an undo that slipped through would show.
  const JobSettings before = qm.job;
  const QStringList inputBefore = FilesIn(Dir("in"));
  qm.form.OcrDone = false;
  // Trigger() also asserts that a visible entry is enabled, so these entries are expected to stay
  // enabled during the wait and the commands themselves must do the ignoring.
  for (const char* name : {"mSelect", "mSettings", "mScanMore", "mDuplex", "mAcquire", "mScanAdd", "mRescan", "mUndo"})
    Trigger(name);
  for (const char* key : {"Rescan", "Undo"}) ClickButton(key);

  EXPECT_EQ(choosers, 0);
  EXPECT_EQ(qm.services.scanner().SelectedDevice(), "test:0");
  const std::pair<const char*, bool JobSettings::*> checks[] = {{"mSettings", &JobSettings::mSettings},
                                                                {"mScanMore", &JobSettings::mScanMore},
                                                                {"mDuplex", &JobSettings::mDuplex}};
  // Setting and check mark are compared separately, since a refused toggle must leave both as they
  // were.
  for (const auto& [name, setting] : checks) {
    EXPECT_EQ(qm.job.*setting, before.*setting) << name;
    EXPECT_EQ(Action(name)->isChecked(), before.*setting) << name;
  }
  EXPECT_EQ(FilesIn(Dir("in")), inputBefore);
  EXPECT_EQ(Pages(file), QStringList{kWhitePage});
  EXPECT_EQ(Box(0)->currentText(), "typed over");
  EXPECT_TRUE(prompter.calls().empty()) << Texts().join('\n').toStdString();
}

}  // namespace
