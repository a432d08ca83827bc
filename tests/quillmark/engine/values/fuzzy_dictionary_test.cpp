/*
 * Checks the search for a dictionary entry in text that may contain misread characters. FuzzyFind
 * slides a window over the text and returns the piece that fits, CountMismatches judges one
 * candidate, and MatchDictionary tries the entries in order. They share the tolerance in the
 * program settings, so it must be set before each call.
 */
#include "quillmark/engine/values/fuzzy_dictionary.h"

#include <gtest/gtest.h>

using namespace quillmark;

namespace {

class FuzzyTest : public ::testing::Test {
 protected:
  // The search yields after each failed window, so it needs an event pump.
  FuzzyTest() { qm.services.Use(pump); }
  QString Find(const QString& text, const QString& entry, float tolerance) {
    qm.program.MaxOcrErrPercent = tolerance;
    return FuzzyFind(qm, text, entry);
  }
  QuillmarkState qm;
  common::ScriptedEventPump pump;
};

}  // namespace

TEST_F(FuzzyTest, WorkedResults) {
  struct Row {
    QString text, entry;
    float tolerance;
    QString found;
  } rows[] = {
      {"Invoice from AOME Corp", "ACME", 0.25f, "AOME"},
      {"Invoice from AOME Corp", "ACME", 0.2f, ""},
      {"Invoice from acme corp", "ACME", 0.0f, "acme"},
      {"ACM", "ACME", 0.25f, "ACM"},
      {"AC", "ACME", 0.25f, ""},
      {"ABXD", "ABCDEFGH", 0.5f, "ABXD"},
      // A tolerance typed as 0.7 allows 7 mismatches in 10 characters.
      {"ABCxxxxxxx", "ABCDEFGHIJ", 0.7f, "ABCxxxxxxx"},
      {"ABxxxxxxxx", "ABCDEFGHIJ", 0.7f, ""},
      // Tolerance 0: every character of the entry, ASCII case aside.
      {"Invoice from ACNE", "ACME", 0.0f, ""},
      {"ÉCOLE", "école", 0.0f, ""},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(Find(row.text, row.entry, row.tolerance), row.found)
        << row.text.toStdString() << " / " << row.entry.toStdString() << " / " << row.tolerance;
  }
}

TEST_F(FuzzyTest, MismatchCountStopsOnceOverTheAllowance) {
  qm.program.MaxOcrErrPercent = 0.5f;
  // Starts at 4 for the missing characters and stops at once.
  EXPECT_EQ(CountMismatches(qm, "ABXD", "ABCDEFGH"), 4);
  // Characters of a longer candidate beyond the entry are not counted.
  EXPECT_EQ(CountMismatches(qm, "ABCDxyz", "ABCD"), 0);
  qm.program.MaxOcrErrPercent = 0.0f;
  // With nothing allowed, counting stops at the first of the four mismatches.
  EXPECT_EQ(CountMismatches(qm, "xxxx", "ACME"), 1);
  EXPECT_EQ(CountMismatches(qm, "acme", "ACME"), 0);
}

TEST_F(FuzzyTest, YieldsAfterEachFailedWindow) {
  EXPECT_EQ(Find("Invoice from AOME Corp", "ACME", 0.25f), "AOME");
  // Thirteen characters precede AOME, so thirteen windows fail before the fit.
  EXPECT_EQ(pump.yields, 13);
}

TEST_F(FuzzyTest, DictionaryEarlierEntryWins) {
  qm.program.MaxOcrErrPercent = 0.25f;
  // ACME wins with one mismatch although AOME would fit exactly, and the entry is returned, not
  // the text found.
  EXPECT_EQ(MatchDictionary(qm, "Invoice from AOME Corp", {"BETA", "ACME", "AOME"}), "ACME");
  EXPECT_EQ(MatchDictionary(qm, "Invoice from AOME Corp", {"", "BETA"}), "");
  EXPECT_EQ(MatchDictionary(qm, "", {"", "BETA"}), "");
  EXPECT_EQ(MatchDictionary(qm, "anything", {}), "");
}
