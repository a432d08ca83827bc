/*
 * Runs the scanner class against SANE's test backend and inspects the TIFF files it writes with
 * the libtiff tools. The fixture opens the device with its initial options before each test; a
 * test then sets options, scans through the callbacks or into one named file, and checks the
 * files, the returned run and the callback record. Multi-page scans report failures and cancelling
 * in that run, while single-page scans, opening and setting options throw.
 */
#include "platform/scan/scanner.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include "tests/platform/scan/scan_test_support.h"
#include "tests/support/test_support.h"

namespace {

using common::QmError;
using platform::scan::Scanner;
using platform::scan::ScanRun;
using platform::scan::ScopedSettingsDialog;
using scan_testing::ToolOutput;

// Pads the number with zeros to four digits, so page 10 becomes "Scan - 0010.TIF".
QString PageName(const testing_support::TempFolder& dir, int number) {
  return dir.file(QString("Scan - %1.TIF").arg(number, 4, 10, QChar('0')));
}

// Each test gets a folder and a scanner of its own, but the device's options outlive the scanner
// object, so they are put back in SetUp. A fatal failure there keeps the test body from running.
// The scanner is declared last and so is destroyed before the folder it writes to.
class ScannerTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_NO_THROW(scan_testing::OpenTestScanner(scanner_)); }
  // A refused option marks the test as failed but only returns from this helper; the calling test
  // carries on.
  void Set(const QString& name, const QVariant& value) {
    ASSERT_NO_THROW(scanner_.SetOption(name, value)) << name.toStdString();
  }

  testing_support::TempFolder dir_;
  Scanner scanner_;
};

TEST(ScanDevices, TheTestScannerIsListed) {
  QStringList names;
  for (const auto& device : platform::scan::ListScanDevices()) names << device.name;
  EXPECT_TRUE(names.contains("test:0"));
  EXPECT_TRUE(names.contains("test:1"));
}

TEST_F(ScannerTest, FeederScanWritesNumberedG4PagesThroughTheCallbacks) {
  Set("source", "Automatic Document Feeder");
  Set("mode", "Gray");
  Set("depth", 1);
  Set("resolution", 100.0);
  Set("test-picture", "Grid");

  QStringList started, done;
  const ScanRun run = scanner_.ScanPages(
      [&](int number) {
        // Remembers each name handed out, so that the finished pages can be compared with it in
        // number and order.
        started << PageName(dir_, number);
        return started.last();
      },
      [&](const QString& path) {
        EXPECT_TRUE(QFile::exists(path)) << "page-done comes after the page is written";
        done << path;
      });

  // SANE's test feeder runs empty after ten pages; that ends the scan without an error.
  EXPECT_EQ(run.pagesWritten, 10);
  EXPECT_FALSE(run.failure);
  // The feeder running empty must not leave a name that was asked for without a finished page.
  EXPECT_EQ(done, started);
  ASSERT_EQ(done.size(), 10);
  EXPECT_TRUE(done.last().endsWith("Scan - 0010.TIF"));
  for (const QString& path : done) {
    const QString info = ToolOutput({"tiffinfo", path});
    // One directory in each file means that every page went to its own TIFF rather than being
    // appended to one.
    EXPECT_EQ(info.count("TIFF Directory at offset"), 1) << path.toStdString();
    EXPECT_TRUE(info.contains("Compression Scheme: CCITT Group 4")) << info.toStdString();
    EXPECT_TRUE(info.contains("Bits/Sample: 1"));
    // 80 mm at 100 dpi is 80 / 25.4 * 100 = 314.96 pixels and 100 mm is 393.70; the size expected
    // below is the whole part of each.
    EXPECT_TRUE(info.contains("Resolution: 100, 100 pixels/inch"));
    // 80 mm by 100 mm at 100 dpi.
    EXPECT_TRUE(info.contains("Image Width: 314 Image Length: 393")) << info.toStdString();
  }
  EXPECT_EQ(QDir(dir_.path()).entryList(QDir::Files).size(), 10) << "no temporary files are left";
}

TEST_F(ScannerTest, PageStartCanEndTheScanAndAFlatbedGivesOnePage) {
  Set("source", "Automatic Document Feeder");
  // An empty name for page 3 ends the scan, even though the feeder still has pages.
  int written = scanner_.ScanPages([&](int n) { return n <= 2 ? PageName(dir_, n) : QString(); }, nullptr).pagesWritten;
  EXPECT_EQ(written, 2);
  EXPECT_FALSE(QFile::exists(PageName(dir_, 3)));

  Set("source", "Flatbed");
  // Numbering starts at 1 again for each call, so the single flatbed page is named 10 + 1 = 11.
  written = scanner_.ScanPages([&](int n) { return PageName(dir_, 10 + n); }, nullptr).pagesWritten;
  EXPECT_EQ(written, 1);
  EXPECT_TRUE(QFile::exists(PageName(dir_, 11)));
  EXPECT_FALSE(QFile::exists(PageName(dir_, 12)));
}

