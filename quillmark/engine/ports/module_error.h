#pragma once

#include <QString>
#include <exception>

#include "common/qm_error.h"
#include "quillmark/engine/state/quillmark_state.h"

namespace quillmark {

// The error box every procedure shows from its error handler: critical icon,
// OK, title "Quillmark Error", text "<number> - <description> in module <label>",
// then, each on a line of its own where the error has it, the file it
// concerns with the system's reason, and `after`: the caller's word on what
// already went through and what the next run does.
void ShowModuleError(QuillmarkState& qm, const common::QmError& error, const QString& label,
                     const QString& after = {});

// The same for any other exception that reached a handler.
void ShowModuleError(QuillmarkState& qm, const std::exception& error, const QString& label,
                     const QString& after = {});

// The error as the message boxes number and describe it: a QmError as it
// is, a database failure with its number, anything else as an internal error.
common::QmError ToQmError(const std::exception& error);

// The error with every path in it that the run reached through a folder it
// holds named as the job names it (QuillmarkState::AsNamed).
common::QmError AsNamed(const QuillmarkState& qm, const common::QmError& error);

}  // namespace quillmark
