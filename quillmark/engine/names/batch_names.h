#pragma once
// The batch ID and the file names of the index, batch and audit logs. A
// failure shows the module error box and gives an empty name.

#include <QString>

#include "quillmark/engine/state/quillmark_state.h"

namespace quillmark {

enum BatchNameKind : qint16 {
  kBatchId = 0,
  kIndexLogName = 1,
  kBatchLogName = 2,
  kAuditLogName = 3,
  kExampleOffset = 10,  // 10..13: the same names with field names for values
};

// The batch ID (kind 0) or the file name (no folder) of the index log (1),
// batch log (2) or audit log (3); kinds 10 to 13 the examples the options
// dialog shows for them.
QString GetBatchName(QuillmarkState& qm, qint16 kind);

}  // namespace quillmark
