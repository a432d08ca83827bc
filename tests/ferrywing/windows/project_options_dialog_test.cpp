// "Project Options" on the offscreen platform: working copies, the tab
// switch, Apply, Cancel, Ctrl+Tab, the enabling rules and the file dialogs.

#include "ferrywing/windows/project_options_dialog.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabBar>
#include <QTest>

#include "tests/ferrywing/ferrywing_fixture.h"
#include "tests/support/stand_in_path.h"

using namespace ferrywing;
using ferrywing::windows::frmProjOptions;

namespace {

// The divisions truncate toward zero, giving 16 and -1466. ExpectShown tells the panel on show by
// these x positions: the other panels are parked far to the left.
constexpr int kShownX = 240 / 15;
constexpr int kHiddenX = -22000 / 15;

// GoogleTest builds a new fixture object for each TEST_F, so components and options set in one
// test are gone in the next.
class ProjectOptionsTest : public ::testing::Test, public ferrywing_test::FerrywingFixture {
 protected:
  // Two file sets, then one transfer of each kind.
  void FourKinds() {
    // The tabs come in the order of adding, after General at index 0. FileSetA is therefore tab 1
    // and Email1 tab 5, which other tests rely on.
    for (const auto& [name, type] : std::vector<std::pair<QString, qint16>>{{"FileSetA", kFileSetComponent},
                                                                            {"FileSetB", kFileSetComponent},
                                                                            {"Ftp1", kFtpComponent},
                                                                            {"WebDAV1", kWebDavComponent},
                                                                            {"Email1", kEmailComponent}})
      project().AddComponent(name, type);
  }
  // Gives the component's live options, not a dialog's copy: tests write to it before opening the
  // dialog and read it afterwards to see what Apply or Cancel did. The component must exist, and a
  // cast to the wrong options type throws std::bad_cast.
  template <typename Options>
  Options& OptionsOf(const QString& name) {
    return dynamic_cast<Options&>(project().Find(name)->GetOptions());
  }

