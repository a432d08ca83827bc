#include "quillmark/engine/intake/scanning.h"

#include <QDir>
#include <QFileInfo>

#include "common/file_tools.h"
#include "platform/scan/scanner.h"
#include "quillmark/engine/batch/scanned_barcodes.h"
#include "quillmark/engine/intake/intake_files.h"
#include "quillmark/engine/names/page_names.h"
#include "quillmark/engine/reading/barcode_reading.h"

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
    scanner.ScanPages([&](int) { return NextScanPageName(qm); },
                      [&](const QString& page) { KeepScannedBarcodes(qm, page); });
  });
  scanner.Close();
}

}  // namespace

QString NextScanPageName(QuillmarkState& qm) {
  BatchState& batch = qm.batch;
  QString name = GetFilenameNumber(qm, batch.CurrentFile, batch.ScanPageCounter);
  while (!name.isEmpty() && Exists(name)) name = GetFilenameNumber(qm, batch.CurrentFile, ++batch.ScanPageCounter);
  MainWindowPort& window = qm.services.window();
  window.SetStatusPanel(1, name);
  window.SetCaption(QStringLiteral("Quillmark: Scanning - Page %1").arg(batch.ScanPageCounter));
  window.SetStatusPanel(2, QStringLiteral("Scanning - Page %1").arg(batch.ScanPageCounter));
  ++batch.ScanPageCounter;
  return name;
}

void KeepScannedBarcodes(QuillmarkState& qm, const QString& page) {
  if (qm.job.BarcodeWhileScanning && qm.job.BarcodeEnabled) AddScannedBarcode(qm, BarcodeImage(qm, page), page);
}

void ScanBatch(QuillmarkState& qm) {
  BatchState& batch = qm.batch;
  if (batch.BatchFolder.size() < 3) batch.BatchFolder = qm.InputFolder();
  const QString base = GetFilename(qm);
  if (!QFileInfo(batch.BatchFolder).isDir()) QDir().mkdir(batch.BatchFolder);
  batch.CurrentFile = common::JoinPath(batch.BatchFolder, base + QStringLiteral(".TIF"));
  batch.ScanPageCounter = 1;
  qm.services.scanner().SetShowSettings(qm.ShowScanSettings());
  ScanPass(qm);
  while (qm.job.mScanMore && qm.services.prompter().Message(QStringLiteral("Scan more pages?"), QString(),
                                                            common::MsgButtons::YesNo) == common::MsgResult::Yes) {
    ScanPass(qm);
  }
}

void RescanPage(QuillmarkState& qm) {
  const QString file = qm.batch.CurrentFile;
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
    scanner.ScanPageInto(file);
    scanner.Close();
  } catch (const std::exception&) {
    scanner.Close();
    qm.services.prompter().Message(
        QStringLiteral("Cannot rescan file: ") + file + QStringLiteral(".  Check scanner settings and file validity."),
        QStringLiteral("Error during rescan"), common::MsgButtons::OK, common::MsgIcon::Critical);
    return;
  }
  qm.services.window().SetZoom();
}

void ScanToInputFolder(QuillmarkState& qm) {
  qm.batch.CurrentFile.clear();
  qm.batch.BatchFolder = qm.InputFolder();
  ScanBatch(qm);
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
