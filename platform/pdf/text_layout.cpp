#include "platform/pdf/text_layout.h"

#include <algorithm>
#include <cmath>

namespace platform::pdf {
namespace {

// Courier's ascent, in 1/1000 of the size: the first baseline sits this far below the top.
constexpr double kAscent = 0.833;

QStringList WrappedLines(const QString& text, int width) {
  QString plain = text;
  plain.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace('\r', '\n').replace('\t', ' ');
  QStringList lines;
  for (const QString& line : plain.split('\n')) {
    const QList<uint> chars = line.toUcs4();
    if (chars.size() <= width) {
      lines << line;
      continue;
    }
    for (qsizetype at = 0; at < chars.size(); at += width) {
      const QList<uint> piece = chars.mid(at, width);
      lines << QString::fromUcs4(reinterpret_cast<const char32_t*>(piece.constData()), piece.size());
    }
  }
  // Blank lines at either end only push the words away from the margin.
  while (!lines.isEmpty() && lines.last().trimmed().isEmpty()) lines.removeLast();
  while (!lines.isEmpty() && lines.first().trimmed().isEmpty()) lines.removeFirst();
  return lines;
}

QByteArray Hex4(uint value) {
  return QByteArray::number(value, 16).rightJustified(4, '0').toUpper();
}

// UTF-16BE of one character, in hex: surrogate pairs for those beyond the BMP.
QByteArray Utf16Hex(char32_t c) {
  const QString s = QString::fromUcs4(&c, 1);
  QByteArray out;
  for (QChar unit : s) out += Hex4(unit.unicode());
  return out;
}

}  // namespace

std::vector<TextLine> LayOutText(const QRectF& box, double fontSize, const QString& text) {
  const double advance = fontSize * kGlyphWidth / 1000.0;
  const int width = std::max(1, int(std::floor(box.width() / advance)));
  const QStringList lines = WrappedLines(text, width);
  std::vector<TextLine> out;
  if (lines.isEmpty()) return out;
  const double top = box.bottom() - fontSize * kAscent;  // QRectF's bottom is the larger y: the top in PDF terms
  const double room = std::max(0.0, top - box.top());
  double leading = fontSize;
  if (lines.size() > 1 && leading * double(lines.size() - 1) > room) leading = room / double(lines.size() - 1);
  for (qsizetype i = 0; i < lines.size(); ++i) {
    out.push_back(TextLine{box.left(), top - leading * double(i), lines[i]});
  }
  return out;
}

QByteArray CharacterCodes::Encode(const QString& text) {
  QByteArray hex;
  for (char32_t c : text.toUcs4()) {
    if (c < 0x20) continue;
    auto found = codes_.find(c);
    if (found == codes_.end()) {
      characters_.push_back(c);
      found = codes_.emplace(c, uint16_t(characters_.size())).first;
    }
    hex += Hex4(found->second);
  }
  return hex;
}

QByteArray CharacterCodes::ToUnicodeCMap() const {
  QByteArray cmap =
      "/CIDInit /ProcSet findresource begin\n12 dict begin\nbegincmap\n"
      "/CIDSystemInfo << /Registry (Adobe) /Ordering (UCS) /Supplement 0 >> def\n"
      "/CMapName /Adobe-Identity-UCS def\n/CMapType 2 def\n"
      "1 begincodespacerange\n<0000> <FFFF>\nendcodespacerange\n";
  // A bfchar block may hold at most 100 entries.
  for (size_t start = 0; start < characters_.size(); start += 100) {
    const size_t end = std::min(characters_.size(), start + 100);
    cmap += QByteArray::number(qulonglong(end - start)) + " beginbfchar\n";
    for (size_t i = start; i < end; ++i) cmap += '<' + Hex4(uint(i + 1)) + "> <" + Utf16Hex(characters_[i]) + ">\n";
    cmap += "endbfchar\n";
  }
  cmap += "endcmap\nCMapName currentdict /CMap defineresource pop\nend\nend\n";
  return cmap;
}

}  // namespace platform::pdf
