// One edit of the viewer as a program of its own, for the tests in which
// another station changes a file while the edit runs (station_race_test.cpp).
// The files are taken as shown when the program starts; the fault shim's
// calls are counted around the edit alone:
//   station_edit_child copy SOURCE TARGET PAGE   pastes the page at TARGET's end
//   station_edit_child cut SOURCE TARGET PAGE    the same, cutting it from SOURCE
//   station_edit_child rescan FILE PAGE          scans the page again (SANE's test scanner)
// Exits 0 when the edit was made, 1 when it was refused (its text on stderr).
#include <QCoreApplication>
#include <cstdio>

#include "common/prompter.h"
#include "platform/scan/scanner.h"
#include "proofloom/engine/page_clipboard.h"
#include "tests/platform/scan/scan_test_support.h"
#include "tests/support/fault_arm.h"

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const QStringList args = QCoreApplication::arguments().mid(1);
  const QString mode = args.value(0);
  if ((mode == QStringLiteral("copy") || mode == QStringLiteral("cut")) && args.size() == 4) {
    const QString source = args[1];
    const QString target = args[2];
    const proofloom::FileStamp sourceShown = proofloom::StampOf(source);
    const proofloom::FileStamp targetShown = proofloom::StampOf(target);
    proofloom::PageClipboard clipboard;
    if (mode == QStringLiteral("cut"))
      clipboard.Cut(source, {args[3].toInt()}, 0, sourceShown);
    else
      clipboard.Copy(source, {args[3].toInt()}, sourceShown);
    common::UnattendedPrompter prompter;
    return testing_support::RunArmed(
        [&] { clipboard.Paste(prompter, target, proofloom::PastePlace::AtEnd, 0, targetShown); });
  }
  if (mode == QStringLiteral("rescan") && args.size() == 3) {
    const QString file = args[1];
    const proofloom::FileStamp shown = proofloom::StampOf(file);
    platform::scan::Scanner scanner;
    scan_testing::OpenTestScanner(scanner);
    return testing_support::RunArmed([&] {
      if (!proofloom::RescanPage(scanner, file, args[2].toInt(), shown))
        throw common::QmError(common::kInternalError, QStringLiteral("no page came from the scanner"));
    });
  }
  std::fprintf(stderr, "usage: station_edit_child copy|cut SOURCE TARGET PAGE | rescan FILE PAGE\n");
  return 64;
}
