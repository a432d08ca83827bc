#pragma once
// Small page files for the viewer's tests: pages that carry their number in
// large print, so any page of a result can be told apart and compared with
// tiffcmp against the page it came from.

#include <QString>
#include <QStringList>

#include "tests/support/test_support.h"

namespace proofloom_testing {

enum class Kind { G4, Lzw, Jpeg };

// A one-page TIFF printed with `number`: black and white G4 at 300 dpi, grey
// LZW at 200 dpi, or grey JPEG at 150 dpi.
QString NumberedPage(const testing_support::TempFolder& dir, int number, Kind kind = Kind::G4);

// A TIFF of the numbered pages in order, named name; the single pages stay
// in dir as "page<n>.tif" (G4) for comparisons.
QString NumberedFile(const testing_support::TempFolder& dir, const QString& name, const QList<int>& numbers,
                     Kind kind = Kind::G4);

// Damages page `page` (1-based) of a G4 TIFF in place: one byte in the middle
// of its coded data is inverted, so the page still decodes, but only with
// libtiff's complaints ("Line length mismatch"), as tiffcp confirms.
void DamagePage(const QString& path, int page);

// Page (1-based) of a file as a file of its own, by tiffcp.
QString PageOf(const testing_support::TempFolder& dir, const QString& path, int page);

// True when tiffcmp finds the two one-page files equal.
bool SamePage(const QString& a, const QString& b);

// The printed numbers of the file's pages, each found by comparing the page
// with the numbered pages of dir (0 where none matches).
QList<int> PageNumbers(const testing_support::TempFolder& dir, const QString& path, Kind kind = Kind::G4);

}  // namespace proofloom_testing
