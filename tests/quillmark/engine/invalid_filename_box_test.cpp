// The boxes and results of the file-name cleaning that field entry and the
// auto-indexer rely on.
#include <gtest/gtest.h>

#include "quillmark/engine/strip_characters.h"

using namespace quillmark;

namespace {

// Row 0 alone is marked as used in the file name, so index 0 picks a field whose value is cleaned
// and index 1 one that is left as it is.
class InvalidFilenameTest : public ::testing::Test {
 protected:
  InvalidFilenameTest() {
    qm.services.Use(prompter);
    qm.FieldDefs.assign(5, DefaultFieldRow());
    qm.FieldDefs[0][Field::FieldInFilename] = "1";
  }
  QuillmarkState qm;
  common::ScriptedPrompter prompter;
};

}  // namespace

TEST_F(InvalidFilenameTest, BoxTextsAsWritten) {
  EXPECT_EQ(StripFileCharacters(qm, 0, "A/B: C", true), "AB C");
  // Template marks are handled as backslash pairs: the pair with the star is removed whole, while
  // the pair with the bar stays.
  EXPECT_EQ(StripTemplateCharacters(qm, 0, "##\\*\\|AA", true), "##\\|AA");
  ASSERT_EQ(prompter.calls().size(), 2u);
  EXPECT_EQ(prompter.calls()[0].message.text,
            "Fields used in filename cannot contain the following special chararcters / \\ : | \" * ? < >");
  EXPECT_EQ(prompter.calls()[1].message.text,
            "Templates used in filename fields cannot contain the following special chararcters / \\\\ : | \" \\* "
            "\\? < >");
  for (const auto& call : prompter.calls()) {
    EXPECT_EQ(call.message.title, "Invalid Filename");
    EXPECT_EQ(call.message.icon, common::MsgIcon::Information);
  }
}

TEST_F(InvalidFilenameTest, ShortcutsAndReplacement) {
  EXPECT_EQ(StripFileCharacters(qm, 1, " A/B ", true), " A/B ");  // neither file name nor folder field
  qm.job.DbMode = "Retrieve";
  // Retrieve mode trims the blanks but keeps the slash, and no box appears.
  EXPECT_EQ(StripFileCharacters(qm, 0, " A/B ", true), "A/B");
  qm.job.DbMode = "Disabled";
  qm.program.InvalidFileChar = "_";
  // Both angle brackets become the replacement character, the tab becomes a space and the line end
  // is gone.
  EXPECT_EQ(StripFileCharacters(qm, -1, "a<b>\tc\r\n", false), "a_b_ c");
  // The escaped question mark is two characters but gives one underscore; the unescaped bar stays.
  EXPECT_EQ(StripTemplateCharacters(qm, -1, "\\#|X\\?", false), "\\#|X_");
  EXPECT_TRUE(prompter.calls().empty());
}
