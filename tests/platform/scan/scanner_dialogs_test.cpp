/*
 * Drives the scanner chooser and the scanner settings dialog against SANE's test devices without a
 * user. Some tests build a dialog directly and work its child widgets; the others go through the
 * blocking calls and answer them from a zero-delay timer. Results are read back from the dialog,
 * from the scanner's options or from a scanned page.
 */
#include "platform/scan/widgets/scanner_dialogs.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QListWidget>
#include <QTimer>

#include "platform/scan/scanner.h"
#include "tests/platform/scan/scan_test_support.h"
#include "tests/support/test_support.h"

namespace {

using namespace platform::scan;

TEST(ScannerChooserDialog, ListsTheDevicesAndGivesTheChosenOne) {
  ScannerChooserDialog dialog(ListScanDevices(), "test:1");
  auto* list = dialog.findChild<QListWidget*>();
  ASSERT_NE(list, nullptr);
  EXPECT_GE(list->count(), 2);
  EXPECT_EQ(dialog.SelectedDevice(), "test:1");
  // The row is found by the device name kept in the item's user data, so the test depends neither
  // on the order of the list nor on its visible text.
  for (int i = 0; i < list->count(); ++i)
    if (list->item(i)->data(Qt::UserRole) == "test:0") list->setCurrentRow(i);
  EXPECT_EQ(dialog.SelectedDevice(), "test:0");

  ScannerChooserDialog empty({}, "");
  EXPECT_EQ(empty.SelectedDevice(), "");
}

TEST(ScannerChooserDialog, CancelChoosesNothing) {
  // The timer must be set before the call that blocks: it fires once the dialog's own event loop
  // runs, and without it nobody would close the dialog.
  QTimer::singleShot(0, [] {
    for (QWidget* w : QApplication::topLevelWidgets())
      if (auto* d = qobject_cast<ScannerChooserDialog*>(w)) d->reject();
  });
  EXPECT_FALSE(ChooseScanner("test:0"));
}

TEST(ScannerSettingsDialog, ControlsFollowTheOptionsAndOkSetsTheChangedOnes) {
  Scanner scanner;
  ASSERT_NO_THROW(scan_testing::OpenTestScanner(scanner));
  ScannerSettingsDialog dialog(scanner);

  auto* mode = qobject_cast<QComboBox*>(dialog.ControlFor("mode"));
  auto* resolution = qobject_cast<QDoubleSpinBox*>(dialog.ControlFor("resolution"));
  ASSERT_NE(mode, nullptr);
  ASSERT_NE(resolution, nullptr);
  EXPECT_EQ(mode->count(), 2);
  EXPECT_EQ(mode->currentText(), "Gray");
  EXPECT_DOUBLE_EQ(resolution->maximum(), 1200.0);
  // Inactive options have no control.
  EXPECT_EQ(dialog.ControlFor("three-pass"), nullptr);

  // Choices are looked up by their data, the value the device knows, and reach the scanner when
  // the dialog is accepted.
  mode->setCurrentIndex(mode->findData("Color"));
  resolution->setValue(150);
  dialog.accept();
  EXPECT_EQ(scanner.Option("mode")->value, "Color");
  EXPECT_DOUBLE_EQ(scanner.Option("resolution")->value.toDouble(), 150.0);
}

TEST(ScannerSettingsDialog, ShownBeforeAScanThroughTheScannerHook) {
  testing_support::TempFolder dir;
  Scanner scanner;
  ASSERT_NO_THROW(scan_testing::OpenTestScanner(scanner));
  scanner.SetShowSettings(true);
  scanner.SetSettingsDialog([](Scanner& s) {
    // Queued before the dialog opens, since the call below returns only after the dialog has
    // closed.
    QTimer::singleShot(0, [] {
      for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* d = qobject_cast<ScannerSettingsDialog*>(w)) {
          auto* depth = qobject_cast<QComboBox*>(d->ControlFor("depth"));
          depth->setCurrentIndex(depth->findData(1));
          d->accept();
        }
    });
    return ShowScannerSettings(s);
  });
  const QString page = dir.file("page.tif");
  ASSERT_TRUE(scanner.ScanPageInto(page));
  // Group 4 holds only one-bit images, so this shows that the depth picked in the dialog was the
  // one scanned with.
  EXPECT_TRUE(scan_testing::ToolOutput({"tiffinfo", page}).contains("CCITT Group 4"));
}

}  // namespace
