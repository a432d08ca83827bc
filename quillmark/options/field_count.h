#pragma once
// The field table's bookkeeping as plain functions: the field count a box
// asks for, the zone buffer that follows it, the row scroll arithmetic and
// the field lists that name fields by label. The Index, Database and
// Zones & OCR pages only move control texts in and out of them.

#include <QString>
#include <QStringList>
#include <map>
#include <optional>

#include "common/prompter.h"
#include "quillmark/options/options_rules.h"

namespace quillmark {

// The smallest and largest field counts the dialog allows.
inline constexpr int kMinFieldCount = 5;
inline constexpr int kMaxFieldCount = 99;

// The field count step on the count box's text: the new MaxFieldIndex, or
// none (after its message) when the text is no number, in which case nothing
// changes. A count below 5 or above 99 is corrected in `boxText` after its
// message; a fraction rounds half to even.
std::optional<qint16> FieldCountStep(QString& boxText, common::Prompter& prompter);

// The zone values a field the count adds starts with.
ZoneEntry NewZoneEntry();
// An entry nothing has been loaded into.
bool IsEmptyZoneEntry(const ZoneEntry& entry);

// Resizes the buffer to entries 0 to maxFieldIndex. Entries a lower count
// drops go into `keptAside`; entries a higher count adds come back from it
// when they were put there, and start as NewZoneEntry() otherwise.
void ResizeZoneBuffer(ZoneBuffer& buffer, qint16 maxFieldIndex, std::map<int, ZoneEntry>& keptAside);

// The maximum of both row scroll bars for a count.
int RowScrollMaximum(qint16 maxFieldIndex);
// The scroll step in twips: the span from the first row's top to the last
// created row's top over the number of created rows, halves to even.
int RowScrollStep(int firstTop, int lastTop, int createdRows);
// Where the first row's top goes at a scroll value.
int RowScrollTarget(int firstRowTop, int step, int value);

// The field index a label of the dialog's field lists names: "Batch" is
// maxFieldIndex + 1, a label without a blank -1, "Field n" and "n - Name"
// n - 1. A number part that is no number throws QmError (kTypeMismatch).
qint16 GetField(const QString& label, qint16 maxFieldIndex);

// A rebuilt pick list and the entry to select (-1 for none).
struct FieldList {
  QStringList entries;
  int selected = -1;
};

// The default field list over the type texts of fields 0 to MaxFieldIndex,
// keeping `keep` (a field index); a single "Field 1" when no field can be
// the default.
FieldList DefaultFieldList(const QStringList& types, qint16 keep);
// The audit field list: "None", "Batch" and the List fields, keeping the
// entry `keepText` when it is still listed, "None" otherwise.
FieldList AuditFieldList(const QStringList& types, const QString& keepText);
// The audit list's entry for a stored AuditField.
QString AuditFieldLabel(qint16 auditField, qint16 maxFieldIndex);

}  // namespace quillmark
