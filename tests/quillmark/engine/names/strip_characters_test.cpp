#include "quillmark/engine/names/strip_characters.h"

#include <gtest/gtest.h>

using namespace quillmark;

namespace {

struct StripTest : ::testing::Test {
  StripTest() {
    qm.services.Use(prompter);
    qm.FieldDefs.assign(5, DefaultFieldRow());
    qm.FieldDefs[0][Field::FieldInFilename] = "1";
    qm.FieldDefs[1][Field::FieldFolder] = "True";
  }
  QuillmarkState qm;
  common::ScriptedPrompter prompter;
};

TEST_F(StripTest, FileCharacters) {
  struct Case {
    qint16 field;
    QString text;
    QString invalidChar;
    QString expected;
  };
  const Case cases[] = {
      {0, "A/B: C", "", "AB C"},
      {1, " a\\b|c<d>e\"f*g?h ", "", "abcdefgh"},
      {-1, "x/y", "_", "x_y"},
      {0, "tab\there\r\nnext", "", "tab herenext"},
      {2, " A/B: C ", "", " A/B: C "},  // neither folder nor file name: as given
      {0, "", "", ""},
  };
  for (const Case& c : cases) {
    qm.program.InvalidFileChar = c.invalidChar;
    EXPECT_EQ(StripFileCharacters(qm, c.field, c.text, false), c.expected) << c.text.toStdString();
  }
  qm.job.DbMode = "Retrieve";
  EXPECT_EQ(StripFileCharacters(qm, 0, "  A/B  ", false), "A/B");
  EXPECT_TRUE(prompter.calls().empty());
}

TEST_F(StripTest, TemplateCharacters) {
  const std::pair<QString, QString> cases[] = {
      {"INV\\#|A\\*B\\?", "INV\\#|AB"},
      {"a\\\\b/c:d<e>f\"g", "abcdefg"},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(StripTemplateCharacters(qm, 0, text, false), expected);
}

TEST_F(StripTest, WarningTexts) {
  EXPECT_EQ(StripFileCharacters(qm, 0, "ok", true), "ok");
  EXPECT_TRUE(prompter.calls().empty());
  StripFileCharacters(qm, 0, "a:b", true);
  StripTemplateCharacters(qm, 0, "a\\*", true);
  StripTemplateCharacters(qm, 0, "a|b\\c", true);  // template syntax, no warning
  ASSERT_EQ(prompter.calls().size(), 2u);
  const auto& file = prompter.calls()[0].message;
  EXPECT_EQ(file.text, "Fields used in filename cannot contain the following special chararcters / \\ : | \" * ? < >");
  EXPECT_EQ(file.title, "Invalid Filename");
  EXPECT_EQ(file.icon, common::MsgIcon::Information);
  EXPECT_EQ(
      prompter.calls()[1].message.text,
      "Templates used in filename fields cannot contain the following special chararcters / \\\\ : | \" \\* \\? < >");
}

TEST_F(StripTest, UnknownFieldIsAModuleError) {
  EXPECT_EQ(StripFileCharacters(qm, 7, "a/b", false), "a/b");
  ASSERT_EQ(prompter.calls().size(), 1u);
  EXPECT_EQ(prompter.calls()[0].message.text, "9 - Subscript out of range in module Strip File Characters");
}

}  // namespace
