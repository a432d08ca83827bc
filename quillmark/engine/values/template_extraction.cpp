#include "quillmark/engine/values/template_extraction.h"

#include <QStringList>
#include <algorithm>
#include <optional>

#include "quillmark/engine/state/field_defs.h"
#include "quillmark/engine/values/code_points.h"
#include "quillmark/engine/values/value_template.h"

namespace quillmark {
namespace {

bool HasWildcard(CodePointView alternative) {
  return std::any_of(alternative.begin(), alternative.end(), IsTemplateWildcard);
}

// The first window of the text that fits the alternative, if any.
std::optional<CodePoints> FindWindow(QuillmarkState& qm, const CodePoints& text, const CodePoints& alternative) {
  if (text == alternative) return text;
  if (text.size() <= alternative.size()) {
    if (MatchTemplate(text, alternative)) return text;
    return std::nullopt;
  }
  const auto escapes = std::count(alternative.begin(), alternative.end(), U'\\');
  const auto width = static_cast<std::ptrdiff_t>(alternative.size()) - escapes;
  // An alternative of nothing but escape marks has no window to fill.
  if (width <= 0) return std::nullopt;
  const auto last = static_cast<std::ptrdiff_t>(text.size()) - width;
  for (std::ptrdiff_t pos = 0; pos <= last; ++pos) {
    const CodePointView window = CodePointView(text).substr(static_cast<size_t>(pos), static_cast<size_t>(width));
    if (MatchTemplate(window, alternative)) return CodePoints(window);
    qm.services.pump().Yield();
  }
  return std::nullopt;
}

// A used-up alternative reads as no character, which is no wildcard, so
// the rest of the piece goes too.
void StripLeadingLiterals(CodePoints& piece, CodePoints& alternative) {
  while (!piece.empty() && !IsTemplateWildcard(CharAt(alternative, 0))) {
    piece.erase(0, 1);
    alternative.erase(0, std::min<size_t>(alternative.size(), alternative.front() == U'\\' ? 2 : 1));
  }
}

void StripTrailingLiterals(CodePoints& piece, CodePoints& alternative) {
  while (!piece.empty()) {
    const bool escapePair = alternative.size() >= 2 && alternative[alternative.size() - 2] == U'\\';
    if (!escapePair && IsTemplateWildcard(CharAt(alternative, static_cast<std::ptrdiff_t>(alternative.size()) - 1))) {
      break;
    }
    piece.pop_back();
    alternative.resize(alternative.size() - std::min<size_t>(alternative.size(), escapePair ? 2 : 1));
  }
}

// A "?" at the end may have caught a following blank or mark: cut it off
// unless it caught a letter or digit.
void CutOptionalTail(CodePoints& piece, CodePoints& alternative) {
  while (!alternative.empty() && alternative.back() == U'?') {
    const size_t at = alternative.size();
    if (piece.size() >= at && !IsAsciiLetterOrDigit(piece[at - 1])) piece.resize(at - 1);
    alternative.pop_back();
  }
}

}  // namespace

QString ExtractByTemplate(QuillmarkState& qm, const QString& text, const QString& templates,
                          const QString& stripSwitch) {
  const CodePoints chars = ToCodePoints(text);
  for (const QString& alternativeText : templates.split(QLatin1Char('|'))) {
    CodePoints alternative = ToCodePoints(alternativeText);
    std::optional<CodePoints> piece = FindWindow(qm, chars, alternative);
    if (!piece) continue;
    if (!piece->empty() && IsSet(stripSwitch) && HasWildcard(alternative)) {
      if (qm.job.StripCharsBefore) StripLeadingLiterals(*piece, alternative);
      if (qm.job.StripCharsAfter) StripTrailingLiterals(*piece, alternative);
      CutOptionalTail(*piece, alternative);
    }
    return FromCodePoints(*piece);
  }
  return {};
}

}  // namespace quillmark
