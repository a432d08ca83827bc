/*
 * Turns field values, template text and job settings into text that can be joined into a file or
 * folder name. Strip does the replacing for fields and templates, but hands its input back
 * uncleaned in several cases. Names built from values therefore go through WithoutUnsafe and
 * IsUsableName afterwards, with the cleaned BlankValueText as the fallback. Settings take their
 * own path, without a fallback. A failure inside Strip shows the error box and returns the text;
 * an unusable name is thrown to the caller.
 */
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

// Control characters, and format characters such as the right-to-left
// override, which makes "invoice\u202Efdp.exe" show as "invoiceexe.pdf": a
// name must read as what it is. Format characters outside the first plane
// (tags, musical controls) come as surrogate pairs, so whole code points are
// looked at.
bool IsHidden(char32_t c, bool controls) {
  const QChar::Category category = QChar::category(c);
  return category == QChar::Other_Format || (controls && category == QChar::Other_Control);
}

QString WithoutHidden(const QString& text, bool controls) {
  QString out;
  out.reserve(text.size());
  for (qsizetype i = 0; i < text.size(); ++i) {
    const QChar c = text[i];
    char32_t point = c.unicode();
    qsizetype width = 1;
    // A surrogate pair is judged as one code point and kept or dropped whole; a lone surrogate is
    // looked up by itself and stays.
    if (c.isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
      point = QChar::surrogateToUcs4(c, text[i + 1]);
      width = 2;
    }
    if (!IsHidden(point, controls)) out.append(text.mid(i, width));
    i += width - 1;
  }
  return out;
}

const QStringList& FileForbidden() {
  static const QStringList list{"/", "\\", "|", ":", "<", ">", "\"", "*", "?"};
  return list;
}

// Plain substrings, not patterns: "a\*b" matches, while a bare "*" or a single backslash stays in
// the template.
const QStringList& TemplateForbidden() {
  static const QStringList list{"/", "\\\\", ":", "<", ">", "\"", "\\*", "\\?"};
  return list;
}

QString Strip(QuillmarkState& qm, qint16 field, const QString& text, bool warn, const QStringList& forbidden,
              const QString& warning) {
  try {
    if (qm.job.DbMode == QStringLiteral("Retrieve") || text.isEmpty()) return common::TrimBlanks(text);
    // A field used for neither folders nor file names keeps its text exactly, outer blanks
    // included. A negative field skips this test.
    if (field >= 0) {
      const FieldRow& row = names_detail::FieldAt(qm, field);
      if (!IsSet(row[Field::FieldFolder]) && !IsSet(row[Field::FieldInFilename])) return text;
    }
    // At most one message appears, however many entries match, and the text is cleaned all the
    // same.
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
    // Tabs are control characters, so they must become spaces before WithoutHidden runs, or "A\tB"
    // would close up to "AB".
    out.replace('\t', ' ');
    // CleanText has to see the line breaks before WithoutHidden deletes them. Trimming comes last
    // because a removed character can leave a blank at either end.
    return common::TrimBlanks(WithoutHidden(CleanText(out, kReplaceLineBreaks, QString()), true));
  } catch (const std::exception& e) {
    ShowModuleError(qm, e, kLabel);
    return text;
  }
}

// Also true for format characters, since dropping any hidden code point shortens the text.
bool HasControlCharacter(const QString& text) {
  return WithoutHidden(text, true).size() != text.size();
}

// Separators can still be present after Strip: it may have returned the text as it was, or
// InvalidFileChar may hold one. They are removed, not replaced, so "a/b" gives "ab".
QString WithoutUnsafe(const QString& text) {
  QString out = WithoutHidden(text, true);
  out.remove(u'/');
  out.remove(u'\\');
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
  // Field -1 gets the blank text past the field test in Strip. A value of ".." ends up here, as
  // does one that cleans to nothing.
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

// The result is not trimmed, so a separator such as " - " keeps its blanks, and it may be empty.
QString SettingNamePart(QuillmarkState& qm, const QString& setting, const QString& text) {
  QString part;
  for (QChar c : WithoutHidden(text, true))
    part += FileForbidden().contains(QString(c)) ? qm.program.InvalidFileChar : QString(c);
  // The loop does not look at substitutes again, so a slash from InvalidFileChar is caught here.
  // So is "../", which an empty InvalidFileChar turns into "..".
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
