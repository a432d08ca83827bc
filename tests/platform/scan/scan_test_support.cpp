#include "tests/platform/scan/scan_test_support.h"

#include <gtest/gtest.h>

#include <QProcess>

#include "common/qm_error.h"
#include "platform/scan/scanner.h"

namespace scan_testing {

void UseTestScannerConfig() {
  qputenv("SANE_CONFIG_DIR", SANE_TEST_CONFIG_DIR);
}

// SANE reads its configuration once, when it starts: set it before any test.
static const bool configured = (UseTestScannerConfig(), true);

void OpenTestScanner(platform::scan::Scanner& scanner) {
  using platform::scan::ScanOption;
  scanner.SelectDevice("test:0");
  scanner.Open();
  static const QList<ScanOption> first = scanner.Options();
  // Twice: an option may be settable only once another (the mode) is back.
  for (int pass = 0; pass < 2; ++pass) {
    for (const ScanOption& option : first) {
      if (option.name.isEmpty() || !option.settable || option.type == ScanOption::Type::Button ||
          option.type == ScanOption::Type::Group)
        continue;
      const auto now = scanner.Option(option.name);
      if (!now || !now->active || now->value == option.value) continue;
      try {
        scanner.SetOption(option.name, option.value);
      } catch (const common::QmError&) {
        // set on the second pass, or not settable in this mode at all
      }
    }
  }
}

QString ToolOutput(const QStringList& args, int* exitCode) {
  QProcess p;
  p.setProcessChannelMode(QProcess::MergedChannels);
  p.start(args.first(), args.mid(1));
  EXPECT_TRUE(p.waitForFinished(-1)) << args.join(' ').toStdString();
  if (exitCode) *exitCode = p.exitCode();
  return QString::fromUtf8(p.readAll());
}

}  // namespace scan_testing
