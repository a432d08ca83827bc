#pragma once

#include <QString>

namespace quillmark {

// A block of recognised text: `lines` lines from startLine (from 0; 0 lines:
// to the end) and of each `columns` characters from startColumn (from 1; 0
// and 0: the whole line), joined by CR. Lines are cut at CR, so the LF of a
// CR LF is the first character of the next line. All four 0: the text as
// it is.
QString GetOCRTextRegion(const QString& text, qint32 startColumn, qint32 startLine, qint32 columns, qint32 lines);

}  // namespace quillmark
