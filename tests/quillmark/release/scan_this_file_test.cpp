#include "quillmark/release/scan_this_file.h"

#include <gtest/gtest.h>

#include "common/prompter.h"

using namespace quillmark;

namespace {

// The scan itself is Rescan Page's, tested with the intake; here only what
// Scan This File adds: the name it scans to.
TEST(ScanThisFile, FileWithoutAnOutputNameScansNothingAndSaysWhy) {
  QuillmarkState qm;
  common::ScriptedPrompter prompter;
  qm.services.Use(prompter);
  qm.batch.CurrentFileIndex = 3;  // no such batch file
  qm.batch.CurrentFile = "/kept";
  ScanThisFile(qm);
  ASSERT_EQ(prompter.calls().size(), 1u);
  EXPECT_EQ(prompter.calls()[0].message.title, "Quillmark Error");
  EXPECT_TRUE(prompter.calls()[0].message.text.endsWith("in module Scan This File"));
  EXPECT_EQ(qm.batch.CurrentFile, "/kept");
}

}  // namespace
