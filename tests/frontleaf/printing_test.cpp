// Printing into a PDF: pdfinfo counts the pages, pdftotext finds each page's
// values, and every bar code printed reads back with zbarimg and with the
// capture program's reader.

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QPrinterInfo>
#include <QTimer>
#include <functional>

#include "frontleaf/windows/page_range_dialog.h"

#include "frontleaf/engine/sheet_file.h"
#include "platform/barcode/barcode_reader.h"
#include "tests/frontleaf/window_fixture.h"
#include "tests/support/imaging_tools.h"

namespace {

using common::MsgResult;
using frontleaf_test::PdfPages;
using frontleaf_test::PdfPageTexts;
using frontleaf_test::WindowTest;

const QString kPrintError = "There was an error while printing, or printing was cancelled.";

class Printing : public WindowTest {
 protected:
  // A sheet in user mode whose label and bar code take the items of one list.
  void OpenListSheet(const QStringList& items) {
    const QString list = ListFile("items.txt", items);
    path = SheetFile("p.flf", 1, "Batch", {"2,Item,," + list + ",1,0", "13,Docs,," + list + ",1,0,0"});
    ASSERT_TRUE(window->OpenFile(path, "p.flf"));
  }
  // The item each printed page's label shows, in page order.
  QStringList PrintedItems() const { return PrintedItems(Pdf()); }
  QStringList PrintedItems(const QString& pdf) const {
    QStringList items;
    for (const QString& text : PdfPageTexts(pdf)) {
      const auto match = QRegularExpression("Item:\\s+(\\S+)").match(text);
      items << (match.hasMatch() ? match.captured(1) : QString());
    }
    return items;
  }
  QString path;
};

TEST_F(Printing, ThisPageOnTheLastPageGoesBackToTheFirstAndSaves) {
  OpenListSheet({"a", "b", "c"});
  window->cmdLast_Click();
  QFile::remove(path);
  window->menuPrint1_Click();
  EXPECT_TRUE(prompter.calls().empty());
  EXPECT_EQ(PdfPages(Pdf()), 1);
  EXPECT_EQ(PrintedItems(), QStringList{"c"});
  EXPECT_EQ(window->lblPageStatus()->text(), "1 of 3");
  EXPECT_TRUE(QFileInfo::exists(path));
}

// An unnamed sheet keeps its progress in a file of its own: a file named
// "temp" in the current folder is the user's and stays as it was.
TEST_F(Printing, ThisPageWithoutPageCountMovesOnAndLeavesAFileNamedTempAlone) {
  const QString notes = dir.Write("temp", "my important notes");
  ASSERT_EQ(QFileInfo(QDir::currentPath()).canonicalFilePath(), QFileInfo(dir.path()).canonicalFilePath());
  ASSERT_TRUE(window->ReadCmd({"", "/0,Name", "/11,Fixed"}, "T"));
  window->menuPrint1_Click();
  window->menuPrint1_Click();
  EXPECT_TRUE(prompter.calls().empty());
  EXPECT_EQ(window->lblPageStatus()->text(), "3");
  EXPECT_EQ(testing_support::ReadAll(notes), "my important notes");
  EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).filter(QRegularExpression("^temp")),
            QStringList{"temp"});
  EXPECT_EQ(PdfPages(Pdf()), 1);
}

TEST_F(Printing, AllPagesAsksAndPrintsEveryPageInOneJob) {
  OpenListSheet({"INV-1001", "INV-1002", "INV-1003", "INV-1004"});
  prompter.QueueAnswer(MsgResult::Yes);
  window->menuPrintAll_Click();
  EXPECT_EQ(prompter.MessageTexts(), std::vector<QString>{"This will print 4 pages, do you wish to continue?"});
  EXPECT_EQ(PdfPages(Pdf()), 4);
  const QStringList items{"INV-1001", "INV-1002", "INV-1003", "INV-1004"};
  EXPECT_EQ(PrintedItems(), items);
  const auto pages = frontleaf_test::ReadBackPages(Pdf(), dir.path());
  ASSERT_EQ(pages.size(), 4u);
  for (int k = 0; k < 4; ++k) {
    EXPECT_EQ(pages[k].zbar, QStringList{items[k]}) << "page " << k + 1;
    EXPECT_EQ(pages[k].reader, QStringList{items[k]}) << "page " << k + 1;
  }
  EXPECT_EQ(window->lblPageStatus()->text(), "1 of 4");
}

