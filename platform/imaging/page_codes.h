#pragma once
// The numeric codes the engine passes for page types, compressions and file
// types, and what each becomes here. The callers only rely on a few of them
// (1 is black and white, 6 is JPEG, 9 is what JPEG pages become inside a
// multi-page TIFF); the rest are fixed here once so every caller agrees.

#include <QString>

namespace platform::imaging {

enum class PageType : int {
  BlackAndWhite = 1,  // 1 bit per pixel
  Gray4 = 2,          // 4-bit grey
  Gray8 = 3,          // 8-bit grey
  Palette4 = 4,       // 4-bit colour table
  Palette8 = 5,       // 8-bit colour table
  Rgb24 = 6,          // true colour; also the type of every JPEG file
};

// Compression codes. 9 is LZW: a JPEG-compressed page that goes into a
// multi-page TIFF is recompressed without further loss with it. The
// "compression options" the callers pass alongside carry no meaning here.
enum class Compression : int {
  None = 1,
  CcittGroup3OneD = 2,  // modified Huffman, black and white only
  CcittGroup3 = 3,      // T.4 fax, black and white only
  PackBits = 4,
  CcittGroup4 = 5,  // T.6 fax, black and white only
  Jpeg = 6,         // grey and true colour only
  Lzw = 9,
  Deflate = 10,
};

enum class FileType : int {
  Tiff = 1,
  Jpeg = 6,
};

// Whether a page of the type can be written with the compression.
bool CompressionFits(PageType type, Compression compression);

// The compression a page keeps when its type changes to one the old
// compression does not fit (G4 for black and white, LZW otherwise).
Compression CompressionFor(PageType type, Compression wanted);

// Codes from the engine, checked: throws common::QmError (5) on an unknown code.
PageType PageTypeFromCode(int code);
Compression CompressionFromCode(int code);
FileType FileTypeFromCode(int code);

}  // namespace platform::imaging
