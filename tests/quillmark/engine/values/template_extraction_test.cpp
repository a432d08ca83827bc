#include "quillmark/engine/values/template_extraction.h"

#include <gtest/gtest.h>

using namespace quillmark;

namespace {

enum Switches { kNone = 0, kBefore = 1, kAfter = 2 };

struct ExtractRow {
  QString text;
  QString templates;
  int switches;
  QString result;
};

QString Extract(const ExtractRow& row, const QString& stripSwitch = "True") {
  QuillmarkState qm;
  common::ScriptedEventPump pump;
  qm.services.Use(pump);
  qm.job.StripCharsBefore = row.switches & kBefore;
  qm.job.StripCharsAfter = row.switches & kAfter;
  return ExtractByTemplate(qm, row.text, row.templates, stripSwitch);
}

}  // namespace

TEST(ExtractByTemplate, WorkedExtractions) {
  const ExtractRow rows[] = {
      {"Invoice No: INV-0042 dated", "\\I\\N\\V-####", kNone, "INV-0042"},
      {"Invoice No: INV-0042 dated", "\\I\\N\\V-####", kBefore, "0042"},
      {"PO 5566", "\\I\\N\\V-####|PO ####", kBefore, "5566"},
      {"ID: 4711.", "ID: ####.", kBefore | kAfter, "4711"},
      {"Total 1234- x", "####??", kNone, "1234"},
      {"Total 1234 x", "####??", kNone, "1234"},
      {"1234", "#####", kNone, ""},
  };
  for (const auto& row : rows) EXPECT_EQ(Extract(row), row.result) << row.text.toStdString();
}

TEST(ExtractByTemplate, EdgeCases) {
  const ExtractRow rows[] = {
      // Text no longer than the alternative: all of it or nothing.
      {"12 3", "#####", kNone, ""},
      {"INV-0042", "\\I\\N\\V-####", kBefore, "0042"},
      // The first alternative that yields a piece wins, though a later one
      // would have matched further left.
      {"AB-12 then 9999", "####|AA-##", kNone, "9999"},
      // Stripping after, an escape pair at the end is one unit.
      {"Ref 12-", "##\\-", kAfter, "12"},
      // Every wildcard escaped: nothing is left to stop the stripping.
      {"Ref #1", "\\#\\1", kBefore, ""},
      // No wildcard in the alternative: nothing is stripped.
      {"say INV now", "\\I\\N\\V", kBefore | kAfter, "INV"},
      // A trailing ? that caught a letter keeps it.
      {"Total 1234x", "####?", kNone, "1234x"},
      // Windows are counted in characters, not UTF-16 units.
      {"\U0001F600\U0001F600 AB-12", "AA-##", kNone, "AB-12"},
      {"", "#", kNone, ""},
  };
  for (const auto& row : rows) EXPECT_EQ(Extract(row), row.result) << row.text.toStdString();
}

TEST(ExtractByTemplate, StripSwitchReadAsFlag) {
  const ExtractRow row{"ID: 4711.", "ID: ####.", kBefore | kAfter, ""};
  EXPECT_EQ(Extract(row, "True"), "4711");
  EXPECT_EQ(Extract(row, "true"), "4711");
  EXPECT_EQ(Extract(row, "-1"), "4711");
  EXPECT_EQ(Extract(row, "False"), "ID: 4711.");
  EXPECT_EQ(Extract(row, ""), "ID: 4711.");
}

TEST(ExtractByTemplate, YieldsAfterEachFailedWindow) {
  QuillmarkState qm;
  common::ScriptedEventPump pump;
  qm.services.Use(pump);
  // Windows at positions 1..12 fail, the 13th fits.
  EXPECT_EQ(ExtractByTemplate(qm, "Invoice No: INV-0042 dated", "\\I\\N\\V-####", "True"), "INV-0042");
  EXPECT_EQ(pump.yields, 12);
}
