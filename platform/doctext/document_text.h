#pragma once
// The plain text of a word-processor, spreadsheet, presentation or rich-text
// document. The format is told from the file's content, not its name.
// Lines end in CR LF; every failure (missing file, unknown or damaged format,
// a converter that fails or runs too long) gives an empty text, except a
// link, a pipe or a file the user may not read at the name: the file is read
// the one way into a folder other accounts may write, which throws
// common::QmError naming it.

#include <QString>

namespace platform::doctext {

QString DocumentText(const QString& path);

}  // namespace platform::doctext
