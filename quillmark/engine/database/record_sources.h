#pragma once
// The statements of the database modes, built from names the caller has
// already checked against the catalog and quoted, with every value the
// operator or the job supplies bound to a "?" marker (never spliced into the
// text). Search conditions are kept in parentheses as a whole, so a final
// " AND " on the revision column binds to all of them, with OR too.

#include <QString>
#include <QStringList>
#include <QVariantList>
#include <vector>

namespace quillmark {

// A statement text and the values of its markers, in order.
struct BoundSql {
  QString text;
  QVariantList params;
  bool isEmpty() const { return text.isEmpty(); }
};

// One field's search: its quoted column, the text searched for (the box's,
// else the field's standing filter), and whether the field is a Date field.
struct SearchTerm {
  QString field;   // the field's caption or number, for the error text
  QString column;  // quoted
  QString text;
  bool isDate = false;
};

// The condition of one term (null / !null / Date / !text / text, in that
// order). A Date text that is not a date throws common::QmError
// kSearchValueInvalid naming the field.
BoundSql SearchCondition(const SearchTerm& term);

// The conditions of the terms joined with `andOr`, which must be "AND" or
// "OR" (any letter case; anything else throws kInvalidPropertyValue), the
// whole in parentheses; empty without terms.
BoundSql JoinConditions(const std::vector<SearchTerm>& terms, const QString& andOr);

// Quoted names of the job's table and columns.
struct RecordNames {
  QString table;
  QString image;
  QString revision;  // empty: no revision column
  QString batch;     // empty: no batch column
};

// "Retrieve": the image column and `columns`, filtered by `where`, by image.
BoundSql RetrieveSource(const RecordNames& names, const QStringList& columns, const BoundSql& where);
// "Update" without a check-out: every column, filtered, by batch and image.
BoundSql UpdateSource(const RecordNames& names, const BoundSql& where);
// "Update" with a check-out: the records `user` holds, filtered likewise.
BoundSql HeldSource(const RecordNames& names, const BoundSql& where, const QString& user);

}  // namespace quillmark
