/*
 * Drives the file set editor through its real widgets, found by object name, and checks what it
 * shows against what the component holds. Each test starts with a project holding one file set
 * component, FS1, and an editor already showing a small folder made on disk. Actions go in as
 * clicks, box texts, selections and drags. Results come back on two paths, the rows of the
 * editor's own list and the component's stored file group, and most list tests require both to
 * agree. Messages are collected by the fixture's prompter, so an empty message list is also a
 * result.
 */
#include "ferrywing/windows/file_set_editor.h"

#include <gtest/gtest.h>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QMouseEvent>
#include <QPushButton>
#include <QStorageInfo>
#include <QTest>

#include "ferrywing/engine/file_group.h"
#include "tests/ferrywing/ferrywing_fixture.h"
#include "tests/ferrywing/windows/editor_test_support.h"

namespace ferrywing::windows {
namespace {

using ferrywing_test::Com;

using ferrywing_test::Child;
using ferrywing_test::Drag;

// Members are built in the order they are declared, not the order the constructor uses them. The
// host needs the project from fx, so fx has to stay above it. The window comes after both and is
// therefore destroyed before them.
class FileSetEditorTest : public testing::Test {
 protected:
  FileSetEditorTest() : host(fx.project()) {
    model = static_cast<FileSetEditor*>(fx.project().AddComponent("FS1", kFileSetComponent));
    host.curComName = "FS1";
    host.scaleWidth = 12000;
    // The files must exist before SetPath lists the folder below. The mixed case is deliberate: by
    // character code "B.TIF" would sort before "a.tif", so the expected order a, B, c shows that
    // sorting ignores case.
    fx.MakeFile("docs/a.tif");
    fx.MakeFile("docs/B.TIF");
    fx.MakeFile("docs/c.txt");
    fx.MakeFile("docs/sub/d.tif");
    docs = fx.folder.file("docs");
    mainWindow.resize(900, 600);
    editor = new frmMain(host, *model, fx.prompter, &mainWindow);
    editor->ResizeForm(12300, 8000, 780);
    mainWindow.show();
    editor->SetPath(docs);
  }

  QStringList Entries() const {
    QStringList lines;
    for (int i = 0; i < Child<QListWidget>(*editor, "selFiles")->count(); ++i)
      lines << Child<QListWidget>(*editor, "selFiles")->item(i)->text();
    return lines;
  }
  // Reads the component itself rather than the editor, so a change that reached only the visible
  // list shows up as a difference from Entries().
  QStringList Stored() {
    QStringList lines;
    Com<fwFileGroup>(fx.project(), "FS1").GetFileGroup(lines);
    return lines;
  }
  void Click(QWidget* button) { QTest::mouseClick(button, Qt::LeftButton); }
  void AddDirectory(const QString& filter, bool recursive) {
    Child<QLineEdit>(*editor, "txtFilter")->setText(filter);
    Child<QCheckBox>(*editor, "ckRecursion")->setChecked(recursive);
    Click(Child<QPushButton>(*editor, "cmdAddDirectory"));
  }