TEST_F(Printing, AllPagesWithoutLimitingFieldPrintsNothing) {
  ASSERT_TRUE(window->ReadCmd({"", "/0,Name", "/11,Fixed"}, "T"));
  window->menuPrintAll_Click();
  EXPECT_EQ(prompter.MessageTexts(),
            std::vector<QString>{"There is no limiting field, add a label or barcode that is populated by a text "
                                 "file or data source."});
  EXPECT_FALSE(QFileInfo::exists(Pdf()));
}

TEST_F(Printing, AllPagesOfAnEmptyListAsksAboutNoneAndPrintsOne) {
  dir.Write("items.txt", "");
  ASSERT_TRUE(window->OpenFile(SheetFile("e.flf", 1, "E", {"2,Item,," + dir.file("items.txt") + ",1,0"}), "e"));
  prompter.QueueAnswer(MsgResult::Yes);
  window->menuPrintAll_Click();
  EXPECT_EQ(prompter.MessageTexts(), std::vector<QString>{"This will print 0 pages, do you wish to continue?"});
  EXPECT_EQ(PdfPages(Pdf()), 1);
}

TEST_F(Printing, AllPagesAnsweredNoPrintsNothing) {
  OpenListSheet({"a", "b"});
  prompter.QueueAnswer(MsgResult::No);
  window->menuPrintAll_Click();
  EXPECT_FALSE(QFileInfo::exists(Pdf()));
}

TEST_F(Printing, RangeTwoToTwoPrintsOnePageAndStopsAfterIt) {
  OpenListSheet({"a", "b", "c", "d", "e"});
  ASSERT_TRUE(window->PrintRange(2, 2));
  EXPECT_EQ(PrintedItems(), QStringList{"b"});
  EXPECT_EQ(window->Sheet()->pageCursor, 3);
  // The second command's pages go beside the first's, not over them.
  ASSERT_TRUE(window->PrintRange(4, 5));
  EXPECT_EQ(PrintedItems(dir.file("out-2.pdf")), (QStringList{"d", "e"}));
  EXPECT_EQ(PrintedItems(), QStringList{"b"});
}

TEST_F(Printing, CommandLinePrintingPrintsEveryPageOnceAndResets) {
  OpenListSheet({"a", "b", "c", "d"});
  ASSERT_TRUE(window->PrintAllCmdLine());
  EXPECT_EQ(PrintedItems(), (QStringList{"a", "b", "c", "d"}));
  EXPECT_TRUE(state.morePages);
}

TEST_F(Printing, CommandLinePrintingOfOnePageRewritesTheSheet) {
  OpenListSheet({"only"});
  QFile::remove(path);
  ASSERT_TRUE(window->PrintAllCmdLine());
  EXPECT_EQ(PrintedItems(), QStringList{"only"});
  EXPECT_TRUE(QFileInfo::exists(path));
}

// Answers the page range dialog once its own event loop runs.
void AnswerPageRange(const QString& first, const QString& last, bool print) {
  QTimer::singleShot(0, [=] {
    auto* dialog = dynamic_cast<frontleaf::frmPrintRange*>(QApplication::activeModalWidget());
    ASSERT_NE(dialog, nullptr);
    dialog->beginPage()->setText(first);
    dialog->endPage()->setText(last);
    (print ? dialog->cmdPrint() : dialog->CancelButton())->click();
  });
}

