#include "tests/platform/scan/scan_test_support.h"

#include <gtest/gtest.h>

#include <QProcess>

namespace scan_testing {

void UseTestScannerConfig() { qputenv("SANE_CONFIG_DIR", SANE_TEST_CONFIG_DIR); }

// SANE reads its configuration once, when it starts: set it before any test.
static const bool configured = (UseTestScannerConfig(), true);

QString ToolOutput(const QStringList& args, int* exitCode) {
  QProcess p;
  p.setProcessChannelMode(QProcess::MergedChannels);
  p.start(args.first(), args.mid(1));
  EXPECT_TRUE(p.waitForFinished(30000)) << args.join(' ').toStdString();
  if (exitCode) *exitCode = p.exitCode();
  return QString::fromUtf8(p.readAll());
}

}  // namespace scan_testing
