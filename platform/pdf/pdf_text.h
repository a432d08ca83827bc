#pragma once
// The reading side of PDF files: how many pages a file has and the plain text
// of each page. Callers decide what a failure means to them (a count of 1, a
// message naming the file); this layer only says which kind of failure it was.

#include <QString>
#include <QStringList>

namespace platform::pdf {

enum class PdfTextStatus {
  Ok,
  // Missing, unreadable, damaged or not a PDF at all.
  CannotOpen,
  // A PDF whose content is encrypted and cannot be read without a password.
  Unsupported,
};

struct PdfText {
  PdfTextStatus status = PdfTextStatus::CannotOpen;
  // One element per page, in page order; empty unless status is Ok.
  QStringList pages;
};

// Number of pages, or -1 when the file cannot be read as a PDF.
int PdfPageCount(const QString& path);

// The text of every page, in reading order, lines separated by "\n".
PdfText ReadPdfText(const QString& path);

}  // namespace platform::pdf
