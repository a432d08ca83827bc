#include "quillmark/engine/ports/module_error.h"

#include "quillmark/engine/batch/database.h"

namespace quillmark {

void ShowModuleError(QuillmarkState& qm, const common::QmError& error, const QString& label) {
  qm.services.prompter().Message(
      QString("%1 - %2 in module %3").arg(error.number()).arg(error.description(), label),
      QStringLiteral("Quillmark Error"), common::MsgButtons::OK, common::MsgIcon::Critical);
}

void ShowModuleError(QuillmarkState& qm, const std::exception& error, const QString& label) {
  // Database failures keep their own numbers (3639, 16389, ...).
  ShowModuleError(qm, ToQmError(error), label);
}

}  // namespace quillmark
