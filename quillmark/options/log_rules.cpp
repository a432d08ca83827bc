/*
 * Translates between the entries of a field list and field numbers, and builds example log names.
 * BuildLogFieldList makes two parallel lists, a label and a field number for each entry, and the
 * entry functions look fields up through them. LogExamples fills a separate state and takes its
 * three names from GetBatchName.
 */
#include "quillmark/options/log_rules.h"

#include "quillmark/engine/names/batch_names.h"

namespace quillmark {

int LogFieldList::EntryOf(qint16 field) const {
  // Entry 0 is skipped: it is "None", which the final return already gives.
  for (size_t i = 1; i < fields.size(); ++i)
    if (fields[i] == field) return int(i);
  return 0;
}

qint16 LogFieldList::FieldAt(int entry) const {
  if (entry < 0 || size_t(entry) >= fields.size()) return -1;
  return fields[size_t(entry)];
}

LogFieldList BuildLogFieldList(const QStringList& typeTexts) {
  LogFieldList list{{QStringLiteral("None")}, {-1}};
  // With the second of three types "Unused", the labels are None, Field 1, Field 3 and the fields
  // -1, 0, 2: labels count from one, fields from zero.
  for (qsizetype i = 0; i < typeTexts.size(); ++i) {
    if (typeTexts[i] == QLatin1String("Unused")) continue;
    list.labels << QStringLiteral("Field %1").arg(i + 1);
    list.fields.push_back(qint16(i));
  }
  return list;
}

int IdListEntry(const LogFieldList& list, qint16 field) {
  return list.EntryOf(field);
}

int ImprintEntryOfPosition(const LogFieldList& list, qint16 imprintField) {
  // A stored 0 selects entry 1, the first used field; -1 selects "None", and -2 gives entry -1,
  // which means no selection.
  const int entry = imprintField + 1;
  if (list.labels.size() <= 1 || entry < 0 || entry >= list.labels.size()) return -1;
  return entry;
}

int ImprintEntryKept(const LogFieldList& before, int selectedBefore, const LogFieldList& after) {
  if (after.labels.size() <= 1 || selectedBefore < 0 || selectedBefore >= before.labels.size()) return -1;
  return after.EntryOf(before.FieldAt(selectedBefore));
}

QStringList UsersAtOpening(const QStringList& stored) {
  QStringList users;
  for (const QString& user : stored)
    if (!user.isEmpty() && user != QLatin1String("None")) users << user;
  return users;
}

LogExampleNames LogExamples(QuillmarkState& qm, const LogExampleInputs& inputs) {
  // The names are built on a state of their own: the job is never changed
  // and put back, so nothing of the page can stay in it whatever happens.
  QuillmarkState example;
  example.ProgramFolder = qm.ProgramFolder;
  example.services = qm.services;
  example.job = qm.job;
  example.program = qm.program;
  example.MaxFieldIndex = qm.MaxFieldIndex;
  example.FieldDefs = qm.FieldDefs;
  // The page's values go in after the job is copied; set earlier, the copy would overwrite them.
  example.job.IndexLogIdField = inputs.indexField;
  example.job.BatchLogIdField = inputs.batchField;
  example.job.IndexLogInterval = inputs.indexInterval;
  example.job.BatchLogInterval = inputs.batchInterval;
  example.job.IndexLogSource = inputs.indexSource;
  example.job.BatchLogSource = inputs.batchSource;
  example.batch.LoginUserId = QStringLiteral("UserID");
  example.batch.BatchStartTime = qm.services.clock().Now();
  return {GetBatchName(example, kExampleOffset + kIndexLogName), GetBatchName(example, kExampleOffset + kBatchLogName),
          GetBatchName(example, kExampleOffset + kAuditLogName)};
}

}  // namespace quillmark
