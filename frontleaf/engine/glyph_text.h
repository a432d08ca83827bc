#pragma once
// The glyph text of a printed bar code: a value turned into the characters
// that the bar painter (platform/barcode) draws as a Code 128 symbol of code
// set B, start, data, check and stop symbols included.

#include <QString>

namespace frontleaf {

class flf128Barcode {
 public:
  // "B", three glyphs per character that code set B holds ("|" and anything
  // outside blank to "~" is left out), three for the check symbol, "@".
  QString GetBarcodeCaption(const QString& sInput) const;

  // The three glyphs of a data or check symbol value, 0 to 102.
  static QString SymbolGlyphs(int value);
};

}  // namespace frontleaf
