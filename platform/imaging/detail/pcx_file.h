#pragma once
// PCX pages and multi-page DCX files, read with ImageMagick's MagickWand
// (only those two readers are ever used: the format is set before reading,
// from the file's signature, never guessed from content or name).

#include <QString>

#include "platform/imaging/page.h"

namespace platform::imaging::detail {

// True when the file starts like a PCX page or a DCX file.
bool IsPcxOrDcx(const QString& path);

int PcxPageCount(const QString& path);

// Page (1-based). Black and white pages are kept as such; others become grey
// or true colour. Their compression becomes G4 for black and white and LZW
// otherwise, the lossless ones a TIFF has for them.
Page ReadPcxPage(const QString& path, int page);

}  // namespace platform::imaging::detail
