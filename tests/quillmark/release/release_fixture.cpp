/*
 * Builds the pages, batch entries and job settings that release tests work on, then runs the
 * program against them or reads back what it wrote. The constructor leaves an empty batch with
 * fixed identity and start time, and AddPage extends its file list, value list and last index
 * together, so a test adds pages before it releases. Runs in child processes instead read a saved
 * job file and share nothing with the state in memory. Those helpers differ mainly in whose
 * account and which environment the child gets. The readers turn logs, folders and page counts
 * into plain values that tests compare.
 */
#include "tests/quillmark/release/release_fixture.h"

#include "quillmark/engine/job/job_config.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QImage>
#include <QPageSize>
#include <QFile>
#include <QPdfWriter>
#include <QPainter>
#include <QRegularExpression>
#include <string>
#include <vector>

#include "common/text_file.h"
#include "platform/imaging/page_file.h"
#include "quillmark/release/finalize.h"
#include "tests/support/imaging_tools.h"
#include "tests/support/test_support.h"

// POSIX leaves this declaration to the program; RunStation copies the inherited entries from it.
extern char** environ;

namespace release_testing {

using namespace quillmark;

void SaveG4Page(const QString& path, const QImage& image) {
  platform::imaging::Page page;
  page.image = image;
  page.type = platform::imaging::PageType::BlackAndWhite;
  page.compression = platform::imaging::Compression::CcittGroup4;
  page.xDpi = page.yDpi = 200;
  platform::imaging::SavePage(path, page, platform::imaging::FileType::Tiff, page.type, page.compression);
}

// The black box grows by ten rows a page, so pages can be told apart: page 1 fills rows 20 to 49,
// page 2 rows 20 to 59. Up to 26 pages keep the box within the 300 rows.
QString MakePages(const QString& path, int pages) {
  const QString page = path + ".page.tif";
  for (int k = 1; k <= pages; ++k) {
    QImage image(400, 300, QImage::Format_Mono);
    image.setColor(0, qRgb(255, 255, 255));
    image.setColor(1, qRgb(0, 0, 0));
    // A new QImage holds undefined pixels, so each page is cleared to index 0, white here, before
    // the box is drawn with index 1.
    image.fill(0);
    for (int y = 20; y < 40 + 10 * k; ++y)
      for (int x = 20; x < 200; ++x) image.setPixel(x, y, 1);
    SaveG4Page(page, image);
    platform::imaging::AppendPages(path, page, 1, 1);
    // The single page is only a stepping stone; left behind, it would show up in listings of the
    // folder.
    QFile::remove(page);
  }
  return path;
}

ReleaseTest::ReleaseTest() {
  InstallRelease(qm);
  for (const char* folder : {"temp", "out", "log"}) QDir().mkpath(Dir(folder));
  qm.job.LoggingEnabled = true;
  qm.batch.BatchFolder = qm.job.TempFolder;
  // A fixed start time keeps anything derived from it the same from run to run.
  qm.batch.BatchStartTime = QDateTime(QDate(2026, 3, 7), QTime(14, 5, 9));
  qm.batch.CurrentBatchId = "B1";
  qm.batch.JobIdle = false;
  qm.batch.BatchFiles = BatchFileList{};
  qm.batch.IndexValues = IndexValueList{};
  // No file yet: AddPage keeps this at the list's size less one, so the first page makes it 0.
  qm.batch.LastFileIndex = -1;
}

void ReleaseTest::UseNameFields() {
  SetField(0, "Text");
  SetAttribute(0, Field::FieldInFilename, "1");
  SetField(1, "Text");
}

// Only a name ending in .TIF gets real pages, and `pages` counts for nothing else. Another file
// gets placeholder bytes unless it exists already, so a test can put its own document there first.
void ReleaseTest::AddPage(const QString& name, const QStringList& values, int pages, const QString& sideText,
                          const QString& mark) {
  const QString path = Dir("temp/" + name);
  if (name.endsWith(".TIF", Qt::CaseInsensitive))
    MakePages(path, pages);
  else if (!QFileInfo::exists(path))
    common::WriteFileBytesAtomic(path, "document");
  BatchFileEntry entry;
  entry[BatchFile::Name] = name;
  // Three capitals at most: "p1.TIF" gives "TIF", and "a.jpeg" gives "JPE".
  entry[BatchFile::Extension] = name.section('.', -1).left(3).toUpper();
  entry[BatchFile::SideText] = sideText;
  entry[BatchFile::Mark] = mark;
  qm.batch.BatchFiles->push_back(entry);
  // Values are matched to their file by position, so both lists must grow in the same call.
  qm.batch.IndexValues->push_back(values);
  qm.batch.LastFileIndex = qint32(qm.batch.BatchFiles->size()) - 1;
}

QStringList ReleaseTest::IndexLog() const {
  if (!QFileInfo::exists(qm.batch.IndexLogPath)) return {};
  const QByteArray bytes = common::ReadFileBytes(qm.batch.IndexLogPath);
  QStringList lines = QString::fromUtf8(bytes).split("\r\n");
  // A log ending in CR LF splits into its lines and one empty piece, which is dropped. A last line
  // without its end is kept, and an empty log gives no lines.
  if (!lines.isEmpty() && lines.last().isEmpty()) lines.removeLast();
  return lines;
}

int ReleaseTest::TiffPages(const QString& path) {
  // tiffinfo prints this field once for each page directory, so the number of entries is the
  // number of pages.
  return int(testing_support::TiffInfoField(path, "Compression Scheme").size());
}

int ReleaseTest::PdfPages(const QString& path) {
  const QString info = testing_support::Tool("pdfinfo", {path});
  const QRegularExpressionMatch m = QRegularExpression("Pages:\\s+(\\d+)").match(info);
  // -1 cannot be mistaken for a count when pdfinfo reports no pages, as for an unreadable file.
  return m.hasMatch() ? m.captured(1).toInt() : -1;
}

QString ReleaseTest::Contents(const QString& folder) {
  QStringList entries;
  QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                  QDirIterator::Subdirectories);
  while (it.hasNext()) {
    const QString path = it.next();
    const QString name = QDir(folder).relativeFilePath(path);
    entries << (QFileInfo(path).isFile() ? name + '=' + QString::fromLatin1(common::ReadFileBytes(path).toHex().left(64))
                                         : name);
  }
  // The iterator promises no order, so two listings of the same tree compare equal only once
  // sorted.
  entries.sort();
  return entries.join(' ');
}

