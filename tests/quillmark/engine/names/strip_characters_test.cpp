/*
 * Checks the cleaning of text before it becomes part of a file or folder name. Whether a field's
 * text is touched depends on its flags, so the fixture sets up one file-name field, one folder
 * field and three plain ones. Stripping may return an empty text; the name-part function builds on
 * that result, falls back to the blank-value text and throws if this is unusable too. Warnings go
 * through the recording prompter when the caller asks for them.
 */
#include "quillmark/engine/names/strip_characters.h"

#include <gtest/gtest.h>

#include "common/qm_error.h"

using namespace quillmark;

namespace {

struct StripTest : ::testing::Test {
  StripTest() {
    qm.services.Use(prompter);
    qm.FieldDefs.assign(5, DefaultFieldRow());
    // Flags count both as "1" and as "True"; the two fields cover one spelling each.
    qm.FieldDefs[0][Field::FieldInFilename] = "1";
    qm.FieldDefs[1][Field::FieldFolder] = "True";
  }
  QuillmarkState qm;
  common::ScriptedPrompter prompter;
};

TEST_F(StripTest, FileCharacters) {
  struct Case {
    // -1 stands for text that belongs to no field and is cleaned like a name. Fields 2 to 4 carry
    // no flag.
    qint16 field;
    QString text;
    QString invalidChar;
    QString expected;
  };
  // Forbidden characters are removed or, if a replacement is set, exchanged for it, as "x/y"
  // becomes "x_y". A tab turns into a space while line breaks vanish, and blanks at both ends are
  // trimmed.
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
  // In this mode the slash stays and just the outer blanks go, even though field 0 is a file-name
  // field.
  EXPECT_EQ(StripFileCharacters(qm, 0, "  A/B  ", false), "A/B");
  EXPECT_TRUE(prompter.calls().empty());
}

// Characters that hide what a name is (a right-to-left override shows
// "invoice\u202Efdp.exe" as "invoiceexe.pdf") go as the forbidden ones do,
// whole code points outside the first plane too.
TEST_F(StripTest, ControlAndFormatCharactersLeaveNames) {
  struct Case {
    const char* name;
    QString text;
    QString expected;
  };
  // The tag character takes two UTF-16 units, so it has to be recognised as a whole code point.
  // Removing surrogates one by one would also destroy the letter U+1D400, which must stay.
  const Case cases[] = {
      {"right-to-left override", QString::fromUtf16(u"invoice\u202Efdp.exe"), "invoicefdp.exe"},
      {"left-to-right and pop marks", QString::fromUtf16(u"\u200Ea\u202Ab\u202C\u2066c\u2069"), "abc"},
      {"zero-width space and joiner, soft hyphen, BOM", QString::fromUtf16(u"Sm\u200Bi\u200Dt\u00ADh\uFEFF"), "Smith"},
      {"C0 and C1 controls", QString::fromUtf16(u"a\u0001b\u007Fc\u0085d\u009Be"), "abcde"},
      {"language tag outside the first plane", QString::fromUtf16(u"x\U000E0001y"), "xy"},
      {"letters outside the first plane stay", QString::fromUtf16(u"\U0001D400b"), QString::fromUtf16(u"\U0001D400b")},
      {"only hidden characters", QString::fromUtf16(u"\u202E\u200B"), ""},
  };
  qm.program.InvalidFileChar = "";
  qm.program.BlankValueText = "MISSING";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(StripFileCharacters(qm, 0, c.text, false), c.expected);
    // Differs from plain stripping in one respect: a text with nothing left becomes MISSING
    // instead of empty.
    EXPECT_EQ(SafeNamePart(qm, 1, c.text), c.expected.isEmpty() ? QString("MISSING") : c.expected);
    EXPECT_EQ(SafeNamePart(qm, -1, c.text), c.expected.isEmpty() ? QString("MISSING") : c.expected);
  }
  // A field that names no file keeps its value as given.
  EXPECT_EQ(StripFileCharacters(qm, 2, QString::fromUtf16(u"a\u202Eb"), false), QString::fromUtf16(u"a\u202Eb"));
  qm.program.BlankValueText = QString::fromUtf16(u"\u202E");
  // The fallback is cleaned as well. Here it consists of one hidden character, leaving no name,
  // and an exception is raised so that no empty part gets into a path.
  EXPECT_THROW(SafeNamePart(qm, 1, QString::fromUtf16(u"\u200B")), common::QmError);
  // A separator's outer blanks are part of it, so they survive here although stripping a field
  // value would trim them.
  EXPECT_EQ(SettingNamePart(qm, "FilenameSeparator", QString::fromUtf16(u" -\u202E ")), " - ");
}

TEST_F(StripTest, TemplateCharacters) {
  // In templates a backslash escapes the next character. The pairs for star, question mark and
  // backslash are removed whole, while \# and a bare | are template syntax and stay.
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
  // Two boxes for four calls: clean text and plain template syntax raise none, so the file warning
  // is at 0 and the template warning at 1.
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
  // Unlike -1, an index past the last field is an error: it is reported in a box and the text
  // comes back uncleaned.
  EXPECT_EQ(StripFileCharacters(qm, 7, "a/b", false), "a/b");
  ASSERT_EQ(prompter.calls().size(), 1u);
  EXPECT_EQ(prompter.calls()[0].message.text, "9 - Subscript out of range in module Strip File Characters");
}

}  // namespace