TEST_F(ScannerTest, GreyAndColourPagesAreLosslessTiffs) {
  // One combination of scan options and the pieces of tiffinfo output its page must show.
  struct Case {
    const char* mode;
    int depth;
    bool threePass;
    const char* expected[3];
  };
  const Case cases[] = {
      {"Gray", 8, false, {"Bits/Sample: 8", "Samples/Pixel: 1", "min-is-black"}},
      {"Gray", 16, false, {"Bits/Sample: 16", "Samples/Pixel: 1", "min-is-black"}},
      {"Color", 8, false, {"Bits/Sample: 8", "Samples/Pixel: 3", "RGB color"}},
      {"Color", 8, true, {"Bits/Sample: 8", "Samples/Pixel: 3", "RGB color"}},
  };
  Set("test-picture", "Color pattern");
  for (const Case& c : cases) {
    Set("mode", c.mode);
    Set("depth", c.depth);
    // Set only in colour, because the option is inactive in grey mode and setting it there could
    // be refused.
    if (QString(c.mode) == "Color") Set("three-pass", c.threePass);
    // The flag is written as 0 or 1, which gives the two names compared at the end, Color-8-0.tif
    // and Color-8-1.tif.
    const QString path = dir_.file(QString("%1-%2-%3.tif").arg(c.mode).arg(c.depth).arg(c.threePass));
    ASSERT_TRUE(scanner_.ScanPageInto(path));
    const QString info = ToolOutput({"tiffinfo", path});
    EXPECT_TRUE(info.contains("Compression Scheme: LZW")) << info.toStdString();
    for (const char* text : c.expected) EXPECT_TRUE(info.contains(text)) << c.mode << c.depth << " " << text;
  }
  // A three-pass scanner's red, green and blue frames give the same picture as one RGB frame.
  // tiffcmp exits 0 even after naming a differing tag, so its output must be empty too.
  int same = -1;
  const QString differences = ToolOutput({"tiffcmp", dir_.file("Color-8-0.tif"), dir_.file("Color-8-1.tif")}, &same);
  EXPECT_EQ(same, 0);
  EXPECT_TRUE(differences.trimmed().isEmpty()) << differences.toStdString();
}

TEST_F(ScannerTest, OnePageReplacesTheNamedFileOnlyWhenTheScanSucceeds) {
  const QString path = dir_.Write("rescan.tif", "old page");
  // The device fails the page: SANE's test feeder holds ten pages and refuses
  // the eleventh. The test backend's simulated read error is not used: it
  // comes while the backend's reader thread is still starting, and the
  // backend cancels that thread at once, which can leave it dead inside the
  // allocator and the scan waiting for it for ever.
  Set("source", "Automatic Document Feeder");
  // The pages that empty the feeder go to another folder, so the last check can demand that this
  // one holds nothing but the rescanned file.
  const testing_support::TempFolder fed;
  // The feeder's count carries over from one single-page scan to the next, so ten calls use it up
  // and the next one fails.
  for (int page = 1; page <= 10; ++page) ASSERT_TRUE(scanner_.ScanPageInto(fed.file("fed.tif"))) << page;
  try {
    scanner_.ScanPageInto(path);
    ADD_FAILURE() << "a page came from an empty feeder";
  } catch (const QmError& e) {
    EXPECT_EQ(e.number(), common::kDeviceIoError) << e.what();
  }
  // The failed scan must not have touched the page that was already there.
  EXPECT_EQ(testing_support::ReadAll(path), "old page");

  Set("source", "Flatbed");
  Set("mode", "Gray");
  Set("depth", 1);
  ASSERT_TRUE(scanner_.ScanPageInto(path));
  EXPECT_TRUE(ToolOutput({"tiffinfo", path}).contains("CCITT Group 4"));
  EXPECT_EQ(QDir(dir_.path()).entryList(QDir::Files), QStringList{"rescan.tif"});
}

TEST_F(ScannerTest, FailuresEndTheScanWithThePagesWrittenSoFar) {
  Set("source", "Automatic Document Feeder");
  // The third page cannot be written: its folder does not exist.
  QStringList done;
  // Pages 1 and 2 get usable names and page 3 does not, so the run must report two pages and a
  // failure together.
  const ScanRun run =
      scanner_.ScanPages([&](int n) { return n < 3 ? PageName(dir_, n) : dir_.file("missing/page.tif"); },
                         [&](const QString& path) { done << path; });
  EXPECT_EQ(run.pagesWritten, 2);
  EXPECT_EQ(done.size(), 2);
  ASSERT_TRUE(run.failure);
  // The failure names the file that could not be written, which tells the caller where the scan
  // stopped.
  EXPECT_EQ(run.failure->path(), dir_.file("missing/page.tif"));

  scanner_.Close();
  // The same closed scanner is tried both ways: a multi-page scan returns the failure in its run,
  // a single-page scan throws it.
  const ScanRun closed = scanner_.ScanPages([&](int n) { return PageName(dir_, 20 + n); }, nullptr);
  EXPECT_EQ(closed.pagesWritten, 0);
  EXPECT_TRUE(closed.failure);
  EXPECT_THROW(scanner_.ScanPageInto(dir_.file("closed.tif")), QmError);
  EXPECT_FALSE(QFile::exists(PageName(dir_, 21)));

  Scanner missing;
  // Selecting an unknown device is outside the try block, as the error is expected only from
  // opening it.
  missing.SelectDevice("test:99");
  try {
    missing.Open();
    ADD_FAILURE() << "a missing scanner opened";
  } catch (const QmError& e) {
    EXPECT_EQ(e.number(), common::kDeviceUnavailable);
    EXPECT_TRUE(e.detail().contains("test:99")) << e.what();
  }
}

