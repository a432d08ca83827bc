#pragma once
// Small page images and PDFs the PDF tests build, and what outside tools
// (pdfinfo, pdfimages, pdftotext, pdftoppm) say about them.

#include <QString>
#include <QStringList>

#include "platform/imaging/page.h"

namespace testing_support {

// A black-and-white page of black bars on white, the same for the same
// arguments, to be stored as CCITT G4.
platform::imaging::Page BarPage(int width, int height, int dpi, int seed = 0);

// A colour page in quarters of four colours, to be stored as JPEG.
platform::imaging::Page ColourPage(int width, int height, int dpi);

// Writes the pages as one TIFF, each with its own compression.
QString WriteTiff(const QString& path, const std::vector<platform::imaging::Page>& pages);

// A three-page PDF made by img2pdf whose first two pages are small JPEGs and
// whose last is a large one: under a file size limit of kSmallPagesFit bytes
// the first two pages' images can be written and the last cannot, as when a
// disk fills while the PDF is taken apart.
inline constexpr long kSmallPagesFit = 100000;
QString PdfWithLargeLastPage(const QString& path);

// pdfinfo's value of a field ("Pages", "Keywords", "Page size").
QString PdfInfo(const QString& pdf, const QString& field, int page = 0);

// The rows of `pdfimages -list` after its header, split at blanks.
std::vector<QStringList> PdfImages(const QString& pdf);

// pdftotext's text of one page (1-based), blanks squeezed.
QString PdfPageText(const QString& pdf, int page);

// Whether `qpdf --check` finds the file sound.
bool QpdfCheckPasses(const QString& pdf);

// Pixels of the page rendered by pdftoppm as 8-bit grey at the resolution
// that are darker than mid-grey.
long long DarkPixelsRendered(const QString& pdf, int page, int dpi);

}  // namespace testing_support
