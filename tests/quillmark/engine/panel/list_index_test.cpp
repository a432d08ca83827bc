/*
 * Checks how GetListIndex picks the drop-down entry for a field's typed text: the first entry that
 * starts with it, whatever the case, or -1 when there is none.
 */
#include "quillmark/engine/panel/list_index.h"

#include <gtest/gtest.h>

#include "tests/quillmark/engine/panel/panel_fixture.h"

using namespace quillmark;

namespace {

struct ListIndexCase {
  const char* text;
  bool fileNameField;
  int expected;
};

class GetListIndexTest : public ::testing::TestWithParam<ListIndexCase>, protected panel_testing::PanelState {};

TEST_P(GetListIndexTest, FirstEntryThatBeginsWithTheText) {
  const ListIndexCase c = GetParam();
  SetFields(1);
  Row(1)[Field::FieldInFilename] = c.fileNameField ? "True" : "False";
  qm.program.InvalidFileChar = "_";
  qm.panel.Resize(1);
  qm.panel.box(1).text = c.text;
  qm.panel.box(1).items = {"Alpha", "ABC", "abd", "A/B Corp", "zebra"};
  EXPECT_EQ(GetListIndex(qm, 1), c.expected);
  EXPECT_TRUE(prompter.calls().empty());  // cleaning never warns here
}

// Matching is by prefix in list order, so "ab" stops at "ABC" (1) before "abd". With the file name
// flag set, "A/B Corp" is compared as "A_B Corp", so "a_b" finds 3; an entry shorter than the text
// cannot match.
INSTANTIATE_TEST_SUITE_P(Entries, GetListIndexTest,
                         ::testing::Values(ListIndexCase{"ab", false, 1}, ListIndexCase{"zz", false, -1},
                                           ListIndexCase{"ALP", false, 0}, ListIndexCase{"", false, 0},
                                           ListIndexCase{"abd", false, 2}, ListIndexCase{"a_b", true, 3},
                                           ListIndexCase{"a_b", false, -1}, ListIndexCase{"A/B", false, 3},
                                           ListIndexCase{"Zebra crossing", false, -1}));

TEST(GetListIndexOutsideTheFields, IsMinusOne) {
  QuillmarkState qm;
  EXPECT_EQ(GetListIndex(qm, 3), -1);
}

}  // namespace
