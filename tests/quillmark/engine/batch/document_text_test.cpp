#include <gtest/gtest.h>

#include "platform/doctext/document_text.h"
#include "tests/support/test_support.h"

// Intake writes the text side file of office documents from this text.
TEST(GetDocumentText, TextOfARichTextDocumentAndSilenceOnFailure) {
  testing_support::TempFolder folder;
  const QString rtf = folder.Write("letter.rtf", "{\\rtf1\\ansi{\\fonttbl{\\f0 Arial;}}\\f0 Invoice 4711\\par}");
  EXPECT_EQ(platform::doctext::DocumentText(rtf).trimmed(), "Invoice 4711");
  EXPECT_EQ(platform::doctext::DocumentText(folder.file("missing.doc")), "");
  EXPECT_EQ(platform::doctext::DocumentText(folder.Write("junk.xls", "not a spreadsheet")), "");
}
