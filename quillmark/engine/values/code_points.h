#pragma once
// Recognised text and templates are walked character by character, and a
// character outside the Basic Multilingual Plane is one character, not two
// UTF-16 units; so the text tools work on code points.

#include <QList>
#include <QString>
#include <string>
#include <string_view>

namespace quillmark {

using CodePoints = std::u32string;
using CodePointView = std::u32string_view;

// Stands for "no character": the end of a text or of a template.
inline constexpr char32_t kNoChar = 0xFFFFFFFFu;

inline CodePoints ToCodePoints(const QString& text) {
  const QList<uint> ucs4 = text.toUcs4();
  return CodePoints(ucs4.begin(), ucs4.end());
}

inline QString FromCodePoints(CodePointView chars) {
  return QString::fromUcs4(chars.data(), static_cast<qsizetype>(chars.size()));
}

// The character at a zero-based position, kNoChar past either end.
inline char32_t CharAt(CodePointView chars, std::ptrdiff_t pos) {
  if (pos < 0 || static_cast<size_t>(pos) >= chars.size()) return kNoChar;
  return chars[static_cast<size_t>(pos)];
}

inline bool IsAsciiDigit(char32_t c) {
  return c >= U'0' && c <= U'9';
}
inline bool IsAsciiLetter(char32_t c) {
  return (c >= U'A' && c <= U'Z') || (c >= U'a' && c <= U'z');
}
inline bool IsAsciiLetterOrDigit(char32_t c) {
  return IsAsciiDigit(c) || IsAsciiLetter(c);
}

}  // namespace quillmark
