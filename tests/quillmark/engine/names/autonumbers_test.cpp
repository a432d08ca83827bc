/*
 * Checks how the engine reads, advances and renumbers autonumber values. Splitting a text yields a
 * trailing number and the characters before it; advancing a template puts the raised number back
 * at the old width, hands out the expanded value and stores the new template. Renumbering rewrites
 * the index values from a changed file onward and leaves the template at the last file's number.
 * The tests work on one in-memory state, so templates, marks and index rows must be set before
 * each call that reads them.
 */
#include <gtest/gtest.h>

#include "quillmark/engine/names/autonumbers.h"

using namespace quillmark;

namespace {

struct AutonumberTest : ::testing::Test {
  AutonumberTest() {
    // The constructor body runs once both members are built, so the prompter handed over here
    // already exists although it is declared after qm.
    qm.services.Use(prompter);
    qm.FieldDefs.assign(5, DefaultFieldRow());
    // A fixed start time makes %YEAR% expand to 2005 whenever the tests run.
    qm.batch.BatchStartTime = QDateTime(QDate(2005, 3, 7), QTime(14, 5, 9));
  }
  // Returns a reference, so a test can plant a template and later read what the engine stored in
  // its place.
  QString& Template(int k) { return qm.FieldDefs[size_t(k)][Field::FieldTemplate]; }
  QuillmarkState qm;
  common::ScriptedPrompter prompter;
};

TEST_F(AutonumberTest, NumberAndCharacters) {
  // Leading zeros belong to the characters, not to the number: "INV0041" splits into "INV00" and
  // "41", and "0000" into "000" and "0". A text without trailing digits counts as 0 and keeps its
  // characters whole.
  const std::tuple<QString, QString, QString> cases[] = {
      {"INV0041", "41", "INV00"},
      {"0000", "0", "000"},
      {"A42-0042", "42", "A42-00"},
      {"%FIELD1%-0001", "1", "%FIELD1%-000"},
      {"INV", "0", "INV"},
      {"", "0", ""},
      {"X9", "9", "X"},
      {"N00012345678901234567890", "12345678901234567890", "N000"},
  };
  for (const auto& [text, number, chars] : cases) {
    EXPECT_EQ(GetAutonumberNumber(qm, text).toString(), number) << text.toStdString();
    EXPECT_EQ(GetAutonumberCharacters(qm, text), chars) << text.toStdString();
  }
  // Texts that are empty or hold no digits are ordinary input and raise no message box.
  EXPECT_TRUE(prompter.calls().empty());
}

TEST_F(AutonumberTest, NextKeepsTheWidthAndStoresTheTemplate) {
  // The width is a minimum: 0099 becomes 0100 by using up a zero, while 9 has none to use and
  // grows to 10. An empty template starts at 1.
  const std::tuple<QString, QString, QString> cases[] = {
      // template, value given out, template stored
      {"INV0041", "INV0042", "INV0042"},
      {"INV0099", "INV0100", "INV0100"},
      {"A-0099", "A-0100", "A-0100"},
      {"INV9", "INV10", "INV10"},
      {"X9", "X10", "X10"},
      {"0000", "0001", "0001"},
      {"", "1", "1"},
      {"%YEAR%-0007", "2005-0008", "%YEAR%-0008"},
      // Beyond 32 and 64 bits the digits count on.
      {"B2147483647", "B2147483648", "B2147483648"},
      {"C0099999999999999999999", "C0100000000000000000000", "C0100000000000000000000"},
      {"D99999999999999999999", "D100000000000000000000", "D100000000000000000000"},
  };
  for (const auto& [before, value, after] : cases) {
    Template(2) = before;
    EXPECT_EQ(NextAutonumber(qm, 2), value) << before.toStdString();
    // Read after the call, because advancing replaces the template. With %YEAR% the two results
    // differ: the value given out has 2005, but the token must stay in the template for later
    // expansion.
    EXPECT_EQ(Template(2), after) << before.toStdString();
  }
}

TEST(AutonumberNumberArithmetic, LongRunsCountBothWays) {
  EXPECT_EQ((AutonumberNumber(QString("100000000000000000000")) - 1).toString(), "99999999999999999999");
  EXPECT_EQ((AutonumberNumber(QString("99999999999999999999")) + 1).toString(), "100000000000000000000");
  EXPECT_EQ((AutonumberNumber(0) - 1).toString(), "-1");
  EXPECT_EQ(AutonumberNumber(QString("007")).toInt64(), 7);
  // The conversion gives an empty result when the digits don't fit 64 bits, so a caller has to
  // test it before use.
  EXPECT_FALSE(AutonumberNumber(QString("99999999999999999999")).toInt64().has_value());
}

// Renumbering after a deletion mark changed, table by mode and skip rule:
// files 0..4 first numbered from INV0001; file 2's mark is then toggled.
struct RenumberCase {
  // With the skip on, 0 advances on unmarked files and 1 advances on marked ones.
  qint16 mode;
  bool skipBlank;
  QStringList marks;  // after the change
  qint32 changedFile;
  QStringList expected;  // values of files 0..4 afterwards
  QString templateAfter;
};

TEST_F(AutonumberTest, RenumberContinuesFromTheFileBefore) {
  const RenumberCase cases[] = {
      // Every Page, skipping blank pages: the marked file repeats the number before it.
      {0, true, {"0", "0", "1", "0", "0"}, 2, {"INV0001", "INV0002", "INV0002", "INV0003", "INV0004"}, "INV0004"},
      // Every Page without the skip: a marked file still counts.
      {0, false, {"0", "0", "1", "0", "0"}, 2, {"INV0001", "INV0002", "INV0003", "INV0004", "INV0005"}, "INV0005"},
      // Unmarking gives the number back.
      {0, true, {"0", "0", "0", "0", "0"}, 2, {"INV0001", "INV0002", "INV0003", "INV0004", "INV0005"}, "INV0005"},
      // Blank Pages: only marked files advance.
      {1, true, {"0", "0", "1", "0", "0"}, 2, {"INV0001", "INV0002", "INV0003", "INV0003", "INV0003"}, "INV0003"},
      // File 0 keeps the number the batch started with.
      {0, true, {"1", "0", "0", "0", "0"}, 0, {"INV0001", "INV0002", "INV0003", "INV0004", "INV0005"}, "INV0005"},
  };
  for (const RenumberCase& c : cases) {
    qm.job.AutonumberIncrement = c.mode;
    qm.job.SkipBlankAutonumber = c.skipBlank;
    qm.FieldDefs[1][Field::FieldType] = "Autonumber";
    // A second field of another type shows that renumbering picks its columns by field type; its
    // "text" must survive.
    qm.FieldDefs[3][Field::FieldType] = "Text";
    // The number here differs from the last file's in all cases, so the check on the template
    // proves it is taken from the renumbered values.
    Template(1) = "INV0009";  // wherever the batch had taken it
    qm.batch.BatchFiles = BatchFileList(5);
    // Rebuilt for each case, since renumbering changes the rows in place and would pass one case's
    // numbers to the next.
    qm.batch.IndexValues = IndexValueList{};
    const QStringList firstNumbering{"INV0001", "INV0002", "INV0003", "INV0004", "INV0005"};
    for (int g = 0; g < 5; ++g) {
      (*qm.batch.BatchFiles)[size_t(g)][BatchFile::Mark] = c.marks[g];
      qm.batch.IndexValues->push_back(QStringList{"", firstNumbering[g], "", "text", ""});
    }
    qm.batch.LastFileIndex = 4;
    // Counting resumes from the file before the changed one. With file 2 marked, mode 0 and the
    // skip on, file 1 holds INV0002, file 2 repeats it, and files 3 and 4 get INV0003 and INV0004.
    RenumberAutonumbers(qm, c.changedFile);
    QStringList got;
    for (const IndexRow& row : *qm.batch.IndexValues) got << row->at(1);
    EXPECT_EQ(got, c.expected) << "mode " << c.mode << " skip " << c.skipBlank << " file " << c.changedFile;
    EXPECT_EQ(Template(1), c.templateAfter);
    EXPECT_EQ(qm.batch.IndexValues->at(4)->at(3), "text");
  }
}

TEST_F(AutonumberTest, RenumberKeepsTheWidthOfTheFileBefore) {
  qm.job.AutonumberIncrement = 0;
  qm.job.SkipBlankAutonumber = true;
  qm.FieldDefs[0][Field::FieldType] = "Autonumber";
  Template(0) = "%YEAR%-A100";
  qm.batch.BatchFiles = BatchFileList(3);
  for (auto& f : *qm.batch.BatchFiles) f[BatchFile::Mark] = "0";
  (*qm.batch.BatchFiles)[1][BatchFile::Mark] = "1";
  // File 1 is marked and repeats 2005-A98 from file 0; file 2 then gets 2005-A99. The width
  // follows the two digits of A98, not the three that A100 had before.
  qm.batch.IndexValues = IndexValueList{QStringList{"2005-A98"}, QStringList{"2005-A99"}, QStringList{"2005-A100"}};
  qm.batch.LastFileIndex = 2;
  RenumberAutonumbers(qm, 1);
  EXPECT_EQ(qm.batch.IndexValues->at(1)->at(0), "2005-A98");
  EXPECT_EQ(qm.batch.IndexValues->at(2)->at(0), "2005-A99");
  // The template drops back from A100 to A99 and still carries its %YEAR% token, though the values
  // hold 2005.
  EXPECT_EQ(Template(0), "%YEAR%-A99");
}

}  // namespace
