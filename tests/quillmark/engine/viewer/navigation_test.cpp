#include "quillmark/engine/viewer/navigation.h"

#include <gtest/gtest.h>

#include <limits>

#include "common/prompter.h"
#include "platform/data/connection.h"
#include "platform/data/record_set.h"
#include "quillmark/engine/ports/headless_main_window.h"
#include "quillmark/engine/state/quillmark_state.h"
#include "quillmark/engine/viewer/document_search.h"
#include "tests/support/data_backends.h"

namespace quillmark {
namespace {

// The viewer's pages without a widget.
class FakePages : public ViewerPages {
 public:
  bool ImageShown() const override { return shown; }
  int Page() const override { return page; }
  int PageCount() const override { return count; }
  // Takes any number without a range check, so a command that ran past the last page would show up
  // in the tests as a wrong page.
  void ShowPage(int p) override { page = p; }
  bool shown = true;
  int page = 1;
  int count = 1;
};

class NavigationTest : public ::testing::Test {
 protected:
  NavigationTest() {
    qm.services.Use(window);
    qm.services.Use(prompter);
    // This is the highest index, not the count: fields 0 and 1 exist, matching the two rows
    // assigned below.
    qm.MaxFieldIndex = 1;
    qm.FieldDefs.assign(2, DefaultFieldRow());
  }
  // A batch of files with field 0 holding the given values (field 1 empty).
  void Batch(const QStringList& values) {
    qm.batch.BatchFolder = QStringLiteral("/batch");
    qm.batch.BatchFiles = BatchFileList{};
    qm.batch.IndexValues = IndexValueList{};
    for (int i = 0; i < values.size(); ++i) {
      BatchFileEntry entry;
      entry[BatchFile::Name] = QStringLiteral("page%1.tif").arg(i);
      entry[BatchFile::Mark] = QStringLiteral("0");
      qm.batch.BatchFiles->push_back(entry);
      // File list and index values are parallel: entry i of one belongs to entry i of the other,
      // and each value list has one item per field.
      qm.batch.IndexValues->push_back(QStringList{values[i], QString()});
    }
    qm.batch.LastFileIndex = qint32(values.size()) - 1;
    qm.batch.CurrentFileIndex = 0;
    // Batch turns splitting on every time it is called, so a test that wants it off has to set the
    // flag afterwards.
    qm.job.SplitMultiPageInput = true;
  }
  QString Shown() const { return qm.AsNamed(window.currentFile); }

  QuillmarkState qm;
  HeadlessMainWindow window;
  common::ScriptedPrompter prompter;
  FakePages pages;
};

// Three documents start at files 0, 3 and 6. File 5 has no value and starts none.
const QStringList kDocuments = {"A", "A", "A", "B", "B", "", "C"};

// File 0 is not reported as a start, as no file comes before it. File 6 is one although its
// neighbour is empty, since "C" differs from the empty value.
TEST_F(NavigationTest, DocumentStartsOnAChangedValueAndNeverOnAnEmptyFile) {
  Batch(kDocuments);
  const bool expected[] = {false, false, false, true, false, false, true};
  for (int i = 0; i < kDocuments.size(); ++i) EXPECT_EQ(StartsDocument(qm, i), expected[i]) << "file " << i;
}

// Going forward from 0 lands on the starts 3 and 6 and then stays. Going back from 4 lands on 2,
// the last file of the document before, then on 0. When splitting does not apply, each step is one
// file.
TEST_F(NavigationTest, DocumentsOfTheSplitBatch) {
  struct Case {
    const char* command;
    bool split;
    bool shown;
    int pageCount;
    qint32 from;
    std::vector<qint32> steps;
  };
  const Case cases[] = {
      {"next", true, true, 1, 0, {3, 6, 6}},     {"previous", true, true, 1, 4, {2, 0, 0}},
      {"next", false, true, 1, 0, {1, 2, 3}},     // not split: one file a step
      {"next", true, false, 1, 0, {1, 2, 3}},     // a PDF or document shown
      {"previous", true, true, 3, 4, {3, 2, 1}},  // a multi-page file shown
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.command) + " from " + std::to_string(c.from));
    // Has to come first in the loop, because it resets both the split flag and the current index
    // that the next lines set.
    Batch(kDocuments);
    qm.job.SplitMultiPageInput = c.split;
    pages.shown = c.shown;
    window.pageCount = c.pageCount;
    qm.batch.CurrentFileIndex = c.from;
    // Each step goes on from where the last one ended, so one wrong move also shows in the steps
    // after it.
    for (qint32 expected : c.steps) {
      if (std::string(c.command) == "next")
        NextDocument(qm, pages);
      else
        PreviousDocument(qm, pages);
      EXPECT_EQ(qm.batch.CurrentFileIndex, expected);
      EXPECT_EQ(Shown(), QStringLiteral("/batch/page%1.tif").arg(expected));
    }
  }
}