QStringList ReleaseTest::AllFilesUnder(const QString& folder) {
  QStringList files;
  for (QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories); it.hasNext();) {
    const QString file = it.next();
    // The folders' lock files stay where locks were taken, and an output
    // folder keeps the register of batch seconds given out: no output.
    const QString name = QFileInfo(file).fileName();
    if (name != ".qmlocks" && name != ".quillmark-batch-second") files << QDir(folder).relativeFilePath(file);
  }
  files.sort();
  return files;
}

// The job is set in memory only: the caller saves it as root/job.qmc, where RunStation looks for
// it. A failed assertion leaves just this function, so the caller goes on unless it checks.
void ReleaseTest::MakeStationJob(const QString& root, const QString& output) {
  for (const char* folder : {"/home/state", "/home/config", "/home/run", "/in", "/temp", "/log"})
    ASSERT_TRUE(QDir().mkpath(root + folder));
  NewJob();
  qm.job.InputFolder = root + "/in";
  qm.job.TempFolder = root + "/temp";
  qm.job.LogFolder = root + "/log";
  qm.job.OutputFolder = output;
  qm.job.PreIndexBatch = true;
  qm.job.OutputMultiPage = true;
  SetField(0, "Fixed", "Doc");
  SetAttribute(0, Field::FieldInFilename, "1");
}

int ReleaseTest::RunStation(const testing_support::Account& account, const QString& program, const QString& root,
                            QString& errors, const QMap<QString, QString>& extra) {
  // The qualified name is needed because the member hides the free function. The umask stays at
  // the station's default, 022.
  return release_testing::RunStation({account, program, root + "/home", root}, root + "/job.qmc", Dir("errors.txt"),
                                     errors, extra);
}

