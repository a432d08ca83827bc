// The command line, as one table: which sheet opens or is built, and the
// switches in their exact forms.

#include "frontleaf/windows/start_up.h"
#include "tests/frontleaf/window_fixture.h"

namespace {

using frontleaf_test::WindowTest;

const QString kParse = "There was an error parsing the following command line argument: \r\n";

// labels, barCodes and title are compared only when sheetOpen is true. The name becomes the test's
// name, so it has to be a plain identifier.
struct CommandCase {
  const char* name;
  QStringList arguments;  // "%d" stands for the test folder
  bool sheetOpen;
  QString caption;
  int labels;
  int barCodes;
  QString title;
  bool hidden;
  QString message;  // the one box shown, if any
};

class CommandLine : public WindowTest, public testing::WithParamInterface<CommandCase> {};

TEST_P(CommandLine, OpensOrBuildsTheSheet) {
  const CommandCase& c = GetParam();
  SheetFile("a.flf", 0, "From file", {"1,Name,,,1,0", "11,Box,,,1,0,1"});
  // The folder's name is the word of the /hide switch, so its path shows whether switches are
  // matched as whole arguments or found inside others.
  QDir().mkpath(dir.file("hide"));
  SheetFile("hide/b.flf", 0, "Hidden folder", {"0,Sign,,,1,0"});
  SheetFile("with, comma.flf", 0, "Comma", {});
  ListFile("l.txt", {"one", "two"});
  QStringList arguments{""};
  // The argument is taken by copy because replace() edits in place and the case itself is const.
  for (QString a : c.arguments) arguments << a.replace("%d", dir.path());

  // The optional stays empty in each of these cases, also when an argument cannot be parsed or the
  // sheet is missing, so the outcome is read from the state and the window.
  EXPECT_FALSE(frontleaf::RunFrontleaf(state, *window, arguments).has_value());
  EXPECT_EQ(state.sheetOpen, c.sheetOpen);
  EXPECT_EQ(window->windowTitle(), c.caption);
  EXPECT_EQ(state.bHidden, c.hidden);
  if (c.sheetOpen) {
    EXPECT_EQ(window->Sheet()->CountFillIns(), c.labels);
    EXPECT_EQ(window->Sheet()->CountBarCodes(), c.barCodes);
    EXPECT_EQ(state.frmCoverSheet->getTitle(), c.title);
    // isVisibleTo() asks whether the page would show if the main window did, so the main window
    // need not be on screen.
    EXPECT_EQ(window->pageWindow()->isVisibleTo(window.get()), !c.hidden);
    EXPECT_TRUE(window->ToolButton("save")->isEnabled());
    EXPECT_TRUE(window->ToolButton("design")->isEnabled());
    EXPECT_FALSE(window->ToolButton("user")->isEnabled());
  }
  const auto texts = prompter.MessageTexts();
  // The whole list is compared, so a second box, or one where none is due, fails the case as well.
  EXPECT_EQ(texts, c.message.isEmpty() ? std::vector<QString>{} : std::vector<QString>{c.message});
}

// One definition alone builds nothing, but "/11,Invoice" with "/title:Batch" gives a sheet with
// one bar code. In EveryTypeInOrder, types 0, 1 and 3 make the three labels, and 10 and 13 the two
// bar codes. Unused types such as 7 are skipped silently, while a missing part or a bad truth
// value stops the build: the valid "/1,Name" after it is not kept, and the box names the faulty
// argument. The comma in "/title:Batch,2024" is enough to make it a definition.
INSTANTIATE_TEST_SUITE_P(
    Arguments, CommandLine,
    testing::Values(
        CommandCase{"Nothing", {}, false, "Frontleaf", 0, 0, {}, false, {}},
        CommandCase{
            "SheetFileOpensInUserMode", {"%d/a.flf"}, true, "Frontleaf - a - User Mode", 1, 1, "From file", false, {}},
        CommandCase{"PathHoldingSwitchWordsIsASheet",
                    {"%d/hide/b.flf"},
                    true,
                    "Frontleaf - b - User Mode",
                    1,
                    0,
                    "Hidden folder",
                    false,
                    {}},
        CommandCase{"ExistingFileWithCommaIsASheet",
                    {"%d/with, comma.flf"},
                    true,
                    "Frontleaf - with, comma - User Mode",
                    0,
                    0,
                    "Comma",
                    false,
                    {}},
        CommandCase{"MissingSheetOpensNothing", {"%d/none.flf"}, false, "Frontleaf", 0, 0, {}, false, {}},
        CommandCase{"OneDefinitionAloneBuildsNothing", {"/11,Invoice"}, false, "Frontleaf", 0, 0, {}, false, {}},
        CommandCase{"DefinitionAndTitle",
                    {"/11,Invoice", "/title:Batch"},
                    true,
                    "Frontleaf - Untitled - User Mode",
                    0,
                    1,
                    "Batch",
                    false,
                    {}},
        CommandCase{"EveryTypeInOrder",
                    {"/0,Sign", "/1,Name,AA##", "/3,Pick,%d/l.txt", "/10,Code,X#,1", "/13,Docs,%d/l.txt,1,0", "/title"},
                    true,
                    "Frontleaf - Untitled - User Mode",
                    3,
                    2,
                    "/title",
                    false,
                    {}},
        CommandCase{"UnusedTypesAreSkipped",
                    {"/7,Name", "/16,Name", "/-1,Name", "/1,Kept,"},
                    true,
                    "Frontleaf - Untitled - User Mode",
                    1,
                    0,
                    "Untitled",
                    false,
                    {}},
        CommandCase{"TitleWithCommaIsAFieldDefinition",
                    {"/11,Invoice", "/title:Batch,2024"},
                    false,
                    "Frontleaf",
                    0,
                    0,
                    {},
                    false,
                    kParse + "/title:Batch,2024\r\n"},
        CommandCase{"MissingPart",
                    {"/13,Docs,list.txt", "/1,Name"},
                    false,
                    "Frontleaf",
                    0,
                    0,
                    {},
                    false,
                    kParse + "/13,Docs,list.txt\r\n"},
        CommandCase{"BadTruthValue",
                    {"/2,Item,list.txt,maybe", "/1,Name"},
                    false,
                    "Frontleaf",
                    0,
                    0,
                    {},
                    false,
                    kParse + "/2,Item,list.txt,maybe\r\n"},
        CommandCase{
            "HideIsExact", {"%d/a.flf", "/hide"}, true, "Frontleaf - a - User Mode", 1, 1, "From file", true, {}},
        CommandCase{"HideInsideAnotherWordIsASheetFile", {"/hidden"}, false, "Frontleaf", 0, 0, {}, false, {}}),
    [](const auto& info) { return std::string(info.param.name); });

// Checks the single fields of each node, which the table above sees only as counts and a title.
TEST_F(WindowTest, DefinitionBuildsTheNodeTheTableDescribes) {
  frontleaf::csData sheet(prompter);
  // Of the two closing flags the first sets Cycle and the second DisplayName, so 1,0 here and 0,1
  // in the next definition would show a swap.
  ASSERT_TRUE(frontleaf::AddFieldDefinition(sheet, "/13,Docs,/lists/docs.txt,1,0"));
  ASSERT_TRUE(frontleaf::AddFieldDefinition(sheet, "/15,Db,DSN=x,t,c,0,1"));
  // This definition ends in one flag, for Cycle, and the word True serves as well as 1. Type 5 is
  // a fill-in, so it is found in the other list, at index 0.
  ASSERT_TRUE(frontleaf::AddFieldDefinition(sheet, "/5,Pop,DSN=x,t,c,True"));
  const frontleaf::fieldInfo& docs = *sheet.BarCodes()[0];
  EXPECT_EQ(docs.FieldType, 13);
  EXPECT_EQ(docs.Name, "Docs");
  EXPECT_EQ(docs.ExtraInfo, "/lists/docs.txt");
  EXPECT_TRUE(docs.Cycle);
  EXPECT_FALSE(docs.DisplayName);
  EXPECT_EQ(docs.Cursor, 1);
  // The definition records only the path of the list; no value is taken from it yet.
  EXPECT_TRUE(docs.value.isEmpty());
  const frontleaf::fieldInfo& db = *sheet.BarCodes()[1];
  // The connection string, table and column arrive as separate parts and are stored as one text
  // joined by bars.
  EXPECT_EQ(db.ExtraInfo, "DSN=x|t|c");
  EXPECT_FALSE(db.Cycle);
  EXPECT_TRUE(db.DisplayName);
  EXPECT_TRUE(sheet.FillIns()[0]->Cycle);
}

}  // namespace