// In the first batch the last file is empty, and the target is 3, the file just before "B" starts
// at 4.
TEST_F(NavigationTest, LastDocumentSkipsATrailingFileWithoutValues) {
  Batch({"A", "A", "A", "A", "B", "B", ""});
  LastDocument(qm, pages);
  EXPECT_EQ(qm.batch.CurrentFileIndex, 3);
  // With values on the last file it is the target.
  Batch({"A", "A", "B"});
  LastDocument(qm, pages);
  EXPECT_EQ(qm.batch.CurrentFileIndex, 2);
  // Values that cannot be read count as not empty.
  Batch({"A", "B", ""});
  // The entry itself loses its value, which differs from a list holding an empty string: the last
  // file is now the target, index 2.
  qm.batch.IndexValues->back().reset();
  LastDocument(qm, pages);
  EXPECT_EQ(qm.batch.CurrentFileIndex, 2);
}

TEST_F(NavigationTest, PageCommandsWalkAMultiPageFileAndFileCommandsTheBatch) {
  Batch({"A", "B", "C"});
  qm.batch.CurrentFileIndex = 1;
  // The window's count decides between turning pages and changing files, while the viewer's count
  // gives the last page. Both must say 3 here.
  window.pageCount = 3;
  pages.count = 3;
  pages.page = 1;
  MoveNext(qm, pages);
  MoveNext(qm, pages);
  EXPECT_EQ(pages.page, 3);
  MoveNext(qm, pages);  // the last page changes nothing
  EXPECT_EQ(pages.page, 3);
  EXPECT_EQ(qm.batch.CurrentFileIndex, 1);
  FirstDocument(qm, pages);  // on page 3 of a multi-page file: its page 1, not file 0
  EXPECT_EQ(pages.page, 1);
  EXPECT_EQ(qm.batch.CurrentFileIndex, 1);
  MoveBack(qm, pages);
  EXPECT_EQ(pages.page, 1);
  MoveLast(qm, pages);
  EXPECT_EQ(pages.page, 3);

  // The viewer still reports 3 pages, yet the commands now move through files, since they go by
  // the window's count.
  window.pageCount = 1;
  MoveLast(qm, pages);
  EXPECT_EQ(qm.batch.CurrentFileIndex, 2);
  // Cleared so that the count below covers this one MoveNext and not the loads before it.
  window.calls.clear();
  MoveNext(qm, pages);  // on the last file: loaded again
  EXPECT_EQ(qm.batch.CurrentFileIndex, 2);
  EXPECT_EQ(std::count(window.calls.begin(), window.calls.end(), QStringLiteral("SetCurrentFile")), 1);
  MoveFirst(qm, pages);
  EXPECT_EQ(qm.batch.CurrentFileIndex, 0);
  MoveBack(qm, pages);  // at file 0 nothing happens
  EXPECT_EQ(qm.batch.CurrentFileIndex, 0);
  EXPECT_EQ(window.calls.back(), QStringLiteral("PageButtonDisable"));
}

