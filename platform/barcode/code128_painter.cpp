/*
 * Expands glyph text into alternating bar and space widths, then measures or paints them.
 * GlyphElements alone interprets the characters, and both the width functions and PaintGlyphText
 * go through it, so the measured size matches what is drawn.
 */
#include "platform/barcode/code128_painter.h"

#include <numeric>

#include "platform/barcode/code128.h"

namespace platform::barcode {
namespace {

// The pattern must not be null; the start and stop values passed here both have one.
void AppendPattern(const char* pattern, std::vector<int>& elements) {
  for (const char* p = pattern; *p; ++p) elements.push_back(*p - '0');
}

}  // namespace

std::vector<int> GlyphElements(const QString& glyphText) {
  std::vector<int> elements;
  for (const QChar c : glyphText) {
    const char16_t code = c.unicode();
    if (code == u'B') {
      AppendPattern(Code128Pattern(kCode128StartB), elements);
    } else if (code == u'@') {
      AppendPattern(Code128Pattern(kCode128Stop), elements);
    } else if (code >= u'0' && code <= u'?') {
      // Adding a bar and a space together keeps the alternation. "6" is 54 - 48 = 6, so a bar of 3
      // modules and a space of 2.
      elements.push_back((code - u'0') % 4 + 1);
      elements.push_back((code - u'0') / 4 + 1);
    }
  }
  return elements;
}

int GlyphTextModules(const QString& glyphText) {
  const std::vector<int> elements = GlyphElements(glyphText);
  return std::accumulate(elements.begin(), elements.end(), 0);
}

int SymbolModules(const QString& glyphText) {
  return GlyphTextModules(glyphText) + 2 * kQuietZoneModules;
}

void PaintGlyphText(QPainter& painter, const QString& glyphText, const QPointF& topLeft, qreal module, qreal height) {
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing, false);
  painter.setPen(Qt::NoPen);
  // White covers the whole symbol first, so the loop below only has to step over the spaces.
  painter.fillRect(QRectF(topLeft, QSizeF(SymbolModules(glyphText) * module, height)), Qt::white);
  qreal x = topLeft.x() + kQuietZoneModules * module;
  bool bar = true;
  for (const int width : GlyphElements(glyphText)) {
    if (bar) painter.fillRect(QRectF(x, topLeft.y(), width * module, height), Qt::black);
    x += width * module;
    bar = !bar;
  }
  painter.restore();
}

}  // namespace platform::barcode
