#pragma once
// Truth values as the suite's files write and read them.

#include <QString>
#include <optional>

namespace common {

// "True"/"False" in any case, or a number (non-zero is true); nothing for
// any other text.
std::optional<bool> ParseTruthValue(const QString& text);

inline QString TruthText(bool value) {
  return value ? QStringLiteral("True") : QStringLiteral("False");
}

}  // namespace common
