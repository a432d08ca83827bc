/*
 * Pins CleanText and ConvertCase through tables of text, flags, replacement and expected result.
 * The flags are a sum of weights, and each weight from 1 to 256 switches on one cleaning step.
 * Steps run from the high weights down, so a later step works on what the earlier ones left.
 */
#include "quillmark/engine/values/text_cleanup.h"

#include <gtest/gtest.h>

using namespace quillmark;

// In the second row 11 is 8 + 2 + 1. Step 8 first puts the blank in place of the line break, then
// steps 2 and 1 strip the ends, so nothing is left behind "Corp". With the strips first, a blank
// would remain there.
TEST(CleanText, WorkedCleanUps) {
  const QString acme = QStringLiteral(" Acme  Corp\r\n");
  const QString number = QStringLiteral("No. 12-34/5");
  struct Row {
    QString text;
    int flags;
    QString replacement;
    QString result;
  } rows[] = {
      {acme, 28, "", "AcmeCorp"},
      {acme, 11, " ", "Acme  Corp"},
      {acme, 19, "", "Acme Corp"},
      {number, 256, "", "12345"},
      {number, 256, "?", "????12?34?5"},
      {number, 128, "", "No"},
      {number, 32, "", "No 12345"},
      {"x\r\ny", 64, "", "x  y"},
      {"x\r\ny", 64, "-", "x  y"},
      // Steps 2 and 1 remove spaces, line feeds and carriage returns only:
      // the tab stays (the step that replaces tabs is 4).
      {" \t", 3, "", "\t"},
      {acme, 16412, "", "AcmeCorp"},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(CleanText(row.text, row.flags, row.replacement), row.result)
        << row.text.toStdString() << " / " << row.flags;
  }
}

TEST(CleanText, EdgeCases) {
  struct Row {
    QString text;
    int flags;
    QString replacement;
    QString result;
  } rows[] = {
      {" \r\n \n", 2, "", ""},
      {" \r\n \n", 1, "", ""},
      {"No. 12", 33, "", "No 12"},
      // The replacement is never scanned again.
      {"a-b", 128, "--", "a--b"},
      {"a-b", 256, "7", "777"},
      // Accented letters are no ASCII letters.
      {"Café", 128, "", "Caf"},
      // One character outside the BMP gets one replacement.
      {"1\U0001F6002", 256, "_", "1_2"},
      {"  a   b  ", 16, "", " a b "},
      {"a\tb c", 4, "_", "a_b_c"},
      {"a\r\nb", 8, "", "ab"},
      {"", 511, "x", ""},
      // 1024 reaches every weight on the way down.
      {" No. 12 ", 1024, "", ""},
      {" a ", 0, "", " a "},
      {" a ", 16384, "", " a "},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(CleanText(row.text, row.flags, row.replacement), row.result)
        << row.text.toStdString() << " / " << row.flags;
  }
}

// The 512 values are all combinations of the nine weights 1 to 256. Adding 16384, which lies above
// them, must not change the result.
TEST(CleanText, MarkerBehavesAsTheSameValueWithout) {
  const QString text = QStringLiteral(" No.  12-34/5 \r\n\tx ");
  for (int flags = 0; flags < 512; ++flags) {
    ASSERT_EQ(CleanText(text, flags + 16384, "#"), CleanText(text, flags, "#")) << flags;
  }
}

// Code 3 also lowers the rest of a word, and a code outside 1 to 3 returns the text as it came.
TEST(ConvertCase, Codes) {
  EXPECT_EQ(ConvertCase("acme corp", 1), "ACME CORP");
  EXPECT_EQ(ConvertCase("ACME Corp", 2), "acme corp");
  EXPECT_EQ(ConvertCase("aCME cORP", 3), "Acme Corp");
  EXPECT_EQ(ConvertCase("aCME cORP", 0), "aCME cORP");
  EXPECT_EQ(ConvertCase("aCME cORP", 7), "aCME cORP");
  EXPECT_EQ(ConvertCase("école", 1), "ÉCOLE");
}
