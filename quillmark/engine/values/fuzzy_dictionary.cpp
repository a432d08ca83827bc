#include "quillmark/engine/values/fuzzy_dictionary.h"

#include "quillmark/engine/values/code_points.h"
#include "quillmark/engine/values/value_template.h"

namespace quillmark {
namespace {

// The setting is a single-precision number typed as a decimal (0.7); taken
// through its shortest decimal form, 0.7 x 10 allows 7 mismatches rather
// than the 6.9999999 its binary value would give.
double Tolerance(const QuillmarkState& qm) {
  return QString::number(qm.program.MaxOcrErrPercent, 'g', 7).toDouble();
}

// Mismatch counts are whole numbers; the margin absorbs what is left of
// rounding in the product.
bool WithinAllowance(double count, double allowance) {
  return count <= allowance + 1e-9;
}

qint32 CountMismatches(const QuillmarkState& qm, CodePointView candidate, CodePointView entry) {
  if (candidate == entry) return 0;
  qint32 count = 0;
  if (candidate.size() < entry.size()) {
    count = static_cast<qint32>(entry.size() - candidate.size());
    entry = entry.substr(0, candidate.size());
  }
  const double allowance = Tolerance(qm) * static_cast<double>(entry.size());
  for (size_t i = 0; i < entry.size(); ++i) {
    if (!WithinAllowance(count, allowance)) break;
    if (!CharEquals(candidate[i], entry[i])) ++count;
  }
  return count;
}

bool Within(const QuillmarkState& qm, CodePointView candidate, CodePointView entry) {
  return WithinAllowance(CountMismatches(qm, candidate, entry), Tolerance(qm) * static_cast<double>(entry.size()));
}

}  // namespace

qint32 CountMismatches(const QuillmarkState& qm, const QString& candidate, const QString& entry) {
  return CountMismatches(qm, ToCodePoints(candidate), ToCodePoints(entry));
}

QString FuzzyFind(QuillmarkState& qm, const QString& text, const QString& entry) {
  if (text == entry) return text;
  const CodePoints chars = ToCodePoints(text);
  const CodePoints wanted = ToCodePoints(entry);
  if (chars.size() <= wanted.size()) return Within(qm, chars, wanted) ? text : QString();
  const size_t last = chars.size() - wanted.size();
  for (size_t pos = 0; pos <= last; ++pos) {
    const CodePointView window = CodePointView(chars).substr(pos, wanted.size());
    if (Within(qm, window, wanted)) return FromCodePoints(window);
    qm.services.pump().Yield();
  }
  return {};
}

QString MatchDictionary(QuillmarkState& qm, const QString& text, const QStringList& dictionary) {
  for (const QString& entry : dictionary) {
    if (entry.isEmpty()) continue;
    if (!FuzzyFind(qm, text, entry).isEmpty()) return entry;
  }
  return {};
}

}  // namespace quillmark
