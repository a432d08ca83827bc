#pragma once
// The Logging page's rules as plain functions: the three field lists that
// name a field by its number (the two log ID lists and the imprint list),
// the selections they keep when they are rebuilt, the user list, and the
// example log names built from what the page shows.

#include <QString>
#include <QStringList>
#include <vector>

#include "quillmark/engine/state/quillmark_state.h"

namespace quillmark {

// "None" and then "Field n" for every field whose type text is not "Unused",
// with the field each entry stands for (-1 for "None").
struct LogFieldList {
  QStringList labels;
  std::vector<qint16> fields;

  // The entry of `field`; "None" (0) when the field is not listed.
  int EntryOf(qint16 field) const;
  // The field of an entry; -1 for "None" or a position the list lacks.
  qint16 FieldAt(int entry) const;
};

// One type text per field, field 0 first.
LogFieldList BuildLogFieldList(const QStringList& typeTexts);

// The entry an ID list selects for `field` (-1 none): "None" unless listed.
int IdListEntry(const LogFieldList& list, qint16 field);

// The imprint list's entry for the stored position among the used fields
// (`ImprintField`): entry position + 1, or -1 (no selection) when the list
// has no such entry or holds nothing but "None".
int ImprintEntryOfPosition(const LogFieldList& list, qint16 imprintField);

// The imprint list's entry after a rebuild that keeps the selection: the
// entry of the field that was chosen, so the imprint stays on its field
// when an earlier field starts or stops being used. "None" stays "None",
// no selection stays none, and a field no longer listed gives "None".
int ImprintEntryKept(const LogFieldList& before, int selectedBefore, const LogFieldList& after);

// What the imprint list's selection stores: its position among the used
// fields, -1 for "None", -2 without a selection.
inline qint16 ImprintFieldOfEntry(int entry) {
  return qint16(entry < 0 ? -2 : entry - 1);
}

// The users the page lists for a stored user list: empty names and "None"
// left out.
QStringList UsersAtOpening(const QStringList& stored);

// What the page shows that the example names use instead of the job's values.
struct LogExampleInputs {
  qint16 indexField = -1;
  qint16 batchField = -1;
  qint16 indexInterval = 0;
  qint16 batchInterval = 0;
  QString indexSource;
  QString batchSource;
};

struct LogExampleNames {
  QString index;
  QString batch;
  QString audit;
};

// The example names of the index, batch and audit logs, built on a copy of
// the state that holds the page's values, the user "UserID" and the present
// time of the state's clock; the job's separator and field names as applied.
// The state is left as it was. A name that cannot be built is empty after
// the error box.
LogExampleNames LogExamples(QuillmarkState& qm, const LogExampleInputs& inputs);

}  // namespace quillmark
