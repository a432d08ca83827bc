// File modes read back with stat(1); a new file's mode compared with one
// that touch(1), started from this process with its umask, creates.

#include "platform/system/file_mode.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <QFile>
#include <QProcess>

#include "common/qm_error.h"
#include "tests/support/test_support.h"

namespace {

// Waits without a time limit and expects exit code 0, so a tool that fails shows up here and not
// as an odd mode later on.
QString Output(const QString& program, const QStringList& args) {
  QProcess process;
  process.start(program, args);
  EXPECT_TRUE(process.waitForFinished(-1));
  EXPECT_EQ(process.exitCode(), 0) << program.toStdString();
  return QString::fromLocal8Bit(process.readAllStandardOutput()).trimmed();
}

// The mode in octal digits without a leading zero, so 0640 reads "640" and 02755 reads "2755",
// set-group-ID bit included.
QString Mode(const QString& path) {
  return Output("stat", {"-c", "%a", path});
}

TEST(FileMode, AFileTakesTheModeOfItsModel) {
  const testing_support::TempFolder folder;
  const QString file = folder.Write("temp", "new content");
  const QString model = folder.Write("model", "old content");
  // Each mode differs from the one before it, so from the second pass on the file still has the
  // previous mode and a copy that did nothing would fail.
  for (const mode_t mode : {mode_t(0640), mode_t(0604), mode_t(0600), mode_t(02755)}) {
    SCOPED_TRACE(mode);
    ASSERT_EQ(::chmod(QFile::encodeName(model).constData(), mode), 0);
    platform::system::CopyFileMode(model, file);
    EXPECT_EQ(Mode(file), Mode(model));
  }
  EXPECT_THROW(platform::system::CopyFileMode(folder.file("missing"), file), common::QmError);
}

TEST(FileMode, ANewFileGetsTheModeTheUsersNewFilesGet) {
  const testing_support::TempFolder folder;
  const QString file = folder.Write("temp", "new content");
  // Starts from 0600, so that under a umask such as 022, where touch creates 0644, leaving the
  // mode alone would be noticed.
  ASSERT_EQ(::chmod(QFile::encodeName(file).constData(), 0600), 0);
  Output("touch", {folder.file("made by touch")});
  platform::system::SetNewFileMode(file);
  EXPECT_EQ(Mode(file), Mode(folder.file("made by touch")));
}

}  // namespace
