/*
 * Shows an exception as a critical message box; one that is not a QmError is first wrapped in one
 * numbered kInternalError.
 */
#include "quillmark/engine/module_error.h"

namespace quillmark {

void ShowModuleError(QuillmarkState& qm, const common::QmError& error, const QString& label) {
  // Description and label go in through one arg call, so a "%3" inside the description is not
  // replaced.
  qm.services.prompter().Message(
      QString("%1 - %2 in module %3").arg(error.number()).arg(error.description(), label),
      QStringLiteral("Quillmark Error"), common::MsgButtons::OK, common::MsgIcon::Critical);
}

void ShowModuleError(QuillmarkState& qm, const std::exception& error, const QString& label) {
  if (const auto* known = dynamic_cast<const common::QmError*>(&error)) {
    ShowModuleError(qm, *known, label);
    return;
  }
  ShowModuleError(qm, common::QmError(common::kInternalError, QString::fromUtf8(error.what())), label);
}

}  // namespace quillmark
