// "Enter Page Range": the proposed range and the checks, as a table.

#include "frontleaf/windows/page_range_dialog.h"
#include "tests/frontleaf/window_fixture.h"

namespace {

// One range typed into the dialog, with the message expected or none.
struct RangeCase {
  const char* name;
  int pageCount;  // csMaxCycle
  QString first;
  QString last;
  QString message;  // empty: accepted
};

// The dialog writes its result into beginPage and endPage, so -1 still standing there means that
// nothing was accepted. The prompter is declared first because the sheet is constructed from it.
class PageRange : public testing::TestWithParam<RangeCase> {
 protected:
  common::ScriptedPrompter prompter;
  frontleaf::csData sheet{prompter};
  int beginPage = -1;
  int endPage = -1;
};

TEST_P(PageRange, ChecksTheRange) {
  const RangeCase& c = GetParam();
  sheet.csMaxCycle = c.pageCount;
  sheet.pageCursor = 3;
  frontleaf::frmPrintRange dialog(sheet, beginPage, endPage, prompter);
  dialog.beginPage()->setText(c.first);
  dialog.endPage()->setText(c.last);
  // An accepted range closes the dialog and fills both numbers. A refused one gives a single
  // message and leaves the typed text in place for correction.
  dialog.cmdPrint()->click();
  if (c.message.isEmpty()) {
    EXPECT_TRUE(prompter.calls().empty());
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(beginPage, c.first.toInt());
    EXPECT_EQ(endPage, c.last.toInt());
  } else {
    EXPECT_EQ(prompter.MessageTexts(), std::vector<QString>{c.message});
    EXPECT_EQ(beginPage, -1);
    EXPECT_EQ(dialog.beginPage()->text(), c.first);
  }
}

// kBad answers text that is not a 16-bit number, such as "a" or 40000, which is above 32767.
// kRefused answers readable numbers that form no valid range.
const QString kBad = "There was an error in the range.";
const QString kRefused = "Error in range";

// With 12 pages, 13, 0 and 5 to 4 are refused, while 2 to 2 is a valid single page. A page count
// of -1 sets no upper limit, so 1 to 50 passes.
INSTANTIATE_TEST_SUITE_P(
    Ranges, PageRange,
    testing::Values(RangeCase{"Whole", 12, "1", "12", {}}, RangeCase{"PastTheEnd", 12, "1", "13", kRefused},
                    RangeCase{"FromZero", 12, "0", "5", kRefused}, RangeCase{"Backwards", 12, "5", "4", kRefused},
                    RangeCase{"Letter", 12, "a", "5", kBad}, RangeCase{"Beyond16Bits", 12, "1", "40000", kBad},
                    RangeCase{"NoCountAnyRange", -1, "1", "50", {}}, RangeCase{"OneToOne", 12, "2", "2", {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(PageRangeDialog, ProposesCurrentPageAndCount) {
  common::ScriptedPrompter prompter;
  frontleaf::csData sheet(prompter);
  int b = -1, e = -1;
  sheet.pageCursor = 3;
  // Without a page count the proposed end is the page after the current one, 3 + 1 = 4; with a
  // count it is the last page.
  sheet.csMaxCycle = -1;
  frontleaf::frmPrintRange noCount(sheet, b, e, prompter);
  EXPECT_EQ(noCount.beginPage()->text(), "3");
  EXPECT_EQ(noCount.endPage()->text(), "4");
  sheet.csMaxCycle = 12;
  frontleaf::frmPrintRange counted(sheet, b, e, prompter);
  EXPECT_EQ(counted.endPage()->text(), "12");
  counted.CancelButton()->click();
  EXPECT_EQ(b, -1);
  EXPECT_EQ(counted.windowTitle(), "Enter Page Range");
}

}  // namespace
