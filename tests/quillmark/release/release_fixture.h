#pragma once
// A batch ready for release: page files in the temporary folder with their
// values, on the driver tests' job and folders, with release installed.

#include <sys/types.h>

#include <QImage>
#include <QMap>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <memory>

#include "common/user_folders.h"

#include "tests/quillmark/engine/driver/driver_fixture.h"
#include "tests/support/test_accounts.h"

namespace release_testing {

// A black-and-white G4 TIFF of `pages` 400 x 300 pages at 200 dpi.
QString MakePages(const QString& path, int pages = 1);
// Writes a one-bit image as a one-page G4 TIFF at 200 dpi.
void SaveG4Page(const QString& path, const QImage& image);

// The page file `page` as a PDF file of one page beside it (a black box on
// an A6 page), made at the first call and found there at the next: a batch
// file of PDF pages for a document of image pages and PDF files.
QString OnePagePdfOf(const QString& page);

// How a run ended: its exit status (-1 when it did not exit by itself) and
// what it wrote on standard error.
struct ProgramEnd {
  int status = -1;
  QString errors;
};
// Runs "program job /q" on the offscreen platform to its end.
ProgramEnd RunAutomatic(const QString& program, const QString& job);
using testing_support::GiveFolder;
// The same run by a child that has become `account`, with `home` its home.
ProgramEnd RunAutomaticAs(const testing_support::Account& account, const QString& program, const QString& job,
                          const QString& home);

// A station of an ordinary account: "program job /q" run to its end by a
// child that has become `account`, in `folder`, with `home` as its home
// (its state, configuration and runtime folders home/state, home/config,
// home/run), under `mask` as its umask. `extra` goes into its environment;
// a library it preloads (LD_PRELOAD) is copied beside `program` where that
// is a copy of the build's program the accounts reach. Its exit status (128
// + the signal when it was killed); what it wrote on standard error in
// `errors`, by way of the file `errorFile`.
struct Station {
  testing_support::Account account;
  QString program;
  QString home;
  QString folder;
  mode_t mask = 022;
};
int RunStation(const Station& station, const QString& job, const QString& errorFile, QString& errors,
               const QMap<QString, QString>& extra = {});

class ReleaseTest : public driver_testing::DriverTest {
 protected:
  ReleaseTest();
  // Field 0 "Text" names the file; field 1 "Text" is logged only.
  void UseNameFields();
  // Adds a batch file of `pages` pages with the values of fields 0 and 1.
  void AddPage(const QString& name, const QStringList& values, int pages = 1, const QString& sideText = {},
               const QString& mark = "0");
  // The lines of the index log as written (CR LF ends kept off).
  QStringList IndexLog() const;
  QString Out(const QString& name) const { return Dir("out/" + name); }
  // Pages of an output TIFF or PDF as tiffinfo or pdfinfo count them.
  static int TiffPages(const QString& path);
  static int PdfPages(const QString& path);
  // The export of the table DOCS (IMAGEPATH, PAGES, BATCHID) in "Insert"
  // mode on the connection, with a quoted index log.
  void UseDocsTable(const QString& connection);
  // A pre-indexed job that splits its batch at cover sheets: field 0 reads
  // the cover's barcode, names the output file and carries forward;
  // multi-page output of `outputType`, the index log on, input from
  // `inputFolder` (else in/). Saved as job.qmc; its path.
  QString SaveCoverSheetJob(const QString& outputType = QStringLiteral("TIF"), const QString& inputFolder = {});
  // The same settings on the job as it is, its folders kept, not saved.
  void UseCoverSheetJob(const QString& outputType = QStringLiteral("TIF"));
  // Starts "quillmark job /q" on the offscreen platform.
  static void StartAutomaticRun(QProcess& run, const QString& job);
  // Starts "sh -c script sh args..." in a mount namespace of its own, where
  // it may mount over the test's folders, on the offscreen platform.
  static void StartInOwnMounts(QProcess& run, const QString& script, const QStringList& args);
  // Where the program keeps its records of work in progress in qm's
  // temporary folder, whichever job file runs there: "release" holds the
  // release's journal, "intake" what intake took.
  QString RecordsOf(const QString& /*jobFile*/, const QString& record) const {
    return common::JobStateFolder(QStringLiteral("Quillmark"), qm.job.TempFolder) + u'/' + record;
  }
  // Every file under a folder, relative to it.
  static QStringList AllFilesUnder(const QString& folder);
  // Every entry below `folder`, relative to it, with what each file holds:
  // equal before and after, nothing was put there, taken or changed.
  static QString Contents(const QString& folder);

  // A station of its own under `root` for a child run as an ordinary
  // account (RunStation): the folders of its home (state, settings, runtime
  // files), input, temporary and log folders made, and qm's job given them
  // and `output`: pre-indexed, multi-page, each document named "Doc" by
  // field 0. Its files are root's until the caller hands them over.
  void MakeStationJob(const QString& root, const QString& output);
  // Runs "program root/job.qmc /q" to its end in `root` as `account` (a
  // child that has become it), its home root/home, on the offscreen
  // platform, with `extra` added to its environment. Its exit status (128 +
  // the signal when it was killed); what it wrote on standard error in
  // `errors`.
  int RunStation(const testing_support::Account& account, const QString& program, const QString& root,
                 QString& errors, const QMap<QString, QString>& extra = {});
};

// Stations run as the ordinary test accounts (tests/support/test_accounts.h):
// skipped where no such accounts can be made. `program` is the build's
// program, or a copy where the accounts can start it (the checkout may lie
// in a private folder).
class AccountStationsTest : public ReleaseTest {
 protected:
  void SetUp() override;
  const testing_support::TestAccounts* accounts = nullptr;
  std::unique_ptr<testing_support::ReachableFolder> programs;
  QString program;
};

}  // namespace release_testing
