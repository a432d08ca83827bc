/*
 * Cleans recognised text in a fixed series of steps and changes letter case. CleanText takes the
 * flag set apart from the largest weight down, and each step works on the previous step's result.
 * The order of its lines therefore decides both which steps run and what they see.
 */
#include "quillmark/engine/values/text_cleanup.h"

#include <functional>

#include "common/file_tools.h"
#include "quillmark/engine/values/code_points.h"

namespace quillmark {
namespace {

// Every character that fails `keep` becomes the replacement; what is
// inserted is never scanned again.
QString ReplaceUnless(const QString& text, const std::function<bool(char32_t)>& keep, const QString& replacement) {
  QString out;
  for (const char32_t c : ToCodePoints(text)) {
    if (keep(c)) {
      out += FromCodePoints(CodePointView(&c, 1));
    } else {
      out += replacement;
    }
  }
  return out;
}

// Tabs do not count, so a tab at the end also shields the spaces before it.
bool IsTrimmed(QChar c) {
  return c == u' ' || c == u'\n' || c == u'\r';
}

QString TrimEnd(QString text) {
  qsizetype end = text.size();
  while (end > 0 && IsTrimmed(text[end - 1])) --end;
  text.truncate(end);
  return text;
}

QString TrimStart(const QString& text) {
  qsizetype begin = 0;
  while (begin < text.size() && IsTrimmed(text[begin])) ++begin;
  return text.mid(begin);
}

// One replace pass does not look again at what it inserted, hence the loop: five spaces become
// three, then two, then one.
QString CollapseSpaces(QString text) {
  while (text.contains(QStringLiteral("  "))) text.replace(QStringLiteral("  "), QStringLiteral(" "));
  return text;
}

}  // namespace

QString CleanText(const QString& text, int flags, const QString& replacement) {
  int remaining = flags >= kCleanMarker ? flags - kCleanMarker : flags;
  QString out = text;
  // Runs the step of `weight` when the remaining flags reach it.
  const auto selected = [&](int weight) {
    if (remaining < weight) return false;
    // The weight comes off even when the text is already empty. Flags of 300 leave 44 after the
    // 256 step, then select 32, 8 and 4.
    remaining -= weight;
    return !out.isEmpty();
  };

  if (selected(kKeepDigits)) out = ReplaceUnless(out, IsAsciiDigit, replacement);
  if (selected(kKeepLetters)) out = ReplaceUnless(out, IsAsciiLetter, replacement);
  // Running before the 32 step keeps words apart by a space: with flags 96, "a\nb" becomes "a b",
  // while 32 alone puts the replacement between them.
  if (selected(kLineBreaksToSpaces)) out.replace(u'\n', u' ').replace(u'\r', u' ');
  if (selected(kKeepLettersDigitsSpaces)) {
    out = ReplaceUnless(
        out, [](char32_t c) { return IsAsciiLetterOrDigit(c) || c == U' '; }, replacement);
  }
  if (selected(kCollapseSpaces)) out = CollapseSpaces(out);
  if (selected(kReplaceLineBreaks))
    out.replace(QStringLiteral("\n"), replacement).replace(QStringLiteral("\r"), replacement);
  if (selected(kReplaceSpacesAndTabs))
    out.replace(QStringLiteral(" "), replacement).replace(QStringLiteral("\t"), replacement);
  if (selected(kTrimEnd)) out = TrimEnd(out);
  if (selected(kTrimStart)) out = TrimStart(out);
  return out;
}

QString ConvertCase(const QString& text, int caseCode) {
  switch (caseCode) {
    case 1: return text.toUpper();
    case 2: return text.toLower();
    case 3: return common::ProperCase(text);
    default: return text;
  }
}

}  // namespace quillmark
