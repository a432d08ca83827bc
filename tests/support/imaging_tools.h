#pragma once
// Outside tools the tests check our files with (tiffinfo, tiffcmp,
// ImageMagick, zint, zbarimg), run without a shell.

#include <QString>
#include <QStringList>

namespace testing_support {

struct ToolResult {
  int exitCode = -1;
  QString out;
  QString err;
};

ToolResult RunTool(const QString& program, const QStringList& args);

// Runs and expects exit code 0 (a failed gtest expectation otherwise); stdout.
QString Tool(const QString& program, const QStringList& args);

// Values of one tiffinfo field for every page, in page order
// ("Compression Scheme" gives {"CCITT Group 4", ...}).
QStringList TiffInfoField(const QString& path, const QString& field);

// Black pixels of a rectangle as ImageMagick counts them (grey and colour
// thresholded at half intensity).
long long MagickBlackPixels(const QString& path, int page, int x, int y, int w, int h);

}  // namespace testing_support
