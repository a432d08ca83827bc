// The auto-indexer with pages read ahead on several OCR workers gives the
// batch exactly what it gets reading one page at a time: the same values,
// autonumbers, carry-forwards, marks, full texts, zone working copies and
// OCRTEMP.txt, on a batch whose every page is really recognised.
#include <QDir>
#include <memory>

#include "common/text_file.h"
#include "platform/ocr/ocr_engine.h"
#include "quillmark/engine/driver/auto_indexer.h"
#include "tests/quillmark/engine/driver/driver_fixture.h"
#include "tests/support/imaging_tools.h"

using namespace quillmark;
using testing_support::Tool;

namespace {

// A 300 dpi black-and-white page with a reference line and a text line.
void MakeTypedPage(const QString& path, const QString& reference, const QString& line) {
  // The two baselines, y 150 and y 400, must stay inside the OCR zones set in Index. Both strings
  // stand inside single quotes in the draw command, so they must not contain one.
  Tool("convert", {"-size", "1275x700", "xc:white", "-units", "PixelsPerInch", "-density", "300", "-font",
                   "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", "-pointsize", "12", "-fill", "black", "-draw",
                   "text 100,150 'Reference " + reference + "'", "-draw", "text 100,400 '" + line + "'",
                   "-monochrome", "-compress", "Group4", path});
}

struct Page {
  QString name;
  QString mark;  // as the batch listing left it
};

// This order, not the order of the names, is the batch order: c1 heads t1 and t2, and c2 heads t3
// to t5. t4 comes in already marked, so the runs also have to agree on a marked page.
const QList<Page> kBatch = {{"c1.tif", "0"}, {"t1.tif", "0"}, {"t2.tif", "0"},    {"c2.tif", "0"},
                            {"t3.tif", "0"}, {"t4.tif", "1"}, {"t5.tif", "0"}};

// The source pages are made once for the suite and kept in a static folder. Each Index call copies
// them to a folder of its own, so nothing one run changes reaches the next.
class ReadAheadTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    pages_ = new testing_support::TempFolder;
    driver_testing::MakeCoverPage(pages_->file("c1.tif"), "ACC-1");
    driver_testing::MakeCoverPage(pages_->file("c2.tif"), "ACC-2");
    MakeTypedPage(pages_->file("t1.tif"), "10001", "Invoice for paper and toner");
    MakeTypedPage(pages_->file("t2.tif"), "20002", "Delivery notes are attached");
    MakeTypedPage(pages_->file("t3.tif"), "10003", "Statement of account");
    MakeTypedPage(pages_->file("t4.tif"), "40004", "Listed as blank");
    MakeTypedPage(pages_->file("t5.tif"), "50005", "Kind regards from the team");
  }
  static void TearDownTestSuite() {
    delete pages_;
    pages_ = nullptr;
  }

  // Everything the run left, with the run's own folder written as "<temp>".
  static QStringList Index(int workers) {
    // Sets up a job and batch from nothing, runs the auto-indexer and flattens the results to
    // labelled lines, so two runs compare as plain string lists.
    testing_support::TempFolder root;
    const QString temp = root.file("temp");
    QDir().mkpath(temp);
    for (const Page& page : kBatch) QFile::copy(pages_->file(page.name), temp + "/" + page.name);

    QuillmarkState qm;
    common::ScriptedPrompter prompter;
    HeadlessMainWindow window;
    common::EventPump events;  // recognitions arrive as events
    qm.services.Use(prompter);
    qm.services.Use(window);
    qm.services.Use(events);
    // The worker count is used here alone; everything else is the same for every run, so a
    // difference in the result comes from reading ahead.
    qm.services.Use(std::make_shared<platform::ocr::OcrEngine>(workers));
    qm.ProgramFolder = root.file("prog");
    qm.job.TempFolder = temp;
    qm.job.BarcodeEnabled = true;
    // With this 0 the barcode of c2, the fourth page, must still be read.
    qm.job.BarcodePagesToProcess = 0;
    qm.job.DeleteBarcodePage = true;
    qm.job.FullPageOcr = true;
    qm.job.OcrEnabled = true;
    qm.job.PreIndexBatch = true;
    // This is not the step of the number: the second document gets N02, not N03.
    qm.job.AutonumberIncrement = 2;
    // The highest field number, counted from 0. The field rows, the values of each file and the
    // carry-forward counts must all have five entries to match it.
    qm.MaxFieldIndex = 4;
    qm.FieldDefs.assign(5, DefaultFieldRow());
    const auto set = [&](int field, Field::Attribute attribute, const QString& value) {
      qm.FieldDefs[size_t(field)][attribute] = value;
    };
    const auto zone = [&](int field, int x, int y, int w, int h, int pages) {
      set(field, Field::ZoneX, QString::number(x));
      set(field, Field::ZoneY, QString::number(y));
      set(field, Field::ZoneWidth, QString::number(w));
      set(field, Field::ZoneHeight, QString::number(h));
      set(field, Field::ZonePagesToProcess, QString::number(pages));
    };
    set(0, Field::FieldType, "Barcode");
    set(1, Field::FieldType, "Autonumber");
    set(1, Field::FieldTemplate, "N01");
    set(2, Field::FieldType, "OCR");  // the reference, on the page after a cover
    set(2, Field::FieldTemplate, "#####");
    // Covers x 60 to 960 and y 60 to 190, around the reference line. The template keeps just the
    // five digits, so "Reference 10001" gives 10001.
    zone(2, 60, 60, 900, 130, 3);
    set(3, Field::FieldType, "OCR");  // the text line of every page
    // Covers y 320 to 450, around the second line of text only.
    zone(3, 60, 320, 1150, 130, 0);
    set(4, Field::FieldType, "OCR");  // the first line of the page's full text
    set(4, Field::ZoneUseFullPageText, "1");
    zone(4, 0, 0, 0, 1, 0);
    for (int field : {0, 1, 2}) set(field, Field::FieldCarryForward, "1");
    // Stripping turns "Invoice for paper and toner" into "Invoiceforpaperandtoner", the form the
    // expected values below are written in.
    for (int field : {2, 3, 4}) set(field, Field::ZoneStripSpaces, "1");

    qm.batch.BatchFolder = temp;
    qm.batch.BatchFiles.emplace();
    qm.batch.IndexValues.emplace();
    for (const Page& page : kBatch) {
      BatchFileEntry entry;
      entry[BatchFile::Name] = page.name;
      entry[BatchFile::Mark] = page.mark;
      qm.batch.BatchFiles->push_back(entry);
      // The row goes in together with its file entry, as both lists share one index, and it holds
      // five empty strings because the results below read every row without checking that it is
      // set.
      qm.batch.IndexValues->push_back(QStringList{"", "", "", "", ""});
    }
    qm.batch.LastFileIndex = qint32(kBatch.size()) - 1;
    qm.batch.JobIdle = false;
    qm.form.CarryForwardCounts.assign(5, 1);

    // A fatal assertion cannot be used in a function that returns a value, so after a failure the
    // results are still collected.
    EXPECT_EQ(ProcessFolder(qm, temp), 0);
    QStringList left;
    for (qint32 i = 0; i <= qm.batch.LastFileIndex; ++i) {
      const BatchFileEntry& entry = (*qm.batch.BatchFiles)[size_t(i)];
      // The whole entry is joined, which brings the page's full text into the comparison.
      left << QString("file %1 values %2").arg(i).arg(qm.batch.IndexValues->at(size_t(i))->join(" | "))
           << QString("file %1 mark %2").arg(i).arg(entry[BatchFile::Mark])
           << QString("file %1 entry %2").arg(i).arg(QStringList(entry.begin(), entry.end()).join(" | "));
    }
    QStringList counts;
    for (qint32 count : qm.form.CarryForwardCounts) counts << QString::number(count);
    left << "carry-forward counts " + counts.join(' ');
    // The field rows belong to the result because the autonumber is written back to its field's
    // template as it advances.
    for (const FieldRow& row : qm.FieldDefs) left << "field " + QStringList(row.begin(), row.end()).join(" | ");
    left << QString("zone %1 %2 %3 %4 strip %5 template %6")
                .arg(qm.job.OcrZoneX)
                .arg(qm.job.OcrZoneY)
                .arg(qm.job.OcrZoneWidth)
                .arg(qm.job.OcrZoneHeight)
                .arg(qm.job.OcrStripSpaces)
                .arg(qm.job.OcrZoneTemplate);
    // The folder differs from run to run, so its path is replaced; otherwise no two results could
    // be equal.
    left << "current " + qm.AsNamed(qm.batch.CurrentFile).replace(temp, "<temp>") +
                QString(" %1").arg(qm.batch.CurrentFileIndex);
    // The file holds the last OCR result, so it depends on the order in which results are taken
    // up: a page read early must not leave its text here out of turn.
    left << "OCRTEMP " + common::ReadTextFile(temp + "/OCRTEMP.txt");
    for (const auto& call : prompter.calls()) left << "box " + call.message.title + ": " + call.message.text;
    // Sorting by name keeps this line the same whatever order the files were written in.
    left << "files " + QDir(temp).entryList(QDir::Files, QDir::Name).join(' ');
    return left;
  }

  static testing_support::TempFolder* pages_;
};

