#include "frontleaf/engine/glyph_text.h"

#include "platform/barcode/code128.h"

namespace frontleaf {
namespace {

// "|" is the one printable character without an entry: the glyph texts of
// sheets printed before must stay the same.
int SymbolValueOf(QChar c) {
  const char16_t code = c.unicode();
  if (code < u' ' || code > u'~' || code == u'|') return -1;
  return code - u' ';
}

}  // namespace

QString flf128Barcode::SymbolGlyphs(int value) {
  // A bar of b modules and the space of s after it are one glyph,
  // 48 + 4 (s - 1) + (b - 1).
  const char* pattern = platform::barcode::Code128Pattern(value);
  QString glyphs;
  for (int i = 0; i + 1 < 6 && pattern; i += 2) {
    const int bar = pattern[i] - '0';
    const int space = pattern[i + 1] - '0';
    glyphs += QChar(48 + 4 * (space - 1) + (bar - 1));
  }
  return glyphs;
}

QString flf128Barcode::GetBarcodeCaption(const QString& sInput) const {
  QString result = QStringLiteral("B");
  int sum = platform::barcode::kCode128StartB;
  int position = 0;
  for (const QChar c : sInput) {
    const int value = SymbolValueOf(c);
    if (value < 0) continue;
    result += SymbolGlyphs(value);
    sum += ++position * value;
  }
  result += SymbolGlyphs(sum % platform::barcode::kCode128Modulus);
  result += QLatin1Char('@');
  return result;
}

}  // namespace frontleaf
