/*
 * Drives csData through its two separately numbered lists, labels and bar codes, and through the
 * page cursor that decides which line of a source each field shows. Inserting names the node to go
 * behind, with -1 for the front, and every change must leave the indexes of a list running from 0.
 * Inserting behind a missing node is reported through the prompter, while looking one up throws to
 * the caller. The paging tests run GetMaximumCycle first and then move through the pages, reading
 * the field values to see which line was taken.
 */
#include "frontleaf/engine/sheet_data.h"

#include <gtest/gtest.h>

#include <numeric>

#include "common/qm_error.h"
#include "tests/support/test_support.h"

namespace {

using frontleaf::csData;
using frontleaf::fieldInfo;

QStringList Names(const csData& sheet) {
  QStringList names;
  sheet.FillInsToList(names);
  return names;
}

// Collects the stored Index of each node in list order, so that a stale number shows up even where
// the names are already right.
std::vector<int> Indexes(const csData::NodeList& list) {
  std::vector<int> indexes;
  for (const auto& node : list) indexes.push_back(node->Index);
  return indexes;
}

// The prompter is declared before the sheet because members are built in that order and the sheet
// is constructed from it.
struct Sheet {
  common::ScriptedPrompter prompter;
  csData sheet{prompter};
  void Labels(const QStringList& names) {
    // CountFillIns() - 1 is the last index, so each name goes to the end: with "a" and "b" the
    // calls insert after -1 and then after 0.
    for (const QString& name : names) sheet.InsertFieldInfo(sheet.CountFillIns() - 1, 0, name, {}, {}, 0, false);
  }
};

TEST(SheetData, NewSheetIsEmptyWithoutPageLimit) {
  Sheet s;
  EXPECT_EQ(s.sheet.CountFillIns(), 0);
  EXPECT_EQ(s.sheet.CountBarCodes(), 0);
  EXPECT_EQ(s.sheet.pageCursor, 1);
  EXPECT_EQ(s.sheet.GetMaximumCycle(), -1);
  // A maximum of -1 means no limit rather than no pages, so even page 300 is accepted.
  for (int page : {1, 5, 300}) {
    s.sheet.pageCursor = page;
    EXPECT_TRUE(s.sheet.UpdateValues(false));
  }
}

TEST(SheetData, InsertsAndRemovesRenumber) {
  // For an insert, index is the node to go behind; for a removal it is the node to take out.
  struct Case {
    QStringList start;
    bool insert;
    int index;
    QStringList after;
  };
  // Index 0 puts "new" behind "a", while -1 puts it in front. Removing index 3 from an empty sheet
  // is a quiet no-op, unlike removing a missing node from a sheet that has labels, which throws.
  const Case cases[] = {
      {{}, true, -1, {"new"}},
      {{"a", "b", "c"}, true, 0, {"a", "new", "b", "c"}},
      {{"a", "b", "c"}, true, -1, {"new", "a", "b", "c"}},
      {{"a", "b", "c"}, true, 2, {"a", "b", "c", "new"}},
      {{"a", "b", "c", "d"}, false, 1, {"a", "c", "d"}},
      {{"a"}, false, 0, {}},
      {{}, false, 3, {}},
  };
  for (const auto& c : cases) {
    Sheet s;
    s.Labels(c.start);
    if (c.insert)
      s.sheet.InsertFieldInfo(c.index, 1, "new", {}, {}, 0, false);
    else
      s.sheet.RemoveFieldInfo(c.index);
    EXPECT_EQ(Names(s.sheet), c.after);
    std::vector<int> positions(static_cast<size_t>(c.after.size()));
    // The expected indexes are 0 to n - 1; after removing "b" from four labels, "c" and "d" must
    // have moved down to 1 and 2.
    std::iota(positions.begin(), positions.end(), 0);
    EXPECT_EQ(Indexes(s.sheet.FillIns()), positions);
    EXPECT_TRUE(s.prompter.calls().empty());
  }
}

TEST(SheetData, BarCodesKeepTheirDisplayNameLabelsNever) {
  Sheet s;
  s.sheet.InsertBarCodeInfo(-1, 13, "Docs", "17", "/x.txt", 1, true, true);
  s.sheet.InsertFieldInfo(-1, 1, "L", {}, {}, 0, false);
  const fieldInfo& bar = s.sheet.GetNodeBC(0);
  EXPECT_EQ(bar.FieldType, 13);
  EXPECT_EQ(bar.Name, "Docs");
  EXPECT_EQ(bar.value, "17");
  EXPECT_EQ(bar.ExtraInfo, "/x.txt");
  EXPECT_EQ(bar.Cursor, 1);
  EXPECT_TRUE(bar.Cycle);
  EXPECT_TRUE(bar.DisplayName);
  // InsertFieldInfo takes no display name flag, so a label reads false here.
  EXPECT_FALSE(s.sheet.GetNodeFI(0).DisplayName);
  QStringList names;
  s.sheet.BarCodesToList(names);
  EXPECT_EQ(names, QStringList{"Docs"});
}

TEST(SheetData, NodesAreHandedOutThemselves) {
  Sheet s;
  s.Labels({"a", "b"});
  // GetNodeFI returns a reference to the stored node, so a write through it must appear in the
  // next listing.
  s.sheet.GetNodeFI(1).Name = "changed";
  EXPECT_EQ(Names(s.sheet), QStringList({"a", "changed"}));
  EXPECT_TRUE(s.sheet.SetLblValue(0, "v"));
  EXPECT_EQ(s.sheet.GetNodeFI(0).value, "v");
}

TEST(SheetData, InsertAfterAMissingNodeShowsTheMessageAndChangesNothing) {
  // Three labels allow -1 to 2, so all three values miss. The bar code list is empty and allows
  // only -1, and index - 2 gives 1, -4 and 5, which miss as well.
  for (int index : {3, -2, 7}) {
    Sheet s;
    s.Labels({"a", "b", "c"});
    s.sheet.InsertBarCodeInfo(index - 2, 10, "x", {}, {}, 0, false, false);
    s.sheet.InsertFieldInfo(index, 1, "x", {}, {}, 0, false);
    EXPECT_EQ(Names(s.sheet), QStringList({"a", "b", "c"}));
    EXPECT_EQ(s.sheet.CountBarCodes(), 0);
    ASSERT_EQ(s.prompter.calls().size(), 2u);
    for (const auto& call : s.prompter.calls()) {
      EXPECT_EQ(call.message.title, "Linked List Node Insert Error");
      // The wording is the same for both lists, so the bar code insert also speaks of a label
      // node.
      EXPECT_EQ(call.message.text,
                "Error inserting new label node into linked list.\r\n\r\nError No.91: Object variable or With "
                "block variable not set");
    }
  }
}

TEST(SheetData, MissingNodesAreErrorsToTheCaller) {
  Sheet s;
  s.Labels({"a", "b"});
  EXPECT_THROW(s.sheet.GetNodeFI(2), common::QmError);
  EXPECT_THROW(s.sheet.GetNodeBC(0), common::QmError);
  // -1 is a valid place to insert after, but it names no node and so cannot be removed.
  EXPECT_THROW(s.sheet.RemoveFieldInfo(-1), common::QmError);
  EXPECT_THROW(s.sheet.SetLblValue(5, "x"), common::QmError);
  EXPECT_EQ(Names(s.sheet), QStringList({"a", "b"}));
}

// A sheet whose populated fields count 5 and 8 (not cycling) and 20 (cycling),
// from text files of numbered lines.
class Pages : public ::testing::Test {
 protected:
  // Line n holds the text n, so a field's value tells which line it read. The count is part of the
  // file name, which lets sources of different lengths share one folder.
  QString Lines(int count) {
    QByteArray text;
    for (int i = 1; i <= count; ++i) text += QByteArray::number(i) + "\r\n";
    return folder.Write(QStringLiteral("lines%1.txt").arg(count), text);
  }
  testing_support::TempFolder folder;
  common::ScriptedPrompter prompter;
  csData sheet{prompter};
};

// Only populated fields that do not cycle count: the longer of 5 and 8 gives 8. The 20 lines
// belong to a cycling field, and the typed label has no source to count.
TEST_F(Pages, LongestNonCyclingFieldGivesThePages) {
  sheet.InsertFieldInfo(-1, 2, "five", {}, Lines(5), 0, false);
  sheet.InsertBarCodeInfo(-1, 13, "eight", {}, Lines(8), 0, false, false);
  sheet.InsertBarCodeInfo(0, 13, "twenty", {}, Lines(20), 0, true, false);
  sheet.InsertFieldInfo(0, 1, "typed", "t", {}, 0, false);
  EXPECT_EQ(sheet.GetMaximumCycle(), 8);
  EXPECT_EQ(sheet.csMaxCycle, 8);

  sheet.SetLastPage();
  EXPECT_EQ(sheet.pageCursor, 8);
  // Page 8 lies beyond the five lines of this field, which still shows its last one.
  EXPECT_EQ(sheet.GetNodeFI(0).value, "5");
  EXPECT_EQ(sheet.GetNodeBC(0).value, "8");
  EXPECT_EQ(sheet.GetNodeBC(1).value, "8");
  sheet.IncrementPage();
  EXPECT_EQ(sheet.pageCursor, 8);
  // IncrementPage stops at the limit, but UpdateValues(true) moves the cursor before it checks, so
  // it reaches 9 and returns false.
  EXPECT_FALSE(sheet.UpdateValues(true));
  EXPECT_EQ(sheet.pageCursor, 9);
  EXPECT_EQ(sheet.GetNodeBC(0).value, "8");  // the last page's values stay
  sheet.SetFirstPage();
  EXPECT_EQ(sheet.GetNodeBC(1).value, "1");
  // The cursor goes from 1 to 2 before the fields are evaluated, hence the value "2" below.
  EXPECT_TRUE(sheet.UpdateValues(true));
  EXPECT_EQ(sheet.GetNodeBC(0).value, "2");
  EXPECT_TRUE(prompter.calls().empty());
}

TEST_F(Pages, OnlyCyclingFieldsSetNoLimit) {
  sheet.InsertFieldInfo(-1, 2, "cycling", {}, Lines(3), 0, true);
  EXPECT_EQ(sheet.GetMaximumCycle(), -1);
  sheet.SetLastPage();
  EXPECT_EQ(sheet.pageCursor, 1);
  for (int i = 0; i < 4; ++i) sheet.IncrementPage();
  EXPECT_EQ(sheet.pageCursor, 5);
  // A cycling field starts over after its last line: page 5 of three lines is (5 - 1) % 3 + 1 = 2.
  EXPECT_EQ(sheet.GetNodeFI(0).value, "2");
}

// An empty file counts as 0 lines, which is not the same as the -1 of a sheet without a limit:
// here every page tried is past the end, and the field keeps the value it had.
TEST_F(Pages, EmptySourcesGiveZeroPages) {
  sheet.InsertFieldInfo(-1, 2, "empty", "kept", folder.Write("empty.txt", ""), 0, false);
  EXPECT_EQ(sheet.GetMaximumCycle(), 0);
  for (int page : {1, 2}) {
    sheet.pageCursor = page;
    EXPECT_FALSE(sheet.UpdateValues(false));
  }
  sheet.IncrementPage();
  EXPECT_EQ(sheet.pageCursor, 3);
  EXPECT_EQ(sheet.GetNodeFI(0).value, "kept");
}

TEST_F(Pages, DecrementOnPageOneEvaluatesNothing) {
  sheet.InsertFieldInfo(-1, 2, "five", "untouched", Lines(5), 0, false);
  sheet.GetMaximumCycle();
  sheet.DecrementPage();
  EXPECT_EQ(sheet.pageCursor, 1);
  EXPECT_EQ(sheet.GetNodeFI(0).value, "untouched");
  sheet.pageCursor = 3;
  sheet.DecrementPage();
  EXPECT_EQ(sheet.GetNodeFI(0).value, "2");
}

// The unreadable field comes first, so the second is reached only if the walk goes on. Each walk
// reports the failure once: one message from counting, and a second from evaluating the last page.
TEST_F(Pages, FailingFieldDoesNotStopTheWalk) {
  sheet.InsertFieldInfo(-1, 2, "missing", {}, folder.file("missing.txt"), 0, false);
  sheet.InsertFieldInfo(0, 2, "five", {}, Lines(5), 0, false);
  EXPECT_EQ(sheet.GetMaximumCycle(), 5);
  EXPECT_EQ(prompter.calls().size(), 1u);
  sheet.SetLastPage();
  EXPECT_EQ(sheet.GetNodeFI(1).value, "5");
  EXPECT_EQ(prompter.calls().size(), 2u);
}

// The cursors start at 4 and 0, both different from 1, so each must really have been set.
TEST_F(Pages, ResetProgressSetsEveryCursorAndLeavesThePage) {
  sheet.InsertFieldInfo(-1, 3, "a", {}, {}, 4, false);
  sheet.InsertBarCodeInfo(-1, 12, "b", {}, {}, 0, false, false);
  sheet.pageCursor = 3;
  sheet.ResetProgress();
  EXPECT_EQ(sheet.GetNodeFI(0).Cursor, 1);
  EXPECT_EQ(sheet.GetNodeBC(0).Cursor, 1);
  EXPECT_EQ(sheet.pageCursor, 3);
}

}  // namespace
