#pragma once
// Clean-up of recognised text by a set of flags, and case fixing.

#include <QString>

namespace quillmark {

// Weights of the clean-up flag set, applied from the largest down.
enum CleanFlag : int {
  kCleanMarker = 16384,           // tells callers when to clean; ignored here
  kKeepDigits = 256,              // non-digits become the replacement
  kKeepLetters = 128,             // non-letters (ASCII) become the replacement
  kLineBreaksToSpaces = 64,       // LF, then CR, become a space
  kKeepLettersDigitsSpaces = 32,  // anything else becomes the replacement
  kCollapseSpaces = 16,           // runs of spaces become one space
  kReplaceLineBreaks = 8,         // LF, then CR, become the replacement
  kReplaceSpacesAndTabs = 4,      // spaces, then tabs, become the replacement
  kTrimEnd = 2,                   // trailing spaces, LFs and CRs go
  kTrimStart = 1,                 // leading spaces, LFs and CRs go
};

// The text cleaned by the steps the flag set selects. A flag set of 16384
// or more is the same set without 16384; a larger remainder is taken apart
// greedily from 256 down (so 1024 selects every step).
QString CleanText(const QString& text, int flags, const QString& replacement);

// 1 upper case, 2 lower case, 3 the first letter of each word upper case
// and the rest lower case; any other code leaves the text as it is.
QString ConvertCase(const QString& text, int caseCode);

}  // namespace quillmark
