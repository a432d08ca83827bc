#pragma once
// Joining PDFs through qpdf.

#include <QString>

namespace platform::pdf {

// Appends every page of source to dest, in order. dest is written under a
// temporary name and renamed over the old file only when complete, so a
// failure leaves it as it was. Throws common::QmError with qpdf's message.
void AppendPdfPages(const QString& dest, const QString& source);

}  // namespace platform::pdf
