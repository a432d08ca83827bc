/*
 * Exercises the FTP destination editor at three levels: the plain functions for ports and remote
 * paths, the form working on its component, and browsing against a running pure-ftpd server. The
 * shared destination fixture supplies the editor, the component and the helpers for adding
 * directories and file sets. Tests act on the widgets and then compare the visible lists with the
 * component's data. File sets are kept per directory, so a directory row has to be clicked before
 * its sets can be added or seen. The browsing tests fill the connection boxes, connect, and then
 * read the folder list, the message list and the log.
 */
#include "ferrywing/windows/ftp_editor.h"

#include <gtest/gtest.h>
#include <QComboBox>
#include <QDir>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QTextBlock>
#include <QTextEdit>
#include <QTreeWidget>

#include "ferrywing/engine/ftp_transfer.h"
#include "ferrywing/protocols/ftp_client.h"
#include "tests/ferrywing/ferrywing_fixture.h"
#include "tests/ferrywing/ftp_servers.h"
#include "tests/ferrywing/windows/destination_editor_fixture.h"
#include "tests/ferrywing/windows/editor_test_support.h"

namespace ferrywing::windows {
namespace {

using ferrywing_test::Child;
using ferrywing_test::ClickRow;
using ferrywing_test::Com;
using ferrywing_test::Drag;
using ferrywing_test::Lines;
using ferrywing_test::PureFtpd;

// Blanks around a port are ignored, so " 2121 " gives 2121. Anything but a whole number from 1 to
// 65535 gives nullopt, including 99999999999, which is too large for 32 bits and must not wrap
// round to a valid port.
TEST(FtpEditorPaths, PortParentAndChild) {
  struct PortCase {
    const char* text;
    std::optional<qint32> port;
  };
  for (const PortCase& c : {PortCase{"21", 21}, PortCase{" 2121 ", 2121}, PortCase{"1", 1}, PortCase{"65535", 65535},
                            PortCase{"", std::nullopt}, PortCase{"0", std::nullopt}, PortCase{"65536", std::nullopt},
                            PortCase{"-21", std::nullopt}, PortCase{"21.5", std::nullopt},
                            PortCase{"ftp", std::nullopt}, PortCase{"99999999999", std::nullopt}}) {
    EXPECT_EQ(PortFromText(c.text), c.port) << c.text;
  }
  struct PathCase {
    const char* current;
    const char* parent;
    const char* child;  // of the folder "sub"
  };
  // The parent is what stands before the last slash, or "/" if that leaves nothing. "/a/b/"
  // therefore gives "/a/b", only losing its slash. The child gets a slash between the parts only
  // when the current path does not already end in one; an empty path gives "/sub".
  for (const PathCase& c :
       {PathCase{"/", "/", "/sub"}, PathCase{"/a", "/", "/a/sub"}, PathCase{"/a/b", "/a", "/a/b/sub"},
        PathCase{"/a/b/", "/a/b", "/a/b/sub"}, PathCase{"home", "/", "home/sub"}, PathCase{"", "/", "/sub"}}) {
    EXPECT_EQ(ParentRemoteDirectory(c.current), c.parent) << c.current;
    EXPECT_EQ(ChildRemoteDirectory(c.current, "sub"), c.child) << c.current;
  }
}

class FtpEditorTest
    : public ferrywing_test::DestinationEditorTest<frmFTPConfig, FtpEditor, fwFTPTransfer, kFtpComponent> {
 protected:
  FtpEditorTest() : DestinationEditorTest("F", "txtCurrentDirectory", "cmdAddFTPDir") {}

  fwFTPTransfer& F() { return Component(); }
  QTreeWidget* Folders() { return Child<QTreeWidget>(*editor, "ListView1"); }
  QTextEdit* LogBox() { return Child<QTextEdit>(*editor, "RichTextBox1"); }
  QStringList FolderTexts() {
    QStringList texts;
    for (int i = 0; i < Folders()->topLevelItemCount(); ++i) texts << Folders()->topLevelItem(i)->text(0);
    return texts;
  }
  // Matches the text exactly and requires a single hit, so a name listed twice fails here instead
  // of opening the wrong row. A failed assertion leaves only this helper, and the calling test
  // carries on.
  void DoubleClickFolder(const QString& text) {
    const QList<QTreeWidgetItem*> found = Folders()->findItems(text, Qt::MatchExactly);
    ASSERT_EQ(found.size(), 1) << text.toStdString() << " in " << FolderTexts().join('|').toStdString();
    // The view lays its new rows out when it next runs its events.
    QApplication::processEvents();
    const QPoint at = Folders()->visualItemRect(found.front()).center();
    // The events go to the viewport because that is the widget which receives mouse input in an
    // item view, and visualItemRect is in its coordinates.
    QTest::mouseClick(Folders()->viewport(), Qt::LeftButton, {}, at);
    QTest::mouseDClick(Folders()->viewport(), Qt::LeftButton, {}, at);
  }
  // Returns after the click without checking the outcome. The password is passed separately so
  // that a test can send a wrong one to the same server.
  void ConnectTo(const PureFtpd& server, const QString& password) {
    for (auto [box, text] :
         {std::pair{"txtFtpHost", server.host}, std::pair{"txtUserName", server.user},
          std::pair{"txtPassword", password}, std::pair{"txtPortNumber", QString::number(server.port)}}) {
      Box(box)->setText(text);
    }
    Click("cmdConnect");
  }
};

struct AddDirCase {
  const char* what;
  QStringList typed;
  QStringList listed;
  QStringList messages;
};

class FtpAddDirTable : public FtpEditorTest, public testing::WithParamInterface<AddDirCase> {};

// The list on screen and the component's keys are compared with the same expectation, so a refused
// directory must be missing from both.
TEST_P(FtpAddDirTable, FollowsTheDirectoryRules) {
  const AddDirCase& c = GetParam();
  for (const QString& t : c.typed) AddDir(t);
  EXPECT_EQ(Lines(Dirs()), c.listed);
  EXPECT_EQ(F().destDirs.Keys(), c.listed);
  EXPECT_EQ(fx.Messages(), c.messages);
}

const QString kExists = "Destination directory already exists.";

// Directories are stored as typed: " /out/ " keeps its blanks and "/in/" is a different line from
// "/in". Only case is ignored, so "/IN" after "/in" is refused with the message for a duplicate.
// Keys keep the order of adding, as " /out/ " would sort before "incoming".
INSTANTIATE_TEST_SUITE_P(
    Cases, FtpAddDirTable,
    testing::Values(AddDirCase{"empty", {""}, {}, {"Please select or enter a directory before trying to add."}},
                    AddDirCase{"taken as it stands", {"incoming", " /out/ "}, {"incoming", " /out/ "}, {}},
                    AddDirCase{"root", {"/"}, {"/"}, {}}, AddDirCase{"twice", {"/in", "/in"}, {"/in"}, {kExists}},
                    AddDirCase{"differs in case", {"/in", "/IN"}, {"/in"}, {kExists}},
                    AddDirCase{"trailing slash is another line", {"/in", "/in/"}, {"/in", "/in/"}, {}}));

TEST_F(FtpEditorTest, FileSetsBelongToTheSelectedDirectory) {
  AddDir("/a");
  AddDir("/b");
  AddFileSet("Images");
  EXPECT_EQ(fx.Messages(),
            QStringList{"Please select a destination directory that the selected file set will be transferred to."});
  ClickRow(Dirs(), 0);
  // This text is a heading, not a file set, and is refused with the same message as an empty
  // choice.
  AddFileSet("Available File Sets");
  AddFileSet("");
  EXPECT_EQ(fx.Messages().mid(1),
            (QStringList{"Please select a file set to be added.", "Please select a file set to be added."}));
  AddFileSet("Images");
  AddFileSet("Letters");
  AddFileSet("Images");
  // Adding appends a row without looking for a duplicate, so the visible list can briefly hold
  // more than the component does.
  EXPECT_EQ(Lines(FileSets()), (QStringList{"Images", "Letters", "Images"}));
  ClickRow(Dirs(), 1);
  // A newly selected directory without sets must clear the rows of the one before it, or "/a"'s
  // sets would seem to belong to "/b".
  EXPECT_TRUE(Lines(FileSets()).isEmpty());
  AddFileSet("Letters");
  ClickRow(Dirs(), 0);
  // Shown afresh, a set added twice is listed once.
  EXPECT_EQ(Lines(FileSets()), (QStringList{"Images", "Letters"}));
  EXPECT_EQ(StoredSets("/a"), (QStringList{"Images", "Letters"}));
  EXPECT_EQ(StoredSets("/b"), QStringList{"Letters"});
  EXPECT_EQ(fx.prompter.calls().back().message.title, "Ferrywing");
}

TEST_F(FtpEditorTest, RemoveFileSetRemovesAdjacentSelectedLines) {
  AddDir("/a");
  ClickRow(Dirs(), 0);
  for (const char* fs : {"Images", "Letters", "Other"}) AddFileSet(fs);
  // Nothing is selected yet, so this click must change nothing and stay silent.
  Click("cmdRemoveFileSet");
  EXPECT_EQ(StoredSets("/a"), (QStringList{"Images", "Letters", "Other"}));
  EXPECT_TRUE(fx.Messages().isEmpty());
  // Rows 0 and 1 together test the order of removal. If row 0 went first, "Letters" would move up
  // to 0 and removing row 1 would take "Other" instead.
  FileSets()->item(0)->setSelected(true);
  FileSets()->item(1)->setSelected(true);
  Click("cmdRemoveFileSet");
  EXPECT_EQ(Lines(FileSets()), QStringList{"Other"});
  EXPECT_EQ(StoredSets("/a"), QStringList{"Other"});
}

TEST_F(FtpEditorTest, RemoveDirectoryTakesItsFileSetsAndWithoutSelectionOnlyEmptiesTheList) {
  AddDir("/a");
  AddDir("/b");
  ClickRow(Dirs(), 0);
  AddFileSet("Images");
  // Without a selected directory the button only clears the file set list on screen. Both
  // directories and the stored sets of "/a" remain, which is why the component is checked as well
  // as the lists.
  Dirs()->clearSelection();
  Click("cmdRemoveFTPDir");
  EXPECT_TRUE(Lines(FileSets()).isEmpty());
  EXPECT_EQ(Lines(Dirs()), (QStringList{"/a", "/b"}));
  EXPECT_EQ(StoredSets("/a"), QStringList{"Images"});
  EXPECT_TRUE(fx.Messages().isEmpty());
  ClickRow(Dirs(), 0);
  Click("cmdRemoveFTPDir");
  EXPECT_EQ(Lines(Dirs()), QStringList{"/b"});
  EXPECT_EQ(F().destDirs.Keys(), QStringList{"/b"});
  // The sets are held apart from the directory names, so removing a directory has to clear both
  // places.
  EXPECT_FALSE(F().destDirFileSets.Contains("/a"));
}

TEST_F(FtpEditorTest, SettingsAreHandedOnAndThePasswordShowsStars) {
  EXPECT_EQ(Box("txtPortNumber")->text(), "21");
  QTest::keyClicks(Box("txtFtpHost"), "ftp.example.org");
  QTest::keyClicks(Box("txtUserName"), "scan");
  QTest::keyClicks(Box("txtPassword"), "s3cret");
  // The box starts with the default port, so typing without clearing it would give "212121".
  Box("txtPortNumber")->clear();
  QTest::keyClicks(Box("txtPortNumber"), "2121");
  EXPECT_EQ(F().ftpHost, "ftp.example.org");
  EXPECT_EQ(F().userName, "scan");
  // The stars are only how the box displays the password; the component receives the plain text.
  EXPECT_EQ(F().password, "s3cret");
  EXPECT_EQ(F().portNumber, "2121");
  EXPECT_EQ(Box("txtPassword")->echoMode(), QLineEdit::Password);
  EXPECT_EQ(Box("txtPassword")->style()->styleHint(QStyle::SH_LineEdit_PasswordCharacter), '*');
}

TEST_F(FtpEditorTest, ControlsUseTheInterfaceFontAt8Point25AndTitlesAreBold) {
  for (const char* name : {"txtFtpHost", "Label1_0", "cmdConnect", "cmdCloseConnection", "lstDestDirs", "ListView1"}) {
    EXPECT_DOUBLE_EQ(Child<QWidget>(*editor, name)->font().pointSizeF(), 8.25) << name;
    EXPECT_FALSE(Child<QWidget>(*editor, name)->font().bold()) << name;
  }
  for (const char* name : {"lblFTPSettings", "lblTitle_0", "lblTitle_1", "lblTitle_2"}) {
    EXPECT_DOUBLE_EQ(Child<QWidget>(*editor, name)->font().pointSizeF(), 8.25) << name;
    EXPECT_TRUE(Child<QWidget>(*editor, name)->font().bold()) << name;
  }
  EXPECT_EQ(editor->palette().color(QPalette::Window), QColor(Qt::white));
}

// Fills every field first, with the file set on the second directory, so that sets attached to the
// wrong directory after loading would show.
TEST_F(FtpEditorTest, OpeningAProjectOverTheSameNamesKeepsEveryField) {
  AddDir("/a");
  AddDir("/b");
  ClickRow(Dirs(), 1);
  AddFileSet("Images");
  QTest::keyClicks(Box("txtFtpHost"), "ftp.example.org");
  QTest::keyClicks(Box("txtUserName"), "scan");
  QTest::keyClicks(Box("txtPassword"), "s3cret");
  Box("txtPortNumber")->setText("2121");
  // A fatal failure inside the helper would otherwise end only the helper, and the checks below
  // would run on a project that was not reloaded.
  ASSERT_NO_FATAL_FAILURE(SaveAndReload());
  // The reload leaves the file set list to be filled again, so the directory is clicked once more
  // before its rows are read.
  ClickRow(Dirs(), 1);
  EXPECT_EQ(F().ftpHost, "ftp.example.org");
  EXPECT_EQ(F().userName, "scan");
  EXPECT_EQ(F().password, "s3cret");
  EXPECT_EQ(F().portNumber, "2121");
  EXPECT_EQ(F().destDirs.Keys(), (QStringList{"/a", "/b"}));
  EXPECT_EQ(StoredSets("/b"), QStringList{"Images"});
  EXPECT_EQ(Box("txtPortNumber")->text(), "2121");
  EXPECT_EQ(Lines(FileSets()), QStringList{"Images"});
}

TEST_F(FtpEditorTest, TheFolderColumnIsTheListWidthLess90) {
  const auto columnTwips = [&] { return editor->ToTwips(Folders()->header()->sectionSize(0)); };
  EXPECT_EQ(Folders()->headerItem()->text(0), "Directory Name");
  // The list is 4000 - 180 = 3820 twips wide, so the column should be 3730. The column is measured
  // in whole pixels and converted back, hence the tolerance of 15 twips, one pixel at 96 dpi.
  EXPECT_NEAR(columnTwips(), editor->layoutTwips().Width("ListView1") - 90, 15);
  EXPECT_EQ(editor->layoutTwips().Width("ListView1"), 4000 - 180);
  // A drag lands on whole pixels: within one pixel of the place.
  Drag(editor->grip(0), editor->ToPixels(3000));
  EXPECT_NEAR(editor->layoutTwips().Width("ListView1"), 3000 - 180, 15);
  // The column has to follow the list when the bar moves: 3000 - 180 - 90 = 2730.
  EXPECT_NEAR(columnTwips(), 3000 - 180 - 90, 15);
}

TEST_F(FtpEditorTest, SplittersStartAtThirdsAndTheGuardLaysNothingOut) {
  EXPECT_EQ(editor->layoutTwips().Left("imgSplitter"), 4000);
  EXPECT_EQ(editor->layoutTwips().Left("imgSplitter2"), 8000);
  // Pressing shows the grip's own bar, 20 shorter than the grip.
  const QPointF inside(2, 2);
  // Press and release are sent separately because the bar is visible only between them, and Drag
  // would be finished before it could be looked at.
  QMouseEvent press(QEvent::MouseButtonPress, inside, editor->grip(1)->mapToGlobal(inside), Qt::LeftButton,
                    Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(editor->grip(1), &press);
  EXPECT_TRUE(editor->dragBar(1)->isVisible());
  EXPECT_FALSE(editor->dragBar(0)->isVisible());
  EXPECT_EQ(editor->layoutTwips().Height("picSplitter2"), editor->layoutTwips().Height("imgSplitter2") - 20);
  QMouseEvent release(QEvent::MouseButtonRelease, inside, editor->grip(1)->mapToGlobal(inside), Qt::LeftButton,
                      Qt::NoButton, Qt::NoModifier);
  QApplication::sendEvent(editor->grip(1), &release);

  // The first grip at 2000 in an editor 4000 wide: the second bar lands at
  // 2000 and nothing is laid out.
  editor->resize(editor->ToPixels(4000), editor->height());
  // The width is read back because 4000 twips is not a whole number of pixels. At 15 twips a
  // pixel, 266 pixels give 3990 and 267 give 4005.
  const int width = editor->WidthTwips();
  ASSERT_NEAR(width, 4000, 15);
  Drag(editor->grip(0), editor->ToPixels(500));
  ASSERT_EQ(editor->layoutTwips().Left("imgSplitter"), 2000);
  // A copy taken before the second drag, so the layout afterwards can be compared with it.
  const TwipLayout before = editor->layoutTwips();
  Drag(editor->grip(1), editor->ToPixels(3900));
  // The visible bar and the grip are separate entries in the layout. The drag to 3900 moves the
  // bar, which is held at the width less 2000, while the grip and the lists beside it keep their
  // places.
  EXPECT_EQ(editor->layoutTwips().Left("picSplitter2"), width - 2000);
  EXPECT_EQ(editor->layoutTwips()["ListView1"], before["ListView1"]);
  EXPECT_EQ(editor->layoutTwips()["lstSrcFS"], before["lstSrcFS"]);
  EXPECT_EQ(editor->layoutTwips().Left("imgSplitter2"), before.Left("imgSplitter2"));
}

// The host is filled in so that only the port can be at fault. The message quotes the text as
// typed, even when it is empty.
TEST_F(FtpEditorTest, ConnectRefusesAPortThatIsNoWholeNumberFrom1To65535) {
  for (const char* port : {"", "ftp", "0", "65536", "21.5", "-1"}) {
    Box("txtFtpHost")->setText("127.0.0.1");
    Box("txtPortNumber")->setText(port);
    Click("cmdConnect");
    EXPECT_EQ(fx.Messages().back(),
              QStringLiteral("The port number \"%1\" is not a whole number from 1 to 65535.").arg(port));
  }
  // One message for each of the six texts. The empty log shows that the port is checked before the
  // client sends or notes anything.
  EXPECT_EQ(fx.Messages().size(), 6);
  EXPECT_TRUE(LogBox()->toPlainText().isEmpty());
  EXPECT_EQ(Folders()->topLevelItemCount(), 0);
}

// The port box still holds its default, so the port check passes and the failure comes from the
// client. Its own error text is shown unchanged, and the browse timeout is set even though the
// connection fails.
TEST_F(FtpEditorTest, ConnectWithAnEmptyHostShowsTheClientsText) {
  Click("cmdConnect");
  ASSERT_EQ(fx.Messages().size(), 1);
  EXPECT_EQ(fx.Messages()[0], editor->objFTPClient().strSocketError);
  EXPECT_TRUE(fx.Messages()[0].startsWith("Connect.")) << fx.Messages()[0].toStdString();
  EXPECT_EQ(fx.prompter.calls().back().message.title, "Ferrywing");
  EXPECT_EQ(Folders()->topLevelItemCount(), 0);
  EXPECT_EQ(editor->objFTPClient().TimeOut, frmFTPConfig::kBrowseTimeOut);
}

// Walks from the root down two folders and back, checking path and rows at each step. The blank in
// the folder name makes sure that names are not cut at spaces on the way to the server or back
// from it.
TEST_F(FtpEditorTest, BrowsesThePureFtpdDownAndUpWithAColouredLog) {
  PureFtpd server;
  REQUIRE_PURE_FTPD(server);
  ASSERT_TRUE(QDir().mkpath(server.Local("/dir with blank/inner/deeper")));
  ConnectTo(server, server.password);
  ASSERT_TRUE(fx.Messages().isEmpty()) << fx.Messages().join('|').toStdString();
  EXPECT_EQ(editor->objFTPClient().TimeOut, 300);
  EXPECT_EQ(Box("txtCurrentDirectory")->text(), "/");
  EXPECT_TRUE(FolderTexts().contains("dir with blank")) << FolderTexts().join('|').toStdString();
  EXPECT_TRUE(FolderTexts().contains("locked"));
  // The root has no parent, so the row for going up must be missing here and again after the way
  // back.
  EXPECT_FALSE(FolderTexts().contains("Go to parent directory"));

  DoubleClickFolder("dir with blank");
  EXPECT_EQ(Box("txtCurrentDirectory")->text(), "/dir with blank");
  EXPECT_EQ(FolderTexts(), (QStringList{"Go to parent directory", "inner"}));
  EXPECT_EQ(Folders()->topLevelItem(0)->data(0, frmFTPConfig::kIconRole).toInt(), frmFTPConfig::kParentIcon);
  EXPECT_EQ(Folders()->topLevelItem(1)->data(0, frmFTPConfig::kIconRole).toInt(), frmFTPConfig::kFolderIcon);
  // The key is the letter F followed by the folder's name.
  EXPECT_EQ(Folders()->topLevelItem(1)->data(0, frmFTPConfig::kKeyRole).toString(), "Finner");
  DoubleClickFolder("inner");
  EXPECT_EQ(Box("txtCurrentDirectory")->text(), "/dir with blank/inner");
  EXPECT_EQ(FolderTexts(), (QStringList{"Go to parent directory", "deeper"}));
  DoubleClickFolder("Go to parent directory");
  EXPECT_EQ(Box("txtCurrentDirectory")->text(), "/dir with blank");
  DoubleClickFolder("Go to parent directory");
  EXPECT_EQ(Box("txtCurrentDirectory")->text(), "/");
  EXPECT_FALSE(FolderTexts().contains("Go to parent directory"));
  EXPECT_TRUE(FolderTexts().contains("dir with blank"));
  EXPECT_TRUE(fx.Messages().isEmpty());

  // The browsed directory is what Add Directory adds.
  Click("cmdAddFTPDir");
  EXPECT_EQ(F().destDirs.Keys(), QStringList{"/"});

  const QString log = LogBox()->toPlainText();
  EXPECT_TRUE(log.contains("PASS ****")) << log.toStdString();
  EXPECT_FALSE(log.contains(server.password));
  EXPECT_TRUE(log.contains("CWD /dir with blank/inner"));
  // Commands, replies and the client's own notes keep their colours.
  QSet<QRgb> colours;
  // A fragment is a run of text in one format, so each coloured piece of the log is looked at
  // separately.
  for (QTextBlock block = LogBox()->document()->begin(); block.isValid(); block = block.next()) {
    for (auto it = block.begin(); !it.atEnd(); ++it) {
      if (it.fragment().text().startsWith("USER ")) {
        EXPECT_EQ(it.fragment().charFormat().foreground().color(), QColor(0, 0, 64));
      }
      if (it.fragment().text().startsWith("230")) {
        EXPECT_EQ(it.fragment().charFormat().foreground().color(), QColor(0, 64, 0));
      }
      colours.insert(it.fragment().charFormat().foreground().color().rgb());
    }
  }
  // The checks inside the loop pass if no such line is found, so the two colours must also have
  // turned up somewhere in the log.
  EXPECT_TRUE(colours.contains(QColor(0, 0, 64).rgb()));
  EXPECT_TRUE(colours.contains(QColor(0, 64, 0).rgb()));

  // Quit keeps the list; a double-click after it empties it without a
  // message; Close connection empties it.
  Click("cmdQuitSession");
  EXPECT_TRUE(LogBox()->toPlainText().contains("QUIT"));
  EXPECT_TRUE(FolderTexts().contains("dir with blank"));
  DoubleClickFolder("dir with blank");
  EXPECT_EQ(Folders()->topLevelItemCount(), 0);
  EXPECT_TRUE(fx.Messages().isEmpty()) << fx.Messages().join('|').toStdString();
  // Connecting again after the session has ended must fill the list, which also gives Close
  // connection something to empty.
  ConnectTo(server, server.password);
  EXPECT_GT(Folders()->topLevelItemCount(), 0);
  Click("cmdCloseConnection");
  EXPECT_EQ(Folders()->topLevelItemCount(), 0);
}

// The text shown is built from the step that failed and the server's reply without its code:
// "Connect.", "PASS: " and then the reply's wording.
TEST_F(FtpEditorTest, AWrongPasswordShowsTheClientsText) {
  PureFtpd server;
  REQUIRE_PURE_FTPD(server);
  ConnectTo(server, server.password + "x");
  ASSERT_EQ(fx.Messages().size(), 1);
  EXPECT_EQ(fx.Messages()[0], editor->objFTPClient().strSocketError);
  // pure-ftpd answers "530 Login authentication failed".
  EXPECT_TRUE(fx.Messages()[0].startsWith("Connect.PASS: Login authentication failed"))
      << fx.Messages()[0].toStdString();
  EXPECT_EQ(Folders()->topLevelItemCount(), 0);
  EXPECT_TRUE(LogBox()->toPlainText().contains("PASS ****"));
  // The password sent is the right one with an "x" added, so looking for the right one also finds
  // the sent one if it was logged.
  EXPECT_FALSE(LogBox()->toPlainText().contains(server.password));
}

}  // namespace
}  // namespace ferrywing::windows
