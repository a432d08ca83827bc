/*
 * Checks the text format in which a sheet is stored and read back. A file has the mode on its
 * first line, the title on its second, and then one comma-separated line for each field, labels
 * before bar codes. SaveFile writes it and throws when it fails, whereas OpenFile turns a failure
 * into a message and an empty result. The tests compare exact bytes on the writing side and a flat
 * description of both lists on the reading side.
 */
#include "frontleaf/engine/sheet_file.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include "common/qm_error.h"
#include "tests/support/file_size_limit.h"
#include "tests/support/test_support.h"

namespace {

using frontleaf::csData;
using frontleaf::StoredSheet;
using testing_support::ReadAll;
using testing_support::TempFolder;

// The sheet comes last because it is constructed from the prompter, and members are built in
// declaration order.
struct Fixture {
  TempFolder folder;
  common::ScriptedPrompter prompter;
  csData sheet{prompter};
};

// Gives one row per node, labels first and then bar codes, with flags as 0 or 1. How the two lists
// were interleaved in a file is therefore not visible in the result.
QStringList Describe(const csData& sheet) {
  QStringList rows;
  for (const auto* list : {&sheet.FillIns(), &sheet.BarCodes()}) {
    for (const auto& n : *list)
      rows << QStringLiteral("%1|%2|%3|%4|%5|%6|%7|%8")
                  .arg(n->Index)
                  .arg(n->FieldType)
                  .arg(n->Name, n->value, n->ExtraInfo)
                  .arg(n->Cursor)
                  .arg(n->Cycle)
                  .arg(n->DisplayName);
  }
  return rows;
}

// A comma inside a field text is written as %@$ because the comma separates the parts; the title
// has a line to itself and keeps its commas. Labels have six parts, and bar codes add the display
// name flag as a seventh.
TEST(SheetFile, WritesThePartsFormat) {
  Fixture f;
  f.sheet.InsertFieldInfo(-1, 0, "Smith, John", {}, {}, 0, false);
  f.sheet.InsertFieldInfo(0, 1, "Typed", "a%@$b", "###", 2, true);
  f.sheet.InsertBarCodeInfo(-1, 13, "Docs, Box 1", "17", "C:\\lists\\docs.txt", 1, true, true);
  f.sheet.InsertBarCodeInfo(0, 11, "Static", "Static", {}, 0, false, false);
  const QString path = f.folder.file("sheet.flf");
  frontleaf::SaveFile(path, 1, "Title, with commas", f.sheet);
  EXPECT_EQ(ReadAll(path),
            "1\r\nTitle, with commas\r\n0,Smith%@$ John,,,0,0\r\n1,Typed,a%@$b,###,2,1\r\n"
            "13,Docs%@$ Box 1,17,C:\\lists\\docs.txt,1,1,1\r\n11,Static,Static,,0,0,0\r\n");
}

// Saves, reads and saves again. Comparing the two files catches a loss in either direction, and
// comparing the descriptions shows that commas in names, values and source references came back as
// commas.
TEST(SheetFile, RoundTripsByteForByte) {
  Fixture f;
  f.sheet.InsertFieldInfo(-1, 5, "Caf\u00e9, Bar", "x,y", "Driver={SQLite3};Database=/d.db|t|c", 3, true);
  f.sheet.InsertFieldInfo(0, 2, "Lines", "", "/lists/a,b.txt", 0, false);
  f.sheet.InsertBarCodeInfo(-1, 15, "Code", "v", "DSN=x|t|c", 4, false, true);
  f.sheet.InsertBarCodeInfo(0, 10, "Typed", "AB", "AA", 0, true, false);
  const QString first = f.folder.file("first.flf");
  const QString second = f.folder.file("second.flf");
  frontleaf::SaveFile(first, 0, "T, itle", f.sheet);
  StoredSheet read = frontleaf::ReadSheetFile(first, f.prompter);
  EXPECT_EQ(read.mode, 0);
  EXPECT_EQ(read.title, "T, itle");
  EXPECT_EQ(Describe(read.sheet), Describe(f.sheet));
  frontleaf::SaveFile(second, read.mode, read.title, read.sheet);
  EXPECT_EQ(ReadAll(second), ReadAll(first));
}

TEST(SheetFile, HandWrittenFilesLoadAsTheyShould) {
  struct Case {
    const char* name;
    QByteArray bytes;
    int mode;
    QStringList rows;
  };
  // A bar code's display name flag is taken only from a line of exactly seven parts; with six or
  // eight it stays off. For booleans the words count in any case, -1 is true and 0.0 is false.
  // Each list is numbered by itself, so "l1" and "b1" are both 0. The last case also ends without
  // a line break.
  const Case cases[] = {
      {"header only", "0\r\nEmpty\r\n", 0, {}},
      {"mode 2 is user mode", "2\r\nT\r\n", 1, {}},
      {"six-field bar code", "1\r\nT\r\n13,B,1,f.txt,0,1\r\n", 1, {"0|13|B|1|f.txt|0|1|0"}},
      {"eight-field bar code", "1\r\nT\r\n12,B,1,f.txt,0,0,1,1\r\n", 1, {"0|12|B|1|f.txt|0|0|0"}},
      {"seven-field bar code", "1\r\nT\r\n10,B,v,,0,0,True\r\n", 1, {"0|10|B|v||0|0|1"}},
      {"escape in a value", "0\r\nT\r\n1,N,a%@$b%@$,,0,0\r\n", 0, {"0|1|N|a,b,||0|0|0"}},
      {"booleans as words and numbers",
       "0\r\nT\r\n1,a,,,0,TRUE\r\n1,b,,,0,false\r\n1,c,,,0,-1\r\n1,d,,,0,0.0\r\n",
       0,
       {"0|1|a|||0|1|0", "1|1|b|||0|0|0", "2|1|c|||0|1|0", "3|1|d|||0|0|0"}},
      {"interleaved lists keep their order",
       "0\r\nT\r\n10,b1,,,0,0,0\r\n1,l1,,,0,0\r\n11,b2,,,0,0,1\r\n2,l2,,,7,0\r\n",
       0,
       {"0|1|l1|||0|0|0", "1|2|l2|||7|0|0", "0|10|b1|||0|0|0", "1|11|b2|||0|0|1"}},
      {"LF and Windows-1252", "0\nCaf\xe9\n1,Caf\xe9,,,0,0", 0, {QStringLiteral("0|1|Caf\u00e9|||0|0|0")}},
  };
  for (const auto& c : cases) {
    Fixture f;
    auto read = frontleaf::OpenFile(f.folder.Write("s.flf", c.bytes), f.prompter);
    // The result is dereferenced below, so an empty one has to end the test here.
    ASSERT_TRUE(read) << c.name;
    EXPECT_EQ(read->mode, c.mode) << c.name;
    EXPECT_EQ(Describe(read->sheet), c.rows) << c.name;
    EXPECT_TRUE(f.prompter.calls().empty()) << c.name;
  }
}

TEST(SheetFile, BrokenFilesShowTheLoadingMessage) {
  struct Case {
    const char* name;
    QByteArray bytes;
    int number;
  };
  // Both header lines are required, and a field line needs at least six parts. Text where a number
  // or boolean belongs gives 13, and so does a blank line, since its type cannot be read. The line
  // break that ends the last field is fine; one more makes a blank line. A cursor of 40000 is over
  // the 16-bit maximum of 32767 and gives 6.
  const Case cases[] = {
      {"one line only", "0\r\n", 62},
      {"mode not a number", "design\r\nT\r\n", 13},
      {"type not a number", "0\r\nT\r\nx,a,,,0,0\r\n", 13},
      {"cursor not a number", "0\r\nT\r\n1,a,,,one,0\r\n", 13},
      {"five fields", "0\r\nT\r\n1,a,,,0\r\n", 9},
      {"boolean neither number nor word", "0\r\nT\r\n1,a,,,0,yes\r\n", 13},
      {"blank line inside", "0\r\nT\r\n1,a,,,0,0\r\n\r\n1,b,,,0,0\r\n", 13},
      {"blank last line", "0\r\nT\r\n1,a,,,0,0\r\n\r\n", 13},
      {"cursor beyond 16 bits", "0\r\nT\r\n1,a,,,40000,0\r\n", 6},
  };
  for (const auto& c : cases) {
    Fixture f;
    EXPECT_FALSE(frontleaf::OpenFile(f.folder.Write("s.flf", c.bytes), f.prompter)) << c.name;
    ASSERT_EQ(f.prompter.calls().size(), 1u) << c.name;
    const auto& box = f.prompter.calls()[0].message;
    EXPECT_TRUE(box.title.isEmpty());
    EXPECT_EQ(box.text, QStringLiteral("There was an error loading your cover sheet:  The file may be invalid or "
                                       "corrupt.\r\n\r\nAdditional Information: %1 (Run-time Error No.%2)")
                            .arg(common::DescriptionOf(c.number))
                            .arg(c.number))
        << c.name;
  }
  // A file that does not exist goes the same way as a broken one, a message and no sheet, but with
  // number 53.
  Fixture missing;
  EXPECT_FALSE(frontleaf::OpenFile(missing.folder.file("none.flf"), missing.prompter));
  EXPECT_TRUE(missing.prompter.calls().at(0).message.text.endsWith("File not found (Run-time Error No.53)"));
}

// A line break inside a text would end the record early. Each CR and each LF becomes its own
// blank, so "two\r\nlines" is stored with two blanks between the words.
TEST(SheetFile, LineBreaksInsideTextsBecomeBlanks) {
  Fixture f;
  f.sheet.InsertFieldInfo(-1, 1, "two\r\nlines", "a\nb", "c\rd", 0, false);
  const QString path = f.folder.file("s.flf");
  frontleaf::SaveFile(path, 0, "Ti\ntle", f.sheet);
  EXPECT_EQ(ReadAll(path), "0\r\nTi tle\r\n1,two  lines,a b,c d,0,0\r\n");
}

TEST(SheetFile, FailedWriteLeavesTheOldFile) {
  Fixture f;
  const QString path = f.folder.Write("s.flf", "0\r\nOld\r\n");
  // A name of 4000 characters cannot fit in the 1024 bytes allowed below, so the write is bound to
  // fail partway.
  f.sheet.InsertFieldInfo(-1, 1, QString(4000, 'n'), {}, {}, 0, false);
  bool threw = false;
  testing_support::WithFileSizeLimit(1024, [&] {
    // The exception is caught inside the callback and noted in a flag, so that it does not pass
    // through the helper that set the limit.
    try {
      frontleaf::SaveFile(path, 0, "New", f.sheet);
    } catch (const common::QmError&) {
      threw = true;
    }
  });
  EXPECT_TRUE(threw);
  EXPECT_EQ(ReadAll(path), "0\r\nOld\r\n");
  // No partly written file may stay behind next to the old one.
  EXPECT_EQ(QDir(f.folder.path()).entryList(QDir::Files), QStringList{"s.flf"});
}

TEST(SheetFile, ReferencesWithAPasswordMakeAnOwnerOnlyFile) {
  // The password key is recognised both as PWD and as a lower-case "password" after a blank.
  const std::pair<const char*, bool> cases[] = {
      {"DSN=x;UID={ann};PWD={secret}|t|c", true},
      {"Driver={PostgreSQL Unicode};Server=h; password=s|t|c", true},
      {"DSN=x|t|c", false},
  };
  for (const auto& [reference, secret] : cases) {
    Fixture f;
    f.sheet.InsertBarCodeInfo(-1, 15, "B", {}, reference, 0, false, false);
    const QString path = f.folder.file("s.flf");
    frontleaf::SaveFile(path, 0, "T", f.sheet);
    const auto others = QFile::ReadGroup | QFile::ReadOther;
    // Both sides must agree: with a password neither group nor others may read the file, and
    // without one at least one of them can. The last case therefore depends on a umask that leaves
    // such a bit set.
    EXPECT_EQ(!QFile::permissions(path).testAnyFlags(others), secret) << reference;
  }
}

}  // namespace
