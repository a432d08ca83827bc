#include "quillmark/engine/intake/scanning.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <optional>

#include "common/file_tools.h"
#include "common/qm_error.h"
#include "platform/imaging/page_file.h"
#include "platform/scan/scanner.h"
#include "quillmark/engine/batch/scanned_barcodes.h"
#include "quillmark/engine/driver/interrupt_line.h"
#include "quillmark/engine/intake/intake_files.h"
#include "quillmark/engine/names/page_names.h"
#include "quillmark/engine/reading/barcode_reading.h"
#include "quillmark/engine/state/job_folder_hold.h"

namespace quillmark {
namespace {

bool Exists(const QString& path) {
  return common::ExistsNoCase(path);
}

// Failing steps of a batch scan are passed over: a scanner that cannot be
// opened yields no pages, and the batch goes on with what there is.
template <typename Step>
void Try(Step step) {
  try {
    step();
  } catch (const std::exception&) {
  }
}

void ScanPass(QuillmarkState& qm) {
  platform::scan::Scanner& scanner = qm.services.scanner();
  Try([&] {
    scanner.Open();
    scanner.SetTransferMode(qm.program.ScanMode);
  });
  if (qm.Duplex()) {
    // Duplex is only ever switched off here; what it is to do when on is the device's.
    Try([&] {
      if (!scanner.Duplex()) scanner.SetDuplex(false);
    });
  }
  Try([&] {
    // The scanner writes the page where NextScanPageName gave, and hands
    // that back.
    scanner.ScanPages([&](int) { return NextScanPageName(qm).ToOpen(); },
                      [&](const QString& page) { KeepScannedBarcodes(qm, common::HeldFile(page)); });
  });
  scanner.Close();
}

}  // namespace

common::HeldFile NextScanPageName(QuillmarkState& qm) {
  BatchState& batch = qm.batch;
  const QString current = qm.AsNamed(batch.CurrentFile);
  QString name = GetFilenameNumber(qm, current, batch.ScanPageCounter);
  while (!name.isEmpty() && Exists(qm.Held(name).ToOpen()))
    name = GetFilenameNumber(qm, current, ++batch.ScanPageCounter);
  MainWindowPort& window = qm.services.window();
  window.SetStatusPanel(1, qm.AsNamed(name));
  window.SetCaption(QStringLiteral("Quillmark: Scanning - Page %1").arg(batch.ScanPageCounter));
  window.SetStatusPanel(2, QStringLiteral("Scanning - Page %1").arg(batch.ScanPageCounter));
  ++batch.ScanPageCounter;
  return qm.Held(name);
}

void KeepScannedBarcodes(QuillmarkState& qm, const common::HeldFile& page) {
  if (qm.job.BarcodeWhileScanning && qm.job.BarcodeEnabled)
    AddScannedBarcode(qm, BarcodeImage(qm, page.ToOpen()), qm.AsNamed(page));
}

void ScanBatch(QuillmarkState& qm) {
  BatchState& batch = qm.batch;
  if (batch.BatchFolder.size() < 3) batch.BatchFolder = qm.InputFolder();
  const QString base = GetFilename(qm);
  // Made by the one walk: never where a link it does not follow points.
  common::CreateFolderPath(batch.BatchFolder);
  // Pages scanned into the input folder go into the folder judged now, held
  // for the scan (a running batch holds it already), whoever points a link
  // on the way elsewhere between two pages.
  std::optional<JobFolderHold> input;
  if (batch.BatchFolder == qm.InputFolder()) input.emplace(qm, batch.BatchFolder, QStringLiteral("input"));
  if (input && !input->refusal().isEmpty()) {
    qm.services.prompter().Message(input->refusal() + QStringLiteral("  Nothing was scanned."),
                                   QStringLiteral("Cannot Scan"), common::MsgButtons::OK, common::MsgIcon::Critical);
    return;
  }
  // The pages scanned from here on are a batch waiting in the temporary folder.
  SetBatchWaits(true);
  batch.CurrentFile = qm.Held(common::JoinPath(batch.BatchFolder, base + QStringLiteral(".TIF")));
  batch.ScanPageCounter = 1;
  qm.services.scanner().SetShowSettings(qm.ShowScanSettings());
  ScanPass(qm);
  while (qm.job.mScanMore && qm.services.prompter().Message(QStringLiteral("Scan more pages?"), QString(),
                                                            common::MsgButtons::YesNo) == common::MsgResult::Yes) {
    ScanPass(qm);
  }
}

// The scanner writes TIFF pages. A page named for another type (a JPEG page
// of the batch) is scanned beside it and written in its own type, replacing
// it only once the page is complete. False when nothing was scanned.
bool ScanOnePageInto(QuillmarkState& qm, const QString& file) {
  platform::scan::Scanner& scanner = qm.services.scanner();
  const QString extension = common::GetFileExtension(file);
  const bool jpeg = extension == QStringLiteral("JPG");
  if (extension == QStringLiteral("TIF")) return scanner.ScanPageInto(file);
  if (!jpeg && !QFileInfo::exists(file))
    throw common::QmError(common::kInvalidFileFormat,
                          QStringLiteral("A page cannot be scanned into a %1 file: %2").arg(extension, file), file);
  const QString scanned = common::JoinPath(
      common::GetFolderPart(file), QStringLiteral(".") + common::GetFileNamePart(file) + QStringLiteral(".scan.tif"));
  try {
    if (!scanner.ScanPageInto(scanned)) return false;
    const platform::imaging::Page page = platform::imaging::ReadPage(scanned, 1);
    if (jpeg)
      platform::imaging::SavePage(file, page, platform::imaging::FileType::Jpeg, page.type, page.compression);
    else
      platform::imaging::WritePage(file, 1, page);  // in the type the file's content has
  } catch (...) {
    // This step's own hidden name beside the page; the page's folder may be
    // a record's, which other stations share, so only the file it made goes.
    common::RemoveOwnFile(scanned);
    throw;
  }
  common::RemoveOwnFile(scanned);
  return true;
}

void RescanPage(QuillmarkState& qm) {
  const common::HeldFile file = qm.batch.CurrentFile;
  if (qm.services.window().GetPageCount() != 1) {
    qm.services.prompter().Message(
        QStringLiteral("Rescan feature is not available with multi-page files.  Please click the Open button to use "
                       "your image viewer to rescan this page."),
        QStringLiteral("Feature Not Available"), common::MsgButtons::OK, common::MsgIcon::Information);
    return;
  }
  platform::scan::Scanner& scanner = qm.services.scanner();
  try {
    scanner.Open();
    ScanOnePageInto(qm, file.ToOpen());
    scanner.Close();
  } catch (const std::exception&) {
    scanner.Close();
    // The page is reached through the folder the batch holds; the user
    // knows it by the job's name.
    qm.services.prompter().Message(QStringLiteral("Cannot rescan file: ") + qm.AsNamed(file) +
                                       QStringLiteral(".  Check scanner settings and file validity."),
                                   QStringLiteral("Error during rescan"), common::MsgButtons::OK,
                                   common::MsgIcon::Critical);
    return;
  }
  qm.services.window().SetZoom();
}

void ScanToInputFolder(QuillmarkState& qm) {
  // The pages wait in the input folder for a later batch; a batch that is
  // open meanwhile keeps its folder, its file and its page count.
  BatchState& batch = qm.batch;
  const QString folder = batch.BatchFolder;
  const common::HeldFile file = batch.CurrentFile;
  const qint32 counter = batch.ScanPageCounter;
  batch.CurrentFile = {};
  batch.BatchFolder = qm.InputFolder();
  ScanBatch(qm);
  if (batch.JobIdle) return;
  batch.BatchFolder = folder;
  batch.CurrentFile = file;
  batch.ScanPageCounter = counter;
}

void ToggleScanSettings(QuillmarkState& qm) {
  // The operator's choice is the job's own again, starting from what was shown.
  qm.job.mSettings = !qm.ShowScanSettings();
  qm.overrides.ShowScanSettings.reset();
  qm.services.scanner().SetShowSettings(qm.job.mSettings);
}

void ToggleScanMore(QuillmarkState& qm) {
  qm.job.mScanMore = !qm.job.mScanMore;
}

void ToggleDuplex(QuillmarkState& qm) {
  qm.job.mDuplex = !qm.Duplex();
  qm.overrides.Duplex.reset();
}

void AddPagesToBatch(QuillmarkState& qm) {
  qm.services.prompter().Message(QStringLiteral("This feature will be implemented in the next version of Quillmark."),
                                 QString(), common::MsgButtons::OK);
}

}  // namespace quillmark
