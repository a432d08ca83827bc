/*
 * Encodes text as Code 128 glyph text, from characters to symbol values to glyphs, and hands the
 * result to the bar painter.
 */
#include "platform/barcode/code128_writer.h"

#include "platform/barcode/code128.h"
#include "platform/barcode/code128_painter.h"

namespace platform::barcode {
namespace {

int SymbolValueOf(QChar c) {
  const char16_t code = c.unicode();
  if (code < u' ' || code > u'~' || code == u'|') return -1;
  return code - u' ';
}

}  // namespace

QString Code128SymbolGlyphs(int value) {
  // A bar of b modules and the space of s after it are one glyph,
  // 48 + 4 (s - 1) + (b - 1).
  const char* pattern = Code128Pattern(value);
  QString glyphs;
  // Stops after six widths, giving three glyphs, or none for a null pattern. Widths "212222" give
  // "155".
  for (int i = 0; i + 1 < 6 && pattern; i += 2) {
    const int bar = pattern[i] - '0';
    const int space = pattern[i + 1] - '0';
    glyphs += QChar(48 + 4 * (space - 1) + (bar - 1));
  }
  return glyphs;
}

QString Code128GlyphText(const QString& value) {
  QString result = QStringLiteral("B");
  int sum = kCode128StartB;
  int position = 0;
  for (const QChar c : value) {
    const int symbol = SymbolValueOf(c);
    if (symbol < 0) continue;
    result += Code128SymbolGlyphs(symbol);
    // A skipped character takes no position, so the weights stay consecutive. "A|B" sums to 104 +
    // 1 * 33 + 2 * 34 = 205, and 205 mod 103 makes the check symbol 102.
    sum += ++position * symbol;
  }
  result += Code128SymbolGlyphs(sum % kCode128Modulus);
  result += QLatin1Char('@');
  return result;
}

void PaintCode128(QPainter& painter, const QString& value, const QPointF& topLeft, qreal module, qreal height) {
  PaintGlyphText(painter, Code128GlyphText(value), topLeft, module, height);
}

}  // namespace platform::barcode
