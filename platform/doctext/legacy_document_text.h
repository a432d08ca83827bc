#pragma once
// Text of the legacy binary Word, Excel and PowerPoint formats through the
// tools that read them (antiword; xls2csv and catppt of catdoc). Each runs as
// a child process from an argument list, never through a shell, and is
// killed when it outlasts the time limit.

#include <QString>
#include <chrono>

#include "platform/doctext/document_kind.h"

namespace platform::doctext {

inline constexpr std::chrono::milliseconds kConverterTimeLimit{30000};

// Empty for other kinds, when the tool is missing, fails or runs too long.
QString LegacyDocumentText(DocumentKind kind, const QString& path,
                           std::chrono::milliseconds timeLimit = kConverterTimeLimit);

}  // namespace platform::doctext
