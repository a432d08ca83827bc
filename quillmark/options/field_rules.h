#pragma once
// The checks an apply runs over the field rows before anything is stored:
// each type's rule on its template, the list-field rule and the audit field
// checks. They work on the texts the rows show and may rewrite a template.

#include <QLocale>
#include <QString>
#include <QStringList>
#include <functional>
#include <vector>

#include "common/prompter.h"

namespace quillmark {

// What one row contributes to the checks.
struct FieldRowCheck {
  QString type;
  QString templ;     // rewritten by the Date, List and OMR rules
  QString dbColumn;  // the row's column box on the Database page
};

// What the rules read besides the rows.
struct FieldRuleContext {
  QString programFolder;                           // where a bare list file name is looked for
  QString dbSource;                                // the job's data source
  QLocale locale;                                  // the date order of typed dates
  std::function<bool(const QString&)> fileExists;  // the real file system unless a test scripts it
};

// The outcome of one row's rule.
struct FieldRuleOutcome {
  bool ok = true;
  bool stop = false;  // no later row is checked
};

FieldRuleOutcome CheckFieldRule(FieldRowCheck& row, const FieldRuleContext& context, common::Prompter& prompter);

// Every row in order, stopping where a rule says so: ok when every checked
// row passed, stop when a rule ended the checks before the last row.
FieldRuleOutcome CheckFieldRules(std::vector<FieldRowCheck>& rows, const FieldRuleContext& context,
                                 common::Prompter& prompter);

// A typed date in the locale's day, month and year order, or an ISO date;
// an invalid date when it reads as neither.
QDate ReadTypedDate(const QString& text, const QLocale& locale);

// The audit checks on the field the audit box names (already turned into a
// field index). A failure ends the apply; `preIndexChecked` is cleared by
// the pre-index failure.
bool CheckAuditField(qint16 auditField, const QStringList& types, bool& preIndexChecked, common::Prompter& prompter);

}  // namespace quillmark