void ReleaseTest::UseDocsTable(const QString& connection) {
  qm.job.LoggingEnabled = true;
  qm.job.LogQuotes = true;
  qm.job.DbMode = "Insert";
  qm.job.DbSource = connection;
  qm.job.DbTable = "DOCS";
  qm.job.DbImageColumn = "IMAGEPATH";
  qm.job.DbPageCountColumn = "PAGES";
  qm.job.DbBatchIdColumn = "BATCHID";
}

namespace {

// Must come before the start. Setting an environment replaces the whole of it, so this begins with
// a copy of the test's own.
void OnOffscreenPlatform(QProcess& run) {
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert("QT_QPA_PLATFORM", "offscreen");
  run.setProcessEnvironment(environment);
}

}  // namespace

QString ReleaseTest::SaveCoverSheetJob(const QString& outputType, const QString& inputFolder) {
  NewJob();
  if (!inputFolder.isEmpty()) qm.job.InputFolder = inputFolder;
  UseCoverSheetJob(outputType);
  QString path = Dir("job.qmc");
  EXPECT_TRUE(quillmark::SaveJobConfig(qm, path));
  return path;
}

void ReleaseTest::UseCoverSheetJob(const QString& outputType) {
  qm.job.PreIndexBatch = true;
  qm.job.BarcodeEnabled = true;
  qm.job.DeleteBarcodePage = true;
  qm.job.OutputFileType = outputType;
  qm.job.OutputMultiPage = true;
  qm.job.LoggingEnabled = true;
  SetField(0, "Barcode");
  SetAttribute(0, Field::FieldCarryForward, "1");
  SetAttribute(0, Field::FieldInFilename, "1");
}

void AccountStationsTest::SetUp() {
  const QString unavailable = testing_support::TestAccounts::Unavailable();
  // The skip returns at once, leaving `accounts` null and `program` empty; the test body does not
  // run.
  if (!unavailable.isEmpty()) GTEST_SKIP() << unavailable.toStdString();
  accounts = &testing_support::TestAccounts::Get();
  programs = std::make_unique<testing_support::ReachableFolder>();
  program = testing_support::ProgramReachableBy(accounts->operatorAccount(), QM_QUILLMARK_PROGRAM, *programs);
  ASSERT_FALSE(program.isEmpty());
}

// Returns once the program is running; the caller holds `run` and waits for it or stops it.
void ReleaseTest::StartAutomaticRun(QProcess& run, const QString& job) {
  OnOffscreenPlatform(run);
  run.start(QM_QUILLMARK_PROGRAM, {job, "/q"});
  ASSERT_TRUE(run.waitForStarted(-1));
}

QString OnePagePdfOf(const QString& page) {
  const QString pdf = QFileInfo(page).path() + "/" + QFileInfo(page).completeBaseName() + ".pdf";
  if (QFile::exists(pdf)) return pdf;
  QPdfWriter writer(pdf);
  writer.setPageSize(QPageSize(QPageSize::A6));
  writer.setResolution(150);
  // Declared after the writer, the painter is destroyed first and ends the document, so the file
  // is complete when the path reaches the caller.
  QPainter painter(&writer);
  painter.fillRect(QRect(20, 20, writer.width() / 2, writer.height() / 3), Qt::black);
  return pdf;
}

