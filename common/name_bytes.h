#pragma once
// File names as the system gives them: bytes, not text. A name is held in a
// QString so paths can be joined and split as text, but the bytes come back
// exactly: UTF-8 sequences become their characters, and every byte that is
// no part of a valid sequence becomes one of the 128 lone low surrogates
// U+DC80..U+DCFF, which no valid UTF-8 decodes to. So "b\xff.bin" and
// "b\xEF\xBF\xBD.bin" (a U+FFFD a stranger may have chosen) stay two names,
// and a name is opened, compared, sent and removed under its own bytes.
//
// Only names that came from the system or from the raw command line take
// this form; names read from text files keep the suite's text decoding
// (text_file.h).

#include <QByteArray>
#include <QString>

namespace common {

// The name's bytes as text, every byte of no valid UTF-8 sequence kept as
// its lone surrogate.
QString NameFromBytes(const QByteArray& bytes);
QString NameFromBytes(const char* bytes);

// The bytes of a name made by NameFromBytes (for any other text, its UTF-8).
QByteArray NameBytes(const QString& name);

// Whether the name is text as it stands: no byte kept as a lone surrogate.
bool IsTextName(const QString& name);

// The name without regard to case, for comparing names as the listing and
// the patterns do: its text case-folded, each kept byte as it is (Qt's own
// folding takes a lone surrogate for U+FFFD, which would match a name to
// its twin).
QString CaseFoldedName(const QString& name);

// The name for a person to read on one line, one shown form for one name:
// a kept byte as "\xFF", a control character (a line break, a tab) as
// "\x0A", a "\" as "\\"; the rest as it is.
QString ShownName(const QString& name);

// The working folder as the system names it (getcwd's bytes, whatever
// their length); empty when it has no name (removed, or outside the
// process's root). Qt's own spelling decodes it to text first, and a
// folder "sc\xff" would then lead to its look-alike "sc\xEF\xBF\xBD".
QString CurrentFolder();

// The path made full from the working folder; as it is when it is full or
// empty.
QString FullPath(const QString& path);

// A message that may quote names, for a person to read: each kept byte
// shown as "\xFF", its own line breaks left as they are.
QString WithKeptBytesShown(const QString& text);

}  // namespace common
