#pragma once
// Barcodes of a page, restricted to the symbologies of a job's mask.
//
// The mask has one bit per symbology as the job options number them
// (1 Industry 2 of 5 ... 1048576 Patch Code); 0 means every symbology the
// reader knows. Symbologies the reader cannot read are listed by
// UnsupportedSymbologies and named once on standard error when a job asks
// for them.

#include <QImage>
#include <QRect>
#include <QString>
#include <QStringList>
#include <vector>

namespace platform::barcode {

struct Barcode {
  QString value;
  QRect rect;      // image pixels, the whole symbol
  QString format;  // the symbology's name as the job options list it
};

// The barcodes of the image (or of region, image pixels, when not empty),
// each once, sorted top to bottom and then left to right.
std::vector<Barcode> ReadBarcodes(const QImage& image, quint32 typeMask, const QRect& region = {});

// The same for the first page of an image file. Throws common::QmError when
// the file cannot be read.
std::vector<Barcode> ReadBarcodesFromFile(const QString& path, quint32 typeMask, const QRect& region = {});

// Names of the symbologies of the mask that cannot be read (none for mask 0).
QStringList UnsupportedSymbologies(quint32 typeMask);

}  // namespace platform::barcode
