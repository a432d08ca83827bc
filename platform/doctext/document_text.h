#pragma once
// The plain text of a word-processor, spreadsheet, presentation or rich-text
// document. The format is told from the file's content, not its name.
// Lines end in CR LF; every failure (missing file, unknown or damaged format,
// a converter that fails or runs too long) gives an empty text.

#include <QString>

namespace platform::doctext {

QString DocumentText(const QString& path);

}  // namespace platform::doctext
