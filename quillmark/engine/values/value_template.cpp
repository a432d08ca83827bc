/*
 * Compares text with value templates one character at a time, and strips templates or picks
 * barcode values by the same rules. A backslash makes the next template character a literal, and
 * matching and stripping both treat the two as one unit. The QString functions convert to code
 * points first, so positions count characters, not UTF-16 units.
 */
#include "quillmark/engine/values/value_template.h"

#include <QStringList>
#include <algorithm>

namespace quillmark {
namespace {

bool IsTemplateBlank(char32_t c) {
  return c == U' ' || c == U'\r' || c == U'\t' || c == U'\n';
}

// One step of the walk: template character t against text character c.
bool StepMatches(char32_t t, char32_t c) {
  switch (t) {
    case U' ': return IsTemplateBlank(c);
    case U'#': return IsAsciiDigit(c);
    case U'A': return IsAsciiLetter(c);
    case U'X': return IsAsciiLetterOrDigit(c);
    case U'*':
    case U'?': return true;
    default: return CharEquals(c, t);
  }
}

}  // namespace

// Case is ignored for ASCII letters only, so é and É differ.
bool CharEquals(char32_t a, char32_t b) {
  if (a == b) return true;
  if (a >= U'A' && a <= U'Z') return b == a + (U'a' - U'A');
  if (a >= U'a' && a <= U'z') return b == a - (U'a' - U'A');
  return false;
}

bool MatchTemplate(CodePointView text, CodePointView templ) {
  const auto optional = std::count(templ.begin(), templ.end(), U'?');
  const auto escapes = std::count(templ.begin(), templ.end(), U'\\');
  // For the template \A##? this is 5 characters less one ? and one escape, so the text needs at
  // least 3.
  const auto required = static_cast<std::ptrdiff_t>(templ.size()) - optional - escapes;
  const auto textLength = static_cast<std::ptrdiff_t>(text.size());
  if (textLength < required) return false;

  // Zero-based i walks the text, k counts the escapes met. The walk runs k
  // positions past the end of the text, where only the end of the template
  // (or * and ?) still passes.
  std::ptrdiff_t k = 0;
  // With template \A# and text A5, i = 0 meets the escape, k becomes 1 and A fits; i = 1 reads #
  // against 5; i = 2 is past both ends, where kNoChar equals kNoChar. Text longer than its
  // template fails because a real character meets kNoChar.
  for (std::ptrdiff_t i = 0; i - k < textLength; ++i) {
    char32_t t = CharAt(templ, i + k);
    const char32_t c = CharAt(text, i);
    if (t == U'\\') {
      ++k;
      t = CharAt(templ, i + k);
      if (!CharEquals(c, t)) return false;
    } else if (!StepMatches(t, c)) {
      return false;
    }
  }
  return true;
}

bool MatchTemplate(const QString& text, const QString& templ) {
  return MatchTemplate(ToCodePoints(text), ToCodePoints(templ));
}

bool IsTemplateWildcard(char32_t c) {
  return c == U'#' || c == U'X' || c == U'A' || c == U'?' || c == U'*';
}

QString StripTemplateLiterals(const QString& templ, bool stripLeading, bool stripTrailing) {
  CodePoints t = ToCodePoints(templ);
  if (stripLeading) {
    while (!t.empty() && !IsTemplateWildcard(t.front())) t.erase(0, t.front() == U'\\' ? 2 : 1);
  }
  if (stripTrailing) {
    while (!t.empty()) {
      // The pair is tested first because an escaped wildcard is a literal: in "No. #\A" the
      // trailing \A goes and # stops the loop, leaving "#" once both ends are stripped.
      const bool escapePair = t.size() >= 2 && t[t.size() - 2] == U'\\';
      if (!escapePair && IsTemplateWildcard(t.back())) break;
      t.resize(t.size() - (escapePair ? 2 : 1));
    }
  }
  return FromCodePoints(t);
}

QString PickByTemplate(const QString& barcodes, const QString& templ) {
  const CodePoints t = ToCodePoints(templ);
  for (const QString& value : barcodes.split(QLatin1Char('|'))) {
    // The first fitting value wins. An empty value can fit too, so an empty result does not prove
    // that nothing fitted.
    if (MatchTemplate(ToCodePoints(value), t)) return value;
  }
  return {};
}

bool IsLetter(const QString& text) {
  return IsAsciiLetter(CharAt(ToCodePoints(text), 0));
}

}  // namespace quillmark
