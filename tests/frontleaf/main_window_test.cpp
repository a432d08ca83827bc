// The main window over the sheet engine: modes, the user panel, page
// navigation, the caption, menus and the window placement.

#include <QApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSettings>

#include "common/widgets/window_placement.h"
#include "platform/system/shell_open.h"
#include "tests/frontleaf/window_fixture.h"
#include "tests/support/stand_in_path.h"

namespace {

using frontleaf_test::WindowTest;

// Adds sheet opening and combo counting to the shared window fixture. The Navigation suite below
// inherits both.
class MainWindow : public WindowTest {
 protected:
  // Mode 0 opens the sheet in design mode and 1 in user mode. The assertion leaves only this
  // helper when opening fails, so the calling test still runs on after the recorded failure.
  void OpenSheet(const QString& name, int mode, const QStringList& fields) {
    ASSERT_TRUE(window->OpenFile(SheetFile(name, mode, "Title", fields), name));
  }
  // isVisibleTo asks whether the combo would show if the window did, so the count is right even in
  // tests that never call show().
  int VisibleCombos() const {
    int n = 0;
    for (int k = 0; k < frontleaf::kFieldControls; ++k) n += window->cboField(k)->isVisibleTo(window.get());
    return n;
  }
};

TEST_F(MainWindow, StartsWithoutSheet) {
  EXPECT_EQ(window->windowTitle(), "Frontleaf");
  EXPECT_FALSE(window->sideBar()->isVisibleTo(window.get()));
  EXPECT_FALSE(window->pageWindow()->isVisibleTo(window.get()));
  for (const char* key : {"save", "print", "label", "barcode", "design", "user"}) {
    EXPECT_FALSE(window->ToolButton(key)->isEnabled()) << key;
  }
  for (const char* key : {"new", "open", "help"}) EXPECT_TRUE(window->ToolButton(key)->isEnabled()) << key;
  EXPECT_EQ(window->ToolButton("print")->toolTip(), "Print the Displayed Page");
  // The tests call UpdateMenus before they read whether a menu entry is enabled, while the tool
  // buttons above are read without it.
  window->UpdateMenus();
  for (const char* entry : {"menuSave_Click", "menuSaveAs_Click", "menuSaveToDB_Click", "menuClose_Click",
                            "menuNewField_Click", "menuNewLabel_Click", "menuNewBC_Click", "menuDesignMode_Click",
                            "menuUserMode_Click", "menuPrint1_Click", "menuPrintAll_Click", "menuPrintRange_Click"}) {
    EXPECT_FALSE(window->MenuEntry(entry)->isEnabled()) << entry;
  }
  EXPECT_EQ(window->MenuEntry("menuPrint1_Click")->shortcut(), QKeySequence("Ctrl+P"));
  EXPECT_EQ(window->MenuEntry("mAbout_Click")->text(), "About &Frontleaf");
}

TEST_F(MainWindow, ModesSwitchPanelsMenusAndCaption) {
  // The doubled suffix is deliberate input: both endings are gone from the caption, which names
  // the sheet just "Q3". Type 1 lands in the fill-in list and type 10 in the bar code list.
  OpenSheet("Q3.flf.flf", 0, {"1,Name,,,1,0", "10,Code,,,1,0,1"});
  EXPECT_EQ(window->windowTitle(), "Frontleaf - Q3 - Design Mode");
  EXPECT_TRUE(window->designMode()->isVisibleTo(window.get()));
  EXPECT_FALSE(window->userMode()->isVisibleTo(window.get()));
  EXPECT_EQ(window->lstFillIns()->item(0)->text(), "Name");
  EXPECT_EQ(window->lstBarCodes()->item(0)->text(), "Code");
  EXPECT_EQ(window->pageWindow()->size(), QSize(817, 1076));
  EXPECT_EQ(window->pageWindow()->windowTitle(), "Print Form");
  EXPECT_EQ(window->pageWindow()->pos(), QPoint(0, 0));
  // The entry of the current mode is disabled and the other one enabled, and printing is possible
  // in user mode only. The same checks are repeated after the switch with the results reversed.
  window->UpdateMenus();
  EXPECT_FALSE(window->MenuEntry("menuDesignMode_Click")->isEnabled());
  EXPECT_TRUE(window->MenuEntry("menuUserMode_Click")->isEnabled());
  EXPECT_FALSE(window->MenuEntry("menuPrint1_Click")->isEnabled());
  EXPECT_FALSE(window->ToolButton("print")->isEnabled());

  window->menuUserMode_Click();
  EXPECT_EQ(window->windowTitle(), "Frontleaf - Q3 - User Mode");
  EXPECT_TRUE(window->userMode()->isVisibleTo(window.get()));
  EXPECT_FALSE(window->designMode()->isVisibleTo(window.get()));
  window->UpdateMenus();
  EXPECT_TRUE(window->MenuEntry("menuDesignMode_Click")->isEnabled());
  EXPECT_FALSE(window->MenuEntry("menuUserMode_Click")->isEnabled());
  EXPECT_TRUE(window->MenuEntry("menuPrintAll_Click")->isEnabled());
  EXPECT_TRUE(window->ToolButton("print")->isEnabled());
  EXPECT_FALSE(window->ToolButton("user")->isEnabled());
  // Labels first, then bar codes.
  EXPECT_EQ(window->lblField(0)->text(), "Name");
  EXPECT_EQ(window->lblField(1)->text(), "Code");
  EXPECT_EQ(VisibleCombos(), 2);
}

TEST_F(MainWindow, HandwrittenAndStaticFieldsGetNoCombo) {
  OpenSheet("a.flf", 1, {"0,Signed,,,1,0", "11,Fixed,,,1,0,0"});
  EXPECT_EQ(VisibleCombos(), 0);
  // Both values are -1 rather than 0 when no field has a combo, so code that uses them must not
  // take 0 for "none".
  EXPECT_EQ(state.comboCount, -1);
  EXPECT_EQ(state.lastLabelCombo, -1);
}

TEST_F(MainWindow, FieldsPastTheTwentiethKeepTheirValue) {
  QStringList fields;
  // Two fields more than there are controls: F20 sits in the last control, index 19, while F21 and
  // F22 at nodes 20 and 21 have none. Their values must survive the filling of the controls.
  for (int i = 1; i <= 22; ++i) fields << QString("1,F%1,v%1,,1,0").arg(i);
  OpenSheet("many.flf", 1, fields);
  EXPECT_EQ(VisibleCombos(), 20);
  EXPECT_EQ(window->lblField(19)->text(), "F20");
  EXPECT_EQ(window->Sheet()->GetNodeFI(20).value, "v21");
  EXPECT_EQ(window->Sheet()->GetNodeFI(21).value, "v22");
}

TEST_F(MainWindow, RefusedValueTurnsRedAndPrintsTemplate) {
  OpenSheet("t.flf", 1, {"1,Year,,####,1,0"});
  QComboBox* combo = window->cboField(0);
  // The template "####" takes digits, so the "x" makes the entry fail. The sheet then holds the
  // template itself instead of the typed text, and the page prints it. A later valid entry
  // replaces the template and turns the text black again.
  combo->setEditText("20x4");
  EXPECT_EQ(combo->palette().color(QPalette::Text), QColor(0xFF, 0, 0));
  EXPECT_EQ(window->Sheet()->GetNodeFI(0).value, "####");
  EXPECT_TRUE(state.frmCoverSheet->fillIns()[0].text.endsWith("####"));
  combo->setEditText("2024");
  EXPECT_EQ(combo->palette().color(QPalette::Text), QColor(Qt::black));
  EXPECT_TRUE(state.frmCoverSheet->fillIns()[0].text.endsWith("2024"));
}

// One row of the navigation table: the sheet to build and the page status expected at each step.
struct NavigationCase {
  const char* name;
  QStringList items;  // of the one populated field; empty list: no such field
  bool limiting;
  // The first entry is the status before any click; entry i is the status after i clicks on Next.
  QStringList statusAfterEachNext;
  bool lastEnabled;
};

class Navigation : public MainWindow, public testing::WithParamInterface<NavigationCase> {};

TEST_P(Navigation, StatusAndLastButton) {
  const NavigationCase& c = GetParam();
  // The typed field is in every sheet and sets no page limit, so the page count can come only from
  // the list field added below.
  QStringList fields{"1,Typed,,,1,0"};
  if (c.limiting) fields << "2,Item,," + ListFile("items.txt", c.items) + ",1,0";
  // For an empty list the file is written with no content at all, and before OpenSheet, since the
  // sheet refers to it by path.
  if (c.limiting && c.items.isEmpty()) dir.Write("items.txt", "");
  OpenSheet("n.flf", 1, fields);
  EXPECT_EQ(window->cmdLast()->isEnabled(), c.lastEnabled);
  QStringList status{window->lblPageStatus()->text()};
  // Starts at 1 because the status for entry 0 was read before the loop.
  for (int i = 1; i < c.statusAfterEachNext.size(); ++i) {
    window->cmdNext_Click();
    status << window->lblPageStatus()->text();
  }
  EXPECT_EQ(status, c.statusAfterEachNext);
  window->cmdFirst_Click();
  EXPECT_EQ(window->lblPageStatus()->text(), c.statusAfterEachNext.first());
}

// Without a list, or with an empty one, the status is a bare page number, Next goes on counting
// and Last is disabled. With three items the third Next stays at "3 of 3". The case names become
// part of the test names, so they may hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Pages, Navigation,
    testing::Values(NavigationCase{"NoLimit", {}, false, {"1", "2", "3", "4"}, false},
                    NavigationCase{"EmptyList", {}, true, {"1", "2"}, false},
                    NavigationCase{
                        "ThreePages", {"a", "b", "c"}, true, {"1 of 3", "2 of 3", "3 of 3", "3 of 3"}, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(MainWindow, LastAndPreviousMoveWithinPages) {
  // The page number picks the list item, so page 3 prints "c". Previous stops at page 1 just as
  // Next stops at the last page.
  OpenSheet("n.flf", 1, {"2,Item,," + ListFile("items.txt", {"a", "b", "c"}) + ",1,0"});
  window->cmdLast_Click();
  EXPECT_EQ(window->lblPageStatus()->text(), "3 of 3");
  EXPECT_TRUE(state.frmCoverSheet->fillIns()[0].text.endsWith("c"));
  window->cmdPrev_Click();
  EXPECT_EQ(window->lblPageStatus()->text(), "2 of 3");
  window->cmdFirst_Click();
  window->cmdPrev_Click();
  EXPECT_EQ(window->lblPageStatus()->text(), "1 of 3");
}

TEST_F(MainWindow, RemovingRenumbersTheRest) {
  OpenSheet("r.flf", 0, {"1,a,,,1,0", "1,b,,,1,0", "1,c,,,1,0"});
  // Nothing is selected yet, so this click only brings up the message. The count of 2 after the
  // second click shows that the first one removed nothing.
  window->cmdRemoveLabel_Click();
  EXPECT_EQ(prompter.MessageTexts(), std::vector<QString>{"Please select an field from the list to remove."});
  window->lstFillIns()->setCurrentRow(0);
  window->cmdRemoveLabel_Click();
  ASSERT_EQ(window->lstFillIns()->count(), 2);
  EXPECT_EQ(window->lstFillIns()->item(0)->text(), "b");
  // The first list entry now names the former second label.
  EXPECT_EQ(window->Sheet()->GetNodeFI(0).Name, "b");
  EXPECT_EQ(state.frmCoverSheet->fillIns().size(), 2u);
}

TEST_F(MainWindow, TitleBoxNeedsASheet) {
  // Without a sheet, typing a title gives one message. The sheet opened afterwards takes the title
  // straight to the page as the text changes, with no separate confirmation.
  window->csTitle()->setText("x");
  EXPECT_EQ(prompter.MessageTexts(),
            std::vector<QString>{"Please load an existing cover sheet or open a new one before setting the title."});
  OpenSheet("t.flf", 0, {});
  window->csTitle()->setText("Invoices 2024");
  EXPECT_EQ(state.frmCoverSheet->getTitle(), "Invoices 2024");
}

TEST_F(MainWindow, PlacementIsWrittenOnlyWhenNeitherMaximisedNorMinimised) {
  window->setGeometry(40, 50, 600, 400);
  window->show();
  window->SavePlacement();
  QSettings written(state.SettingsFile, QSettings::IniFormat);
  const QString width = written.value("Window/width").toString();
  // The placement is stored in units of 1/15 pixel, so each stored size divides by 15. The width
  // is that of the window with its frame, hence at least 600 * 15 = 9000 and not exactly that.
  EXPECT_EQ(width.toInt() % 15, 0);
  EXPECT_GE(width.toInt(), 600 * 15);

  // Neither the explicit save nor closing may replace the normal width while the window is
  // maximised; the next window opens with the earlier one.
  window->showMaximized();
  window->SavePlacement();
  window->close();
  QSettings after(state.SettingsFile, QSettings::IniFormat);
  EXPECT_EQ(after.value("Window/width").toString(), width);

  frontleaf::flfMain next(state, prompter, dialogs, printer);
  EXPECT_EQ(next.frameGeometry().width() * 15, width.toInt());
}

// Under the offscreen platform a window has a frame, as under a window
// manager: the outer rectangle saved is the one restored, start after start,
// and a placement larger than the screen is fitted into it.
TEST_F(MainWindow, PlacementRoundTripsWithItsFrameAndFitsIntoTheScreen) {
  window->show();
  common::PlaceWindow(*window, QRect(60, 40, 500, 380));
  // With a frame of zero width, the inner and outer rectangles would be equal and the round trip
  // below would prove nothing about the frame.
  ASSERT_FALSE(common::FrameMargins(*window).isNull());
  const QRect outer = common::OuterRect(*window);
  EXPECT_EQ(outer, QRect(60, 40, 500, 380));
  window->close();
  // Each start restores the placement and writes it again on closing. A shift by the frame's width
  // would add up, so a second start is needed to see one that the first start stored.
  for (int start = 0; start < 2; ++start) {
    frontleaf::flfMain next(state, prompter, dialogs, printer);
    next.show();
    EXPECT_EQ(common::OuterRect(next), outer) << "start " << start;
    next.close();
  }

  {
    // In pixels this is 4000 by 3000 at (200, 100). The block ends the QSettings object, which
    // writes the file before the next window reads it.
    QSettings big(state.SettingsFile, QSettings::IniFormat);
    big.setValue("Window/left", "3000");
    big.setValue("Window/top", "1500");
    big.setValue("Window/width", "60000");
    big.setValue("Window/height", "45000");
  }
  frontleaf::flfMain fitted(state, prompter, dialogs, printer);
  fitted.show();
  const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
  EXPECT_TRUE(area.contains(common::OuterRect(fitted))) << common::OuterRect(fitted).width();
  EXPECT_EQ(common::OuterRect(fitted).size(), area.size());
}

TEST_F(MainWindow, ClientAreaScrollsOnlyWhenItShowsAPage) {
  window->resize(700, 500);
  window->show();
  auto* client = window->findChild<QScrollArea*>();
  ASSERT_NE(client, nullptr);
  // Layout and scroll bar changes arrive as events, so they are processed before each look at the
  // bars.
  QApplication::processEvents();
  EXPECT_FALSE(client->verticalScrollBar()->isVisible());
  EXPECT_FALSE(client->horizontalScrollBar()->isVisible());
  window->menuNew_Click();
  QApplication::processEvents();
  EXPECT_TRUE(client->verticalScrollBar()->isVisible());  // the page is taller than the window
  // The answer has to be queued before the close, because the question is asked and answered
  // inside that call.
  prompter.QueueAnswer(common::MsgResult::No);
  window->menuClose_Click();
  QApplication::processEvents();
  EXPECT_FALSE(client->verticalScrollBar()->isVisible());
}

TEST(WindowPlacement, FitIntoArea) {
  const QRect area(0, 0, 1366, 740);
  struct Case {
    QRect outer, fitted;
  };
  // The size is cut only where it exceeds the area, and the position moves only as far as needed.
  // A left edge of 1200 becomes 1366 - 800 = 566, and a top of 900 becomes 740 - 300 = 440.
  const Case cases[] = {
      {{100, 50, 800, 600}, {100, 50, 800, 600}},       // fits: unchanged
      {{1200, 50, 800, 600}, {566, 50, 800, 600}},      // off the right edge: moved in
      {{-300, -20, 800, 600}, {0, 0, 800, 600}},        // off the top left
      {{200, 100, 2560, 1400}, {0, 0, 1366, 740}},      // from a bigger monitor: shrunk
      {{3000, 900, 1000, 300}, {366, 440, 1000, 300}},  // on a screen now gone
  };
  for (const Case& c : cases) EXPECT_EQ(common::FitIntoArea(c.outer, area), c.fitted) << c.outer.x();
}

// Help > Manual on a machine without a viewer: the desktop's opener gives up
// after more than the few seconds a window would wait for it, and the window
// still says so, naming the manual.
TEST_F(MainWindow, ManualThatCannotBeOpenedIsNamedHoweverLateTheOpenerGivesUp) {
  // The folder holds the script that answers to xdg-open. It and the path object stay in scope
  // until the script has ended, six seconds after the click.
  testing_support::TempFolder bin;
  testing_support::WriteStandIn(bin, "xdg-open", "sleep 6\nexit 3\n");
  const testing_support::StandInPath path(bin.path());
  const QString manual = dir.Write("FLManual.pdf", "%PDF-1.4\n");
  window->mManual_Click();
  EXPECT_TRUE(prompter.calls().empty());  // the window did not wait
  while (platform::system::PendingShellOpens() > 0) QApplication::processEvents(QEventLoop::WaitForMoreEvents, 100);
  // The loop above ends once no opener is pending, so the message must have been given by then,
  // and just once.
  ASSERT_EQ(prompter.calls().size(), 1u);
  EXPECT_EQ(prompter.calls()[0].message.text, "No default PDF viewer is configured on this machine.\n" + manual);
  EXPECT_EQ(prompter.calls()[0].message.title, "Frontleaf");
}

}  // namespace
