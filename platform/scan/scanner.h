#pragma once
// A scanner as the batch engine drives it: pick a device, open it, adjust its
// options, and scan pages one by one into TIFF files (one file per page;
// CCITT G4 for black and white). The caller names each page's file in the
// page-start callback and hears of it in the page-done callback, both on the
// calling thread while the scan runs.

#include <sys/types.h>
#include <QList>
#include <QString>
#include <QVariant>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include "common/qm_error.h"
#include "platform/scan/sane_runtime.h"
#include "platform/scan/scan_option.h"

namespace platform::imaging {
struct RawPage;
}

namespace platform::scan {

// What a feeder scan gave: the pages written and, when a failure ended it
// early, that failure.
struct ScanRun {
  int pagesWritten = 0;
  bool cancelled = false;  // the settings dialog was cancelled
  std::optional<common::QmError> failure;
};

class Scanner {
 public:
  // Page `number` (from 1 in each scan) is about to be written: returns the
  // path of its file; an empty path ends the scan.
  using PageStart = std::function<QString(int number)>;
  // The page was written to `path`.
  using PageDone = std::function<void(const QString& path)>;
  // Shows the scanner's settings before a scan; false cancels the scan.
  using SettingsDialog = std::function<bool(Scanner&)>;

  Scanner() = default;
  ~Scanner();
  Scanner(const Scanner&) = delete;
  Scanner& operator=(const Scanner&) = delete;

  // The device Open() uses; empty means the first device SANE lists.
  void SelectDevice(const QString& name) { selected_ = name; }
  QString SelectedDevice() const { return selected_; }

  // Throws common::QmError (68) when there is no scanner or it cannot be opened.
  void Open();
  void Close();
  bool IsOpen() const { return handle_ != nullptr; }
  QString DeviceName() const { return deviceName_; }

  QList<ScanOption> Options() const;
  std::optional<ScanOption> Option(const QString& name) const;
  // Throws common::QmError (5) when the device refuses the option or value.
  void SetOption(const QString& name, const QVariant& value);

  // Duplex as devices offer it: a "source" entry naming duplex, or a
  // "duplex" switch. Without either there is no duplex.
  bool HasDuplex() const;
  bool Duplex() const;
  // Throws common::QmError (5) when duplex is asked of a device without it.
  void SetDuplex(bool on);

  void SetShowSettings(bool on) { showSettings_ = on; }
  bool ShowSettings() const { return showSettings_; }
  // The dialog shown before a scan while ShowSettings() is on; without one
  // (headless) the scan runs with the options as they are.
  void SetSettingsDialog(SettingsDialog dialog) { settingsDialog_ = std::move(dialog); }
  // Sets the dialog and hands back the one it replaces.
  SettingsDialog ExchangeSettingsDialog(SettingsDialog dialog) {
    return std::exchange(settingsDialog_, std::move(dialog));
  }

  // Kept for the job's transfer-mode setting (native or memory transfer);
  // SANE has one way of transferring, so it changes nothing.
  void SetTransferMode(int mode) { transferMode_ = mode; }
  int TransferMode() const { return transferMode_; }

  // Scans while the feeder has pages (one page from a flatbed). A failure
  // ends the scan with the pages written so far and is part of the answer, as
  // batch scanning carries on with whatever pages there are; an empty feeder
  // ends it without one.
  ScanRun ScanPages(const PageStart& pageStart, const PageDone& pageDone);
  // Scans one page into `path`; an existing file is replaced only when the
  // page was scanned and written whole. False when the settings dialog was
  // cancelled; throws common::QmError (57, 68) on a failure.
  bool ScanPageInto(const QString& path);

 private:
  static common::QmError Failure(const QString& error, int number);
  [[noreturn]] static void Fail(const QString& error, int number = common::kDeviceIoError);
  bool FeedsSeveralPages() const;
  bool RunSettingsDialog();
  double Resolution() const;
  // False when the feeder holds no (further) page.
  bool StartPage();
  void ReadPage(imaging::RawPage& image, double dpi);

  void* handle_ = nullptr;
  // Threads of the process before the page's start (kernel IDs), so that a
  // page's end can wait for a reader thread the backend started for it.
  std::vector<pid_t> threadsBeforePage_;
  QString selected_;
  QString deviceName_;
  bool showSettings_ = false;
  SettingsDialog settingsDialog_;
  int transferMode_ = 1;
};

// A settings dialog for as long as this lives; then the one it replaced
// comes back, so a dialog that scans over itself leaves the window's own.
class ScopedSettingsDialog {
 public:
  ScopedSettingsDialog(Scanner& scanner, Scanner::SettingsDialog dialog)
      : scanner_(scanner), previous_(scanner.ExchangeSettingsDialog(std::move(dialog))) {}
  ~ScopedSettingsDialog() { scanner_.SetSettingsDialog(std::move(previous_)); }
  ScopedSettingsDialog(const ScopedSettingsDialog&) = delete;
  ScopedSettingsDialog& operator=(const ScopedSettingsDialog&) = delete;

 private:
  Scanner& scanner_;
  Scanner::SettingsDialog previous_;
};

}  // namespace platform::scan