  static QStringList Tabs(const frmProjOptions& dialog) {
    QStringList captions;
    for (int i = 0; i < dialog.tbsOptions()->count(); ++i) captions << dialog.tbsOptions()->tabText(i);
    return captions;
  }
  // The name must belong to an existing control of this type. The expectation prints a name that
  // isn't found, but callers use the result straight away.
  static QCheckBox* Check(const frmProjOptions& dialog, const char* name) {
    auto* box = dialog.control<QCheckBox>(name);
    EXPECT_NE(box, nullptr) << name;
    return box;
  }
  static QLineEdit* Text(const frmProjOptions& dialog, const char* name) {
    auto* box = dialog.control<QLineEdit>(name);
    EXPECT_NE(box, nullptr) << name;
    return box;
  }
  // Only the panel of `type` is on show and enabled.
  static void ExpectShown(const frmProjOptions& dialog, int type) {
    // A panel's index equals the component type it serves, with 0 for General. Every panel is
    // checked, so one left behind by an earlier tab fails too. In Qt a disabled panel also
    // disables its children, so isEnabled() on a control says something about the rules only while
    // its panel is on show.
    for (int i = 0; i < 5; ++i) {
      EXPECT_EQ(dialog.picOptions(i)->x(), i == type ? kShownX : kHiddenX) << "panel " << i;
      EXPECT_EQ(dialog.picOptions(i)->isEnabled(), i == type) << "panel " << i;
    }
  }
  static void CtrlTab(QWidget* target, Qt::KeyboardModifiers modifiers = Qt::ControlModifier) {
    QTest::keyClick(target, Qt::Key_Tab, modifiers);
  }
};

TEST_F(ProjectOptionsTest, OpensOnGeneralWithATabPerComponent) {
  FourKinds();
  // Logging and SSL are both on by default, as the Cancel test shows. Turning them off here proves
  // that the boxes are filled from the project and do not just show their initial state.
  project().Options.bLogging = false;
  project().Options.logFileName = "/var/log/ferry.log";
  project().Options.bOverwriteLog = true;
  OptionsOf<fwWebDAVOptions>("WebDAV1").bUseSSL = false;

  frmProjOptions dialog(app);
  EXPECT_EQ(dialog.windowTitle(), "Project Options");
  EXPECT_EQ(dialog.size(), QSize(511, 500));
  EXPECT_EQ(Tabs(dialog), QStringList({"General", "FileSetA", "FileSetB", "Ftp1", "WebDAV1", "Email1"}));
  // General is known by this key and not by its caption, while the current key of a component's
  // tab is the component's name.
  EXPECT_EQ(dialog.tbsOptions()->tabData(0).toString(), "$$$$$$");
  EXPECT_EQ(dialog.CurrentTabKey(), "$$$$$$");
  EXPECT_EQ(dialog.CurrentType(), 0);
  ExpectShown(dialog, 0);
  EXPECT_FALSE(Check(dialog, "ckLogging")->isChecked());
  EXPECT_EQ(Text(dialog, "txtLogFilename")->text(), "/var/log/ferry.log");
  EXPECT_TRUE(Check(dialog, "ckOverwriteLogs")->isChecked());
  // Logging off: its file controls are disabled.
  EXPECT_FALSE(Text(dialog, "txtLogFilename")->isEnabled());
  EXPECT_FALSE(dialog.control<QPushButton>("cmdBrowseLogFile")->isEnabled());
  // This has to be an ASSERT, because the next line dereferences the pointer and a null would end
  // the whole test program.
  ASSERT_NE(dialog.WorkingCopy("WebDAV1"), nullptr);
  EXPECT_FALSE(dynamic_cast<const fwWebDAVOptions&>(*dialog.WorkingCopy("WebDAV1")).bUseSSL);
  // A copy, not the component's own object.
  EXPECT_NE(dialog.WorkingCopy("WebDAV1"), &project().Find("WebDAV1")->GetOptions());
}

TEST_F(ProjectOptionsTest, WithoutComponentsApplyWritesOnlyTheLogOptions) {
  frmProjOptions dialog(app);
  EXPECT_EQ(Tabs(dialog), QStringList({"General"}));
  Check(dialog, "ckLogging")->setChecked(false);
  // The leading spaces are deliberate test data: Apply must store the text as typed, without
  // trimming.
  Text(dialog, "txtLogFilename")->setText("  /tmp/run.log");
  Check(dialog, "ckOverwriteLogs")->setChecked(true);
  dialog.cmdApply()->click();
  EXPECT_FALSE(project().Options.bLogging);
  EXPECT_EQ(project().Options.logFileName, "  /tmp/run.log");
  EXPECT_TRUE(project().Options.bOverwriteLog);
}

TEST_F(ProjectOptionsTest, CancelAfterSwitchingTabsDropsTheWorkingCopies) {
  FourKinds();
  frmProjOptions dialog(app);
  dialog.show();
  dialog.SetTab("WebDAV1");
  ExpectShown(dialog, kWebDavComponent);
  Check(dialog, "ckUseSSL")->setChecked(false);
  // Leaving a tab is what moves its panel's values into the working copy. The value now exists in
  // the copy but not in the component, and Cancel must keep it that way.
  dialog.tbsOptions()->setCurrentIndex(0);
  // The switch brought the working copy up to date, and no further.
  EXPECT_FALSE(dynamic_cast<const fwWebDAVOptions&>(*dialog.WorkingCopy("WebDAV1")).bUseSSL);
  // This edit is on the panel on show and in no component's copy, so Cancel has to drop both kinds
  // of pending change.
  Check(dialog, "ckLogging")->setChecked(false);
  dialog.cmdCancel()->click();
  EXPECT_FALSE(dialog.isVisible());
  EXPECT_TRUE(OptionsOf<fwWebDAVOptions>("WebDAV1").bUseSSL);
  EXPECT_TRUE(project().Options.bLogging);
}

TEST_F(ProjectOptionsTest, ApplyTakesWorkingCopiesAndThePanelOnShow) {
  FourKinds();
  // Set before the dialog opens so that the check after Apply can tell whether the dialog touched
  // the flag.
  app.projectSaved = true;
  frmProjOptions dialog(app);
  dialog.show();
  dialog.SetTab("FileSetA");
  Check(dialog, "ckRemoveFiles")->setChecked(true);
  Text(dialog, "txtIndexInfo")->setText("/idx/a.idx");
  // Both file sets share one panel. The switch first stores A's values in A's copy and then
  // refills the same controls from B's copy.
  dialog.SetTab("FileSetB");
  // B's panel shows B's values, not what was typed for A.
  EXPECT_FALSE(Check(dialog, "ckRemoveFiles")->isChecked());
  EXPECT_EQ(Text(dialog, "txtIndexInfo")->text(), "");
  Check(dialog, "ckIndexFiles")->setChecked(true);
  Check(dialog, "ckPrefixIndexFileNames")->setChecked(true);
  Text(dialog, "txtIdxFilePathPrefix")->setText("/scans");
  // Apply draws on two sources here: A's values come from its working copy, B's straight from the
  // panel on show.
  dialog.cmdApply()->click();

  const auto& a = OptionsOf<fwFileGroupOptions>("FileSetA");
  EXPECT_TRUE(a.bRemoveFiles);
  EXPECT_EQ(a.indexFileName, "/idx/a.idx");
  // A's index file name was stored although its "ckIndexFiles" box stayed off. The text is kept
  // whatever the box says.
  EXPECT_FALSE(a.bLoadFilesFromIndex);
  const auto& b = OptionsOf<fwFileGroupOptions>("FileSetB");
  EXPECT_FALSE(b.bRemoveFiles);
  EXPECT_TRUE(b.bLoadFilesFromIndex);
  EXPECT_TRUE(b.bPrefixFileNames);
  EXPECT_EQ(b.pathPrefix, "/scans");
  // The dialog stays open with its copies; B's copy waits for a tab switch.
  EXPECT_TRUE(dialog.isVisible());
  EXPECT_FALSE(dynamic_cast<const fwFileGroupOptions&>(*dialog.WorkingCopy("FileSetB")).bLoadFilesFromIndex);
  EXPECT_TRUE(app.projectSaved);

  // Later edits wait for the next Apply or OK.
  Check(dialog, "ckRemoveFiles")->setChecked(true);
  EXPECT_FALSE(OptionsOf<fwFileGroupOptions>("FileSetB").bRemoveFiles);
  // OK writes the panel on show just as Apply does, then closes the dialog.
  dialog.cmdOK()->click();
  EXPECT_TRUE(OptionsOf<fwFileGroupOptions>("FileSetB").bRemoveFiles);
  EXPECT_FALSE(dialog.isVisible());
}

TEST_F(ProjectOptionsTest, TheComponentsTabOpensFilledWithItsRulesApplied) {
  FourKinds();
  // The live options are changed before the dialog is constructed, because its working copies are
  // there from construction on and would not follow later changes.
  auto& email = OptionsOf<fwEmailOptions>("Email1");
  email.bMatchNMerge = true;
  email.indexFileName = "/idx/mail.idx";
  email.bSendMail = true;
  auto& files = OptionsOf<fwFileGroupOptions>("FileSetB");
  files.bLoadFilesFromIndex = true;
  // With index files on and the prefix off, the panel must end half enabled: the index box and the
  // prefix check box are on, the prefix path is off.
  files.bPrefixFileNames = false;

  frmProjOptions dialog(app);
  // The lookup ignores case, and the current key afterwards has the component's own spelling.
  dialog.SetTab("email1");
  EXPECT_EQ(dialog.tbsOptions()->currentIndex(), 5);
  EXPECT_EQ(dialog.CurrentTabKey(), "Email1");
  ExpectShown(dialog, kEmailComponent);
  EXPECT_TRUE(Check(dialog, "ckMatchNMerge")->isChecked());
  EXPECT_EQ(Text(dialog, "txtIndexFilename")->text(), "/idx/mail.idx");
  EXPECT_TRUE(Check(dialog, "ckSendMail")->isChecked());
  // Nobody clicked the check box here, so filling a panel must apply the enabling rules as well as
  // a click does.
  EXPECT_TRUE(Text(dialog, "txtIndexFilename")->isEnabled());
  EXPECT_TRUE(dialog.control<QPushButton>("cmdViewData")->isEnabled());

  dialog.SetTab("FileSetB");
  ExpectShown(dialog, kFileSetComponent);
  EXPECT_TRUE(Text(dialog, "txtIndexInfo")->isEnabled());
  EXPECT_TRUE(Check(dialog, "ckPrefixIndexFileNames")->isEnabled());
  EXPECT_FALSE(Text(dialog, "txtIdxFilePathPrefix")->isEnabled());

  // No such component: the tab stays.
  dialog.SetTab("Nobody");
  EXPECT_EQ(dialog.CurrentTabKey(), "FileSetB");
}

TEST_F(ProjectOptionsTest, CtrlTabTurnsTheTabsAndWraps) {
  // Two components give three tabs, so the third Ctrl+Tab wraps to General and the fourth reaches
  // FileSetA again.
  project().AddComponent("FileSetA", kFileSetComponent);
  project().AddComponent("Ftp1", kFtpComponent);
  frmProjOptions dialog(app);
  dialog.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));

  // From whichever control has the focus.
  CtrlTab(Text(dialog, "txtLogFilename"));
  EXPECT_EQ(dialog.CurrentTabKey(), "FileSetA");
  // Each press goes to a different kind of widget, as a text box, a check box or a button could
  // otherwise take the Tab key for itself.
  CtrlTab(Check(dialog, "ckRemoveFiles"));
  EXPECT_EQ(dialog.CurrentTabKey(), "Ftp1");
  CtrlTab(dialog.cmdApply());
  EXPECT_EQ(dialog.CurrentTabKey(), "$$$$$$");
  ExpectShown(dialog, 0);
  CtrlTab(&dialog);
  EXPECT_EQ(dialog.CurrentTabKey(), "FileSetA");

  // Other combinations do nothing special.
  CtrlTab(dialog.cmdOK(), Qt::ControlModifier | Qt::ShiftModifier);
  // Qt commonly reports Shift+Tab as Key_Backtab instead of Key_Tab with Shift, so both forms are
  // sent. None of the three presses may move the tab.
  QTest::keyClick(dialog.cmdOK(), Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier);
  CtrlTab(dialog.cmdOK(), Qt::ControlModifier | Qt::AltModifier);
  EXPECT_EQ(dialog.CurrentTabKey(), "FileSetA");
}

