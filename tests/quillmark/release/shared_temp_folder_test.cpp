// A temporary folder that other accounts may write without the sticky bit
// lets them rename the batch's files and folders and put links in their
// place: the built program refuses to run a batch there and says why. One
// with the sticky bit (as /tmp), or one only its owner may write, is used.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QDir>
#include <QProcess>

#include "quillmark/engine/job/job_config.h"
#include "tests/quillmark/release/release_fixture.h"

using namespace quillmark;

namespace {

class SharedTempFolder : public release_testing::ReleaseTest {};

TEST_F(SharedTempFolder, WritableByOthersWithoutTheStickyBitIsRefused) {
  struct Row {
    mode_t mode;
    bool refused;
  };
  const Row rows[] = {{0777, true}, {0770, true}, {01777, false}, {0755, false}, {0700, false}};
  NewJob();
  // One document of every page the batch takes from the input folder.
  qm.job.PreIndexBatch = true;
  qm.job.OutputMultiPage = true;
  SetField(0, "Fixed", "Doc");
  SetAttribute(0, Field::FieldInFilename, "1");
  QString job = Dir("job.qmc");
  ASSERT_TRUE(SaveJobConfig(qm, job));
  for (const Row& row : rows) {
    const QString mode = QString::number(row.mode, 8);
    SCOPED_TRACE(mode.toStdString());
    release_testing::MakePages(Dir("in/p1.tif"), 1);
    QDir().mkpath(Dir("temp"));
    ASSERT_EQ(::chmod(QFile::encodeName(Dir("temp")).constData(), row.mode), 0);
    QProcess run;
    StartAutomaticRun(run, job);
    run.waitForFinished(-1);
    const QString errors = QString::fromUtf8(run.readAllStandardError());
    EXPECT_EQ(run.exitStatus() == QProcess::NormalExit ? run.exitCode() : -1, row.refused ? 1 : 0)
        << errors.toStdString();
    EXPECT_EQ(errors.contains("The temporary folder " + Dir("temp") + " may be written by other accounts (mode 0" +
                              mode + ") and has no sticky bit"),
              row.refused)
        << errors.toStdString();
    EXPECT_EQ(QFileInfo::exists(Out("Doc.TIF")), !row.refused) << errors.toStdString();
    EXPECT_EQ(QFileInfo::exists(Dir("in/p1.tif")), row.refused);
    QFile::remove(Out("Doc.TIF"));
    QFile::remove(Dir("in/p1.tif"));
  }
}

}  // namespace
