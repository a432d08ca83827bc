/*
 * Builds the SELECT texts for the database modes together with the values for their "?" markers.
 * SearchCondition turns one term into a condition, JoinConditions combines these into one
 * parenthesised condition, and the three source functions put it behind a table name and add the
 * sort order. Text and params grow in step throughout, because markers are matched to values by
 * position.
 */
#include "quillmark/engine/database/record_sources.h"

#include "common/error_numbers.h"
#include "common/qm_error.h"
#include "quillmark/engine/panel/value_forms.h"

namespace quillmark {

BoundSql SearchCondition(const SearchTerm& term) {
  const QString& s = term.text;
  const QString& c = term.column;
  // Tested before the Date branch, so "null" and "!null" work on a Date field instead of being
  // refused as a bad date.
  if (s.contains(QStringLiteral("null"), Qt::CaseInsensitive))
    return {QStringLiteral("(%1 IS %2NULL)").arg(c, s.startsWith(u'!') ? QStringLiteral("NOT ") : QString()), {}};
  if (term.isDate) {
    const std::optional<QDate> date = ReadDateText(s);
    if (!date)
      throw common::QmError(common::kSearchValueInvalid, common::DescriptionOf(common::kSearchValueInvalid), {},
                            QStringLiteral("%1: \"%2\" is not a date").arg(term.field, s));
    return {c + QStringLiteral(" = ?"), {*date}};
  }
  // "!abc" binds "%abc%" to NOT LIKE. In SQL a row whose column is NULL meets neither this
  // condition nor the LIKE below.
  if (s.startsWith(u'!')) return {QStringLiteral("(%1 NOT LIKE ?)").arg(c), {u'%' + s.mid(1) + u'%'}};
  return {QStringLiteral("(%1 LIKE ?)").arg(c), {u'%' + s + u'%'}};
}

BoundSql JoinConditions(const std::vector<SearchTerm>& terms, const QString& andOr) {
  const QString joint = andOr.trimmed().toUpper();
  // Checked before the loop, so a bad joint throws even when there are no terms.
  if (joint != QStringLiteral("AND") && joint != QStringLiteral("OR"))
    throw common::QmError(common::kInvalidPropertyValue, common::DescriptionOf(common::kInvalidPropertyValue), {},
                          QStringLiteral("cboAndOr must be AND or OR, not \"%1\"").arg(andOr));
  BoundSql joined;
  for (const SearchTerm& term : terms) {
    const BoundSql condition = SearchCondition(term);
    if (!joined.text.isEmpty()) joined.text += u' ' + joint + u' ';
    joined.text += condition.text;
    joined.params += condition.params;
  }
  // Two terms with OR give "((a LIKE ?) OR (b LIKE ?))". Without terms the text stays empty, which
  // callers take as no filter; "()" would not be valid SQL.
  if (!joined.text.isEmpty()) joined.text = u'(' + joined.text + u')';
  return joined;
}

namespace {

QString OrderBy(const RecordNames& names, bool byBatch) {
  return QStringLiteral(" ORDER BY ") + (byBatch && !names.batch.isEmpty() ? names.batch + u',' : QString()) +
         names.image;
}

BoundSql Filtered(QString statement, const BoundSql& where) {
  if (!where.isEmpty()) statement += QStringLiteral(" WHERE ") + where.text;
  return {statement, where.params};
}

}  // namespace

BoundSql RetrieveSource(const RecordNames& names, const QStringList& columns, const BoundSql& where) {
  QString select = QStringLiteral("SELECT ") + names.image;
  for (const QString& column : columns) select += u',' + column;
  BoundSql sql = Filtered(select + QStringLiteral(" FROM ") + names.table, where);
  sql.text += OrderBy(names, false);
  return sql;
}

BoundSql UpdateSource(const RecordNames& names, const BoundSql& where) {
  BoundSql sql = Filtered(QStringLiteral("Select * FROM ") + names.table, where);
  sql.text += OrderBy(names, true);
  return sql;
}

// Needs a non-empty names.revision. The user's marker comes last in the text, so its value is
// appended after those of `where`.
BoundSql HeldSource(const RecordNames& names, const BoundSql& where, const QString& user) {
  BoundSql sql{QStringLiteral("Select * from ") + names.table + QStringLiteral(" WHERE "), where.params};
  if (!where.isEmpty()) sql.text += where.text + QStringLiteral(" AND ");
  sql.text += names.revision + QStringLiteral(" = ?") + OrderBy(names, true);
  sql.params << user;
  return sql;
}

}  // namespace quillmark
