/*
 * Checks the small text and list tests a batch relies on: allowed file types, counting a piece of
 * text, finding an index value among the files, and taking the text after the last comma.
 */
#include "quillmark/engine/batch/batch_checks.h"

#include <gtest/gtest.h>

using namespace quillmark;

TEST(IsAllowedFileType, CaseInsensitivePieceOfTheList) {
  QuillmarkState qm;
  // The extension is sought as a plain piece of the list, so IF passes as part of TIF and G,D
  // passes across a comma.
  for (const char* ext : {"TIF", "tif", "IF", "PDF", "", "G,D"}) EXPECT_TRUE(IsAllowedFileType(qm, ext)) << ext;
  for (const char* ext : {"TXT", "PNG", "TIFF"}) EXPECT_FALSE(IsAllowedFileType(qm, ext)) << ext;
  qm.job.FileTypesToProcess.clear();
  // An empty list refuses even the empty extension, which a filled list accepts.
  EXPECT_FALSE(IsAllowedFileType(qm, ""));
  EXPECT_FALSE(IsAllowedFileType(qm, "TIF"));
}

// Matches may overlap: aa starts at positions 0 and 1 of aaa, which makes 2. An empty search text
// counts as 0.
TEST(CountCharacters, OverlappingAndCaseInsensitive) {
  EXPECT_EQ(CountCharacters("aa", "aaa"), 2);
  EXPECT_EQ(CountCharacters("?", "##??"), 2);
  EXPECT_EQ(CountCharacters("\\", "\\I\\N\\V-####"), 3);
  EXPECT_EQ(CountCharacters("ab", "AbaBab"), 3);
  EXPECT_EQ(CountCharacters("x", "abc"), 0);
  EXPECT_EQ(CountCharacters("", "abc"), 0);
}

TEST(IndexCheck, ValueAfterTheLastCommaUnlessCommasAreIgnored) {
  QuillmarkState qm;
  // The second file has no values at all and has to be passed over to reach INV in the third.
  qm.batch.IndexValues =
      IndexValueList{QStringList{"A", "Invoice,INV"}, std::nullopt, QStringList{"B", "INV"}, QStringList{"C", "Order"}};
  qm.batch.LastFileIndex = 3;

  qm.job.IgnoreCommasInList = false;
  EXPECT_TRUE(IndexCheck(qm, "Invoice,INV", 1));       // looks for INV
  EXPECT_FALSE(IndexCheck(qm, "Receipt,Order,X", 1));  // looks for X
  qm.job.IgnoreCommasInList = true;
  EXPECT_TRUE(IndexCheck(qm, "Invoice,INV", 1));
  EXPECT_FALSE(IndexCheck(qm, "Receipt,INV", 1));
  EXPECT_FALSE(IndexCheck(qm, "inv", 1));  // case counts
  EXPECT_TRUE(IndexCheck(qm, "Order", 1));

  qm.batch.LastFileIndex = 2;  // files beyond the last index are not looked at
  EXPECT_FALSE(IndexCheck(qm, "Order", 1));
  // Asking for a value position that no file has is a plain false, as is a missing list below.
  EXPECT_FALSE(IndexCheck(qm, "A", 5));
  qm.batch.IndexValues.reset();
  EXPECT_FALSE(IndexCheck(qm, "A", 0));
}

TEST(TextAfterLastComma, WhatFollowsTheLastComma) {
  EXPECT_EQ(TextAfterLastComma("Invoice,INV"), "INV");
  EXPECT_EQ(TextAfterLastComma("a,b,"), "");
  EXPECT_EQ(TextAfterLastComma("none"), "none");
}
