// A document's name may take all the bytes a file name may have: the
// program's own hidden files beside it (the new document's temporary among
// them) still fit, so such a document is released new and appended to, as
// real automatic runs ("quillmark job /q") do it.
#include <gtest/gtest.h>

#include <QDir>
#include <QProcess>

#include "platform/system/lock_file.h"
#include "quillmark/engine/job/job_config.h"
#include "tests/quillmark/release/release_fixture.h"

using namespace quillmark;

namespace {

class LongNames : public release_testing::ReleaseTest {};

TEST_F(LongNames, ADocumentOfTheLongestNamesIsReleasedNewAndAppendedTo) {
  for (const int nameBytes : {245, 250, 255}) {
    SCOPED_TRACE(nameBytes);
    QDir(Dir("out")).removeRecursively();
    for (const char* folder : {"in", "out", "log", "temp"}) QDir().mkpath(Dir(folder));
    NewJob();
    qm.job.PreIndexBatch = true;
    qm.job.OutputMultiPage = true;
    qm.job.OutputFileType = "TIF";
    // Letters of two bytes each and one of one: a name of whole characters
    // whose shortened forms must cut between characters.
    const QString value = QString(nameBytes - 4 - (nameBytes - 4) / 2 * 2, u'x') +
                          QString((nameBytes - 4) / 2, QChar(0x00e9));
    const QString document = value + ".TIF";
    ASSERT_EQ(document.toUtf8().size(), nameBytes);
    SetField(0, "Fixed", value);
    SetAttribute(0, Field::FieldInFilename, "1");
    QString job = Dir("job.qmc");
    ASSERT_TRUE(SaveJobConfig(qm, job));

    for (const int pages : {2, 3}) {
      release_testing::MakePages(Dir("in/a.tif"), 1);
      release_testing::MakePages(Dir("in/b.tif"), pages - 1);
      const release_testing::ProgramEnd end = release_testing::RunAutomatic(QM_QUILLMARK_PROGRAM, job);
      EXPECT_EQ(end.status, 0) << end.errors.toStdString();
      // Nothing but the document (and the folder's lock file and register
      // of batch seconds): no hidden file left beside it.
      QStringList left = QDir(Dir("out")).entryList(QDir::Files | QDir::Hidden);
      left.removeAll(platform::system::kFolderLockFileName);
      left.removeAll(".quillmark-batch-second");
      EXPECT_EQ(left.join('|').toStdString(), document.toStdString()) << end.errors.toStdString();
      EXPECT_TRUE(QDir(Dir("in")).entryList(QDir::Files).isEmpty()) << end.errors.toStdString();
    }
    EXPECT_EQ(TiffPages(Out(document)), 5);
  }
}

}  // namespace
