#pragma once

#include <QString>
#include <QStringList>

namespace platform::scan {
class Scanner;
}

namespace scan_testing {

// Opens SANE's test scanner with the options it had when this process first
// opened it: SANE keeps a device's options until it exits, so without this a
// test would scan with what the test before it set.
void OpenTestScanner(platform::scan::Scanner& scanner);

// Points SANE at the test tree's configuration; called before SANE starts.
void UseTestScannerConfig();

// Output of a tool nobody here wrote, e.g. tiffinfo.
QString ToolOutput(const QStringList& args, int* exitCode = nullptr);

}  // namespace scan_testing