// LastFileIndex stays 1 after the entry is removed, so MoveNext still tries file 1 and fails with
// error 9. The index has already moved by then and is not set back.
TEST_F(NavigationTest, MoveNextReportsAFailedLoadWithItsNumber) {
  Batch({"A", "B"});
  window.pageCount = 1;
  qm.batch.BatchFiles->pop_back();  // file 1 is in the count but not in the list
  MoveNext(qm, pages);
  ASSERT_EQ(prompter.calls().size(), 1u);
  EXPECT_EQ(prompter.calls()[0].message.title, QStringLiteral("Error Loading Image"));
  EXPECT_EQ(prompter.calls()[0].message.icon, common::MsgIcon::Critical);
  EXPECT_TRUE(prompter.calls()[0].message.text.startsWith(QStringLiteral("9 - ")))
      << prompter.calls()[0].message.text.toStdString();
  EXPECT_EQ(qm.batch.CurrentFileIndex, 1);
}

// The user types a number from 1 while the index counts from 0, so "4" leads to index 3. Every
// answer that gives no number from 1 to 4 leaves the index at 1. "3.5" rounds to 4 and is
// accepted, and blanks around a number are ignored.
TEST_F(NavigationTest, JumpAnswers) {
  struct Case {
    std::optional<QString> answer;
    qint32 expected;
  };
  const Case cases[] = {
      {QStringLiteral("0"), 1},   {QStringLiteral("-1"), 1},    {QStringLiteral("2.5"), 1},  {QStringLiteral("3.5"), 3},
      {QStringLiteral("abc"), 1}, {QStringLiteral(""), 1},      {std::nullopt, 1},           {QStringLiteral("4"), 3},
      {QStringLiteral("5"), 1},   {QStringLiteral("40000"), 1}, {QStringLiteral("1e12"), 1}, {QStringLiteral(" 1 "), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answer.value_or(QStringLiteral("(cancelled)")).toStdString());
    Batch({"A", "B", "C", "D"});
    qm.batch.CurrentFileIndex = 1;
    prompter.QueueInput(c.answer);
    // The null record set selects the batch branch; the record tests further down pass a real one.
    JumpToFile(qm, nullptr);
    EXPECT_EQ(qm.batch.CurrentFileIndex, c.expected);
    EXPECT_EQ(prompter.calls().back().input.prompt, QStringLiteral("Enter file number to go to"));
    EXPECT_EQ(prompter.calls().back().input.title, QStringLiteral("Jump to File"));
  }
}

// 2147483647 is the largest 32-bit value and passes; one more gives no result instead of wrapping
// to a negative number.
TEST(JumpNumberTest, RoundsHalvesToEvenAndKeepsTo32Bits) {
  EXPECT_EQ(JumpNumber(QStringLiteral("2.5")), 2);
  EXPECT_EQ(JumpNumber(QStringLiteral("1.5")), 2);
  EXPECT_EQ(JumpNumber(QStringLiteral("40000")), 40000);  // past 16 bits
  EXPECT_EQ(JumpNumber(QStringLiteral("2147483647")), std::numeric_limits<qint32>::max());
  EXPECT_EQ(JumpNumber(QStringLiteral("2147483648")), std::nullopt);
  EXPECT_EQ(JumpNumber(QStringLiteral("inf")), std::nullopt);
  EXPECT_EQ(JumpNumber(QStringLiteral("abc")), std::nullopt);
}

// The value changes at file 33000, past 32767, the largest signed 16-bit number. The search starts
// just below that limit and has to cross it.
TEST_F(NavigationTest, SearchesPassSixteenBitPositions) {
  QStringList values;
  for (int i = 0; i < 40000; ++i) values << (i < 33000 ? QStringLiteral("A") : QStringLiteral("B"));
  Batch(values);
  qm.batch.CurrentFileIndex = 32760;
  NextDocument(qm, pages);
  EXPECT_EQ(qm.batch.CurrentFileIndex, 33000);
  qm.FieldDefs[1][Field::FieldRequired] = QStringLiteral("True");
  // Fills field 1 of files 0 to 38999, so the first file with the required field empty is 39000.
  for (int i = 0; i < 39000; ++i) (*qm.batch.IndexValues)[size_t(i)]->replace(1, QStringLiteral("x"));
  NextBlankPage(qm);
  EXPECT_EQ(qm.batch.CurrentFileIndex, 39000);
}