  ferrywing_test::FerrywingFixture fx;
  ProjectEditorHost host;
  FileSetEditor* model = nullptr;
  QString docs;
  QWidget mainWindow;  // stands in for the main window until it exists
  frmMain* editor = nullptr;
};

struct AddDirectoryCase {
  const char* what;
  std::vector<std::pair<QString, bool>> adds;
  QStringList expected;  // relative to the folder
};

class AddDirectoryTable : public FileSetEditorTest, public testing::WithParamInterface<AddDirectoryCase> {};

// The typed filters run in order against one editor, so a later add meets the rows left by the
// earlier ones. Comparing whole lists catches a duplicate as well as a missing row.
TEST_P(AddDirectoryTable, AddsEachEntryOnceWithoutRegardToCase) {
  const AddDirectoryCase& c = GetParam();
  for (const auto& [filter, recursive] : c.adds) AddDirectory(filter, recursive);
  QStringList expected;
  for (const QString& e : c.expected) expected << docs + "/" + e;
  EXPECT_EQ(Entries(), expected);
  EXPECT_EQ(Stored(), expected);
  EXPECT_TRUE(fx.Messages().isEmpty());
}

// A recursive entry carries the suffix " /R" and counts as different from the plain one, so
// "*.tif" added both ways gives two rows. With "*.tif" and then "*.TIF" the first spelling stays.
// A leading blank is kept, giving the folder, a slash and " a*.tif".
INSTANTIATE_TEST_SUITE_P(
    Cases, AddDirectoryTable,
    testing::Values(AddDirectoryCase{"twice", {{"*.tif", false}, {"*.tif", false}}, {"*.tif"}},
                    AddDirectoryCase{
                        "again with subfolders", {{"*.tif", false}, {"*.tif", true}}, {"*.tif", "*.tif /R"}},
                    AddDirectoryCase{"differs in case", {{"*.tif", true}, {"*.TIF", true}}, {"*.tif /R"}},
                    AddDirectoryCase{"filter kept as typed", {{" a*.tif", false}}, {" a*.tif"}}));

TEST_F(FileSetEditorTest, AddDirectoryWithAnEmptyFilterShowsTheMessageAndChangesNothing) {
  // A valid entry goes in first, so the check at the end can tell "nothing changed" from "the list
  // was emptied".
  AddDirectory("*.tif", false);
  AddDirectory("", false);
  EXPECT_EQ(fx.Messages(), QStringList{"Please enter a file filter before adding a directory."});
  EXPECT_EQ(fx.prompter.calls().back().message.title, "Ferrywing");
  EXPECT_EQ(Stored(), QStringList{docs + "/*.tif"});
}

struct AddFilesCase {
  QString filter;
  QStringList expected;
};

class AddFilesTable : public FileSetEditorTest, public testing::WithParamInterface<AddFilesCase> {};

TEST_P(AddFilesTable, AddsTheSelectedFilesThatMatchInListOrder) {
  for (int i = 0; i < Child<QListWidget>(*editor, "lvListView")->count(); ++i)
    Child<QListWidget>(*editor, "lvListView")->item(i)->setSelected(true);
  Child<QLineEdit>(*editor, "txtFilter")->setText(GetParam().filter);
  Click(Child<QPushButton>(*editor, "cmdAddFiles"));
  Click(Child<QPushButton>(*editor, "cmdAddFiles"));  // the second time adds nothing
  QStringList expected;
  for (const QString& e : GetParam().expected) expected << docs + "/" + e;
  EXPECT_EQ(Entries(), expected);
  EXPECT_EQ(Stored(), expected);
  EXPECT_TRUE(fx.Messages().isEmpty());
}

// The filter is matched as one pattern without regard to case. "*.tif;*.txt" is therefore not
// split at the semicolon and matches none of the three files. An empty filter also adds nothing,
// and unlike Add Directory it shows no message.
INSTANTIATE_TEST_SUITE_P(Cases, AddFilesTable,
                         testing::Values(AddFilesCase{"*.tif", {"a.tif", "B.TIF"}},
                                         AddFilesCase{"*.TIF", {"a.tif", "B.TIF"}},
                                         AddFilesCase{"*.*", {"a.tif", "B.TIF", "c.txt"}},
                                         AddFilesCase{"*.tif;*.txt", {}}, AddFilesCase{"", {}}));

TEST_F(FileSetEditorTest, FileListShowsOnlyTheFoldersFilesAndTheTreeItsSubfolders) {
  QStringList files;
  for (int i = 0; i < Child<QListWidget>(*editor, "lvListView")->count(); ++i)
    files << Child<QListWidget>(*editor, "lvListView")->item(i)->text();
  EXPECT_EQ(files, (QStringList{"a.tif", "B.TIF", "c.txt"}));
  // Only the last row is checked, through the full path kept under Qt::UserRole. The file d.tif
  // inside that subfolder must not appear in the file list above.
  EXPECT_EQ(Child<QListWidget>(*editor, "tvTreeView")
                ->item(Child<QListWidget>(*editor, "tvTreeView")->count() - 1)
                ->data(Qt::UserRole)
                .toString(),
            docs + "/sub");
}

struct RemoveCase {
  const char* what;
  QList<int> selected;
  QStringList expected;
};

class RemoveTable : public FileSetEditorTest, public testing::WithParamInterface<RemoveCase> {};

TEST_P(RemoveTable, RemovesTheSelectedLinesAndHandsTheListOn) {
  for (const char* f : {"*.a", "*.b", "*.c", "*.d"}) AddDirectory(f, false);
  // A stored list that differs shows the list is handed on even when nothing goes.
  Com<fwFileGroup>(fx.project(), "FS1").SetFileGroup({});
  for (int row : GetParam().selected) Child<QListWidget>(*editor, "selFiles")->item(row)->setSelected(true);
  Click(Child<QPushButton>(*editor, "cmdRemove"));
  QStringList expected;
  for (const QString& e : GetParam().expected) expected << docs + "/" + e;
  EXPECT_EQ(Entries(), expected);
  EXPECT_EQ(Stored(), expected);
}

// Adjacent rows catch index errors: once row 1 is gone, the old row 2 has moved up to 1, and a
// forward pass would skip it.
INSTANTIATE_TEST_SUITE_P(Cases, RemoveTable,
                         testing::Values(RemoveCase{"adjacent", {1, 2}, {"*.a", "*.d"}},
                                         RemoveCase{"first and last", {0, 3}, {"*.b", "*.c"}},
                                         RemoveCase{"none", {}, {"*.a", "*.b", "*.c", "*.d"}},
                                         RemoveCase{"all", {0, 1, 2, 3}, {}}));

TEST_F(FileSetEditorTest, AFillFromTheComponentWritesNothingBack) {
  // The component is changed directly, behind the editor's back. The project then retrieves it and
  // ShowModel fills the list, in that order. Neither path has to exist for its line to be shown.
  Com<fwFileGroup>(fx.project(), "FS1").SetFileGroup({"/x/*.tif", "/y/a.pdf"});
  fx.project().RetrieveComponent("FS1");
  editor->ShowModel();
  EXPECT_EQ(Entries(), (QStringList{"/x/*.tif", "/y/a.pdf"}));
  EXPECT_EQ(Stored(), (QStringList{"/x/*.tif", "/y/a.pdf"}));
}

TEST_F(FileSetEditorTest, AFolderThatCannotBeListedShowsTheReasonAndStaysUsable) {
  editor->SetPath(docs + "/missing");
  // The assertion stops the test before Messages()[0] is read from an empty list. The wording is
  // not compared, only that there is some.
  ASSERT_EQ(fx.Messages().size(), 1);
  EXPECT_FALSE(fx.Messages()[0].isEmpty());
  EXPECT_EQ(Child<QListWidget>(*editor, "lvListView")->count(), 0);
  editor->SetPath(docs);
  EXPECT_EQ(Child<QListWidget>(*editor, "lvListView")->count(), 3);
}

TEST_F(FileSetEditorTest, ADriveThatCannotBeReadGoesBackToTheDriveOfTheFolderShown) {
  auto* drives = Child<QComboBox>(*editor, "dlbDrives");
  const QString docsDrive = QStorageInfo(docs).rootPath();
  EXPECT_EQ(drives->currentText(), docsDrive);
  // A drive that went away after the list was made.
  drives->addItem(fx.folder.file("gone"));
  const int gone = drives->count() - 1;
  drives->setCurrentIndex(gone);
  // QComboBox emits activated only for a user's choice, not for setCurrentIndex, so the signal is
  // sent by hand.
  emit drives->activated(gone);
  ASSERT_EQ(fx.Messages().size(), 1);
  EXPECT_FALSE(fx.Messages()[0].isEmpty());
  EXPECT_EQ(drives->currentText(), docsDrive);
  EXPECT_EQ(editor->Path(), docs);
  EXPECT_EQ(Child<QListWidget>(*editor, "lvListView")->count(), 3);
}

// Positions are in twips. The editor is 12000 wide, so the bars start at 4000 and 8000. A drag to
// 500 is held at 2000, and one to 7000 stops at 5000 although the second bar is still at 8000.
TEST_F(FileSetEditorTest, SplittersStartAtThirdsAndLandWithinTheirLimits) {
  EXPECT_EQ(editor->layoutTwips().Left("imgSplitter"), 4000);
  EXPECT_EQ(editor->layoutTwips().Left("imgSplitter2"), 8000);
  Drag(editor->grip(0), editor->ToPixels(500));
  EXPECT_EQ(editor->layoutTwips().Left("imgSplitter"), 2000);
  EXPECT_FALSE(editor->dragBar(0)->isVisible());
  Drag(editor->grip(0), editor->ToPixels(7000));
  EXPECT_EQ(editor->layoutTwips().Left("imgSplitter"), 5000);
  Drag(editor->grip(1), editor->ToPixels(20000));
  EXPECT_EQ(editor->layoutTwips().Left("imgSplitter2"), 12000 - 2000);
  // The list right of the second bar follows it, starting 120 beyond: 10000 + 120.
  EXPECT_EQ(editor->layoutTwips().Left("selFiles"), 10120);
}

// The width is the 12300 passed in less 300, and the height is 8000 - 780 - 990 = 6230 twips. The
// later direct resize to 1500 shows that the minimum also holds outside ResizeForm.
TEST_F(FileSetEditorTest, ResizeFormPlacesTheEditorAndANarrowEditorIsWidenedTo3000) {
  EXPECT_EQ(editor->WidthTwips(), 12000);
  EXPECT_EQ(editor->height(), editor->ToPixels(8000 - 780 - 990));
  EXPECT_EQ(editor->pos(), QPoint(editor->ToPixels(60), editor->ToPixels(60)));
  editor->resize(editor->ToPixels(1500), editor->height());
  EXPECT_EQ(editor->WidthTwips(), 3000);
}

}  // namespace
}  // namespace ferrywing::windows