TEST_F(Printing, RangeCommandPrintsTheChosenPagesAndCancelPrintsNothing) {
  OpenListSheet({"a", "b", "c", "d", "e"});
  AnswerPageRange("1", "9", false);
  window->menuPrintRange_Click();
  EXPECT_EQ(state.beginPage, -1);
  EXPECT_FALSE(QFileInfo::exists(Pdf()));
  AnswerPageRange("3", "4", true);
  window->menuPrintRange_Click();
  EXPECT_EQ(state.beginPage, 3);
  EXPECT_EQ(state.endPage, 4);
  EXPECT_EQ(PrintedItems(), (QStringList{"c", "d"}));
}

class RefusingPrinter : public frontleaf::PagePrinter {
 public:
  std::unique_ptr<frontleaf::PrintJob> StartJob(const QString&) override { return nullptr; }
};

TEST_F(Printing, FailureIsReportedAndTheSheetStaysWhereItWas) {
  RefusingPrinter refusing;
  frontleaf::flfMain other(state, prompter, dialogs, refusing);
  ASSERT_TRUE(other.OpenFile(SheetFile("f.flf", 1, "F", {"2,Item,," + ListFile("i.txt", {"a", "b"}) + ",1,0"}), "f"));
  other.menuPrint1_Click();
  EXPECT_FALSE(other.PrintRange(1, 2));
  EXPECT_FALSE(other.PrintAllCmdLine());
  EXPECT_EQ(prompter.MessageTexts(), (std::vector<QString>{kPrintError, kPrintError}));
  EXPECT_EQ(other.Sheet()->pageCursor, 1);
}

// Unattended runs name their PDF file; a later command of the same session
// never replaces what an earlier one printed.
TEST_F(Printing, LaterCommandsOfASessionDoNotReplaceTheFirstPdf) {
  OpenListSheet({"a", "b", "c", "d"});
  prompter.QueueAnswer(MsgResult::Yes);
  window->menuPrintAll_Click();
  window->menuPrint1_Click();
  EXPECT_EQ(PdfPages(Pdf()), 4);
  EXPECT_EQ(PdfPages(dir.file("out-2.pdf")), 1);
}

// Without a printer the pages go into a PDF file the user names, once per
// command, and the window says where they went; cancelling prints nothing
// and says nothing.
TEST_F(Printing, WithoutAPrinterAsksOnceForAPdfFileAndSaysWhereThePagesWent) {
  if (!QPrinterInfo::defaultPrinter().isNull()) GTEST_SKIP() << "this machine has a printer";
  frontleaf::QtPagePrinter noPrinter;
  frontleaf::flfMain other(state, prompter, dialogs, noPrinter);
  ASSERT_TRUE(other.OpenFile(SheetFile("f.flf", 1, "F", {"2,Item,," + ListFile("i.txt", {"a", "b"}) + ",1,0"}), "f"));
  dialogs.nextSave = dir.file("cover");
  prompter.QueueAnswer(MsgResult::Yes);
  other.menuPrintAll_Click();
  EXPECT_TRUE(dialogs.lastSave->filter.startsWith("PDF Files (*.pdf)|*.pdf"));
  EXPECT_EQ(PdfPages(dir.file("cover.pdf")), 2);
  EXPECT_EQ(prompter.MessageTexts(),
            (std::vector<QString>{
                "This will print 2 pages, do you wish to continue?",
                "No printer is set up; the pages were printed into the file " + dir.file("cover.pdf") + "."}));
  prompter.Clear();
  dialogs.lastSave.reset();
  other.menuPrint1_Click();  // the dialog is cancelled
  EXPECT_TRUE(dialogs.lastSave.has_value());
  EXPECT_TRUE(prompter.calls().empty());
  EXPECT_EQ(other.Sheet()->pageCursor, 1);
}

