#pragma once
// Where the lines of an invisible text layer go, and how their characters are
// coded for a composite font: each distinct character gets the next two-byte
// code, and a ToUnicode map gives every code its character back, so a text
// extractor returns any script exactly as written.

#include <QByteArray>
#include <QRectF>
#include <QString>
#include <QStringList>
#include <map>
#include <vector>

namespace platform::pdf {

// Advance of every character of the monospaced font, in 1/1000 of the size.
inline constexpr int kGlyphWidth = 600;

struct TextLine {
  double x = 0;  // baseline start, PDF coordinates (origin lower left)
  double y = 0;
  QString text;
};

// The text's lines (split at CR, LF or both, tabs made spaces, wrapped at the
// box's width, blank lines at either end dropped) from the box's top down.
// The box is in PDF coordinates: its top() is its lowest y. Lines that would
// pass the bottom are drawn closer together rather than outside the box, so
// none is cut off.
std::vector<TextLine> LayOutText(const QRectF& box, double fontSize, const QString& text);

class CharacterCodes {
 public:
  // The text as a hex string of two-byte codes (without the angle brackets).
  QByteArray Encode(const QString& text);
  bool isEmpty() const { return characters_.empty(); }
  // The ToUnicode CMap program for every code handed out so far.
  QByteArray ToUnicodeCMap() const;

 private:
  std::map<char32_t, uint16_t> codes_;
  std::vector<char32_t> characters_;  // code - 1 -> character
};

}  // namespace platform::pdf