TEST_F(ProjectOptionsTest, TheFtpTabShowsOnlyItsNote) {
  FourKinds();
  frmProjOptions dialog(app);
  dialog.SetTab("Ftp1");
  ExpectShown(dialog, kFtpComponent);
  // findChildren searches the whole subtree, so a size of 1 means that the note is the only widget
  // anywhere in the panel.
  const QList<QWidget*> controls = dialog.picOptions(kFtpComponent)->findChildren<QWidget*>();
  ASSERT_EQ(controls.size(), 1);
  EXPECT_EQ(qobject_cast<QLabel*>(controls[0])->text(),
            "There are currently no advanced options for the FTP transfer component");
  // Apply must also cope with a panel that has no values to read, and the next tab must still fill
  // normally.
  dialog.cmdApply()->click();
  dialog.SetTab("WebDAV1");
  EXPECT_TRUE(Check(dialog, "ckUseSSL")->isChecked());
}

// Pairs a check box with the controls that must be enabled exactly while it is checked.
struct RuleCase {
  const char* check;
  std::vector<const char*> follows;
};

TEST_F(ProjectOptionsTest, EachRuleEnablesItsControlsExactlyWhenChecked) {
  FourKinds();
  frmProjOptions dialog(app);
  const std::vector<std::pair<const char*, RuleCase>> rules{
      {"", {"ckLogging", {"lblLogFile", "txtLogFilename", "cmdBrowseLogFile", "ckOverwriteLogs"}}},
      {"Email1", {"ckMatchNMerge", {"lblIndexFilename", "txtIndexFilename", "cmdBrowseIdxFile", "cmdViewData"}}},
      {"FileSetA", {"ckIndexFiles", {"lblIndexInfo", "txtIndexInfo", "cmdBrowseIndexInfo", "ckPrefixIndexFileNames"}}},
  };
  for (const auto& [tab, rule] : rules) {
    // A case without a tab name stays on the tab already on show, which is General in a newly
    // opened dialog.
    if (*tab) dialog.SetTab(tab);
    // Qt signals a toggle only when the state changes, so the first step may do nothing on a box
    // that is already checked. The next two steps then cover both directions. The loop also ends
    // checked, and the prefix checks below need "ckIndexFiles" on.
    for (bool on : {true, false, true}) {
      Check(dialog, rule.check)->setChecked(on);
      // The lists mix labels, text boxes, buttons and check boxes, so the controls are looked up
      // as plain QWidget.
      for (const char* name : rule.follows) EXPECT_EQ(dialog.control<QWidget>(name)->isEnabled(), on) << name;
    }
  }

  // The prefix controls need both boxes; with index files off they stay
  // disabled even though "Add path prefix" is checked.
  const std::vector<const char*> prefix{"lblPathPrefix", "txtIdxFilePathPrefix", "cmdBrowsePathPrefix"};
  Check(dialog, "ckPrefixIndexFileNames")->setChecked(true);
  for (const char* name : prefix) EXPECT_TRUE(dialog.control<QWidget>(name)->isEnabled()) << name;
  Check(dialog, "ckIndexFiles")->setChecked(false);
  for (const char* name : prefix) EXPECT_FALSE(dialog.control<QWidget>(name)->isEnabled()) << name;
  // A fill from a copy with index files off and the prefix on ends the same way.
  dialog.SetTab("FileSetB");
  // FileSetB refills the shared panel in between, so what is seen on returning must come from A's
  // copy and not from controls left as they were.
  dialog.SetTab("FileSetA");
  EXPECT_TRUE(Check(dialog, "ckPrefixIndexFileNames")->isChecked());
  for (const char* name : prefix) EXPECT_FALSE(dialog.control<QWidget>(name)->isEnabled()) << name;
}

