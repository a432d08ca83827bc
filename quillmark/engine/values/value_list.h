#pragma once

#include <QString>
#include <QStringList>
#include <optional>

#include "quillmark/engine/state/quillmark_state.h"

namespace quillmark {

// Loads a value list (a dictionary, or the choices of a List field).
// The name is a file, found in the program folder when it is a bare name;
// every line is one entry, empty lines included, nothing trimmed. When no
// such file exists and the job has a database, the name is a column whose
// distinct non-empty values make the list.
// Returns 0 when done or when the name is empty, 1 when an error was shown
// ("Error loading value list"); on 1 the list is left as it was.
qint16 LoadValueList(QuillmarkState& qm, std::optional<QStringList>& list, const QString& name);

}  // namespace quillmark
