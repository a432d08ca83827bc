#pragma once

#include <QString>
#include <QStringList>

namespace scan_testing {

// Points SANE at the test tree's configuration; called before SANE starts.
void UseTestScannerConfig();

// Output of a tool nobody here wrote, e.g. tiffinfo.
QString ToolOutput(const QStringList& args, int* exitCode = nullptr);

}  // namespace scan_testing
