#pragma once
// Frontleaf's error box: the caller's text, two line breaks, then the number
// and description of the error being handled.

#include <QString>
#include <exception>

#include "common/prompter.h"

namespace frontleaf {

struct ErrorInfo {
  int number = 0;
  QString description;
};

// The number and description of a caught error: a QmError or a DbError as
// they carry them, anything else as an internal error with its text.
ErrorInfo ErrorInfoOf(const std::exception& error);

// "<text>\r\n\r\nError No.<number>: <description>" under `title`, with OK.
void ShowErrorMessage(common::Prompter& prompter, const QString& text, const ErrorInfo& error, const QString& title);

}  // namespace frontleaf