int RunStation(const Station& station, const QString& job, const QString& errorFile, QString& errors,
               const QMap<QString, QString>& extra) {
  QMap<QString, QString> settings{{"HOME", station.home},
                                  {"XDG_STATE_HOME", station.home + "/state"},
                                  {"XDG_CONFIG_HOME", station.home + "/config"},
                                  {"XDG_RUNTIME_DIR", station.home + "/run"},
                                  {"QT_QPA_PLATFORM", "offscreen"}};
  // Values in `extra` replace the defaults above where the keys are equal.
  settings.insert(extra);
  if (const QString shim = settings.value("LD_PRELOAD"); !shim.isEmpty() && station.program != QM_QUILLMARK_PROGRAM) {
    const QString copy = QFileInfo(station.program).dir().filePath(QFileInfo(shim).fileName());
    if (!QFile::exists(copy)) {
      EXPECT_TRUE(QFile::copy(shim, copy)) << copy.toStdString();
    }
    settings.insert("LD_PRELOAD", copy);
  }
  std::vector<std::string> environment;
  for (char** entry = environ; *entry; ++entry) {
    const QString text = QString::fromLocal8Bit(*entry);
    // An inherited entry that the settings also name is left out, so the child never sees two
    // values for one key: "HOME=/root" gives way to the station's home.
    if (!settings.contains(text.section('=', 0, 0))) environment.push_back(*entry);
  }
  for (auto it = settings.cbegin(); it != settings.cend(); ++it)
    environment.push_back((it.key() + '=' + it.value()).toStdString());
  // These pointers lead into the strings of `environment`, so they are taken after its last
  // push_back; a later one could move the strings.
  std::vector<char*> envp;
  for (std::string& entry : environment) envp.push_back(entry.data());
  envp.push_back(nullptr);
  std::string programPath = QFile::encodeName(station.program).toStdString();
  std::string jobPath = QFile::encodeName(job).toStdString();
  std::string quiet = "/q";
  char* argv[] = {programPath.data(), jobPath.data(), quiet.data(), nullptr};
  // Opened here, before the child changes account, so the account needs no right to the file,
  // which has mode 0600. The copy on descriptor 2 survives execve, while this one closes there.
  const int err = ::open(QFile::encodeName(errorFile).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  const QByteArray folder = QFile::encodeName(station.folder);
  const mode_t mask = station.mask;
  const int status = testing_support::RunAsAccount(station.account, [&] {
    // 126 means the child could not redirect its errors or enter the folder, and the program was
    // never started.
    if (err < 0 || ::dup2(err, 2) < 0 || ::chdir(folder.constData()) != 0) return 126;
    ::umask(mask);
    ::execve(argv[0], argv, envp.data());
    // Reached only when execve failed, since it does not return otherwise.
    return 127;
  });
  if (err >= 0) ::close(err);
  errors = QString::fromLocal8Bit(testing_support::ReadAll(errorFile));
  return status;
}

ProgramEnd RunAutomatic(const QString& program, const QString& job) {
  QProcess run;
  OnOffscreenPlatform(run);
  run.start(program, {job, "/q"});
  // No time limit: a program that hangs holds the test with it.
  EXPECT_TRUE(run.waitForFinished(-1));
  return {run.exitStatus() == QProcess::NormalExit ? run.exitCode() : -1,
          QString::fromUtf8(run.readAllStandardError())};
}

ProgramEnd RunAutomaticAs(const testing_support::Account& account, const QString& program, const QString& job,
                          const QString& home) {
  QProcess run;
  // Starts empty, unlike the other runs, so nothing of the test's own environment reaches the
  // account.
  QProcessEnvironment environment;
  environment.insert("PATH", "/usr/bin:/bin");
  environment.insert("HOME", home);
  environment.insert("QT_QPA_PLATFORM", "offscreen");
  run.setProcessEnvironment(environment);
  run.setChildProcessModifier([&account] {
    // Runs in the child before the program is loaded. _exit skips the exit handlers and buffers
    // copied from the test process, and 125 marks a failed change of account.
    if (!testing_support::BecomeAccount(account)) ::_exit(125);
  });
  run.start(program, {job, "/q"});
  ProgramEnd end;
  if (!run.waitForFinished(-1)) return end;
  end.errors = QString::fromUtf8(run.readAllStandardError());
  end.status = run.exitStatus() == QProcess::NormalExit ? run.exitCode() : -1;
  return end;
}

void ReleaseTest::StartInOwnMounts(QProcess& run, const QString& script, const QStringList& args) {
  OnOffscreenPlatform(run);
  // The "sh" after the script becomes its $0, so the first of `args` is $1. Private propagation
  // keeps the script's mounts from appearing outside its namespace.
  run.start("unshare", QStringList{"--mount", "--propagation", "private", "sh", "-c", script, "sh"} + args);
}

}  // namespace release_testing
