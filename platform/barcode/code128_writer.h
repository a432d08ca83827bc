#pragma once
// Code 128 symbols of code set B from their values, as glyph text for the bar
// painter (code128_painter.h): the writer that goes with the reader, so pages
// that carry a symbol are made without any font or outside tool.

#include <QPainter>
#include <QString>

namespace platform::barcode {

// "B", three glyphs for every character code set B holds (" " to "~"; "|",
// which separates the values a page's symbols give, is left out, as is
// anything else), three for the check symbol, "@".
QString Code128GlyphText(const QString& value);

// The three glyphs of a data or check symbol value, 0 to 102.
QString Code128SymbolGlyphs(int value);

// Paints the symbol of `value` with its quiet zones from `topLeft`; see
// PaintGlyphText.
void PaintCode128(QPainter& painter, const QString& value, const QPointF& topLeft, qreal module, qreal height);

}  // namespace platform::barcode
