#include <QFile>
#include <QSet>

#include "common/text_file.h"
#include "quillmark/engine/driver/field_values.h"
#include "tests/quillmark/engine/indexing/indexing_fixture.h"
#include "tests/support/imaging_tools.h"

using namespace quillmark;
using namespace indexing_testing;
using common::MsgResult;

namespace {

class MarkTest : public IndexingTest {};

const QString kSuffix = " MARKED FOR DELETION";

// Mark asks first and sets the flag, the cross and the status suffix; Unmark
// asks nothing and takes all three away; No changes nothing. The page file
// stays either way.
TEST_F(MarkTest, MarkAndUnmark) {
  StartBatch({"a.tif", "b.tif"});
  window.SetStatusPanel(2, "File 1 of 2");
  prompter.QueueAnswer(MsgResult::No);
  mIndexDelete_Click(qm);
  EXPECT_EQ((*qm.batch.BatchFiles)[0][BatchFile::Mark], "0");

  prompter.QueueAnswer(MsgResult::Yes);
  mIndexDelete_Click(qm);
  EXPECT_EQ((*qm.batch.BatchFiles)[0][BatchFile::Mark], "1");
  EXPECT_TRUE(window.deletionMark);
  EXPECT_EQ(window.StatusPanel(2), "File 1 of 2" + kSuffix);
  EXPECT_EQ(Titles(), QStringList({"Confirm Delete", "Confirm Delete"}));
  EXPECT_EQ(Texts().first(), "Delete this image and associated indexes?");

  prompter.Clear();
  mIndexDelete_Click(qm);
  EXPECT_TRUE(prompter.calls().empty());
  EXPECT_EQ((*qm.batch.BatchFiles)[0][BatchFile::Mark], "0");
  EXPECT_FALSE(window.deletionMark);
  EXPECT_EQ(window.StatusPanel(2), "File 1 of 2");
  EXPECT_TRUE(QFile::exists(qm.batch.CurrentFile.ToOpen()));
}

// Autonumbers counted on every page are renumbered from the current file
// after Yes and after No alike (a marked page does not count), and the boxes
// show the new values.
TEST_F(MarkTest, AutonumbersRenumberedAfterYesAndNo) {
  SetField(1, "Autonumber", "N001");
  qm.batch.HasAutonumberField = true;
  qm.job.AutonumberIncrement = 0;
  qm.job.SkipBlankAutonumber = true;
  StartBatch({"a.tif", "b.tif", "c.tif"});
  const QString v0 = Values(0).value(1), v1 = Values(1).value(1), v2 = Values(2).value(1);
  ASSERT_EQ(QSet<QString>({v0, v1, v2}).size(), 3) << v0.toStdString() << v1.toStdString() << v2.toStdString();
  (*(*qm.batch.IndexValues)[2])[1] = "stale";
  qm.batch.CurrentFileIndex = 1;
  LoadIndex(qm);
  prompter.QueueAnswer(MsgResult::No);
  mIndexDelete_Click(qm);
  EXPECT_EQ(Values(2).value(1), v2);

  prompter.QueueAnswer(MsgResult::Yes);
  mIndexDelete_Click(qm);
  EXPECT_EQ(Values(1).value(1), v0);
  EXPECT_EQ(Values(2).value(1), v1);
  EXPECT_EQ(qm.panel.box(1).text, v0);
}

class DuplicateTest : public IndexingTest {
 protected:
  DuplicateTest() { qm.job.FilenameSeparator = "_"; }
};

// The answer decides how many files the current one becomes: it takes the
// 0001 name, copies follow under the next numbers and their entries, with
// the current values, go to the end of the batch. A lower-case extension
// becomes upper case in the new names.
TEST_F(DuplicateTest, AnswersAndNames) {
  struct Case {
    std::optional<QString> answer;
    QStringList names;  // the batch list afterwards
    QString panel2;     // empty: not touched
  };
  const Case cases[] = {
      {"3", {"scan_0001.TIF", "tail.TIF", "scan_0002.TIF", "scan_0003.TIF"}, "File 1 of 4"},
      {"1.5", {"scan_0001.TIF", "tail.TIF", "scan_0002.TIF"}, "File 1 of 3"},
      {"2.5", {"scan_0001.TIF", "tail.TIF", "scan_0002.TIF"}, "File 1 of 3"},
      {"1", {"scan_0001.TIF", "tail.TIF"}, "File 1 of 2"},
      {"0", {"scan.tif", "tail.TIF"}, "File 1 of 2"},
      {"-4", {"scan.tif", "tail.TIF"}, "File 1 of 2"},
      {"three", {"scan.tif", "tail.TIF"}, ""},
      {std::nullopt, {"scan.tif", "tail.TIF"}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answer.value_or("(cancelled)").toStdString());
    Restart();
    StartBatch({"scan.tif", "tail.TIF"});
    window.SetStatusPanel(2, "");
    Key(0, "Kept");
    Key(1, "values");
    prompter.QueueInput(c.answer);
    mIndexDuplicate_Click(qm);
    EXPECT_EQ(BatchNames(), c.names);
    QStringList sorted = c.names, files = DriverTest::FilesIn(Dir("temp"));
    sorted.sort();
    files.sort();
    EXPECT_EQ(files, sorted);
    EXPECT_EQ(qm.batch.LastFileIndex, c.names.size() - 1);
    EXPECT_EQ(window.StatusPanel(2), c.panel2);
    EXPECT_EQ(BoxTitles(), QStringList{"Duplicate Image"});
    EXPECT_EQ(prompter.calls().front().input.prompt, "Enter final number of duplicates");
    const bool saved = !c.panel2.isEmpty();
    for (int i = 0; i < int(c.names.size()); ++i)
      if (i != 1) {
        EXPECT_EQ(Values(i).mid(0, 2) == QStringList({"Kept", "values"}), saved) << i;
      }
    EXPECT_EQ(qm.AsNamed(qm.batch.CurrentFile), Temp(c.names.first()));
    if (c.names.first() == "scan_0001.TIF") {
      EXPECT_EQ(qm.AsNamed(window.currentFile), Temp("scan_0001.TIF"));
    }
  }
}

// A count past 16 bits changes nothing; a target that exists stops the run
// with its name, kept byte for byte, and what was made before stays.
TEST_F(DuplicateTest, ErrorsStopAndKeepEveryFile) {
  StartBatch({"scan.tif", "tail.TIF"});
  prompter.QueueInput(QString("40000"));
  mIndexDuplicate_Click(qm);
  EXPECT_EQ(BoxTitles(), QStringList({"Duplicate Image", "Error during duplication"}));
  EXPECT_EQ(Texts().back(), "6 - Overflow");
  EXPECT_EQ(BatchNames(), QStringList({"scan.tif", "tail.TIF"}));

  prompter.Clear();
  const QByteArray foreign = "not a page of this batch";
  common::WriteFileBytesAtomic(Temp("scan_0003.TIF"), foreign);
  prompter.QueueInput(QString("4"));
  mIndexDuplicate_Click(qm);
  EXPECT_EQ(BoxTitles(), QStringList({"Duplicate Image", "Error during duplication"}));
  EXPECT_EQ(Texts().back(), "58 - File already exists: " + Temp("scan_0003.TIF"));
  EXPECT_EQ(BatchNames(), QStringList({"scan_0001.TIF", "tail.TIF", "scan_0002.TIF"}));
  EXPECT_EQ(common::ReadFileBytes(Temp("scan_0003.TIF")), foreign);
  EXPECT_FALSE(QFile::exists(Temp("scan_0004.TIF")));
  EXPECT_TRUE(testing_support::SameTiff(Temp("scan_0001.TIF"), Temp("scan_0002.TIF")));
}

}  // namespace
