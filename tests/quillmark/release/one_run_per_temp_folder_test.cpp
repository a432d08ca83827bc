// One run at a time in a job's temporary folder. This test process runs the
// job and hands its batch to the operator, its pages in the temporary
// folder; the program itself, started as cron starts a scheduled run, runs
// the same job meanwhile. The second run is refused, says which folder is in
// use and what holds it, and leaves every file of the job's folders as it
// found them; once the first batch has ended, the same run goes through.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include "common/text_file.h"
#include "quillmark/engine/driver/run_job.h"
#include "quillmark/engine/job/job_config.h"
#include "tests/quillmark/engine/driver/driver_fixture.h"
#include "tests/quillmark/release/release_fixture.h"

using namespace quillmark;

namespace {

class OneRunPerTempFolder : public driver_testing::DriverTest {
 protected:
  // Every file of the job's folders with its size and time.
  std::string Files() const {
    return testing_support::FolderSnapshot(Dir("."), {"in", "temp", "out", "aborted"}, QDir::Files | QDir::Hidden);
  }

  using ProgramEnd = release_testing::ProgramEnd;
  ProgramEnd RunProgram(const QString& job) const { return release_testing::RunAutomatic(Dir("bin/quillmark"), job); }

  // The second run's program folder (the program, and settings that keep
  // aborted batches) and the job, saved; this process runs it and hands
  // its batch to the operator.
  QString HandFirstBatchToOperator() {
    NewJob();
    QDir().mkpath(Dir("bin"));
    if (::link(QM_QUILLMARK_PROGRAM, QFile::encodeName(Dir("bin/quillmark")).constData()) != 0) {
      EXPECT_TRUE(QFile::copy(QM_QUILLMARK_PROGRAM, Dir("bin/quillmark")));
    }
    common::WriteFileBytesAtomic(Dir("bin/Quillmark.ini"),
                                 ("ABORTED_BATCH_FOLDER: " + Dir("aborted") + "\r\n").toUtf8());
    SetField(0, "Text");
    SetAttribute(0, Field::FieldName, "Name");
    for (const char* file : {"a.tif", "b.tif", "c.tif"}) release_testing::MakePages(Dir(QString("in/") + file), 1);
    QString job = Dir("job.qmc");
    EXPECT_TRUE(SaveJobConfig(qm, job));
    EXPECT_EQ(RunJob(qm).end, JobEnd::HandedToOperator) << Texts().join('\n').toStdString();
    EXPECT_EQ(FilesIn(Dir("temp")).size(), 3u);
    return job;
  }
};

TEST_F(OneRunPerTempFolder, ASecondRunIsRefusedAndChangesNothing) {
  const QString job = HandFirstBatchToOperator();
  const std::string files = Files();

  const ProgramEnd second = RunProgram(job);
  EXPECT_NE(second.status, 0);
  EXPECT_TRUE(second.errors.contains(
      QString("The temporary folder %1 is in use by another run of a job (the lock file ").arg(Dir("temp"))))
      << second.errors.toStdString();
  EXPECT_EQ(Files(), files);

  prompter.QueueAnswer(common::MsgResult::Yes);  // Clear current batch?
  EXPECT_TRUE(EndJob(qm, false));
  const ProgramEnd later = RunProgram(job);
  EXPECT_FALSE(later.errors.contains("is in use by another run")) << later.errors.toStdString();
}

// Another job that names the same temporary folder through a link is the
// same folder: refused while the first batch is there, taking none of its
// pages.
TEST_F(OneRunPerTempFolder, AnotherJobNamingTheFolderThroughALinkIsRefused) {
  const QString job = HandFirstBatchToOperator();
  ASSERT_TRUE(QFile::link(Dir("temp"), Dir("temp-link")));
  QDir().mkpath(Dir("in2"));
  release_testing::MakePages(Dir("in2/d.tif"), 1);
  NewJob();
  SetField(0, "Text");
  SetAttribute(0, Field::FieldName, "Name");
  qm.job.InputFolder = Dir("in2");
  qm.job.TempFolder = Dir("temp-link");
  QString other = Dir("other.qmc");
  ASSERT_TRUE(SaveJobConfig(qm, other));
  const std::string files = Files();

  const ProgramEnd second = RunProgram(other);
  EXPECT_NE(second.status, 0);
  EXPECT_TRUE(second.errors.contains(
      QString("The temporary folder %1 is in use by another run of a job").arg(Dir("temp-link"))))
      << second.errors.toStdString();
  EXPECT_EQ(Files(), files);
  EXPECT_TRUE(QFile::exists(Dir("in2/d.tif")));
}

}  // namespace
