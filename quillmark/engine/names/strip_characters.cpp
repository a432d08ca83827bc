#include "quillmark/engine/names/strip_characters.h"

#include <QStringList>
#include <exception>

#include "common/file_tools.h"
#include "common/qm_error.h"
#include "quillmark/engine/names/names_detail.h"
#include "quillmark/engine/ports/module_error.h"
#include "quillmark/engine/values/text_cleanup.h"

namespace quillmark {
namespace {

const QString kLabel = QStringLiteral("Strip File Characters");

const QStringList& FileForbidden() {
  static const QStringList list{"/", "\\", "|", ":", "<", ">", "\"", "*", "?"};
  return list;
}

const QStringList& TemplateForbidden() {
  static const QStringList list{"/", "\\\\", ":", "<", ">", "\"", "\\*", "\\?"};
  return list;
}

QString Strip(QuillmarkState& qm, qint16 field, const QString& text, bool warn, const QStringList& forbidden,
              const QString& warning) {
  try {
    if (qm.job.DbMode == QStringLiteral("Retrieve") || text.isEmpty()) return common::TrimBlanks(text);
    if (field >= 0) {
      const FieldRow& row = names_detail::FieldAt(qm, field);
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
    for (const QString& bad : forbidden) out.replace(bad, qm.program.InvalidFileChar);
    out.replace('\t', ' ');
    return common::TrimBlanks(CleanText(out, kReplaceLineBreaks, QString()));
  } catch (const std::exception& e) {
    ShowModuleError(qm, e, kLabel);
    return text;
  }
}

bool HasControlCharacter(const QString& text) {
  for (QChar c : text) {
    if (c.category() == QChar::Other_Control) return true;
  }
  return false;
}

QString WithoutUnsafe(const QString& text) {
  QString out;
  for (QChar c : text) {
    if (c == '/' || c == '\\' || c.category() == QChar::Other_Control) continue;
    out.append(c);
  }
  return common::TrimBlanks(out);
}

bool IsUsableName(const QString& name) {
  return !name.isEmpty() && name != QStringLiteral(".") && name != QStringLiteral("..") && !name.contains('/') &&
         !name.contains('\\') && !HasControlCharacter(name);
}

// The value cleaned for a name, before any substitution.
QString CleanedName(QuillmarkState& qm, qint16 field, const QString& value) {
  return WithoutUnsafe(StripFileCharacters(qm, field, value, false));
}

QString UsableOrBlankValue(QuillmarkState& qm, const QString& name, const QString& value) {
  if (IsUsableName(name)) return name;
  const QString blank = CleanedName(qm, -1, qm.program.BlankValueText);
  if (!IsUsableName(blank)) {
    throw common::QmError(common::kPathFileAccessError,
                          QStringLiteral("The value \"%1\" cannot be used as a file or folder name").arg(value));
  }
  return blank;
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

QString SafeNamePart(QuillmarkState& qm, qint16 field, const QString& value) {
  return UsableOrBlankValue(qm, CleanedName(qm, field, value), value);
}

QString SettingNamePart(QuillmarkState& qm, const QString& setting, const QString& text) {
  QString part;
  for (QChar c : text) {
    if (c.category() == QChar::Other_Control) continue;
    part += FileForbidden().contains(QString(c)) ? qm.program.InvalidFileChar : QString(c);
  }
  if (part.contains('/') || part.contains('\\') || HasControlCharacter(part) || part == QStringLiteral(".") ||
      part == QStringLiteral("..")) {
    throw common::QmError(common::kPathFileAccessError,
                          QStringLiteral("The setting %1 \"%2\" cannot be used in a file name").arg(setting, text));
  }
  return part;
}

QString SafeNamePartOrEmpty(QuillmarkState& qm, qint16 field, const QString& value) {
  const QString name = CleanedName(qm, field, value);
  return name.isEmpty() ? name : UsableOrBlankValue(qm, name, value);
}

}  // namespace quillmark
