/*
 * Checks that an RTF letter yields its text without the markup, and that a missing file or content
 * that is no spreadsheet yields an empty string.
 */
#include "quillmark/engine/document_text.h"

#include <gtest/gtest.h>

#include "tests/support/test_support.h"

using namespace quillmark;

TEST(GetDocumentText, TextOfARichTextDocumentAndSilenceOnFailure) {
  testing_support::TempFolder folder;
  const QString rtf = folder.Write("letter.rtf", "{\\rtf1\\ansi{\\fonttbl{\\f0 Arial;}}\\f0 Invoice 4711\\par}");
  EXPECT_EQ(GetDocumentText(rtf).trimmed(), "Invoice 4711");
  EXPECT_EQ(GetDocumentText(folder.file("missing.doc")), "");
  EXPECT_EQ(GetDocumentText(folder.Write("junk.xls", "not a spreadsheet")), "");
}
