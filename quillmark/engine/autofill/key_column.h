#pragma once
// The key columns of the auto-fill settings ("INVOICENO | Numeric") and the
// values typed into the key fields, made into what a look-up binds.

#include <QString>
#include <QVariant>

namespace quillmark {

struct KeyColumn {
  QString column;     // empty: no key
  QString className;  // "String", "Numeric", "Date", or whatever else the setting holds
};

// Splits a key column setting at its first "|", both parts trimmed; a bare
// name is of class "String".
KeyColumn SplitKeyColumn(const QString& setting);

// The key's box text as the value bound against a column of ODBC `sqlType`:
// text for "String", a number for "Numeric", a date for "Date". Throws
// common::QmError kAutofillKeyValueInvalid when the text does not read as its
// class, and kAutofillSettingInvalid for a class no value can be bound as
// ("Unsupported" or any other text). `setting` names the key in messages.
QVariant KeyValue(const KeyColumn& key, const QString& text, int sqlType, const char* setting);

// Refuses a class no key can be bound as, before any statement is made.
void RequireBindableClass(const KeyColumn& key, const char* setting);

}  // namespace quillmark