// A dialog that scans over the window puts the window's settings dialog back.
TEST_F(ScannerTest, AScopedSettingsDialogPutsBackTheOneItReplaced) {
  // Both dialogs return false, so each scan is cancelled after recording which dialog was asked.
  std::vector<QString> shown;
  scanner_.SetSettingsDialog([&](Scanner&) {
    shown.push_back("window");
    return false;
  });
  scanner_.SetShowSettings(true);
  {
    // Lives only to the end of this block; the second scan comes after it and must reach the first
    // dialog again.
    const ScopedSettingsDialog audit(scanner_, [&](Scanner&) {
      shown.push_back("audit");
      return false;
    });
    EXPECT_TRUE(scanner_.ScanPages([&](int n) { return PageName(dir_, n); }, nullptr).cancelled);
  }
  EXPECT_TRUE(scanner_.ScanPages([&](int n) { return PageName(dir_, n); }, nullptr).cancelled);
  EXPECT_EQ(shown, std::vector<QString>({"audit", "window"}));
}

TEST_F(ScannerTest, SettingsDialogRunsBeforeTheScanAndCanCancelIt) {
  int shown = 0;
  scanner_.SetSettingsDialog([&](Scanner& s) {
    ++shown;
    s.SetOption("depth", 1);
    // The counter is raised before this comparison, so the first scan gets false and the second
    // true.
    return shown == 2;  // the first showing is cancelled
  });
  scanner_.SetShowSettings(true);
  const ScanRun cancelled = scanner_.ScanPages([&](int n) { return PageName(dir_, n); }, nullptr);
  EXPECT_EQ(cancelled.pagesWritten, 0);
  EXPECT_TRUE(cancelled.cancelled);
  EXPECT_FALSE(QFile::exists(PageName(dir_, 1)));
  EXPECT_EQ(scanner_.ScanPages([&](int n) { return PageName(dir_, n); }, nullptr).pagesWritten, 1);
  // The dialog's depth of 1 must apply to the scan that follows it, and Group 4 compression is its
  // visible sign.
  EXPECT_TRUE(ToolOutput({"tiffinfo", PageName(dir_, 1)}).contains("CCITT Group 4"));

  scanner_.SetShowSettings(false);
  EXPECT_TRUE(scanner_.ScanPageInto(dir_.file("quiet.tif")));
  // Still two: with showing turned off, the dialog stays installed but is not called.
  EXPECT_EQ(shown, 2);
}

TEST_F(ScannerTest, DuplexOnlyWhereTheDeviceHasIt) {
  // The test scanner has a flatbed and a single-sided feeder.
  EXPECT_FALSE(scanner_.HasDuplex());
  EXPECT_FALSE(scanner_.Duplex());
  // Turning duplex off asks for nothing the device lacks, so it is accepted; only turning it on is
  // refused.
  EXPECT_NO_THROW(scanner_.SetDuplex(false));
  EXPECT_THROW(scanner_.SetDuplex(true), QmError);

  scanner_.SetTransferMode(2);
  EXPECT_EQ(scanner_.TransferMode(), 2);
}

TEST_F(ScannerTest, OptionsComeFromTheDeviceDescriptors) {
  const auto mode = scanner_.Option("mode");
  ASSERT_TRUE(mode);
  EXPECT_EQ(mode->type, platform::scan::ScanOption::Type::String);
  // The comparison includes the order of the choices.
  EXPECT_EQ(mode->choices, (QVariantList{"Gray", "Color"}));
  const auto resolution = scanner_.Option("resolution");
  ASSERT_TRUE(resolution);
  EXPECT_EQ(resolution->unit, "dpi");
  EXPECT_EQ(resolution->constraint, platform::scan::ScanOption::Constraint::Range);
  EXPECT_DOUBLE_EQ(resolution->maximum, 1200.0);
  EXPECT_THROW(scanner_.SetOption("mode", "Infrared"), QmError);
  EXPECT_THROW(scanner_.SetOption("no-such-option", 1), QmError);
  // A refused value must leave the option as it was.
  EXPECT_EQ(scanner_.Option("mode")->value, "Gray");
}

}  // namespace
