/*
 * Loads value lists from text files and checks both the entries and what the user is told.
 * LoadValueList returns 0 or 1 and fills an optional list. Failures go through the scripted
 * prompter, which the fixture registers before a test runs, so each test can count the message
 * boxes.
 */
#include "quillmark/engine/value_list.h"

#include <gtest/gtest.h>

#include "tests/support/test_support.h"

using namespace quillmark;
using testing_support::TempFolder;

namespace {

class ValueListTest : public ::testing::Test {
 protected:
  ValueListTest() {
    qm.services.Use(prompter);
    qm.ProgramFolder = program.path();
  }
  void ExpectOneError(const QString& text) {
    // Without exactly one box, the access to the first call below could run past the end.
    ASSERT_EQ(prompter.calls().size(), 1u);
    const auto& box = prompter.calls()[0].message;
    EXPECT_EQ(box.text, text);
    EXPECT_EQ(box.title, "Error loading value list");
    EXPECT_EQ(box.icon, common::MsgIcon::Critical);
  }
  QuillmarkState qm;
  common::ScriptedPrompter prompter;
  TempFolder program;
  // Without a value, no list was loaded, which differs from a list with no entries.
  std::optional<QStringList> list;
};

}  // namespace

TEST_F(ValueListTest, BareNameFromTheProgramFolderOneEntryPerLine) {
  // Blank lines and outer spaces belong to the entries, and the last line counts without a line
  // end.
  program.Write("vendors.txt", "ACME\r\n\r\n  Beta Corp \nGamma");
  EXPECT_EQ(LoadValueList(qm, list, "vendors.txt"), 0);
  ASSERT_TRUE(list);
  EXPECT_EQ(*list, (QStringList{"ACME", "", "  Beta Corp ", "Gamma"}));
  EXPECT_TRUE(prompter.calls().empty());
}

TEST_F(ValueListTest, FileNamesIgnoreCaseAndPathsStandAsGiven) {
  program.Write("Vendors.TXT", "ACME\r\n");
  EXPECT_EQ(LoadValueList(qm, list, "vendors.txt"), 0);
  EXPECT_EQ(list, (QStringList{"ACME"}));

  TempFolder elsewhere;
  const QString path = elsewhere.Write("cities.txt", "Bern\r\nZ\xC3\xBCrich\r\n");
  EXPECT_EQ(LoadValueList(qm, list, path), 0);
  EXPECT_EQ(list, (QStringList{"Bern", "Zürich"}));
  EXPECT_TRUE(prompter.calls().empty());
}

TEST_F(ValueListTest, WindowsTextLoads) {
  // The byte FC is not valid UTF-8, so this file has to be read in the Windows code page.
  program.Write("names.txt", "M\xFCller\r\n");  // Windows-1252
  EXPECT_EQ(LoadValueList(qm, list, "names.txt"), 0);
  EXPECT_EQ(list, (QStringList{"Müller"}));
}

TEST_F(ValueListTest, MissingFileWithoutDatabaseReportsErrorZero) {
  // A failed load must leave an earlier list untouched.
  list = QStringList{"kept"};
  EXPECT_EQ(LoadValueList(qm, list, "nowhere.txt"), 1);
  ExpectOneError("Error 0 -  loading file nowhere.txt");
  EXPECT_EQ(list, (QStringList{"kept"}));
}

TEST_F(ValueListTest, FileWithoutLinesIsAnError) {
  program.Write("empty.txt", "");
  EXPECT_EQ(LoadValueList(qm, list, "empty.txt"), 1);
  ExpectOneError("Error 9 - Subscript out of range loading file empty.txt");
  EXPECT_FALSE(list);
}

TEST_F(ValueListTest, EmptyNameDoesNothing) {
  EXPECT_EQ(LoadValueList(qm, list, ""), 0);
  EXPECT_FALSE(list);
  EXPECT_TRUE(prompter.calls().empty());
}
