#include "quillmark/engine/values/value_template.h"

#include <gtest/gtest.h>

using namespace quillmark;

namespace {

struct MatchRow {
  QString text;
  QString templ;
  bool matches;
};

}  // namespace

TEST(MatchTemplate, WorkedMatches) {
  const MatchRow rows[] = {
      {"12345", "#####", true},
      {"1234", "#####", false},
      {"123456", "#####", false},
      {"AB-12", "AA-##", true},
      {"ab-12", "AA-##", true},
      {"AB\t12", "AA ##", true},
      {"INV-0042", "\\I\\N\\V-####", true},
      {"inv-0042", "\\I\\N\\V-####", true},
      {"A1B2", "XXXX", true},
      {"12:30", "XXXXX", false},
      {"12", "##?", true},
      {"1x", "##?", false},
      {"1", "?#", true},
      {"A12", "A?##", true},
      {"A12", "\\A?##", false},
      {"", "?", true},
      {"x", "", false},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(MatchTemplate(row.text, row.templ), row.matches)
        << row.text.toStdString() << " / " << row.templ.toStdString();
  }
}

TEST(MatchTemplate, EdgeCases) {
  const MatchRow rows[] = {
      // An escaped literal at the end is still required.
      {"12-", "##\\-", true},
      {"12", "##\\-", false},
      // A text longer than its template never matches, whatever it ends with.
      {"123", "##*", true},
      {"1234", "##*", false},
      {"1234", "##?", false},
      // The blank takes CR and LF too, but no other character.
      {"A\rB", "A B", true},
      {"A\nB", "A B", true},
      {"A_B", "A B", false},
      // "|" inside one template is a literal.
      {"1|2", "#|#", true},
      {"12", "#|#", false},
      // An escaped class character is a literal.
      {"#1", "\\##", true},
      {"11", "\\##", false},
      // Accented letters and other scripts are neither A nor X...
      {"É1", "A#", false},
      {"É1", "X#", false},
      // ...but compare as themselves, and count as one character each,
      // also outside the Basic Multilingual Plane.
      {"É1", "É#", true},
      {"\U0001F600-1", "*-#", true},
      {"\U0001F600-1", "**-#", false},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(MatchTemplate(row.text, row.templ), row.matches)
        << row.text.toStdString() << " / " << row.templ.toStdString();
  }
}

TEST(CharEquals, OnlyAsciiLettersIgnoreCase) {
  EXPECT_TRUE(CharEquals(U'a', U'A'));
  EXPECT_TRUE(CharEquals(U'Z', U'z'));
  EXPECT_FALSE(CharEquals(U'é', U'É'));
  EXPECT_FALSE(CharEquals(U'[', U'{'));  // 32 apart, yet no letters
  EXPECT_FALSE(CharEquals(U'a', kNoChar));
  EXPECT_TRUE(CharEquals(kNoChar, kNoChar));
}

TEST(StripTemplateLiterals, LeadingTrailingAndEscapes) {
  struct Row {
    QString templ;
    bool leading, trailing;
    QString result;
  } rows[] = {
      {"\\I\\N\\V-####", true, false, "####"},
      {"\\I\\N\\V-####", false, true, "\\I\\N\\V-####"},
      {"ID: ####.", true, true, "####"},
      {"PO ####", true, false, "####"},  // the blank is stripped like a literal
      {"##\\-", false, true, "##"},
      {"##\\-", true, true, "##"},
      {"ABC-#", false, true, "ABC-#"},  // A is a wildcard
      {"-\\--", true, true, ""},        // no wildcard at all
      {"", true, true, ""},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(StripTemplateLiterals(row.templ, row.leading, row.trailing), row.result) << row.templ.toStdString();
  }
}

TEST(PickByTemplate, FirstFittingValue) {
  EXPECT_EQ(PickByTemplate("12345", "#####"), "12345");
  EXPECT_EQ(PickByTemplate("ABC", "#####"), "");
  EXPECT_EQ(PickByTemplate("ABC|12345|67890", "#####"), "12345");
  EXPECT_EQ(PickByTemplate("ABC|XYZ|67890", "#####"), "67890");  // the piece after the last bar
  EXPECT_EQ(PickByTemplate("ABC|XYZ", "#####"), "");
  EXPECT_EQ(PickByTemplate("|123", "?"), "");   // the empty first piece fits "?"
  EXPECT_EQ(PickByTemplate("1|2", "#|#"), "");  // the template is used whole
}

TEST(IsLetter, FirstCharacterOnly) {
  EXPECT_TRUE(IsLetter("a1"));
  EXPECT_TRUE(IsLetter("Z"));
  EXPECT_FALSE(IsLetter("1a"));
  EXPECT_FALSE(IsLetter("É"));
  EXPECT_FALSE(IsLetter(""));
}
