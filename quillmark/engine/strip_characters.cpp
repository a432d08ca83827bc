/*
 * Makes field values and value templates fit for file names by running both through Strip, each
 * with its own list of forbidden sequences and its own warning. Strip first returns text that
 * needs no replacing, then warns if asked, then replaces. The warning only informs: cleaning goes
 * on after it.
 */
#include "quillmark/engine/strip_characters.h"

#include <QStringList>
#include <exception>

#include "common/file_tools.h"
#include "common/qm_error.h"
#include "quillmark/engine/module_error.h"
#include "quillmark/engine/text_cleanup.h"

namespace quillmark {
namespace {

const QString kLabel = QStringLiteral("Strip File Characters");

const QStringList& FileForbidden() {
  static const QStringList list{"/", "\\", "|", ":", "<", ">", "\"", "*", "?"};
  return list;
}

// Entries are literal text, not patterns: the last two are a backslash followed by * or ?, so a
// bare * or ? stays in the template.
const QStringList& TemplateForbidden() {
  static const QStringList list{"/", "\\\\", ":", "<", ">", "\"", "\\*", "\\?"};
  return list;
}

QString Strip(QuillmarkState& qm, qint16 field, const QString& text, bool warn, const QStringList& forbidden,
              const QString& warning) {
  try {
    if (qm.job.DbMode == QStringLiteral("Retrieve") || text.isEmpty()) return common::TrimBlanks(text);
    if (field >= 0) {
      // Valid fields run from 0 to MaxFieldIndex inclusive and must also exist in the table. The
      // throw ends in the catch below, so the caller gets its text back unchanged.
      if (field > qm.MaxFieldIndex || field >= qsizetype(qm.FieldDefs.size())) {
        throw common::QmError(9, QStringLiteral("Subscript out of range"));
      }
      const FieldRow& row = qm.FieldDefs[size_t(field)];
      if (!IsSet(row[Field::FieldFolder]) && !IsSet(row[Field::FieldInFilename])) return text;
    }
    if (warn) {
      for (const QString& bad : forbidden) {
        if (text.contains(bad)) {
          qm.services.prompter().Message(warning, QStringLiteral("Invalid Filename"), common::MsgButtons::OK,
                                         common::MsgIcon::Information);
          break;
        }
      }
    }
    QString out = text;
    // Entries are replaced in list order, each over the result of the one before: with "_" as
    // InvalidFileChar, the template text \\* loses its two backslashes first and becomes _*.
    for (const QString& bad : forbidden) out.replace(bad, qm.program.InvalidFileChar);
    out.replace('\t', ' ');
    return common::TrimBlanks(CleanText(out, kReplaceLineBreaks, QString()));
  } catch (const std::exception& e) {
    ShowModuleError(qm, e, kLabel);
    return text;
  }
}

}  // namespace

QString StripFileCharacters(QuillmarkState& qm, qint16 field, const QString& text, bool warn) {
  static const QString warning =
      QStringLiteral("Fields used in filename cannot contain the following special chararcters / \\ : | \" * ? < >");
  return Strip(qm, field, text, warn, FileForbidden(), warning);
}

QString StripTemplateCharacters(QuillmarkState& qm, qint16 field, const QString& text, bool warn) {
  static const QString warning = QStringLiteral(
      "Templates used in filename fields cannot contain the following special chararcters / \\\\ : | \" \\* \\? < >");
  return Strip(qm, field, text, warn, TemplateForbidden(), warning);
}

}  // namespace quillmark
