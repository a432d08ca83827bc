/*
 * Runs the indexer on pages drawn for each test and compares the index values, marks, boxes and
 * page sizes it leaves. Batch() sets up the file list and value rows in memory, ProcessFolder()
 * works through them, and Column() or Values() reads the rows back. ProcessPage() and
 * DeskewAndRotate() are called directly on a single file, with no batch lists. Job settings and
 * field definitions have to be in place before the call under test.
 */
#include "quillmark/engine/driver/auto_indexer.h"

#include <QDir>

#include "common/text_file.h"
#include "platform/imaging/page_document.h"
#include "tests/quillmark/engine/driver/driver_fixture.h"
#include "tests/quillmark/engine/intake/intake_fixture.h"
#include "tests/support/imaging_tools.h"

using namespace quillmark;
using namespace driver_testing;
using testing_support::Tool;

namespace {

class AutoIndexerTest : public DriverTest {
 protected:
  // A batch of the files already in temp/, each row preset to `preset`.
  void Batch(const QStringList& names, const QString& preset = {}) {
    qm.batch.BatchFolder = Dir("temp");
    // The two lists run in parallel: entry i of BatchFiles belongs to row i of IndexValues. A row
    // has five columns, one for each field row the fixture defines.
    qm.batch.BatchFiles.emplace();
    qm.batch.IndexValues.emplace();
    for (const QString& name : names) {
      BatchFileEntry entry;
      entry[BatchFile::Name] = name;
      entry[BatchFile::Mark] = "0";
      qm.batch.BatchFiles->push_back(entry);
      qm.batch.IndexValues->push_back(QStringList{preset, preset, preset, preset, preset});
    }
    // This index is inclusive, so three names give 2 and an empty list gives -1, with which
    // Column() returns nothing.
    qm.batch.LastFileIndex = qint32(names.size()) - 1;
    qm.batch.JobIdle = false;
    qm.form.CarryForwardCounts.assign(5, 1);
  }
  QStringList Column(int field) const {
    QStringList column;
    // An absent row or column reads as an empty string here, so a cleared value and a missing one
    // look the same.
    for (qint32 i = 0; i <= qm.batch.LastFileIndex; ++i) column << Values(i).value(field);
    return column;
  }
};

// 100 black pixels in the zone; the template holds the count a mark must exceed.
TEST_F(AutoIndexerTest, OmrZoneIsCountedFromThePageItself) {
  QDir().mkpath(Dir("temp"));
  // Both corners belong to the rectangle, so 10 to 19 each way makes 10 by 10, the 100 black
  // pixels.
  Tool("convert", {"-size", "100x100", "xc:white", "-fill", "black", "-draw", "rectangle 10,10 19,19", "-monochrome",
                   "-compress", "Group4", Dir("temp/bw.tif")});
  Tool("convert", {"-size", "100x100", "xc:red", "-type", "TrueColor", Dir("temp/colour.tif")});
  root.Write("temp/broken.tif", "not a tiff");
  qm.job.OcrEnabled = true;
  // The two templates sit on either side of the limit: 100 exceeds 99 and gives "1", but 100 does
  // not exceed 100 and gives "0".
  SetField(0, "OMR", "99");
  SetField(1, "OMR", "100");
  for (int field : {0, 1}) {
    SetAttribute(field, Field::ZoneWidth, "100");
    SetAttribute(field, Field::ZoneHeight, "100");
  }
  // The preset tells a row that was written from one left alone: the unreadable page has its
  // values emptied, while the colour page keeps "kept".
  Batch({"broken.tif", "bw.tif", "colour.tif"}, "kept");
  EXPECT_EQ(ProcessFolder(qm, Dir("temp")), 0);
  EXPECT_EQ(Column(0), QStringList({"", "1", "kept"}));
  EXPECT_EQ(Column(1), QStringList({"", "0", "kept"}));
}

// A page whose reading fails (here a page that is no image): a batch that
// goes out unseen (automatic, or pre-indexed) stops at it, naming the page
// and the reason; in the window the batch goes on for the operator to key
// the values.
TEST_F(AutoIndexerTest, FailedReadingStopsABatchReleasedUnseen) {
  struct Case {
    const char* reading;
    bool automatic;
    bool preIndexed;
    qint16 result;
  };
  for (const Case& c : {Case{"Barcode", true, true, 1}, Case{"Barcode", false, true, 1},
                        Case{"Barcode", false, false, 0}, Case{"OMR", true, false, 1}, Case{"OMR", false, false, 0}}) {
    SCOPED_TRACE(std::string(c.reading) + (c.automatic ? " automatic" : "") + (c.preIndexed ? " pre-indexed" : ""));
    QDir(Dir("temp")).removeRecursively();
    QDir().mkpath(Dir("temp"));
    MakeCoverPage(Dir("temp/a.tif"), "ONE");
    root.Write("temp/b.tif", "not a tiff");
    MakeCoverPage(Dir("temp/c.tif"), "TWO");
    // Starts each case from fresh job settings, so that BarcodeEnabled from a barcode case does
    // not carry over into the OMR cases. Field definitions are not reset by this, which is why
    // each branch sets field 0 again.
    NewJob();
    if (QString(c.reading) == "Barcode") {
      qm.job.BarcodeEnabled = true;
      SetField(0, "Barcode");
    } else {
      qm.job.OcrEnabled = true;
      SetField(0, "OMR", "10");
      SetAttribute(0, Field::ZoneWidth, "100");
      SetAttribute(0, Field::ZoneHeight, "100");
    }
    qm.batch.AutomaticProcessing = c.automatic;
    qm.job.PreIndexBatch = c.preIndexed;
    Batch({"a.tif", "b.tif", "c.tif"});
    EXPECT_EQ(ProcessFolder(qm, Dir("temp")), c.result);
    if (c.result == 1) {
      EXPECT_TRUE(qm.form.ReadingFailure.startsWith(Dir("temp/b.tif") + ": ")) << qm.form.ReadingFailure.toStdString();
      EXPECT_EQ(qm.batch.CurrentFileIndex, 1);  // c.tif was not read
    } else {
      // The unreadable page at index 1 was passed over and the last page, index 2, was reached.
      EXPECT_EQ(qm.batch.CurrentFileIndex, 2);
    }
  }
}

TEST_F(AutoIndexerTest, OnlyPagesWithTwoBarcodesStartDocumentsWhenAskedSo) {
  QDir().mkpath(Dir("temp"));
  MakeCoverPage(Dir("temp/a.tif"), "ONE");
  const QString second = Dir("temp/b.png");
  Tool("zint", {"-b", "20", "--scale=2", "-d", "TWO", "-o", second});
  // Puts the second symbol below the one already on the first page, so b.tif carries ONE and then
  // TWO.
  Tool("convert", {Dir("temp/a.tif"), second, "-geometry", "+60+300", "-composite", "-monochrome", Dir("temp/b.tif")});
  // Leaves only page files in the batch folder.
  QFile::remove(second);
  qm.job.BarcodeEnabled = true;
  qm.job.BarcodePagesToProcess = 2;
  qm.job.DeleteBarcodePage = true;
  SetField(0, "Barcode");
  SetField(1, "Barcode");
  SetField(2, "Barcode");
  Batch({"a.tif", "b.tif"});
  EXPECT_EQ(ProcessFolder(qm, Dir("temp")), 0);
  // The first page has one barcode, fewer than the two asked for, so its value is not taken. The
  // second page has two, which fill the barcode fields in order and leave the third empty.
  EXPECT_EQ(Values(0).mid(0, 3), QStringList({"", "", ""}));
  EXPECT_EQ(Values(1).mid(0, 3), QStringList({"ONE", "TWO", ""}));
  EXPECT_EQ((*qm.batch.BatchFiles)[0][BatchFile::Mark], "0");
  EXPECT_EQ((*qm.batch.BatchFiles)[1][BatchFile::Mark], "1");
}

TEST_F(AutoIndexerTest, EveryMaxPagesGivesANewAutonumberWhenTheCarryIsUsedUp) {
  QDir().mkpath(Dir("temp"));
  QStringList names;
  // The page maker returns the full path, but batch entries hold bare file names, so only the part
  // after the last slash is kept.
  for (int i = 0; i < 5; ++i) names << MakeTextPage(Dir(QString("temp/p%1.tif").arg(i)), {"x"}).section('/', -1);
  qm.job.AutonumberIncrement = 4;
  qm.job.MaxPagesPerOutputFile = 2;
  SetField(0, "Autonumber", "N01");
  SetAttribute(0, Field::FieldCarryForward, "1");
  Batch(names);
  (*qm.batch.IndexValues)[0] = QStringList{"N01", "", "", "", ""};
  // The first row already holds N01. One carry takes it to the second page, which also fills the
  // limit of two pages; the third page therefore gets N02, carried to the fourth, and the fifth
  // gets N03.
  EXPECT_EQ(ProcessFolder(qm, Dir("temp")), 0);
  EXPECT_EQ(Column(0), QStringList({"N01", "N01", "N02", "N02", "N03"}));
}

TEST_F(AutoIndexerTest, TurningAPageKeepsTheOtherPagesOfItsFile) {
  const QString file = intake_testing::MakeTiff(Dir("three.tif"), 3, 64, 48);
  qm.job.RotateOddPages = 90;
  qm.job.RotateEvenPages = 180;
  // Only page 2 changes from 64 by 48 to 48 by 64. That is the quarter turn set for odd pages, as
  // a half turn would keep the size; so odd or even does not follow the page number inside the
  // file.
  DeskewAndRotate(qm, qm.Held(file), 0, 2);
  EXPECT_EQ(intake_testing::TiffPages(file), 3);
  platform::imaging::PageDocument document;
  document.Open(file);
  const QList<QSize> expected{{64, 48}, {48, 64}, {64, 48}};
  for (int page = 1; page <= 3; ++page) {
    document.SetPage(page);
    EXPECT_EQ(QSize(document.imageWidth(), document.imageHeight()), expected[page - 1]) << page;
  }
}

TEST_F(AutoIndexerTest, ProcessPageFillsBoxesWithoutTouchingStoredValues) {
  QDir().mkpath(Dir("temp"));
  MakeCoverPage(Dir("temp/a.tif"), "XYZ-9");
  qm.job.BarcodeEnabled = true;
  SetField(0, "Barcode", "XYZ-#");
  // Field 1 has no type set, so the text in its box must survive the reading of the page.
  qm.panel.box(1).text = "typed";
  ProcessPage(qm, qm.Held(Dir("temp/a.tif")));
  EXPECT_EQ(qm.panel.box(0).text, "XYZ-9");
  EXPECT_EQ(qm.panel.box(1).text, "typed");
  // Batch() was not called, so the value list starts out absent, and reading one page must not
  // create it.
  EXPECT_FALSE(qm.batch.IndexValues.has_value());
}

// A bare dictionary name is found in the program folder, as every value list
// is; only a dictionary that exists nowhere is reported, once.
TEST_F(AutoIndexerTest, ProcessPageResolvesDictionariesAsValueListsDo) {
  QDir().mkpath(Dir("temp"));
  MakeTextPage(Dir("temp/a.tif"), {"x"});
  // Field 1 names this file without a folder; it must be found here and cause no message.
  common::WriteFileBytesAtomic(Dir("prog/customers.txt"), "ACME");
  qm.job.OcrEnabled = true;
  for (int field : {1, 2}) {
    SetField(field, "OCR");
    SetAttribute(field, Field::ZoneWidth, "100");
    SetAttribute(field, Field::ZoneHeight, "100");
  }
  SetAttribute(1, Field::ZoneDictionary, "customers.txt");
  SetAttribute(2, Field::ZoneDictionary, "nothere.txt");
  common::EventPump events;  // the recognition's result arrives as an event
  qm.services.Use(events);
  ProcessPage(qm, qm.Held(Dir("temp/a.tif")));
  // The value list's own box names the dictionary that exists nowhere.
  EXPECT_EQ(Titles(), QStringList{"Error loading value list"});
  // Stops the test when there is no message, because the next line reads the first element.
  ASSERT_EQ(Texts().size(), 1);
  EXPECT_TRUE(Texts()[0].endsWith("loading file nothere.txt")) << Texts()[0].toStdString();
}

TEST_F(AutoIndexerTest, MissingBatchFolderProcessesNothing) {
  Batch({"a.tif"}, "v");
  EXPECT_EQ(ProcessFolder(qm, Dir("nowhere")), 0);
  // With no folder to read, the row keeps its preset, unlike the row of an unreadable page in an
  // existing folder, which is emptied.
  EXPECT_EQ(Column(0), QStringList{"v"});
}

}  // namespace
