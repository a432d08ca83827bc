/*
 * Drives the WebDAV destination editor the way a user would, through its named boxes, lists and
 * buttons, and then compares three things: what the widgets show, what the transfer component
 * stores, and which messages the prompter received. Directories and file sets are linked by the
 * selected row of the directory list, so the tests add a directory, select its row and then work
 * on its file sets. Connection tests run against a local Apache server, over TLS and plain HTTP,
 * and need the CA setting and the options in place before the editor is opened.
 */
#include "ferrywing/windows/webdav_editor.h"

#include <gtest/gtest.h>
#include <QAbstractItemView>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>

#include "ferrywing/engine/webdav_transfer.h"
#include "tests/ferrywing/ferrywing_fixture.h"
#include "tests/ferrywing/webdav_servers.h"
#include "tests/ferrywing/windows/destination_editor_fixture.h"
#include "tests/ferrywing/windows/editor_test_support.h"

namespace ferrywing::windows {
namespace {

using ferrywing_test::Child;
using ferrywing_test::ClickRow;
using ferrywing_test::Com;
using ferrywing_test::Lines;

class WebDavEditorTest
    : public ferrywing_test::DestinationEditorTest<frmWebDAV, WebDavEditor, fwWebDAVTransfer, kWebDavComponent> {
 protected:
  // The box and button named here are the ones the directory tests work with, so AddDir and the
  // later checks of txtDir look at the same widget.
  WebDavEditorTest() : DestinationEditorTest("W", "txtDir", "cmdAddDir") {}

  // Gives the component by reference, so a test sees what the editor has just written and can set
  // options on it before Open().
  fwWebDAVTransfer& W() { return Component(); }
};

// The entries in typed go into one editor in turn. The list and the component must both end up
// holding listed, boxAfter is the text left in the box, and an empty messages means no box was
// shown.
struct AddDirCase {
  const char* what;
  QStringList typed;
  QStringList listed;
  QString boxAfter;
  QStringList messages;
};

class AddDirTable : public WebDavEditorTest, public testing::WithParamInterface<AddDirCase> {};

TEST_P(AddDirTable, FollowsTheDirectoryRules) {
  const AddDirCase& c = GetParam();
  for (const QString& t : c.typed) AddDir(t);
  EXPECT_EQ(Lines(Dirs()), c.listed);
  // Checked apart from the list widget, because a directory could be shown without being stored,
  // or the other way round.
  EXPECT_EQ(W().destDirs.Keys(), c.listed);
  EXPECT_EQ(Box("txtDir")->text(), c.boxAfter);
  EXPECT_EQ(fx.Messages(), c.messages);
}

const QString kExists = "Destination directory already exists.";

// An accepted entry gets its closing slash in the box as well: "/docs" becomes "/docs/", while "/"
// stays a single slash. A refused entry stays as typed, so the second "/docs" is still "/docs" in
// the box. The comparison is made after the slash is added and ignores case, which is why "/Docs/"
// clashes with "/docs/".
INSTANTIATE_TEST_SUITE_P(
    Cases, AddDirTable,
    testing::Values(AddDirCase{"no slash", {"docs"}, {}, "docs", {"Directories must begin with a forward slash"}},
                    AddDirCase{"slash added", {"/docs"}, {"/docs/"}, "/docs/", {}},
                    AddDirCase{"root", {"/"}, {"/"}, "/", {}},
                    AddDirCase{"empty", {""}, {}, "", {"Please enter a directory before trying to add."}},
                    AddDirCase{"again without slash", {"/docs", "/docs"}, {"/docs/"}, "/docs", {kExists}},
                    AddDirCase{"again with slash", {"/docs", "/docs/"}, {"/docs/"}, "/docs/", {kExists}},
                    AddDirCase{"differs in case", {"/docs/", "/Docs/"}, {"/docs/"}, "/Docs/", {kExists}},
                    AddDirCase{"two", {"/a", "/b/c"}, {"/a/", "/b/c/"}, "/b/c/", {}}));

TEST_F(WebDavEditorTest, FileSetsBelongToTheSelectedDirectory) {
  AddDir("/a");
  AddDir("/b");
  AddFileSet("Images");
  // Adding a directory does not select it, so the first file set has nowhere to go and is refused.
  EXPECT_EQ(fx.Messages(),
            QStringList{"Please select a destination directory that the selected file set will be transferred to."});
  ClickRow(Dirs(), 0);
  // The caption the box shows at first counts as no choice, just like empty text.
  AddFileSet("Available File Sets");
  AddFileSet("");
  // The first message was checked above, so mid(1) leaves the two new ones.
  EXPECT_EQ(fx.Messages().mid(1),
            (QStringList{"Please select a file set to be added.", "Please select a file set to be added."}));
  AddFileSet("Images");
  AddFileSet("Letters");
  ClickRow(Dirs(), 1);
  EXPECT_TRUE(Lines(FileSets()).isEmpty());
  // The same set may belong to two directories; only a mix-up between their stores would change
  // the result for /a/.
  AddFileSet("Letters");
  ClickRow(Dirs(), 0);
  EXPECT_EQ(Lines(FileSets()), (QStringList{"Images", "Letters"}));
  EXPECT_EQ(StoredSets("/a/"), (QStringList{"Images", "Letters"}));
  EXPECT_EQ(StoredSets("/b/"), QStringList{"Letters"});
}

TEST_F(WebDavEditorTest, RemoveFileSetRemovesTheSelectedOnesOnly) {
  AddDir("/a");
  ClickRow(Dirs(), 0);
  for (const char* fs : {"Images", "Letters", "Other"}) AddFileSet(fs);
  // With no file set selected the button must change nothing.
  Click("cmdRemoveFileSet");
  EXPECT_EQ(StoredSets("/a/"), (QStringList{"Images", "Letters", "Other"}));
  // Two rows are selected together because removing the first shifts the second; a removal that
  // went by stale row numbers would leave Letters or drop Other.
  FileSets()->item(0)->setSelected(true);
  FileSets()->item(1)->setSelected(true);
  Click("cmdRemoveFileSet");
  EXPECT_EQ(Lines(FileSets()), QStringList{"Other"});
  EXPECT_EQ(StoredSets("/a/"), QStringList{"Other"});
}

TEST_F(WebDavEditorTest, RemoveDirectoryWithoutSelectionOnlyEmptiesTheFileSetList) {
  AddDir("/a");
  AddDir("/b");
  ClickRow(Dirs(), 0);
  AddFileSet("Images");
  Dirs()->clearSelection();
  Click("cmdRemoveDir");
  // The visible list is emptied but the store is not: Images is still kept under /a/.
  EXPECT_TRUE(Lines(FileSets()).isEmpty());
  EXPECT_EQ(Lines(Dirs()), (QStringList{"/a/", "/b/"}));
  EXPECT_EQ(StoredSets("/a/"), QStringList{"Images"});
  ClickRow(Dirs(), 0);
  Click("cmdRemoveDir");
  EXPECT_EQ(Lines(Dirs()), QStringList{"/b/"});
  EXPECT_EQ(W().destDirs.Keys(), QStringList{"/b/"});
  // The file sets are stored under the directory's name, so they have to go with it, or adding /a
  // again would bring the old ones back.
  EXPECT_FALSE(W().destDirFileSets.Contains("/a/"));
}

TEST_F(WebDavEditorTest, SettingsAreHandedOnAndThePasswordShowsStars) {
  // The text is typed key by key and no save follows, so the values must reach the component
  // through the editing itself.
  QTest::keyClicks(Box("txtRemoteHost"), "dav.example.org");
  QTest::keyClicks(Box("txtUserName"), "scan");
  QTest::keyClicks(Box("txtPassword"), "s3cret");
  EXPECT_EQ(W().remoteHost, "dav.example.org");
  EXPECT_EQ(W().userName, "scan");
  EXPECT_EQ(W().password, "s3cret");
  EXPECT_EQ(Box("txtPassword")->echoMode(), QLineEdit::Password);
  // Password mode hides the text, but the style chooses the character shown, so the star is
  // checked separately.
  EXPECT_EQ(Box("txtPassword")->style()->styleHint(QStyle::SH_LineEdit_PasswordCharacter), '*');
}

TEST_F(WebDavEditorTest, ControlsUseTheInterfaceFontAt8Point25AndTitlesAreBold) {
  for (const char* name : {"txtRemoteHost", "txtPassword", "Label1_2", "cmdTestConnection", "lstDestDirs"}) {
    EXPECT_DOUBLE_EQ(Child<QWidget>(*editor, name)->font().pointSizeF(), 8.25) << name;
    EXPECT_FALSE(Child<QWidget>(*editor, name)->font().bold()) << name;
  }
  for (const char* name : {"lblWDSettings", "lblTitle_1", "lblTitle_2"}) {
    EXPECT_DOUBLE_EQ(Child<QWidget>(*editor, name)->font().pointSizeF(), 8.25) << name;
    EXPECT_TRUE(Child<QWidget>(*editor, name)->font().bold()) << name;
  }
}

TEST_F(WebDavEditorTest, TheFileSetChoiceIsRefilledOnFocus) {
  auto* combo = Child<QComboBox>(*editor, "cmbAvailableFS");
  EXPECT_EQ(combo->currentText(), "Available File Sets");
  combo->setFocus();
  QApplication::processEvents();
  QStringList items;
  for (int i = 0; i < combo->count(); ++i) items << combo->itemText(i);
  EXPECT_EQ(items, (QStringList{"Images", "Letters"}));
  // The caption is gone after the refill and nothing is preselected, so a set has to be picked
  // before it can be added.
  EXPECT_EQ(combo->currentText(), "");
}

TEST_F(WebDavEditorTest, AFileSetPickedFromTheDropDownIsTheOneAdded) {
  AddDir("/a");
  ClickRow(Dirs(), 0);
  auto* combo = Child<QComboBox>(*editor, "cmbAvailableFS");
  // The press on the box gives it the focus, which refills it, then opens
  // the drop-down; closing the drop-down gives the focus back.
  const auto open = [&] {
    combo->setFocus(Qt::MouseFocusReason);
    QApplication::processEvents();
    combo->showPopup();
    QApplication::processEvents();
    return combo->view();
  };
  {
    SCOPED_TRACE("by mouse");
    QAbstractItemView* view = open();
    // Row 1 is Letters, since the refill lists Images and then Letters. The rectangle is in
    // viewport coordinates, so the mouse events go to the viewport and not to the view.
    const QRect letters = view->visualRect(view->model()->index(1, 0));
    QTest::mouseMove(view->viewport(), letters.center());
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, letters.center());
    QApplication::processEvents();
    EXPECT_FALSE(view->isVisible());
    EXPECT_EQ(combo->currentText(), "Letters");
    Click("cmdAddFileSet");
  }
  {
    SCOPED_TRACE("by keyboard");
    QAbstractItemView* view = open();
    // The earlier pick stays through the refill: one step up is Images.
    QTest::keyClick(view, Qt::Key_Up);
    // The pick by mouse left Letters in row 1; Up moves to row 0 and Return takes it.
    QTest::keyClick(view, Qt::Key_Return);
    QApplication::processEvents();
    EXPECT_EQ(combo->currentText(), "Images");
    Click("cmdAddFileSet");
  }
  // An empty list shows that the pick outlived the closing of the drop-down: had the refill
  // cleared it, the button would have asked for a file set.
  EXPECT_EQ(fx.Messages(), QStringList());
  // File sets are kept in the order they were added, not in the order of the drop-down.
  EXPECT_EQ(Lines(FileSets()), (QStringList{"Letters", "Images"}));
  EXPECT_EQ(StoredSets("/a/"), (QStringList{"Letters", "Images"}));
}

TEST_F(WebDavEditorTest, OpeningAProjectOverTheSameNamesKeepsEveryField) {
  AddDir("/a");
  AddDir("/b");
  ClickRow(Dirs(), 1);
  AddFileSet("Images");
  QTest::keyClicks(Box("txtRemoteHost"), "dav.example.org");
  QTest::keyClicks(Box("txtUserName"), "scan");
  QTest::keyClicks(Box("txtPassword"), "s3cret");
  // A fatal failure inside the helper ends only the helper, so the macro is needed to stop the
  // test there too.
  ASSERT_NO_FATAL_FAILURE(SaveAndReload());
  // The row is selected again so that the file set list shows what was reloaded for /b/.
  ClickRow(Dirs(), 1);
  EXPECT_EQ(W().remoteHost, "dav.example.org");
  EXPECT_EQ(W().userName, "scan");
  EXPECT_EQ(W().password, "s3cret");
  EXPECT_EQ(W().destDirs.Keys(), (QStringList{"/a/", "/b/"}));
  EXPECT_EQ(StoredSets("/b/"), QStringList{"Images"});
  EXPECT_EQ(Box("txtUserName")->text(), "scan");
  EXPECT_EQ(Lines(FileSets()), QStringList{"Images"});
}

TEST_F(WebDavEditorTest, TestConnectionNeedsADirectoryAndReportsAnEmptyHost) {
  Click("cmdTestConnection");
  EXPECT_EQ(fx.Messages(), QStringList{"Please select a directory before testing the connection."});
  AddDir("/a");
  ClickRow(Dirs(), 0);
  Click("cmdTestConnection");
  ASSERT_EQ(fx.Messages().size(), 2);
  EXPECT_TRUE(fx.Messages()[1].startsWith("Error connecting to specified host:\r\n")) << fx.Messages()[1].toStdString();
  // The text must be longer than its fixed beginning, so that a cause follows it.
  EXPECT_GT(fx.Messages()[1].size(), QString("Error connecting to specified host:\r\n").size());
  EXPECT_EQ(fx.prompter.calls().back().message.title, "Ferrywing");
}

// The text in what also becomes the test's name, so it may hold only letters, digits and
// underscores.
struct ApacheCase {
  const char* what;
  bool tls;
  bool rightPassword;
  QString message;
};

class WebDavEditorApacheTable : public WebDavEditorTest, public testing::WithParamInterface<ApacheCase> {};

TEST_P(WebDavEditorApacheTable, TestConnectionGivesTheOutcomesText) {
  const ApacheCase& c = GetParam();
  ferrywing_test::TestApache server;
  REQUIRE_APACHE(server);
  // The test CA is trusted through the program's setting, as a user would
  // set it; the editor's client reads it when the editor is made.
  QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, fx.folder.file("config"));
  // The temporary object writes its value out when it is destroyed at the end of the statement, so
  // the setting is on disk before Open() makes the editor.
  QSettings(QSettings::IniFormat, QSettings::UserScope, "Ferrywing", "Ferrywing").setValue("TLS/CAFile", server.ca);
  W().Options.bUseSSL = c.tls;
  Open();
  Box("txtRemoteHost")->setText(server.HostName(c.tls));
  Box("txtUserName")->setText(server.user);
  // The added letter makes the password differ from the right one, whatever that is.
  Box("txtPassword")->setText(c.rightPassword ? server.password : server.password + "x");
  AddDir("/ntlm");
  ClickRow(Dirs(), 0);
  Click("cmdTestConnection");
  EXPECT_EQ(fx.Messages(), QStringList{c.message});
  EXPECT_EQ(fx.prompter.calls().back().message.title, "Ferrywing");
  // The editor's client is closed after each test and can test again.
  Click("cmdTestConnection");
  EXPECT_EQ(fx.Messages(), (QStringList{c.message, c.message}));
}

const QString kBadPassword = "Error authorizing connection to specified directory:\r\nAuthDir.Unknown: Bad Password";

INSTANTIATE_TEST_SUITE_P(
    Cases, WebDavEditorApacheTable,
    testing::Values(ApacheCase{"TlsSignedOn", true, true, "Successfully connected to the specified host."},
                    ApacheCase{"PlainSignedOn", false, true, "Successfully connected to the specified host."},
                    ApacheCase{"TlsWrongPassword", true, false, kBadPassword},
                    ApacheCase{"PlainWrongPassword", false, false, kBadPassword}),
    [](const testing::TestParamInfo<ApacheCase>& info) { return std::string(info.param.what); });

}  // namespace
}  // namespace ferrywing::windows
