// A pre-indexed automatic run from the input folder to released output,
// headless, with release installed as the program installs it.
#include <gtest/gtest.h>

#include <QDir>

#include "common/text_file.h"
#include "quillmark/engine/driver/run_job.h"
#include "quillmark/release/finalize.h"
#include "tests/quillmark/engine/driver/driver_fixture.h"
#include "tests/quillmark/release/release_fixture.h"

using namespace quillmark;

namespace {

// Two barcode cover sheets divide four input files into two documents, and a single in-process
// RunJob call has to take them from intake to release. The test then judges the run by what it
// leaves: the outcome, the output names, the index log, the idle flag and the emptied folders.
class ReleaseRun : public driver_testing::DriverTest {};

TEST_F(ReleaseRun, PreIndexedBatchGoesFromInputToReleasedOutput) {
  InstallRelease(qm);
  driver_testing::MakeCoverPage(Dir("in/p01.tif"), "ACC-1");
  release_testing::MakePages(Dir("in/p02.tif"), 2);
  driver_testing::MakeCoverPage(Dir("in/p03.tif"), "ACC-2");
  release_testing::MakePages(Dir("in/p04.tif"));
  qm.job.PreIndexBatch = true;
  qm.job.BarcodeEnabled = true;
  qm.job.LoggingEnabled = true;
  qm.batch.AutomaticProcessing = true;
  SetField(0, "Barcode");
  // Only p01 and p03 are given a barcode value, so it must carry to the pages behind them: p02 is
  // filed under ACC-1, p04 under ACC-2.
  SetAttribute(0, Field::FieldCarryForward, "1");
  SetAttribute(0, Field::FieldInFilename, "1");

  const JobOutcome outcome = RunJob(qm);

  ASSERT_EQ(outcome.end, JobEnd::Released) << outcome.reason.toStdString() << Texts().join('\n').toStdString();
  const QStringList out = QDir(Dir("out")).entryList(QDir::Files, QDir::Name);
  EXPECT_EQ(out, QStringList({"ACC-1.TIF", "ACC-2.TIF"})) << Texts().join('\n').toStdString();
  // Skipping empty parts drops the piece after the last line's CRLF, so the size counts index
  // lines alone.
  const QStringList log =
      QString::fromUtf8(common::ReadFileBytes(qm.batch.IndexLogPath)).split("\r\n", Qt::SkipEmptyParts);
  // Fatal, because log[0] below needs an entry to read.
  ASSERT_EQ(log.size(), 2);
  EXPECT_TRUE(log[0].startsWith(R"("ACC-1",)"));
  EXPECT_TRUE(qm.batch.JobIdle);
  EXPECT_TRUE(QDir(Dir("in")).entryList(QDir::Files).isEmpty());
  EXPECT_FALSE(QDir(Dir("temp")).exists());
}

}  // namespace
