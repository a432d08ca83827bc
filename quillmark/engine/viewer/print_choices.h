#pragma once
// What Print File prints with: the choices of the print dialog's options,
// kept for the session and used as they stand when the dialog is not shown,
// and where a page lands on the paper for each output format.

#include <QRectF>
#include <QSize>
#include <utility>

namespace quillmark {

enum class PrintFormat { FitToPage, ActualSize, PixelToPixel };

struct PrintChoices {
  bool allPages = true;
  int firstPage = 1;  // 1-based, used when not allPages
  int lastPage = 1;
  PrintFormat format = PrintFormat::FitToPage;
  bool marks = true;  // the page's marks print with it
};

// The first and last page to print of a file of `pageCount` pages; a range
// past the file is cut to it. Empty (first above last) when nothing of the
// range is in the file.
std::pair<int, int> PrintRange(const PrintChoices& choices, int pageCount);

// Where a page of `imagePixels` at `imageDpi` (0: none recorded) goes in the
// printable area `paper`, both in printer pixels at `printerDpi`. Fit to page
// scales the page to fill the area keeping its proportions; actual size
// prints an inch of the page as an inch of paper (pixel for pixel without a
// resolution); pixel to pixel gives each page pixel one printer pixel. The
// page starts at the area's top-left corner.
QRectF PrintTarget(QSize imagePixels, double imageDpi, const QRectF& paper, double printerDpi, PrintFormat format);

}  // namespace quillmark
