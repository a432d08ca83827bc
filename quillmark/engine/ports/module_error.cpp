/*
 * Turns errors that engine code caught into one critical message box. Any exception is first made
 * a QmError, then its number, description, path and system detail are put together line by line,
 * and the finished text goes through the state's AsNamed before it is shown. The conversion and
 * the renaming can also be called on their own.
 */
#include "quillmark/engine/ports/module_error.h"

#include "platform/data/db_error.h"

namespace quillmark {

void ShowModuleError(QuillmarkState& qm, const common::QmError& error, const QString& label, const QString& after) {
  // Description and label go in through one arg call, so a "%3" inside the description is not
  // taken for the label's place.
  QString text = QString("%1 - %2 in module %3").arg(error.number()).arg(error.description(), label);
  // The file and the system's reason, for the user to find and mend.
  QString where = error.path();
  // A detail that only repeats the description is left out.
  if (!error.detail().isEmpty() && error.detail() != error.description())
    where += (where.isEmpty() ? QString() : QStringLiteral(": ")) + error.detail();
  if (!where.isEmpty()) text += u'\n' + where;
  if (!after.isEmpty()) text += u'\n' + after;
  qm.services.prompter().Message(qm.AsNamed(text), QStringLiteral("Quillmark Error"), common::MsgButtons::OK,
                                 common::MsgIcon::Critical);
}

void ShowModuleError(QuillmarkState& qm, const std::exception& error, const QString& label, const QString& after) {
  // Database failures keep their own numbers (3639, 16389, ...).
  ShowModuleError(qm, ToQmError(error), label, after);
}

common::QmError AsNamed(const QuillmarkState& qm, const common::QmError& error) {
  return common::QmError(error.number(), qm.AsNamed(error.description()), qm.AsNamed(error.path()),
                         qm.AsNamed(error.detail()));
}

common::QmError ToQmError(const std::exception& error) {
  if (const auto* known = dynamic_cast<const common::QmError*>(&error)) return *known;
  if (const auto* db = dynamic_cast<const platform::data::DbError*>(&error))
    return common::QmError(db->number(), db->description());
  return common::QmError(common::kInternalError, QString::fromUtf8(error.what()));
}

}  // namespace quillmark
