#pragma once
// Outside tools the tests check our files with (tiffinfo, tiffcmp,
// ImageMagick, zint, zbarimg), run without a shell.

#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

namespace testing_support {

struct ToolResult {
  int exitCode = -1;
  QString out;
  QString err;
};

ToolResult RunTool(const QString& program, const QStringList& args);

// Runs and expects exit code 0 (a failed gtest expectation otherwise); stdout.
QString Tool(const QString& program, const QStringList& args);

// True when tiffcmp finds the two TIFF files equal, tags included. tiffcmp
// exits 0 even after naming a differing tag (a width among them) without
// comparing the pixels, so only a silent 0 counts.
testing::AssertionResult SameTiff(const QString& a, const QString& b);

// True when ImageMagick reads the same pixels from both ("file.tif[2]" names
// the third page), whatever the tags, strips or compression: for a page whose
// place in its file (PageNumber) or strip layout may differ from the original.
testing::AssertionResult SamePixels(const QString& a, const QString& b);

// Values of one tiffinfo field for every page, in page order
// ("Compression Scheme" gives {"CCITT Group 4", ...}).
QStringList TiffInfoField(const QString& path, const QString& field);

// Black pixels of a rectangle as ImageMagick counts them (grey and colour
// thresholded at half intensity).
long long MagickBlackPixels(const QString& path, int page, int x, int y, int w, int h);

}  // namespace testing_support
