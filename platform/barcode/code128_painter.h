#pragma once
// Draws a Code 128 glyph text as bars, in place of a bar code font: "B" is
// the start symbol of code set B, each of "0" to "?" one bar of
// (code - 48) mod 4 + 1 modules followed by one space of (code - 48) div 4 + 1
// modules, "@" the stop symbol. Any other character draws nothing.
//
// Each bar is one filled rectangle of its whole width, without
// anti-aliasing or outline, so a printer or a rasteriser gets sharp edges on
// any device.

#include <QPainter>
#include <QString>
#include <vector>

namespace platform::barcode {

// White modules the symbol keeps clear on each side.
constexpr int kQuietZoneModules = 10;

// The widths, in modules, of the glyph text's bars and spaces in order,
// starting with a bar.
std::vector<int> GlyphElements(const QString& glyphText);

// Width of the bars and spaces alone, and with both quiet zones.
int GlyphTextModules(const QString& glyphText);
int SymbolModules(const QString& glyphText);

// Paints the symbol with its left quiet zone starting at `topLeft`: bars
// `height` high, one module `module` painter units wide. The quiet zones are
// painted white.
void PaintGlyphText(QPainter& painter, const QString& glyphText, const QPointF& topLeft, qreal module, qreal height);

}  // namespace platform::barcode
