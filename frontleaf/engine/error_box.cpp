/*
 * Turns a caught exception into a number and a description and shows them below the caller's text
 * in a box with an OK button.
 */
#include "frontleaf/engine/error_box.h"

#include "common/qm_error.h"
#include "platform/data/db_error.h"

namespace frontleaf {

ErrorInfo ErrorInfoOf(const std::exception& error) {
  if (const auto* qm = dynamic_cast<const common::QmError*>(&error)) return {qm->number(), qm->description()};
  if (const auto* db = dynamic_cast<const platform::data::DbError*>(&error)) return {db->number(), db->description()};
  // Reached when both casts fail, so any other exception still gets a number to show.
  return {common::kInternalError, QString::fromUtf8(error.what())};
}

void ShowErrorMessage(common::Prompter& prompter, const QString& text, const ErrorInfo& error, const QString& title) {
  prompter.Message(text + QStringLiteral("\r\n\r\nError No.") + QString::number(error.number) + QStringLiteral(": ") +
                       error.description,
                   title, common::MsgButtons::OK);
}

}  // namespace frontleaf