TEST_F(ProjectOptionsTest, TheFileDialogsFillTheirBoxesAndACancelKeepsThem) {
  FourKinds();
  frmProjOptions dialog(app);
  // Descriptions and patterns alternate, separated by bars, so this string holds two filters.
  const QString indexFilter = "Quillmark Index Files (*.idx)|*.idx|All Files (*.*)|*.*";
  const std::vector<std::tuple<const char*, const char*, const char*, QString>> buttons{
      {"", "cmdBrowseLogFile", "txtLogFilename", "Log Files (*.log)|*.log|All Files (*.*)|*.*"},
      {"FileSetA", "cmdBrowseIndexInfo", "txtIndexInfo", indexFilter},
      {"Email1", "cmdBrowseIdxFile", "txtIndexFilename", indexFilter},
  };
  for (const auto& [tab, button, box, filter] : buttons) {
    if (*tab) dialog.SetTab(tab);
    // Both boxes are checked because click() does nothing on a disabled button. This comes after
    // SetTab, whose fill would overwrite them. The log button needs no help, as logging is on by
    // default.
    Check(dialog, "ckIndexFiles")->setChecked(true);
    Check(dialog, "ckMatchNMerge")->setChecked(true);
    Text(dialog, box)->setText("/before");
    // The chosen path contains the box's name, so a choice that landed in the wrong box would
    // show.
    dialogs.nextOpen = QString("/chosen/") + box;
    dialog.control<QPushButton>(button)->click();
    ASSERT_TRUE(dialogs.lastOpen.has_value()) << button;
    EXPECT_EQ(dialogs.lastOpen->filter, filter) << button;
    EXPECT_EQ(dialogs.lastOpen->filterIndex, 1);
    EXPECT_EQ(Text(dialog, box)->text(), QString("/chosen/") + box);
    // nextOpen is not set again, so this second dialog returns no choice.
    dialog.control<QPushButton>(button)->click();  // cancelled
    EXPECT_EQ(Text(dialog, box)->text(), QString("/chosen/") + box);
  }
}

