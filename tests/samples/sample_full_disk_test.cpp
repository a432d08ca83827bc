// The sample job run by the program itself ("quillmark Sample.qmc /q", a
// child process) with its temporary or its output folder on another file
// system that fills up: a file size limit the child inherits makes every
// write past it fail as a full disk does, and /dev/shm is another file
// system, so pages are copied there rather than renamed. Whatever fails, no
// page is lost, no empty document is left, and the run ends with an error
// status and the reason on standard error.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <algorithm>
#include <csignal>

#include "common/file_move.h"
#include "samples/generator/sample_pages.h"
#include "samples/generator/sample_run.h"
#include "tests/support/imaging_tools.h"
#include "tests/support/test_support.h"

namespace {

struct ProgramRun {
  int exitCode = -1;
  QString err;
};

// The program, without a display, with every file it writes limited to
// `fileSizeLimit` bytes. Waits for its end however long it takes.
ProgramRun RunQuillmark(const QString& jobFile, rlim_t fileSizeLimit) {
  QProcess process;
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.remove(QStringLiteral("DISPLAY"));
  environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
  environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
  process.setProcessEnvironment(environment);
  process.setChildProcessModifier([fileSizeLimit] {
    // Ignored, a write past the limit fails with EFBIG instead of ending the program.
    std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit limit {};
    getrlimit(RLIMIT_FSIZE, &limit);
    limit.rlim_cur = fileSizeLimit;
    setrlimit(RLIMIT_FSIZE, &limit);
  });
  process.start(QStringLiteral(QM_QUILLMARK_PROGRAM), {jobFile, QStringLiteral("/q")});
  EXPECT_TRUE(process.waitForStarted(-1)) << process.errorString().toStdString();
  process.waitForFinished(-1);
  EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
  return {process.exitCode(), QString::fromUtf8(process.readAllStandardError())};
}

QStringList FilesBelow(const QString& folder) {
  QStringList files;
  QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
  while (it.hasNext()) files << it.next();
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

qint64 SmallestFile(const QStringList& paths) {
  qint64 smallest = -1;
  for (const QString& path : paths) {
    const qint64 size = QFileInfo(path).size();
    if (smallest < 0 || size < smallest) smallest = size;
  }
  return smallest;
}

}  // namespace

TEST(SampleJobOnAFullDisk, NoPageIsLostAndTheRunFailsWithTheReason) {
  struct Case {
    const char* name;
    const char* fullFolder;  // "temp" or "out": the folder on the other file system
    double limitShare;       // the file size limit as a share of the smallest typed page
  };
  const Case cases[] = {
      // Not one typed page fits: intake stops at the first, which stays in the input folder.
      {"temporary folder full", "temp", 0.5},
      // Single pages fit and go out; documents that grow past the limit, and
      // their PDFs, do not: those pages stay behind in the temporary folder.
      {"output folder full", "out", 1.5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing_support::TempFolder dir;
    QTemporaryDir other(QStringLiteral("/dev/shm/qm-full-XXXXXX"));
    ASSERT_TRUE(other.isValid());
    const samples::SampleRun run = samples::MakeSampleRun(dir.file("run"), QStringLiteral(QM_BLANK_DB));
    const QStringList inputNames = QDir(run.inputFolder).entryList(QDir::Files, QDir::Name);
    ASSERT_EQ(inputNames.size(), run.inputPages);
    const QStringList content = ContentPageNames(inputNames);
    QStringList contentPaths;
    for (const QString& name : content) contentPaths << run.inputFolder + "/" + name;
    const QString full = other.filePath(QString::fromLatin1(c.fullFolder));
    MoveJobFolder(run.jobFile, run.folder + "/" + c.fullFolder, full);
    const QString temp = QString::fromLatin1(c.fullFolder) == "temp" ? full : run.folder + "/temp";
    const QString out = QString::fromLatin1(c.fullFolder) == "out" ? full : run.outputFolder;

    const ProgramRun result = RunQuillmark(run.jobFile, rlim_t(double(SmallestFile(contentPaths)) * c.limitShare));

    EXPECT_NE(result.exitCode, 0) << result.err.toStdString();
    EXPECT_TRUE(result.err.contains(QStringLiteral("Disk full"))) << result.err.toStdString();

    // Every typed page is in exactly one place: still an input or batch
    // file, or a page of a released document.
    int found = 0;
    for (const QString& folder : {run.inputFolder, temp}) {
      for (const QString& name : QDir(folder).entryList(QDir::Files, QDir::Name)) found += content.contains(name);
    }
    for (const QString& document : FilesBelow(out)) {
      const QFileInfo info(document);
      EXPECT_GT(info.size(), 0) << document.toStdString();
      EXPECT_FALSE(common::IsMoveTemporary(info.fileName())) << document.toStdString();
      if (info.suffix().compare(QStringLiteral("txt"), Qt::CaseInsensitive) != 0) found += PagesOf(document);
    }
    EXPECT_EQ(found, content.size()) << result.err.toStdString();
    for (const QString& folder : {run.inputFolder, temp}) {
      for (const QString& name : QDir(folder).entryList(QDir::Files | QDir::Hidden)) {
        EXPECT_FALSE(common::IsMoveTemporary(name)) << name.toStdString();
      }
    }
  }
}
