#pragma once
// qpdf reports failures as exceptions of its own; the programs show a number
// and a text. This turns the one into the other, keeping qpdf's message
// (which names the file and the place in it).

#include <QString>
#include <exception>

#include "common/qm_error.h"

namespace platform::pdf {

// 321 for a damaged or unreadable PDF, the system error's number for a file
// that cannot be opened or written, 51 for anything else.
common::QmError ToQmError(const std::exception& error);

// Runs f, throwing common::QmError in place of whatever qpdf throws.
template <typename F>
auto WithQmErrors(F&& f) -> decltype(f()) {
  try {
    return f();
  } catch (const common::QmError&) {
    throw;
  } catch (const std::exception& e) {
    throw ToQmError(e);
  }
}

}  // namespace platform::pdf