testing_support::TempFolder* ReadAheadTest::pages_ = nullptr;

TEST_F(ReadAheadTest, SeveralWorkersGiveWhatOnePageAtATimeGives) {
  // The run with one worker is the standard for the others. Its content is checked first, since
  // runs that all read nothing would be equal too.
  const QStringList oneAtATime = Index(1);
  // The batch was really read: barcodes split it, covers are marked, the
  // reference zone is read on the page after each cover and carried on.
  EXPECT_TRUE(oneAtATime.contains("file 1 values ACC-1 | N01 | 10001 | Invoiceforpaperandtoner | Reference10001"))
      << oneAtATime.join('\n').toStdString();
  // File 4 is t3, the first page after the cover c2, so it has the second barcode, the next
  // autonumber and its own reference.
  EXPECT_TRUE(oneAtATime.contains("file 4 values ACC-2 | N02 | 10003 | Statementofaccount | Reference10003"))
      << oneAtATime.join('\n').toStdString();
  // Files 0 and 3 came in unmarked; as barcode pages they are marked by the run, while the text
  // page at 1 is not.
  for (const char* line : {"file 0 mark 1", "file 3 mark 1", "file 1 mark 0"})
    EXPECT_TRUE(oneAtATime.contains(line)) << line;
  // If no line matches, value(0) gives an empty string, so the check fails without reading past
  // the end of the list.
  EXPECT_TRUE(oneAtATime.filter("file 6 entry t5.tif").value(0).contains("Kind regards from the team"))
      << "the full text of the last page";

  for (int workers : {2, 4}) EXPECT_EQ(Index(workers), oneAtATime) << workers << " workers";
}

}  // namespace
