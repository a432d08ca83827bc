/*
 * Passes bar code values to the platform's Code 128 writer, which builds the glyph characters for
 * them.
 */
#include "frontleaf/engine/glyph_text.h"

#include "platform/barcode/code128_writer.h"

namespace frontleaf {

QString flf128Barcode::SymbolGlyphs(int value) {
  return platform::barcode::Code128SymbolGlyphs(value);
}

QString flf128Barcode::GetBarcodeCaption(const QString& sInput) const {
  return platform::barcode::Code128GlyphText(sInput);
}

}  // namespace frontleaf
