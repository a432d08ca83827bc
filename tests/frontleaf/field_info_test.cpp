/*
 * Tests fieldInfo, the node behind each label and bar code on a sheet: the texts it prints, the
 * values its template accepts, and the values it reads from text files and databases. Kinds 0 to 5
 * are labels and 10 to 15 bar codes. For kinds with a list behind them GetMaximumCycle counts the
 * items first, and UpdateValue then picks the one for a page; GetOptions fills a pick list
 * instead. Read failures reach the user through the prompter, which is scripted here so that the
 * tests can examine the message boxes. Database cases run on both SQLite and PostgreSQL.
 */
#include "frontleaf/engine/field_info.h"

#include <gtest/gtest.h>

#include "common/prompter.h"
#include "frontleaf/engine/glyph_text.h"
#include "platform/data/connection.h"
#include "tests/support/data_backends.h"
#include "tests/support/imaging_tools.h"
#include "tests/support/test_support.h"

namespace {

using frontleaf::fieldInfo;
using frontleaf::PickList;

struct Node {
  // Declared before the node, which is constructed with a reference to it; members are initialised
  // in this order.
  common::ScriptedPrompter prompter;
  fieldInfo node{prompter};
  Node(int type, const QString& name, const QString& extra = {}, const QString& value = {}) {
    node.FieldType = type;
    node.Name = name;
    node.ExtraInfo = extra;
    node.value = value;
  }
};

TEST(FieldInfo, LabelsPrintInThirtyFiveColumns) {
  struct Case {
    int type;
    const char* name;
    const char* value;
    QString printed;
  };
  // The name, its separator, the filling and the value add up to 35: "Date:" is 5, then 26 spaces
  // and 4 digits. Kind 0 has a space for the colon and underscores for the filling. A 34-character
  // name leaves no room for underscores, and a longer text such as "Long:" with 40 letters runs
  // over without being cut.
  const Case cases[] = {
      {0, "Date", "", "Date " + QString(30, '_')},
      {1, "Date", "2006", "Date:" + QString(26, ' ') + "2006"},
      {5, "Box", "17", "Box:" + QString(29, ' ') + "17"},
      {0, "A name of thirty-four characters..", "", "A name of thirty-four characters.. "},
      {2, "Long", "vvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvv", "Long:" + QString(40, 'v')},
  };
  for (const auto& c : cases) {
    Node n(c.type, c.name, {}, c.value);
    EXPECT_EQ(n.node.GetValue(), c.printed) << c.name;
  }
}

TEST(FieldInfo, ViewTexts) {
  struct Case {
    int type;
    const char* extra;
    const char* preview;
    const char* caption;
  };
  // Label kinds put a colon after the name in the preview and bar code kinds do not. The caption
  // adds the extra text only for the template kinds 1 and 10, never a file or database reference,
  // and an empty template adds no brackets.
  const Case cases[] = {
      {1, "###", "N:", "N(###)"}, {1, "", "N:", "N"},      {4, "dsn|t|c", "N:", "N"}, {10, "A#", "N", "N(A#)"},
      {11, "", "N", "N"},         {15, "x|y|z", "N", "N"}, {7, "", "", "N"},
  };
  for (const auto& c : cases) {
    Node n(c.type, "N", c.extra);
    EXPECT_EQ(n.node.GetPreview(), c.preview) << c.type;
    EXPECT_EQ(n.node.GetName(), c.caption) << c.type;
  }
  Node bar(13, "Docs", {}, "17");
  EXPECT_EQ(bar.node.GetBCLbl(), "17");
  bar.node.DisplayName = true;
  EXPECT_EQ(bar.node.GetBCLbl(), "Docs: 17");
  // The display name belongs to the text under the bars only; the bar code itself still encodes
  // just "17".
  EXPECT_EQ(bar.node.GetValue(), frontleaf::flf128Barcode().GetBarcodeCaption("17"));
}

TEST(FieldInfo, ValueIsCutToEightyForGood) {
  Node n(10, "Code", {}, QString(81, 'x'));
  EXPECT_EQ(n.node.GetValue(), frontleaf::flf128Barcode().GetBarcodeCaption(QString(80, 'x')));
  // The node's own value is shortened too, not only the text returned, so the 81st character is
  // gone for later calls.
  EXPECT_EQ(n.node.value, QString(80, 'x'));
}

TEST(FieldInfo, TemplatesAcceptAndRefuse) {
  struct Case {
    const char* templ;
    const char* text;
    bool accepted;
  };
  const Case cases[] = {
      {"###-AA", "123-ab", true},   {"###-AA", "123-AB", true},
      {"###-AA", "12-ABC", false},  {"###-AA", "123-A", false},
      {"###-AA", "123-ABC", false}, {"###-AA", "123+ab", false},
      {"ID??", "id", true},         {"ID??", "IDx", true},
      {"ID??", "idxy", true},       {"ID??", "i", false},
      {"ID??", "ie", false},        {"X#", "a1", true},
      {"X#", "Z9", true},           {"X#", ":1", false},
      {"X#", "-1", false},          {"", "anything at all", true},
      {"A*", "\u00e91", false},     {"a*", "A!", true},
  };
  for (const auto& c : cases) {
    Node n(10, "T", c.templ);
    EXPECT_EQ(n.node.SetValue(QString::fromUtf8(c.text)), c.accepted) << c.templ << " " << c.text;
    // A refused value leaves the template text as the value.
    EXPECT_EQ(n.node.value, QString::fromUtf8(c.accepted ? c.text : c.templ)) << c.templ << " " << c.text;
  }
  // Kind 3 has no template, so the "###" in its extra text does not restrict the value.
  Node other(3, "T", "###");
  EXPECT_TRUE(other.node.SetValue("free text"));
  EXPECT_EQ(other.node.value, "free text");
}

TEST(FieldInfo, CountCharIgnoresCase) {
  EXPECT_EQ(fieldInfo::CountChar("?", "ID??"), 2);
  EXPECT_EQ(fieldInfo::CountChar("a", "AbaA"), 3);
  // Matches do not overlap, and an empty search text counts as 0 rather than matching at every
  // position.
  EXPECT_EQ(fieldInfo::CountChar("ab", "xABabx"), 2);
  EXPECT_EQ(fieldInfo::CountChar("", "abc"), 0);
}

class TextFileField : public ::testing::Test {
 protected:
  // Must stay above the file path below, whose initialiser already writes into this folder.
  testing_support::TempFolder folder;
  QString threeLines = folder.Write("three.txt", "one\r\ntwo\nthree");  // a last line without a line end counts
};

TEST_F(TextFileField, PagesWrapOrClamp) {
  struct Case {
    bool cycle;
    std::vector<const char*> pages;  // values of pages 1 to 5
  };
  // Page 4 is one past the three lines: without cycling it stays on "three", with cycling it
  // starts again at "one".
  const Case cases[] = {{false, {"one", "two", "three", "three", "three"}},
                        {true, {"one", "two", "three", "one", "two"}}};
  for (const auto& c : cases) {
    Node n(13, "F", threeLines);
    n.node.Cycle = c.cycle;
    // The count has to come before the first UpdateValue, which relies on it to choose the line
    // for a page.
    EXPECT_EQ(n.node.GetMaximumCycle(), 3);
    for (int page = 1; page <= 5; ++page) {
      n.node.UpdateValue(page);
      EXPECT_EQ(n.node.value, c.pages[page - 1]) << "page " << page << " cycle " << c.cycle;
    }
    EXPECT_TRUE(n.prompter.calls().empty());
  }
}

TEST_F(TextFileField, NotYetCountedShowsItemOne) {
  Node n(2, "F", threeLines);
  // Without a prior GetMaximumCycle the number of lines is unknown, so even page 7 gives the first
  // one.
  for (int page : {1, 2, 7}) {
    n.node.UpdateValue(page);
    EXPECT_EQ(n.node.value, "one");
  }
}

TEST_F(TextFileField, WindowsTextLoads) {
  // The lone byte E9 is not valid UTF-8 but is an accented e in Windows-1252, so the file has to
  // be decoded as Windows text.
  Node n(2, "F", folder.Write("cp1252.txt", "caf\xe9\r\n"));
  n.node.UpdateValue(1);
  EXPECT_EQ(n.node.value, QStringLiteral("caf\u00e9"));
}

TEST_F(TextFileField, PickListKeepsTheChosenRow) {
  Node n(12, "F", threeLines);
  // The old items must be replaced, not added to, while the row chosen before is kept.
  PickList list{{"stale"}, 1};
  n.node.GetOptions(list);
  EXPECT_EQ(list.items, QStringList({"one", "two", "three"}));
  EXPECT_EQ(list.selectedRow, 1);
  EXPECT_EQ(n.node.Cursor, 1);
}

TEST(FieldInfo, ReadingFailuresShowTheirMessage) {
  struct Case {
    int type;
    const char* extra;
    bool options;
    const char* text;
    const char* title;
    int number;
  };
  // Text files and databases each fail once on the paging route and once on the options route.
  // "only|two" lacks the third part of a reference and gives error 9. A number of 0 means the
  // number is not checked.
  const Case cases[] = {
      {2, "/no/such/file.txt", false, "Error reading from the text file for item 'F'", "Text File Error", 53},
      {5, "only|two", false, "Error reading from database for item 'F'", "Database Error", 9},
      {3, "/no/such/file.txt", true, "Error getting options from text file for 'F'", "Text File Error", 53},
      {14, "Driver={No Such Driver};x=y|t|c", true, "Error getting options from database for 'F'", "Database Error", 0},
  };
  for (const auto& c : cases) {
    Node n(c.type, "F", c.extra, "kept");
    if (c.options) {
      PickList list;
      n.node.GetOptions(list);
    } else {
      // A failed count is -1, which keeps it apart from the 0 of an empty source.
      EXPECT_EQ(n.node.GetMaximumCycle(), -1);
      n.node.UpdateValue(1);
    }
    EXPECT_EQ(n.node.value, "kept");
    ASSERT_FALSE(n.prompter.calls().empty()) << c.text;
    // Counting and updating may each report the failure, so only the first box is examined.
    const auto& box = n.prompter.calls().front().message;
    EXPECT_EQ(box.title, c.title);
    const QString expected = QString::fromUtf8(c.text) + "\r\n\r\nError No.";
    EXPECT_TRUE(box.text.startsWith(expected)) << box.text.toStdString();
    if (c.number != 0) {
      EXPECT_TRUE(box.text.startsWith(expected + QString::number(c.number) + ": "));
    }
    // The text file that could not be read is named, so the user can look for it.
    if (QString(c.title) == "Text File Error") {
      EXPECT_TRUE(box.text.contains(c.extra)) << box.text.toStdString();
    }
  }
}

TEST(FieldInfo, RememberedRowBeyondTheListIsReported) {
  testing_support::TempFolder folder;
  Node n(3, "F", folder.Write("two.txt", "a\r\nb\r\n"));
  // Row 5 does not exist in a list of two. The user is told, and the selection ends at -1, meaning
  // none.
  PickList list{{}, 5};
  n.node.GetOptions(list);
  ASSERT_EQ(n.prompter.calls().size(), 1u);
  EXPECT_TRUE(n.prompter.calls()[0].message.text.startsWith(
      "Error getting options from text file for 'F'\r\n\r\nError No.380: Invalid property value"));
  EXPECT_EQ(list.selectedRow, -1);
}

TEST(FieldInfo, StaticBarCodeValueIsItsName) {
  Node n(11, "Batch 7", {}, "old");
  // The old value is overwritten by the name on every page, since this kind has no source to
  // advance through.
  for (int page : {1, 2, 3}) {
    n.node.UpdateValue(page);
    EXPECT_EQ(n.node.value, "Batch 7");
  }
}

class DataSourceField : public ::testing::TestWithParam<data_testing::Kind> {
 protected:
  void SetUp() override {
    backend = data_testing::MakeBackend(GetParam());
    ASSERT_TRUE(backend);
  }
  // Uses a connection of its own, closed on return, so the field under test opens the database by
  // itself from its reference.
  void Run(const QStringList& statements) {
    platform::data::Connection c;
    c.Open(backend->ConnectionString());
    for (const QString& sql : statements) c.Execute(sql);
  }
  std::unique_ptr<data_testing::Backend> backend;
};

TEST_P(DataSourceField, NullPrintsEmptyAndIsLeftOutOfPicks) {
  Run({"CREATE TABLE boxes (id int, label text)", "INSERT INTO boxes VALUES (1, 'first'), (2, NULL), (3, 'third')"});
  // The table and column are spelled in another case than in the CREATE statement and must still
  // be found.
  const QString reference = backend->ConnectionString() + "|BOXES|Label";
  Node populated(15, "Box", reference);
  // The row with a null is counted, so page 2 prints blank and "third" stays on page 3. A pick
  // list leaves it out, as there would be nothing to choose.
  EXPECT_EQ(populated.node.GetMaximumCycle(), 3);
  const char* pages[] = {"first", "", "third"};
  for (int page = 1; page <= 3; ++page) {
    populated.node.UpdateValue(page);
    EXPECT_EQ(populated.node.value, pages[page - 1]);
  }
  Node picked(4, "Box", reference);
  PickList list;
  picked.node.GetOptions(list);
  EXPECT_EQ(list.items, QStringList({"first", "third"}));
  EXPECT_TRUE(populated.prompter.calls().empty());
  EXPECT_TRUE(picked.prompter.calls().empty());
}

TEST_P(DataSourceField, EmptyResultCountsZeroAndNamesMustExist) {
  Run({"CREATE TABLE boxes (label text)"});
  Node empty(15, "Box", backend->ConnectionString() + "|boxes|label");
  EXPECT_EQ(empty.node.GetMaximumCycle(), 0);
  EXPECT_TRUE(empty.prompter.calls().empty());
  // A name that is SQL rather than a table never reaches the database.
  Node injected(15, "Box", backend->ConnectionString() + "|boxes]; DROP TABLE boxes; --|label");
  EXPECT_EQ(injected.node.GetMaximumCycle(), -1);
  ASSERT_EQ(injected.prompter.calls().size(), 1u);
  // Counting again shows that the table is still there and still empty; had it been dropped, this
  // would fail with -1.
  EXPECT_EQ(empty.node.GetMaximumCycle(), 0);
}

INSTANTIATE_TEST_SUITE_P(Backends, DataSourceField,
                         ::testing::Values(data_testing::Kind::SQLite, data_testing::Kind::PostgreSQL),
                         [](const auto& info) { return data_testing::KindName(info.param); });

}  // namespace

namespace {

TEST(FieldInfo, JetReferenceOpensTheDatabaseFile) {
  testing_support::TempFolder folder;
  const QString path = folder.file("sheet data.db");
  testing_support::Tool("sqlite3", {path, "CREATE TABLE t(c text); INSERT INTO t VALUES('x'),('y');"});
  // The string names the Jet provider, yet the file was made by sqlite3, so reading it back proves
  // that the data source path is opened as an SQLite file. The path holds a space on purpose.
  Node n(5, "J", "Provider=Microsoft.Jet.OLEDB.4.0;Data Source=" + path + "|t|c");
  EXPECT_EQ(n.node.GetMaximumCycle(), 2);
  n.node.UpdateValue(2);
  EXPECT_EQ(n.node.value, "y");
}

}  // namespace
