// The manual's task that splits a batch at Frontleaf's cover sheets, as a
// user follows it: its command lines pasted into a shell as they stand (the
// built programs on the PATH, a home of the test's own), and the job made
// with the settings its window steps name. The one document comes out named
// after the sheet's barcode, holding the document's pages and not the sheet.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include "quillmark/engine/job/job_config.h"
#include "tests/quillmark/release/release_fixture.h"
#include "tests/support/imaging_tools.h"
#include "tests/support/test_support.h"

using namespace quillmark;

namespace {

// The lines of the code blocks of the manual's section that starts with
// `heading`, in order.
QStringList CodeLinesOf(const QString& heading) {
  const QString manual = QString::fromUtf8(testing_support::ReadAll(QString(QM_MANUAL_DIR) + "/quillmark.md"));
  QStringList lines;
  bool inSection = false;
  bool inCode = false;
  for (const QString& line : manual.split('\n')) {
    if (line.startsWith("## ")) inSection = line.startsWith(heading);
    if (!inSection) continue;
    if (line.startsWith("```")) {
      inCode = !inCode;
      continue;
    }
    if (inCode && !line.trimmed().isEmpty()) lines << line;
  }
  return lines;
}

class CoverSheetTask : public release_testing::ReleaseTest {
 protected:
  // One command line in a shell as a user's terminal runs it.
  testing_support::ToolResult Paste(const QString& line) const {
    QProcess shell;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "XDG_DATA_HOME", "XDG_CONFIG_HOME"})
      environment.remove(name);
    environment.insert("HOME", Dir("home"));
    environment.insert("XDG_RUNTIME_DIR", Dir("runtime"));
    environment.insert("PATH", QFileInfo(QM_QUILLMARK_PROGRAM).path() + ":" + environment.value("PATH"));
    shell.setProcessEnvironment(environment);
    shell.setWorkingDirectory(Dir("home"));
    shell.start("bash", {"-c", line});
    EXPECT_TRUE(shell.waitForFinished(-1));
    return {shell.exitCode(), QString::fromUtf8(shell.readAllStandardOutput()),
            QString::fromUtf8(shell.readAllStandardError())};
  }
  QString Covers(const QString& name) const { return Dir("home/covers/" + name); }
};

TEST_F(CoverSheetTask, SplitsTheBatchAtTheSheetAndNamesTheDocumentAfterIt) {
  QDir().mkpath(Dir("home"));
  QDir().mkpath(Dir("runtime"));
  QFile::setPermissions(Dir("runtime"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  const QStringList lines = CodeLinesOf("## A third task: split a batch at Frontleaf's cover sheets");
  ASSERT_EQ(lines.size(), 4) << lines.join('\n').toStdString();

  // Step 1: the folders and the sheet.
  for (qsizetype i = 0; i < 3; ++i) {
    const testing_support::ToolResult step = Paste(lines[i]);
    EXPECT_EQ(step.exitCode, 0) << lines[i].toStdString() << '\n' << step.err.toStdString();
  }
  ASSERT_EQ(PdfPages(Covers("in/a0-cover.pdf")), 1);
  // Step 2: the document's pages after it.
  release_testing::MakePages(Covers("in/a1.tif"));
  release_testing::MakePages(Covers("in/a2.tif"));
  // Steps 3 to 5: the job as the window's options make it.
  NewJob();
  qm.job.InputFolder = Covers("in");
  qm.job.OutputFolder = Covers("out");
  qm.job.LogFolder = Covers("log");
  qm.job.TempFolder = Covers("temp");
  qm.job.SplitMultiPageInput = true;
  qm.job.OutputMultiPage = true;
  qm.job.FileTypesToProcess = "TIF,PDF";
  qm.job.BarcodeEnabled = true;
  qm.job.DeleteBarcodePage = true;
  qm.job.BarcodeTypeMask = 2048;  // Code 128, as the Barcode tab stores it
  qm.job.PreIndexBatch = true;
  SetField(0, "Barcode");
  SetAttribute(0, Field::FieldName, "Account");
  SetAttribute(0, Field::FieldInFilename, "1");
  SetAttribute(0, Field::FieldCarryForward, "1");
  QString job = Covers("Covers.qmc");
  ASSERT_TRUE(SaveJobConfig(qm, job));

  const testing_support::ToolResult run = Paste(lines[3]);

  EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
  EXPECT_EQ(FilesIn(Covers("out")), QStringList({"ACC-10041.TIF", "ACC-10041.txt"})) << run.err.toStdString();
  EXPECT_EQ(TiffPages(Covers("out/ACC-10041.TIF")), 2);
  EXPECT_EQ(FilesIn(Covers("in")), QStringList{});
}

}  // namespace
