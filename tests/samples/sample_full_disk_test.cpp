// The sample job run by the program itself ("quillmark Sample.qmc /q", a
// child process) with its temporary or its output folder on a small tmpfs of
// its own that fills up during the run: another file system, so pages are
// copied there rather than renamed. A file size limit would not do: it hits
// the job's database before any page. The tmpfs is mounted in a mount
// namespace of the child's own (unshare, as root), so nothing outside sees it;
// what it held is copied out before the namespace ends. Whatever fails, no
// page is lost, no empty document is left, and the run ends with an error
// status and the reason on standard error.
#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <algorithm>

#include "common/file_move.h"
#include "samples/generator/sample_pages.h"
#include "samples/generator/sample_run.h"
#include "tests/samples/headless_program.h"
#include "tests/support/imaging_tools.h"
#include "tests/support/test_support.h"

namespace {

struct ProgramRun {
  int exitCode = -1;
  QString err;
};

// Runs the program with `mountRoot` a tmpfs that has `freeBytes` left when
// the run starts; its contents end in `snapshot`. Waits for the end however
// long it takes.
ProgramRun RunQuillmarkOnFullTmpfs(const QString& jobFile, const QString& mountRoot, qint64 freeBytes,
                                   const QString& snapshot) {
  static const QString script = QStringLiteral(
      "mount -t tmpfs -o size=8m tmpfs \"$1\" || exit 99\n"
      "avail=$(df -B1 --output=avail \"$1\" | tail -n 1)\n"
      "head -c $((avail - $2)) /dev/zero > \"$1/filler\"\n"
      "\"$3\" \"$4\" /q\n"
      "status=$?\n"
      "rm -f \"$1/filler\"\n"
      "cp -a \"$1/.\" \"$5/\"\n"
      "exit $status\n");
  QProcess process;
  process.setProcessEnvironment(sample_testing::HeadlessEnvironment());
  process.start(QStringLiteral("unshare"),
                {QStringLiteral("--mount"), QStringLiteral("--propagation"), QStringLiteral("private"),
                 QStringLiteral("sh"), QStringLiteral("-c"), script, QStringLiteral("sh"), mountRoot,
                 QString::number(freeBytes), QStringLiteral(QM_QUILLMARK_PROGRAM), jobFile, snapshot});
  EXPECT_TRUE(process.waitForStarted(-1)) << process.errorString().toStdString();
  process.waitForFinished(-1);
  EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
  ProgramRun run;
  run.exitCode = process.exitCode();
  run.err = QString::fromUtf8(process.readAllStandardError());
  return run;
}

QStringList FilesBelow(const QString& folder) {
  QStringList files;
  QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
  while (it.hasNext()) files << it.next();
  // The folders' lock files, which stay, hold no page; nor does an output
  // folder's register of batch seconds.
  files.removeIf(
      [](const QString& file) { return file.endsWith("/.qmlocks") || file.endsWith("/.quillmark-batch-second"); });
  return files;
}

// Pages of an output document as the outside tools count them.
int PagesOf(const QString& document) {
  if (document.endsWith(QStringLiteral(".PDF"), Qt::CaseInsensitive)) {
    const QString info = testing_support::Tool(QStringLiteral("pdfinfo"), {document});
    const QRegularExpressionMatch pages = QRegularExpression(QStringLiteral("Pages:\\s+(\\d+)")).match(info);
    return pages.hasMatch() ? pages.captured(1).toInt() : -1;
  }
  return int(testing_support::TiffInfoField(document, QStringLiteral("Image Width")).size());
}

// The typed pages of the input, by file name; the cover sheets in between
// end as separators and are not counted.
QStringList ContentPageNames(const QStringList& inputNames) {
  QStringList content;
  qsizetype next = 0;
  for (const samples::SampleDocument& document : samples::SampleDocuments()) {
    ++next;  // the cover sheet
    for (size_t p = 0; p < document.pages.size(); ++p) content << inputNames.value(next++);
  }
  return content;
}

// The same job file with one of its folders moved to `folder`.
void MoveJobFolder(const QString& jobFile, const QString& from, const QString& to) {
  QByteArray job = testing_support::ReadAll(jobFile);
  const QByteArray line = (from + QStringLiteral("\r\n")).toUtf8();
  ASSERT_TRUE(job.contains(line)) << from.toStdString();
  job.replace(line, (to + QStringLiteral("\r\n")).toUtf8());
  QFile file(jobFile);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
  file.write(job);
}

}  // namespace

TEST(SampleJobOnAFullDisk, NoPageIsLostAndTheRunFailsWithTheReason) {
  struct Case {
    const char* name;
    const char* fullFolder;  // "temp" or "out": the folder on the tmpfs
    qint64 freeBytes;        // left on the tmpfs when the run starts
  };
  const Case cases[] = {
      // A few pages fit; intake stops at the first that does not, which stays in the input folder.
      {"temporary folder full", "temp", 48 * 1024},
      // The first documents go out; later pages, appends and PDFs do not fit and stay behind.
      {"output folder full", "out", 48 * 1024},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing_support::TempFolder dir;
    const samples::SampleRun run = samples::MakeSampleRun(dir.file("run"), QStringLiteral(QM_BLANK_DB));
    const QStringList inputNames = QDir(run.inputFolder).entryList(QDir::Files, QDir::Name);
    ASSERT_EQ(inputNames.size(), run.inputPages);
    const QStringList content = ContentPageNames(inputNames);
    const QString mountRoot = dir.file("small");
    const QString snapshot = dir.file("snapshot");
    ASSERT_TRUE(QDir().mkpath(mountRoot) && QDir().mkpath(snapshot));
    const QString folder = QString::fromLatin1(c.fullFolder);
    MoveJobFolder(run.jobFile, run.folder + "/" + folder, mountRoot + "/" + folder);

    const ProgramRun result = RunQuillmarkOnFullTmpfs(run.jobFile, mountRoot, c.freeBytes, snapshot);
    if (result.exitCode == 99) GTEST_SKIP() << "no tmpfs can be mounted here: " << result.err.toStdString();

    EXPECT_NE(result.exitCode, 0) << result.err.toStdString();
    EXPECT_TRUE(result.err.contains(QStringLiteral("Disk full"))) << result.err.toStdString();

    // Every typed page is in exactly one place: still an input or batch
    // file, kept beside the input by a batch that ended unreleased, or a
    // page of a released document.
    const QString temp = folder == "temp" ? snapshot + "/temp" : run.folder + "/temp";
    const QString out = folder == "out" ? snapshot + "/out" : run.outputFolder;
    int found = 0;
    for (const QString& where : {run.inputFolder, temp}) {
      for (const QString& name : QDir(where).entryList(QDir::Files | QDir::Hidden, QDir::Name)) {
        EXPECT_FALSE(common::IsMoveTemporary(name)) << name.toStdString();
        found += content.contains(name);
      }
    }
    for (const QString& kept : FilesBelow(run.inputFolder + "/Kept"))
      found += content.contains(QFileInfo(kept).fileName());
    for (const QString& document : FilesBelow(out)) {
      const QFileInfo info(document);
      EXPECT_GT(info.size(), 0) << document.toStdString();
      EXPECT_FALSE(common::IsMoveTemporary(info.fileName())) << document.toStdString();
      if (info.suffix().compare(QStringLiteral("txt"), Qt::CaseInsensitive) != 0) found += PagesOf(document);
    }
    EXPECT_EQ(found, content.size()) << result.err.toStdString();
  }
}