TEST_F(ProjectOptionsTest, TheFolderPickerSetsThePrefixAndACancelEmptiesIt) {
  project().AddComponent("FileSetA", kFileSetComponent);
  frmProjOptions dialog(app);
  dialog.SetTab("FileSetA");
  // The browse button is enabled only with both boxes checked.
  Check(dialog, "ckIndexFiles")->setChecked(true);
  Check(dialog, "ckPrefixIndexFileNames")->setChecked(true);
  dialogs.nextFolder = "/scans/today";
  dialog.control<QPushButton>("cmdBrowsePathPrefix")->click();
  EXPECT_EQ(dialogs.lastFolderTitle, "Please select a folder to prefix all the relative paths in the index file.");
  EXPECT_EQ(Text(dialog, "txtIdxFilePathPrefix")->text(), "/scans/today");
  // With no folder prepared this counts as a cancel. Unlike the file dialogs, it clears the text
  // instead of keeping it.
  dialog.control<QPushButton>("cmdBrowsePathPrefix")->click();
  EXPECT_EQ(Text(dialog, "txtIdxFilePathPrefix")->text(), "");
}

TEST_F(ProjectOptionsTest, ViewIndexFileOpensAnExistingFileAsOneArgument) {
  project().AddComponent("Email1", kEmailComponent);
  testing_support::TempFolder bin;
  // The script appends each argument it receives on a line of its own. A path passed whole gives
  // one line, and one split at its space would give two.
  testing_support::WriteStandIn(bin, "xdg-open", "printf '%s\\n' \"$@\" >> '" + bin.file("opened").toUtf8() + "'\n");
  testing_support::StandInPath path(bin.path());
  // The space, quote, semicolon and $(x) would all be changed or split if a shell read the name,
  // so an exact match at the end shows that none did.
  const QString index = MakeFile("index files/it's; $(x).idx");

  frmProjOptions dialog(app);
  dialog.SetTab("Email1");
  Check(dialog, "ckMatchNMerge")->setChecked(true);
  Text(dialog, "txtIndexFilename")->setText(folder.file("missing.idx"));
  dialog.control<QPushButton>("cmdViewData")->click();
  // This must be checked before the successful click below, which creates the file.
  EXPECT_FALSE(QFile::exists(bin.file("opened")));
  // The text as it stands, applied or not.
  Text(dialog, "txtIndexFilename")->setText(index);
  dialog.control<QPushButton>("cmdViewData")->click();
  // The file is read right after the click, so the handler must not return before the started
  // program has written it.
  QFile opened(bin.file("opened"));
  ASSERT_TRUE(opened.open(QIODevice::ReadOnly));
  EXPECT_EQ(QString::fromUtf8(opened.readAll()), index + "\n");
}

}  // namespace
