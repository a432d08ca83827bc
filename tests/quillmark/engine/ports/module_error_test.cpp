#include "quillmark/engine/ports/module_error.h"

#include <gtest/gtest.h>

#include <cerrno>

using namespace quillmark;

TEST(ShowModuleError, NumberDescriptionAndLabel) {
  QuillmarkState qm;
  common::ScriptedPrompter prompter;
  qm.services.Use(prompter);

  ShowModuleError(qm, common::QmError::FromErrno(ENOENT), "Clear Temp Folder");
  ShowModuleError(qm, common::QmError::FromErrno(EACCES), "Get Batch Name");
  ShowModuleError(qm, common::QmError::FromErrno(EEXIST), "Finalize Batch");
  ShowModuleError(qm, common::QmError::FromErrno(ENOSPC), "Save Index.");
  ShowModuleError(qm, common::QmError::FromErrno(ENOTDIR), "Run Job.  Batch processing has been canceled.");

  ASSERT_EQ(prompter.calls().size(), 5u);
  EXPECT_EQ(prompter.MessageTexts(), (std::vector<QString>{
                                         "53 - File not found in module Clear Temp Folder",
                                         "70 - Permission denied in module Get Batch Name",
                                         "58 - File already exists in module Finalize Batch",
                                         "61 - Disk full in module Save Index.",
                                         "76 - Path not found in module Run Job.  Batch processing has been canceled.",
                                     }));
  const auto& box = prompter.calls()[0].message;
  EXPECT_EQ(box.title, "Quillmark Error");
  EXPECT_EQ(box.icon, common::MsgIcon::Critical);
  EXPECT_EQ(box.buttons, common::MsgButtons::OK);
}
