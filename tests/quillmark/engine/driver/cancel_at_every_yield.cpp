// Built with the sanitizers: a Cancel pressed at any yield of a batch ends it
// through a nested End Job while a loop is still on the stack; the loops must
// not touch the emptied batch lists afterwards.

#include <QDir>

#include "common/text_file.h"
#include "quillmark/engine/driver/run_job.h"
#include "tests/quillmark/engine/driver/driver_fixture.h"

using namespace quillmark;
using namespace driver_testing;

namespace {

class CancelAtEveryYield : public DriverTest {
 protected:
  CancelAtEveryYield() {
    QDir().mkpath(Dir("pages"));
    MakeCoverPage(Dir("pages/p1.tif"), "ACC-1");
    MakeTextPage(Dir("pages/p2.tif"), {"Invoice 00042", "Customer acme"});
    MakeTextPage(Dir("pages/p3.tif"), {"Invoice 00043", "Customer globex"});
    common::WriteFileBytesAtomic(Dir("prog/customers.txt"), "GLOBEX\r\nACME");
    qm.job.PreIndexBatch = true;
    qm.job.BarcodeEnabled = true;
    qm.job.OcrEnabled = true;
    SetField(0, "Barcode");
    SetAttribute(0, Field::FieldCarryForward, "1");
    SetField(1, "OCR", "INVOICE#####");
    SetAttribute(1, Field::ZoneUseFullPageText, "True");
    SetAttribute(1, Field::ZoneStripSpaces, "True");
    SetAttribute(1, Field::ZoneCaseFixing, "1");
    SetAttribute(1, Field::ZoneDictionary, "customers.txt");
    SetField(2, "Autonumber", "N1");
    SetField(3, "Fixed", "%FIELD1%");
  }

  // A fresh batch: the pages in the input folder, every other folder gone.
  void Reset() {
    for (const char* folder : {"in", "temp", "out", "log", "aborted"}) QDir(Dir(folder)).removeRecursively();
    QDir().mkpath(Dir("in"));
    for (const QString& name : FilesIn(Dir("pages"))) QFile::copy(Dir("pages/" + name), Dir("in/" + name));
    qm.batch = BatchState{};
    qm.batch.JobIdle = true;
    qm.form = MainFormVariables{};
    qm.overrides = BatchOverrides{};
    qm.FieldDefs[2][Field::FieldTemplate] = "N1";
    prompter.Clear();
    pump.yields = 0;
    releases = 0;
  }

  // Every page file, wherever the batch left it.
  QStringList PagesLeft() const {
    QStringList pages = FilesIn(Dir("in"));
    for (const QString& sub : QDir(Dir("aborted")).entryList(QDir::Dirs | QDir::NoDotAndDotDot))
      pages << FilesIn(Dir("aborted/" + sub));
    pages.sort();
    return pages;
  }
};

TEST_F(CancelAtEveryYield, EveryYieldLeavesTheJobIdleAndEveryPageKept) {
  Reset();
  pump.onYield = nullptr;
  ASSERT_EQ(RunJob(qm).end, JobEnd::Released);
  const int total = pump.yields;
  ASSERT_GT(total, 3);
  QStringList all = FilesIn(Dir("pages"));
  all.sort();

  for (int k = 1; k <= total; ++k) {
    SCOPED_TRACE(k);
    Reset();
    bool pressed = false;
    pump.onYield = [&](int yield) {
      if (pressed || yield != k) return;
      pressed = true;
      prompter.QueueAnswer(common::MsgResult::Yes);
      qm.form.CancelRequested = EndJob(qm, false);
    };
    const JobOutcome outcome = RunJob(qm);
    EXPECT_TRUE(pressed);
    EXPECT_EQ(outcome.end, JobEnd::EndedEarly) << outcome.reason.toStdString();
    EXPECT_EQ(releases, 0);
    EXPECT_TRUE(qm.batch.JobIdle);
    EXPECT_FALSE(qm.batch.BatchFiles.has_value());
    EXPECT_FALSE(qm.batch.IndexValues.has_value());
    EXPECT_EQ(qm.batch.LastFileIndex, -1);
    EXPECT_EQ(FilesIn(Dir("temp")), QStringList());
    EXPECT_EQ(PagesLeft(), all);
    EXPECT_EQ(Titles(), QStringList{"Clear Batch"});
  }
}

}  // namespace
