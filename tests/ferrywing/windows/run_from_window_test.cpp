// Running a project from the main window: the window's running state, the
// status window during a real FTP run to the test pure-ftpd, the finished
// dialog, hidden runs, and the status window's and dialog's own layout.

#include <QFile>
#include <QTest>
#include <QTextStream>
#include <QToolBar>

#include "common/text_file.h"
#include "ferrywing/engine/project.h"
#include "ferrywing/windows/finished_dialog.h"
#include "ferrywing/windows/transfer_status_window.h"
#include "tests/ferrywing/ftp_servers.h"
#include "tests/ferrywing/windows/main_window_fixture.h"

namespace {

using ferrywing::windows::frmDlgFinished;
using ferrywing::windows::frmTransferStatus;
using ferrywing::windows::StatusLayout;
using ferrywing::windows::StatusWindowLayout;
using namespace ferrywing_test;

// What the window looked like at one yield of the run.
struct Seen {
  bool running = false;
  bool statusShown = false;
  int shownChildren = 0;
  // No widget has a height of -1, so a 0 found later was really measured during the run.
  int stripHeight = -1;
  bool menusOff = false;
  QString overall;
  QString component;
  // Index 0 to 2 holds the values of ProgressBar(1) to ProgressBar(3).
  std::array<int, 3> bars{};
  QStringList files;
  // Stays empty while no row of the file list is current.
  QString selected;
};

// Call this before the run starts, since only yields after it are recorded. The callback keeps
// references to the fixture and the list, so both must outlive the run.
void WatchTheRun(MainWindowFixture& f, WatchingPump& pump, std::vector<Seen>& seen) {
  f.app.services.Use(pump);
  pump.watch = [&f, &seen] {
    Seen s;
    s.running = f.window.running();
    // Fetched anew at each yield, because the window exists only for part of the time: after a run
    // the pointer is null again.
    frmTransferStatus* status = f.window.StatusWindow();
    s.statusShown = status && status->isVisible();
    s.shownChildren = int(f.ShownChildren().size());
    s.stripHeight = f.window.Picture1()->height();
    // Starts true and is cleared by the first menu found enabled, so it means that all the listed
    // menus are off.
    s.menusOff = true;
    for (const char* menu : {"mnuFile", "mnuProject", "mnuComponent", "mnuTools", "mnuHelp"})
      s.menusOff = s.menusOff && !f.MenuEnabled(menu);
    if (status) {
      s.overall = status->lblOverallStatus()->text();
      s.component = status->lblComStatus()->text();
      for (int k = 0; k < 3; ++k) s.bars[size_t(k)] = status->ProgressBar(k + 1)->value();
      for (int k = 0; k < status->ListView1()->topLevelItemCount(); ++k)
        s.files << status->ListView1()->topLevelItem(k)->text(0);
      if (status->ListView1()->currentItem()) s.selected = status->ListView1()->currentItem()->text(0);
    }
    // The sample is stored even when there is no status window, which lets the hidden run be
    // checked too.
    seen.push_back(s);
  };
}

TEST(RunFromWindow, TheRunHidesAndRestoresTheEditorTheStripAndTheMenus) {
  MainWindowFixture f;
  const QString a = f.MakeFile("in/a.txt");
  const QString log = f.folder.file("run.log");
  // With false the project is only built, and mnuRunProject_Click starts the run below. With true,
  // as in other tests, this call runs the project itself.
  f.window.ProjectFromCommandLine(Args({"/FS:S", "/file:" + a}), false, log);
  f.window.SwitchMenus(true);
  f.window.SwitchToolBar(true);
  QWidget* editor = f.window.curChild();
  const int strip = f.window.Picture1()->height();
  // If the strip had no height to begin with, finding 0 during the run would prove nothing.
  ASSERT_GT(strip, 0);
  std::vector<Seen> seen;
  WatchingPump pump;
  WatchTheRun(f, pump, seen);
  // Starts true so that the later check passes only if close() was really called and refused.
  bool closed = true;
  // The init-capture copies the old callback before the assignment replaces it. The new callback
  // therefore calls the recorder; capturing pump.watch by reference would make it call itself
  // without end.
  pump.watch = [&, watch = pump.watch] {
    watch();
    // The window stays while the run is in progress.
    closed = f.window.close();
  };
  f.window.mnuRunProject_Click();

  ASSERT_FALSE(seen.empty());
  // The first sample already has to show the running state, so the window must switch over before
  // the run yields for the first time.
  EXPECT_TRUE(seen[0].running);
  EXPECT_TRUE(seen[0].statusShown);
  EXPECT_EQ(seen[0].shownChildren, 1);
  EXPECT_EQ(seen[0].stripHeight, 0);
  EXPECT_TRUE(seen[0].menusOff);
  EXPECT_FALSE(closed);
  EXPECT_TRUE(f.window.isVisible());

  EXPECT_FALSE(f.window.running());
  EXPECT_EQ(f.window.StatusWindow(), nullptr);
  // The same editor object must come back, not a newly built one.
  EXPECT_EQ(f.window.curChild(), editor);
  EXPECT_EQ(f.ShownChildren(), QList<QWidget*>{editor});
  EXPECT_EQ(f.window.Picture1()->height(), strip);
  for (const char* menu : {"mnuFile", "mnuProject", "mnuComponent", "mnuTools", "mnuHelp"})
    EXPECT_TRUE(f.MenuEnabled(menu)) << menu;
  EXPECT_TRUE(f.Enabled("mnuSave") && f.Enabled("mnuNewProject") && f.Enabled("mnuAbout"));
  // The list holds the finished dialog alone, so the refused close() opened no question of its
  // own.
  EXPECT_EQ(f.modals, QStringList{"Transfer Finished"});
}

TEST(RunFromWindow, TheStatusWindowShowsARealFtpRun) {
  PureFtpd server;
  REQUIRE_PURE_FTPD(server);
  MainWindowFixture f;
  // The sizes are 2 to 1: once a.txt is sent, 200000 of 300000 bytes are done, about 66%. That
  // gives the total bar a value between its ends to be seen at.
  const QString a = f.MakeFile("in/a.txt", QByteArray(200000, 'a'));
  const QString b = f.MakeFile("in/b.txt", QByteArray(100000, 'b'));
  const QString dir = server.MakeFolder("window");
  const QString log = f.folder.file("run.log");
  QString finishedText;
  // The dialog's text is taken while it is open, because it is not reachable from here once the
  // run has returned.
  f.onModal = [&](QDialog& dialog) {
    if (auto* finished = dynamic_cast<frmDlgFinished*>(&dialog)) finishedText = finished->rtbLog()->toPlainText();
  };
  std::vector<Seen> seen;
  WatchingPump pump;
  // The pump must be in place first, as the call below builds the project and also runs it.
  WatchTheRun(f, pump, seen);
  f.window.ProjectFromCommandLine(
      Args({"/FS:S", "/file:" + a, "/file:" + b,
            QStringLiteral("/FTP:%1:%2@%3:%4").arg(server.user, server.password, server.host).arg(server.port),
            "/dir:" + dir, "/fs:S"}),
      true, log);

  // Checked first so that, if the run failed with a message, its text appears at the top of the
  // test output.
  EXPECT_TRUE(f.Messages().isEmpty()) << f.Messages().join("|").toStdString();
  EXPECT_EQ(testing_support::ReadAll(server.Local(dir + "/a.txt")), QByteArray(200000, 'a'));
  EXPECT_EQ(testing_support::ReadAll(server.Local(dir + "/b.txt")), QByteArray(100000, 'b'));
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(seen.front().overall, "Gathering Files and Information for Transfer");
  // While the files go out, the window shows the transfer, the set and the
  // file being sent, and the bars only move forward.
  bool sawTransfer = false;
  // Holds the highest value seen so far for each bar, starting from zero.
  std::array<int, 3> last{};
  for (const Seen& s : seen) {
    EXPECT_TRUE(s.statusShown);
    EXPECT_EQ(s.shownChildren, 1);
    if (s.overall == "Currently transferring FTPTransfer1 (1 of 1)" && s.component == "Transferring S (1 of 1)") {
      sawTransfer = true;
      EXPECT_EQ(s.files, (QStringList{a, b}));
      // An empty selection is allowed, since a yield can come before a row has been chosen.
      EXPECT_TRUE(s.selected == a || s.selected == b || s.selected.isEmpty()) << s.selected.toStdString();
    }
    for (size_t k = 0; k < 3; ++k) {
      // Yields before the transfer are left out: they are not compared and do not change the last
      // values.
      if (s.overall.startsWith("Currently")) {
        EXPECT_GE(s.bars[k], last[k]);
        last[k] = s.bars[k];
      }
    }
  }
  EXPECT_TRUE(sawTransfer);
  // The total bar must reach 100 in a yield that still reports the transfer, not only after the
  // window has closed.
  EXPECT_EQ(last[0], 100);
  // Some yield saw the run part-way: a's 200000 bytes are two thirds of it.
  EXPECT_TRUE(std::any_of(seen.begin(), seen.end(), [](const Seen& s) { return s.bars[0] > 0 && s.bars[0] < 100; }));
  // The expected log is the transfer with its host, then the folder, then one indented line for
  // each file in sending order. The two spaces after the folder's slash are part of the text.
  const QString expected = "FTPTransfer1:" + server.host + "\n" + dir + "/  \n    Transfer of " + a +
                           " succeeded.\n    Transfer of " + b + " succeeded.\n";
  EXPECT_EQ(finishedText, expected);
  // After the run the tabs are built.
  EXPECT_EQ(f.Tabs(), (QStringList{"S", "FTPTransfer1"}));
  EXPECT_EQ(f.ShownChildren().size(), 1);
}

TEST(RunFromWindow, AHiddenRunShowsNoWindowAndEndsTheProgram) {
  MainWindowFixture f;
  f.window.hide();
  f.app.bHideMode = true;
  const QString a = f.MakeFile("in/a.txt");
  std::vector<Seen> seen;
  WatchingPump pump;
  WatchTheRun(f, pump, seen);
  f.window.ProjectFromCommandLine(Args({"/FS:S", "/file:" + a}), true, f.folder.file("run.log"));
  // A hidden run must still yield to the pump; without a sample the next line would have nothing
  // to read.
  ASSERT_FALSE(seen.empty());
  EXPECT_FALSE(seen[0].statusShown);
  EXPECT_TRUE(f.modals.isEmpty());
  // The end of the program is recorded in a flag, so the test can go on after it.
  EXPECT_TRUE(f.app.programEnded);
  // A visible run builds the tabs when it is over, but a hidden one leaves them out.
  EXPECT_TRUE(f.Tabs().isEmpty());
  EXPECT_FALSE(f.window.isVisible());

  // Without logging the message comes all the same.
  MainWindowFixture g;
  g.window.hide();
  g.app.bHideMode = true;
  g.window.ProjectFromCommandLine(Args({"/FS:S", "/file:" + a}), false, "");
  // Passing false above leaves room to turn logging off between building the project and running
  // it.
  g.project().Options.bLogging = false;
  g.window.mnuRunProject_Click();
  // Message boxes are recorded apart from modal dialogs: the closing message appears here while
  // modals stays empty.
  EXPECT_EQ(g.Messages(), QStringList{"Finished Transferring"});
  EXPECT_TRUE(g.modals.isEmpty());
}

// The strip at the top shows the toolbar at its full height and the tabs
// below it, whole, and a click on a tab reaches the tab.
void ExpectWholeStrip(MainWindowFixture& f) {
  // Lets pending layout and resize events run, so that the sizes read below are the final ones.
  QApplication::processEvents();
  QWidget* strip = f.window.Picture1();
  auto* toolbar = f.window.findChild<QToolBar*>("tbMain");
  QTabBar* tabs = f.window.tsProjectComponents();
  ASSERT_GT(tabs->count(), 0);
  EXPECT_TRUE(tabs->isVisible());
  // A height below the size hint would mean that the toolbar was squeezed to make room for the
  // tabs.
  EXPECT_EQ(toolbar->height(), toolbar->sizeHint().height());
  EXPECT_EQ(tabs->height(), tabs->sizeHint().height());
  // Both rectangles are mapped into the strip's coordinates, as they can be compared only in a
  // common system.
  const QRect toolbarInStrip(toolbar->mapTo(strip, QPoint(0, 0)), toolbar->size());
  const QRect tabsInStrip(tabs->mapTo(strip, QPoint(0, 0)), tabs->size());
  EXPECT_TRUE(strip->rect().contains(toolbarInStrip));
  EXPECT_TRUE(strip->rect().contains(tabsInStrip)) << tabsInStrip.bottom() << " " << strip->height();
  EXPECT_FALSE(tabsInStrip.intersects(toolbarInStrip));
  for (int k = 0; k < tabs->count(); ++k) {
    // childAt returns the topmost visible child at a point. If another widget covered the middle
    // of a tab, that widget would come back and the click would never reach the tab.
    EXPECT_EQ(f.window.childAt(tabs->mapTo(&f.window, tabs->tabRect(k).center())), tabs) << k;
  }
  // The editor starts below the strip.
  ASSERT_NE(f.window.curChild(), nullptr);
  // The editor and the strip are both measured from the main window, so their different parents do
  // not matter.
  EXPECT_GE(f.window.curChild()->mapTo(&f.window, QPoint(0, 0)).y(),
            strip->mapTo(&f.window, QPoint(0, 0)).y() + strip->height());
}

TEST(RunFromWindow, TheToolbarAndTheTabsStayWholeWithTabsOpenAndAfterARun) {
  MainWindowFixture f;
  f.window.mnuNewProject_Click();
  // The new project already brings one file set, so this makes the second: FileSet1 and FileSet2.
  f.window.mnuNewFileSet_Click();
  {
    // A failure is reported at a line inside the helper, and the trace tells which of the two
    // calls it came from.
    SCOPED_TRACE("with tabs open");
    ExpectWholeStrip(f);
  }
  // Kept to show that the run gives the strip back its exact height with two tabs open.
  const int strip = f.window.Picture1()->height();
  f.window.mnuRunProject_Click();
  {
    SCOPED_TRACE("after a run");
    ExpectWholeStrip(f);
  }
  EXPECT_EQ(f.window.Picture1()->height(), strip);
  EXPECT_EQ(f.Tabs(), (QStringList{"FileSet1", "FileSet2"}));
  EXPECT_EQ(f.modals, QStringList{"Transfer Finished"});
}

TEST(RunFromWindow, TheStatusListShowsEveryRowTheRunWrote) {
  // The qualified name is a different class from the window's: this one holds the rows and
  // progress that a run writes, and the window reads them in Refresh().
  ferrywing::frmTransferStatus model;
  QWidget parent;
  frmTransferStatus window(model, &parent);
  const auto texts = [&] {
    window.Refresh();
    QStringList shown;
    for (int k = 0; k < window.ListView1()->topLevelItemCount(); ++k)
      shown << window.ListView1()->topLevelItem(k)->text(1);
    return shown;
  };
  // Progress goes to the selected row, so the row has to be chosen before its text is written.
  const auto write = [&](qsizetype row, const QString& progress) {
    model.selectedIndex = row;
    model.SetSelectedProgress(progress);
  };
  model.ClearList();
  for (const char* path : {"/in/a", "/in/b", "/in/c"}) model.ListView1.push_back({QString(path) + "F", path, {}});
  write(0, "40%");
  EXPECT_EQ(texts(), (QStringList{"40%", "", ""}));
  // Two rows change before the next refresh, and the selection ends on the second. A refresh that
  // copied only the selected row would leave the first at 40%.
  write(0, "100%");
  write(1, "100%");
  EXPECT_EQ(texts(), (QStringList{"100%", "100%", ""}));
  // Mail marks a message's files once it went, after the run selected the last of them.
  model.selectedIndex = 2;
  EXPECT_EQ(texts(), (QStringList{"100%", "100%", ""}));
  write(1, "Sent");
  write(2, "Sent");
  EXPECT_EQ(texts(), (QStringList{"100%", "Sent", "Sent"}));
  // The window's current row follows the model's selectedIndex, which the last write set to 2.
  EXPECT_EQ(window.ListView1()->currentItem()->text(0), "/in/c");
  // The next file set's list replaces the rows.
  model.ClearList();
  model.ListView1.push_back({"/in/dF", "/in/d", {}});
  EXPECT_EQ(texts(), QStringList{""});
}

TEST(RunFromWindow, TheStatusWindowLaysItselfOutByItsSize) {
  struct Case {
    int width, height;
    StatusLayout expected;
  };
  // In twips. Widths under 3000 count as 3000, so 2000 gives 3000, 3000 - 120 = 2880 and 3000 -
  // 480 = 2520. The height less 2700, and that less 600, follow: 3000 gives 300 and -300. The
  // function lets negative results through, and callers must expect them.
  const Case cases[] = {
      {10590, 6660, {10590, 10470, 10110, 3960, 3360, 7581, 2437}},
      {2000, 3000, {3000, 2880, 2520, 300, -300, 1890, 540}},
      {3000, 2700, {3000, 2880, 2520, 0, -600, 1890, 540}},
  };
  for (const Case& c : cases) EXPECT_EQ(StatusWindowLayout(c.width, c.height), c.expected) << c.width;

  ferrywing::frmTransferStatus model;
  QWidget parent;
  parent.resize(1200, 900);
  frmTransferStatus window(model, &parent);
  parent.show();
  EXPECT_EQ(window.windowTitle(), "Transfer Status");
  EXPECT_EQ(window.lblTitle(0)->text(), " Total Transfer Progress");
  EXPECT_EQ(window.lblTitle(1)->text(), " Current Component");
  EXPECT_EQ(window.lblTitle(2)->text(), " Current File Set");
  EXPECT_EQ(window.lblOverallStatus()->text(), "Overall Status");
  EXPECT_EQ(window.lblComStatus()->text(), "Display Current FileSet Being Transferred");
  EXPECT_EQ(window.ListView1()->headerItem()->text(0), "File Name");
  EXPECT_EQ(window.ListView1()->headerItem()->text(1), "Transfer Progress");
  EXPECT_FALSE(window.RichTextBox1()->isVisibleTo(&window));
  // Fitted into a main window of 12105 x 8595 twips below a strip of 780.
  window.ResizeForm(12105, 8595, 780, 990);
  EXPECT_EQ(window.geometry(), QRect(4, 4, window.ToPixels(11805), window.ToPixels(6825)));
  EXPECT_EQ(window.ToTwips(window.ListView1()->width()), 11805 - 480);
  // Narrower than 3000 twips: widened at the resize.
  window.resize(window.ToPixels(1500), window.ToPixels(4005));
  EXPECT_EQ(window.ToTwips(window.width()), 3000);
  EXPECT_EQ(window.ToTwips(window.ListView1()->height()), 4005 - 2700 - 600);
  // A main window too small for it leaves it as it was.
  const QRect before = window.geometry();
  // 200 less the 300 taken off the width would be negative, so the call must change nothing.
  window.ResizeForm(200, 8595, 780, 990);
  EXPECT_EQ(window.geometry(), before);
}

TEST(RunFromWindow, TheFinishedDialogShowsEachLogLineOnItsOwnLine) {
  frmDlgFinished dialog;
  EXPECT_EQ(dialog.windowTitle(), "Transfer Finished");
  EXPECT_EQ(dialog.lblTransferLog()->text(), "Transfer Log");
  EXPECT_EQ(dialog.cmdClose()->text(), "Close");
  // The line endings are mixed and the last line has none. ReadLog must accept both kinds and
  // write its own ending after every line, the last included.
  QString text = "FTPTransfer1:host\r\n/in/  \nlast line";
  QTextStream stream(&text);
  stream.readLine();  // what was read before stays out
  dialog.ReadLog(stream);
  EXPECT_EQ(dialog.LogText(), "/in/  \r\nlast line\r\n");
  // The text box reports its line breaks as a single newline, while LogText() uses a carriage
  // return and a newline.
  EXPECT_EQ(dialog.rtbLog()->toPlainText(), "/in/  \nlast line\n");
  EXPECT_TRUE(dialog.rtbLog()->isReadOnly());
  // A visible widget gets its resize event at once, whereas a hidden one gets it only when shown,
  // so the dialog is shown before it is resized.
  dialog.show();
  dialog.resize(dialog.width() + 150, dialog.height() + 60);
  // There are 1440 twips to the inch, so at 96 dots per inch one pixel is 15 twips.
  const int width = qRound(dialog.width() * 1440.0 / dialog.logicalDpiX());
  const int height = qRound(dialog.height() * 1440.0 / dialog.logicalDpiX());
  EXPECT_EQ(qRound(dialog.rtbLog()->width() * 1440.0 / dialog.logicalDpiX()), width - 360);
  // 1370 twips is no whole number of pixels: within one.
  EXPECT_NEAR(qRound(dialog.rtbLog()->height() * 1440.0 / dialog.logicalDpiX()), height - 1370, 15);
  // The button keeps its distance from the right and bottom edges, so it moves with the larger
  // dialog instead of staying put.
  EXPECT_EQ(qRound(dialog.cmdClose()->x() * 1440.0 / dialog.logicalDpiX()), width - 1590);
  EXPECT_EQ(qRound(dialog.cmdClose()->y() * 1440.0 / dialog.logicalDpiX()), height - 900);
  dialog.cmdClose()->click();
  EXPECT_FALSE(dialog.isVisible());
}

}  // namespace
