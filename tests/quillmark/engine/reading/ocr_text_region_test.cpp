/*
 * Checks how GetOCRTextRegion cuts a block of lines and columns out of recognised text, one table
 * row per rule, with a count of 0 standing for no limit.
 */
#include "quillmark/engine/reading/ocr_text_region.h"

#include <gtest/gtest.h>

using quillmark::GetOCRTextRegion;

namespace {

struct RegionCase {
  const char* description;
  QString text;
  int startColumn, startLine, columns, lines;
  QString expected;
};

TEST(GetOCRTextRegion, CutsLinesAndColumns) {
  const QString three = "first\r\nsecond\r\nthird";
  const RegionCase cases[] = {
      {"all zero: unchanged", three, 0, 0, 0, 0, three},
      {"second line keeps the LF it starts with", three, 0, 1, 0, 1, "\nsecond"},
      {"lines 0: to the last line", three, 0, 1, 0, 0, "\nsecond\r\nthird"},
      {"columns from a start column (the LF is column 1)", three, 2, 1, 3, 2, "sec\rthi"},
      {"start column 0: the first columns", three, 0, 0, 3, 3, "fir\r\nse\r\nth"},
      {"start column without columns: to the line end", three, 3, 0, 0, 1, "rst"},
      {"a line of exactly startColumn characters adds nothing", "abcde\rabcdef", 5, 0, 0, 2, "ef"},
      {"lines past the end are left out", three, 0, 2, 0, 5, "\nthird"},
  };
  for (const RegionCase& c : cases) {
    EXPECT_EQ(GetOCRTextRegion(c.text, c.startColumn, c.startLine, c.columns, c.lines), c.expected) << c.description;
  }
}

}  // namespace