// The search begins behind the current file, so a second call from file 1 finds file 3 and not
// file 1 again. With no blank left it goes to the last file, whether or not that file has one.
TEST_F(NavigationTest, NextBlankPageFindsARequiredEmptyFieldOrShowsTheLastFile) {
  Batch({"A", "", "B", "", "C"});
  qm.FieldDefs[0][Field::FieldRequired] = QStringLiteral("True");
  NextBlankPage(qm);
  EXPECT_EQ(qm.batch.CurrentFileIndex, 1);
  NextBlankPage(qm);
  EXPECT_EQ(qm.batch.CurrentFileIndex, 3);
  NextBlankPage(qm);
  EXPECT_EQ(qm.batch.CurrentFileIndex, 4);
  // A field that is not required is never a blank.
  qm.FieldDefs[0][Field::FieldRequired] = QStringLiteral("False");
  qm.batch.CurrentFileIndex = 0;
  NextBlankPage(qm);
  EXPECT_EQ(qm.batch.CurrentFileIndex, 4);
}

// The database branch on a real record set of ten records.
class RecordNavigationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    backend = data_testing::MakeBackend(data_testing::Kind::SQLite);
    ASSERT_TRUE(backend);
    connection.Open(backend->ConnectionString());
    connection.Execute(QStringLiteral("CREATE TABLE docs (id INTEGER PRIMARY KEY, name VARCHAR(20))"));
    for (int i = 1; i <= 10; ++i)
      connection.Execute(QStringLiteral("INSERT INTO docs (id, name) VALUES (?, ?)"),
                         {i, QStringLiteral("record %1").arg(i)});
    // Sorted by id, with ids 1 to 10 and no gaps, so the id read by Position equals the record's
    // number in the set.
    records.Open(connection, QStringLiteral("SELECT id, name FROM docs ORDER BY id"));
  }
  int Position() const { return records.Value(QStringLiteral("id")).toInt(); }

  // Members are destroyed in reverse order: the record set goes first, then its connection, then
  // the backend. Keep the declarations in this order.
  std::unique_ptr<data_testing::Backend> backend;
  platform::data::Connection connection;
  platform::data::RecordSet records;
};

// The position is held on a real record at both ends. Neither command may leave the set in the Eof
// or Bof state, where there is no current record to read.
TEST_F(RecordNavigationTest, NextOnTheLastRecordStaysAndPreviousOnTheFirst) {
  LastRecord(records);
  EXPECT_EQ(Position(), 10);
  NextRecord(records);
  EXPECT_EQ(Position(), 10);
  EXPECT_FALSE(records.Eof());
  FirstRecord(records);
  PreviousRecord(records);
  EXPECT_EQ(Position(), 1);
  EXPECT_FALSE(records.Bof());
  NextRecord(records);
  EXPECT_EQ(Position(), 2);
}

TEST_F(RecordNavigationTest, JumpGoesToTheRecordOfThatNumber) {
  QuillmarkState qm;
  common::ScriptedPrompter prompter;
  qm.services.Use(prompter);
  // Record numbers count from 1. Moving to 7 first makes sure that the later answer "3" really
  // moves the set.
  JumpToRecord(records, 7);
  ASSERT_EQ(Position(), 7);
  prompter.QueueInput(QStringLiteral("3"));
  JumpToFile(qm, &records);
  EXPECT_EQ(Position(), 3);
  // One below the first, one past the tenth, a negative number and a text: each leaves the set on
  // record 3.
  for (const char* outside : {"0", "11", "-2", "abc"}) {
    prompter.QueueInput(QString::fromLatin1(outside));
    JumpToFile(qm, &records);
    EXPECT_EQ(Position(), 3) << outside;
  }
}

}  // namespace
}  // namespace quillmark
