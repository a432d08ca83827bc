/*
 * Checks the message box an error ends in, text and all, so wording and line breaks are both
 * fixed. Each test registers a ScriptedPrompter with the state, sends errors through
 * ShowModuleError and then compares the recorded calls in the order they came. One test covers
 * errors made from errno values, the other the optional lines for file, reason and follow-up.
 */
#include "quillmark/engine/ports/module_error.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <vector>

using namespace quillmark;

TEST(ShowModuleError, NumberDescriptionAndLabel) {
  QuillmarkState qm;
  common::ScriptedPrompter prompter;
  qm.services.Use(prompter);

  // FromErrno turns the system's number into another one with its own wording, so ENOENT comes out
  // as 53. For EACCES both wordings are the same, and the second line drops out.
  ShowModuleError(qm, common::QmError::FromErrno(ENOENT), "Clear Temp Folder");
  ShowModuleError(qm, common::QmError::FromErrno(EACCES), "Get Batch Name");
  ShowModuleError(qm, common::QmError::FromErrno(EEXIST), "Finalize Batch");
  ShowModuleError(qm, common::QmError::FromErrno(ENOSPC), "Save Index.");
  ShowModuleError(qm, common::QmError::FromErrno(ENOTDIR), "Run Job.  Batch processing has been canceled.");

  // The checks below read calls()[0], so a wrong count has to end the test here.
  ASSERT_EQ(prompter.calls().size(), 5u);
  // The Part's line, then the system's reason where it says more.
  EXPECT_EQ(prompter.MessageTexts(), (std::vector<QString>{
                                         "53 - File not found in module Clear Temp Folder\nNo such file or directory",
                                         "70 - Permission denied in module Get Batch Name",
                                         "58 - File already exists in module Finalize Batch\nFile exists",
                                         "61 - Disk full in module Save Index.\nNo space left on device",
                                         "76 - Path not found in module Run Job.  Batch processing has been "
                                         "canceled.\nNot a directory",
                                     }));
  const auto& box = prompter.calls()[0].message;
  EXPECT_EQ(box.title, "Quillmark Error");
  EXPECT_EQ(box.icon, common::MsgIcon::Critical);
  EXPECT_EQ(box.buttons, common::MsgButtons::OK);
}

// The Part's line stands first; then the file the failure concerns with the
// system's reason, and the caller's word on what went in and what comes
// next, each where there is one. An error without either is the Part's line
// alone.
TEST(ShowModuleError, NamesTheFileTheReasonAndWhatComesNext) {
  QuillmarkState qm;
  common::ScriptedPrompter prompter;
  qm.services.Use(prompter);
  struct Row {
    common::QmError error;
    QString after;
    QString text;
  };
  // In the second row the reason equals the description, which leaves the bare path on line two
  // with no colon after it. The first row has all three lines.
  const std::vector<Row> rows = {
      {common::QmError::FromErrno(EIO, "/state/release/steps.log"), "The pages of batch B1 already went into /out/A.TIF.",
       "75 - Path/File access error in module Finalize Batch\n/state/release/steps.log: Input/output error\n"
       "The pages of batch B1 already went into /out/A.TIF."},
      {common::QmError(common::kPermissionDenied, "Permission denied", "/out/Doc.PDF"), {},
       "70 - Permission denied in module Finalize Batch\n/out/Doc.PDF"},
      {common::QmError(common::kSubscriptOutOfRange, "Subscript out of range"), {},
       "9 - Subscript out of range in module Finalize Batch"},
  };
  for (const Row& row : rows) ShowModuleError(qm, row.error, "Finalize Batch", row.after);
  std::vector<QString> expected;
  for (const Row& row : rows) expected.push_back(row.text);
  EXPECT_EQ(prompter.MessageTexts(), expected);
}