// A value too long to print, on any page of what a command prints, is
// refused before anything is printed and before the user is asked for a PDF
// file: no page goes out, and the sheet stays on the page it was on.
TEST_F(Printing, ATooLongValueAnywhereIsRefusedBeforeAnythingIsPrintedOrAsked) {
  if (!QPrinterInfo::defaultPrinter().isNull()) GTEST_SKIP() << "this machine has a printer";
  frontleaf::QtPagePrinter noPrinter;
  frontleaf::flfMain other(state, prompter, dialogs, noPrinter);
  const QString list = ListFile("codes.txt", {"SHORT1", QString(70, 'W'), "SHORT3"});
  ASSERT_TRUE(other.OpenFile(SheetFile("t.flf", 1, "T", {"13,Docs,," + list + ",1,0,0"}), "t.flf"));
  const QString refusal =
      "The value of the bar code \"Docs\" is 70 characters long; at most 64 characters fit on "
      "the page at a bar width that scans back.  Nothing was printed.";
  dialogs.nextSave = dir.file("cover");
  const std::pair<const char*, std::function<void()>> commands[] = {
      {"Print This Page on page 2",
       [&] {
         other.cmdNext_Click();
         other.menuPrint1_Click();
       }},
      {"Print All Pages",
       [&] {
         prompter.QueueAnswer(MsgResult::Yes);
         other.menuPrintAll_Click();
       }},
      {"Print Range 1 to 3", [&] { other.PrintRange(1, 3); }},
      {"the command line's print", [&] { EXPECT_FALSE(other.PrintAllCmdLine()); }},
  };
  for (const auto& [name, run] : commands) {
    SCOPED_TRACE(name);
    other.cmdFirst_Click();
    prompter.Clear();
    dialogs.lastSave.reset();
    run();
    EXPECT_FALSE(dialogs.lastSave.has_value()) << "no PDF file was asked for";
    EXPECT_FALSE(QFileInfo::exists(dir.file("cover.pdf")));
    if (std::string(name) == "the command line's print") {
      EXPECT_EQ(other.PrintRefusal(), refusal);
    } else {
      EXPECT_EQ(prompter.MessageTexts().back(), refusal);
    }
  }
}

// A value of n characters, every letter and digit in turn, so that a
// misread module changes what is read.
QString ValueOfLength(int n) {
  const QString pool = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789abcdefghijklmnopqrstuvwxyz-";
  QString value;
  for (int i = 0; i < n; ++i) value += pool[(i * 7) % pool.size()];
  return value;
}

// Printed on Letter paper, rasterised bilevel at 200 dpi as a sheet feeder
// scans it, and read back by zbarimg and by the capture program's reader;
// a value that would print too narrow to read is refused, naming the field
// and the longest length that fits, and nothing is printed.
TEST_F(Printing, BarCodesScanBackAt200DpiBilevelOrAreRefused) {
  EXPECT_EQ(frontleaf::LongestBarCodeValue(), 64);
  for (const int length : {40, 64, 65, 72, 80}) {
    SCOPED_TRACE(length);
    QFile::remove(Pdf());
    const QString value = ValueOfLength(length);
    const QString list = ListFile("codes.txt", {value});
    ASSERT_TRUE(window->OpenFile(SheetFile("b.flf", 1, "Scan", {"13,Docs,," + list + ",1,0,0"}), "b.flf"));
    prompter.Clear();
    window->menuPrint1_Click();
    if (length > frontleaf::LongestBarCodeValue()) {
      EXPECT_EQ(prompter.MessageTexts(),
                std::vector<QString>{QString("The value of the bar code \"Docs\" is %1 characters long; at most 64 "
                                             "characters fit on the page at a bar width that scans back.  Nothing "
                                             "was printed.")
                                         .arg(length)});
      EXPECT_FALSE(QFileInfo::exists(Pdf()));
      continue;
    }
    EXPECT_TRUE(prompter.calls().empty());
    const QString stem = dir.file("scan");
    testing_support::Tool("pdftoppm", {"-r", "200", "-mono", "-png", "-singlefile", Pdf(), stem});
    const auto zbar =
        testing_support::RunTool("zbarimg", {"-q", "--raw", "-Sdisable", "-Scode128.enable", stem + ".png"});
    EXPECT_EQ(zbar.out.split('\n', Qt::SkipEmptyParts), QStringList{value});
    QStringList ours;
    for (const auto& code : platform::barcode::ReadBarcodesFromFile(stem + ".png", 2048)) ours << code.value;
    EXPECT_EQ(ours, QStringList{value});
  }
}

}  // namespace
