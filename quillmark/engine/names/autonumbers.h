#pragma once
// Autonumber field values: reading, advancing and renumbering them.
// GetAutonumberNumber and GetAutonumberCharacters show the module error box
// on failure; NextAutonumber and RenumberAutonumbers leave errors to their
// caller.

#include <QString>
#include <optional>

#include "quillmark/engine/state/quillmark_state.h"

namespace quillmark {

// The number at the end of an autonumber text, kept as its decimal digits so
// that a run of any length counts on. Leading zeros are not part of it; a
// text that does not end in a digit has the number 0.
class AutonumberNumber {
 public:
  AutonumberNumber() = default;
  // Digits with an optional leading "-"; anything else counts as 0.
  explicit AutonumberNumber(const QString& decimal);
  AutonumberNumber(qint64 value);  // NOLINT: a plain number is an autonumber

  // The decimal form: no leading zeros, "0" for zero.
  const QString& toString() const { return digits_; }
  // The value when it fits, else nothing.
  std::optional<qint64> toInt64() const;

  AutonumberNumber operator+(qint64 delta) const;
  AutonumberNumber operator-(qint64 delta) const { return *this + (-delta); }
  bool operator==(const AutonumberNumber& other) const { return digits_ == other.digits_; }

 private:
  QString digits_ = QStringLiteral("0");
};

AutonumberNumber GetAutonumberNumber(QuillmarkState& qm, const QString& text);

// The text less the decimal form of its number at the end: INV0041 gives
// INV00, 0000 gives 000.
QString GetAutonumberCharacters(QuillmarkState& qm, const QString& text);

// Advances the field's autonumber template and returns the new value with its
// tokens replaced. INV0099 becomes INV0100: the width is kept while the
// characters end in a zero.
QString NextAutonumber(QuillmarkState& qm, qint16 field);

// After the deletion mark of file `fileIndex` changed: gives files fileIndex
// to the last new autonumbers that continue from the file before it, under
// the rule of the first numbering ("Every Page" or "Blank Pages").
void RenumberAutonumbers(QuillmarkState& qm, qint32 fileIndex);

}  // namespace quillmark
