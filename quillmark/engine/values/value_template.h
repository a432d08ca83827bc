#pragma once
// The value template language of Barcode, OCR and Template fields:
//   #  a digit 0-9            A  an ASCII letter        X  either
//   blank  a space, CR, TAB or LF                        *  any character
//   ?  any character, and the text may be one character shorter
//   \c the character c itself; any other character is itself.
// Literal characters compare without regard to ASCII letter case only.
// A field's template may hold alternatives joined by "|"; these functions
// take one template and treat "|" as a literal, unless they say otherwise.

#include <QString>

#include "quillmark/engine/values/code_points.h"

namespace quillmark {

// Same character, or the same ASCII letter in the other case. kNoChar
// (the end of a text) equals only itself.
bool CharEquals(char32_t a, char32_t b);

// Whether the whole text fits the template. Never throws.
bool MatchTemplate(const QString& text, const QString& templ);
bool MatchTemplate(CodePointView text, CodePointView templ);

// Whether a template character matches anything but itself: # X A ? *.
// The blank is no wildcard here: literal stripping removes it.
bool IsTemplateWildcard(char32_t c);

// The template without its literal characters (escape pairs included) in
// front and/or at the end.
QString StripTemplateLiterals(const QString& templ, bool stripLeading, bool stripTrailing);

// The first of the "|"-joined barcode values that fits the template (used
// whole), or an empty text.
QString PickByTemplate(const QString& barcodes, const QString& templ);

// Whether the first character is an ASCII letter; false for an empty text.
bool IsLetter(const QString& text);

}  // namespace quillmark
