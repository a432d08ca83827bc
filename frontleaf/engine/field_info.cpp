/*
 * Decides from FieldType where a cover sheet field takes its value and which text each view shows
 * of it. GetMaximumCycle counts the items of a populated field, and UpdateValue then uses that
 * count to turn a page number into an item. GetOptions fills the list for the picked kinds, and
 * SetValue checks typed text against its template. Each of the reading methods reads its source
 * afresh and reports a failure through the prompter instead of passing the exception on.
 */
#include "frontleaf/engine/field_info.h"

#include <exception>

#include "common/qm_error.h"
#include "frontleaf/engine/error_box.h"
#include "frontleaf/engine/field_sources.h"
#include "frontleaf/engine/glyph_text.h"

namespace frontleaf {
namespace {

bool IsAsciiLetter(QChar c) {
  return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z');
}
bool IsDigit(QChar c) {
  return c >= u'0' && c <= u'9';
}

// Case is ignored for ASCII letters only; any other character must match exactly.
bool SameLetterAnyCase(QChar c, QChar m) {
  if (c == m) return true;
  return IsAsciiLetter(c) && IsAsciiLetter(m) && c.toLower() == m.toLower();
}

// Only capital A and X are wildcards: a lower-case "a" in the template falls to the default and
// accepts just "a" or "A".
bool CharacterMatches(QChar c, QChar m) {
  switch (m.unicode()) {
    case u'#': return IsDigit(c);
    case u'A': return IsAsciiLetter(c);
    case u'X': return IsAsciiLetter(c) || IsDigit(c);
    case u'*':
    case u'?': return true;
    default: return SameLetterAnyCase(c, m);
  }
}

// Item n (from 1) of a source, or nothing when it has fewer.
const QVariant* ItemAt(const QVariantList& items, int n) {
  return n >= 1 && n <= items.size() ? &items[n - 1] : nullptr;
}

}  // namespace

bool fieldInfo::ReadsTextFile() const {
  switch (FieldType) {
    case kLabelFromTextFile:
    case kLabelPickedFromTextFile:
    case kBarCodePickedFromTextFile:
    case kBarCodeFromTextFile: return true;
    default: return false;
  }
}

bool fieldInfo::ReadsDataSource() const {
  switch (FieldType) {
    case kLabelPickedFromDataSource:
    case kLabelFromDataSource:
    case kBarCodePickedFromDataSource:
    case kBarCodeFromDataSource: return true;
    default: return false;
  }
}

// These kinds take their item by page number; the picked kinds read a source too, but leave the
// choice to the user.
bool fieldInfo::IsPopulated() const {
  return FieldType == kLabelFromTextFile || FieldType == kLabelFromDataSource || FieldType == kBarCodeFromTextFile ||
         FieldType == kBarCodeFromDataSource;
}

void fieldInfo::ReportReadFailure(const std::exception& error, const QString& fileText, const QString& dbText) {
  const bool file = ReadsTextFile();
  // Both texts end in an opening quote, which the one added after Name closes.
  ShowErrorMessage(*prompter_, (file ? fileText : dbText) + Name + QLatin1Char('\''), ErrorInfoOf(error),
                   file ? QStringLiteral("Text File Error") : QStringLiteral("Database Error"));
}

int fieldInfo::GetMaximumCycle() {
  if (!IsPopulated()) {
    // With -1, as with 0 for an empty source, UpdateValue skips its wrapping.
    maxCycle = -1;
    return maxCycle;
  }
  try {
    maxCycle = static_cast<int>(ReadsTextFile() ? TextFileItems(ExtraInfo).size() : DataSourceItems(ExtraInfo).size());
  } catch (const std::exception& e) {
    maxCycle = -1;
    ReportReadFailure(e, QStringLiteral("Error reading from the text file for item '"),
                      QStringLiteral("Error reading from database for item '"));
  }
  return maxCycle;
}

void fieldInfo::UpdateValue(int Index) {
  int n = Index;
  // With maxCycle 3, page 5 becomes item 2 when cycling and item 3 otherwise. The test also guards
  // the loop: with maxCycle 0 it would subtract nothing and never end.
  if (maxCycle > 0) {
    if (Cycle) {
      while (n > maxCycle) n -= maxCycle;
    } else if (n > maxCycle) {
      n = maxCycle;
    }
  }
  if (FieldType == kBarCodeStatic) {
    value = Name;
    return;
  }
  if (!IsPopulated()) return;
  try {
    if (ReadsTextFile()) {
      const QStringList lines = TextFileItems(ExtraInfo);
      // The source may have become shorter since it was counted; a missing item leaves the value
      // unchanged.
      if (n >= 1 && n <= lines.size()) value = lines[n - 1];
    } else if (const QVariantList items = DataSourceItems(ExtraInfo); const QVariant* item = ItemAt(items, n)) {
      // A null record gives an empty value but keeps its place, so pages stay in step with
      // records.
      value = item->isNull() ? QString() : item->toString();
    }
  } catch (const std::exception& e) {
    ReportReadFailure(e, QStringLiteral("Error reading from the text file for item '"),
                      QStringLiteral("Error reading from database for item '"));
  }
}

void fieldInfo::GetOptions(PickList& aComboBox) {
  const bool picks = !IsPopulated() && (ReadsTextFile() || ReadsDataSource());
  if (picks) {
    // Must be saved before the list is reset. A Cursor of -1 passes the range check below and
    // leaves no row selected.
    Cursor = aComboBox.selectedRow;
    aComboBox.items.clear();
    aComboBox.selectedRow = -1;
    try {
      if (ReadsTextFile()) {
        aComboBox.items = TextFileItems(ExtraInfo);
      } else {
        for (const QVariant& item : DataSourceItems(ExtraInfo)) {
          // Nulls are dropped here, so a row number in the list need not be a record number.
          if (!item.isNull()) aComboBox.items << item.toString();
        }
      }
      // A remembered row the refilled list no longer has is refused, as the
      // list control refuses it.
      if (Cursor >= aComboBox.items.size())
        throw common::QmError(common::kInvalidPropertyValue, common::DescriptionOf(common::kInvalidPropertyValue));
    } catch (const std::exception& e) {
      ReportReadFailure(e, QStringLiteral("Error getting options from text file for '"),
                        QStringLiteral("Error getting options from database for '"));
      return;
    }
  }
  // Kinds without a pick list also get here, with the list untouched and the Cursor they already
  // had.
  if (Cursor >= 0 && Cursor < aComboBox.items.size()) aComboBox.selectedRow = Cursor;
}

bool fieldInfo::TemplateMatch(const QString& t, const QString& m) {
  if (m.isEmpty()) return true;
  if (t.size() < m.size() - CountChar(QStringLiteral("?"), m)) return false;
  // Keeps m[i] within the template in the loop below.
  if (t.size() > m.size()) return false;
  for (qsizetype i = 0; i < t.size(); ++i) {
    if (!CharacterMatches(t[i], m[i])) return false;
  }
  return true;
}

bool fieldInfo::SetValue(const QString& theValue) {
  // ExtraInfo is a template only in the typed kinds; in those that read a source it is the path or
  // reference and must not be matched.
  if (FieldType == kLabelTyped || FieldType == kBarCodeTyped) {
    if (!TemplateMatch(theValue, ExtraInfo)) {
      value = ExtraInfo;
      return false;
    }
  }
  value = theValue;
  return true;
}

QString fieldInfo::GetValue() {
  if (value.size() > kMaxValueLength) value.truncate(kMaxValueLength);
  if (FieldType == kLabelHandwritten) {
    QString text = Name + QLatin1Char(' ');
    while (text.size() < kLabelColumns) text += QLatin1Char('_');
    return text;
  }
  // Blanks push the value to the right: "Date:" and "May 5" take 10 columns, so 25 blanks go
  // between them. A line already longer than 35 is left as it is.
  if (FieldType >= kLabelTyped && FieldType <= kLabelFromDataSource) {
    QString text = Name + QLatin1Char(':');
    while (text.size() + value.size() < kLabelColumns) text += QLatin1Char(' ');
    return text + value;
  }
  if (FieldType >= kBarCodeTyped && FieldType <= kBarCodeFromDataSource)
    return flf128Barcode().GetBarcodeCaption(value);
  return {};
}

QString fieldInfo::GetPreview() const {
  // GetValue may cut the value, so it works on a copy to keep this method const.
  if (FieldType == kLabelHandwritten) return fieldInfo(*this).GetValue();
  if (FieldType >= kLabelTyped && FieldType <= kLabelFromDataSource) return Name + QLatin1Char(':');
  if (FieldType >= kBarCodeTyped && FieldType <= kBarCodeFromDataSource) return Name;
  return {};
}

QString fieldInfo::GetName() const {
  if ((FieldType == kLabelTyped || FieldType == kBarCodeTyped) && !ExtraInfo.isEmpty())
    return Name + QLatin1Char('(') + ExtraInfo + QLatin1Char(')');
  return Name;
}

QString fieldInfo::GetBCLbl() const {
  return DisplayName ? Name + QStringLiteral(": ") + value : value;
}

int fieldInfo::CountChar(const QString& find, const QString& aString) {
  // An empty text is found at every position without moving on, so the loop would never end.
  if (find.isEmpty()) return 0;
  int count = 0;
  for (qsizetype at = aString.indexOf(find, 0, Qt::CaseInsensitive); at >= 0;
       at = aString.indexOf(find, at + find.size(), Qt::CaseInsensitive))
    ++count;
  return count;
}

}  // namespace frontleaf
