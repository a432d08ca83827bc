#pragma once
// The layout of a job configuration file, every version of it, as one table
// of line descriptors that both the reader and the writer walk, so the two
// cannot drift apart.

#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <variant>
#include <vector>

#include "quillmark/engine/ports/main_window_port.h"
#include "quillmark/engine/state/field_defs.h"
#include "quillmark/engine/state/job_settings.h"

namespace quillmark::job_file {

constexpr qint32 kCurrentVersion = 42;

// What a job file holds: the settings and the field table.
struct JobModel {
  JobSettings job;
  qint16 maxFieldIndex = 4;
  FieldTable fields;
};

using Setting = std::variant<std::monostate, bool JobSettings::*, qint16 JobSettings::*, qint32 JobSettings::*,
                             QString JobSettings::*>;

enum class Kind {
  Version,        // line 1
  Window,         // lines 2-6: written from the window, skipped when read
  Value,          // a setting of the table, by its type
  MaxFieldIndex,  // line 75
  FieldBlock,     // 21 lines per field
  ZoomLock,       // line AJ: DisableZoomLocking, written from the menu check
  MatchKeyStep,   // after line G: old "Match Key" fields become the auto-fill key
  DbModeStep,     // after line M: old and unknown modes normalised
  OldFileEnd,     // after line U: files of version 7 or lower end here
  UserList,       // the rest of the file
};

struct Line {
  const char* name;  // "7", "AC", or empty for a step
  qint32 since;      // first version with the line (steps: 1)
  Kind kind;
  Setting setting;
  // What an older file gives the setting; none: it keeps its value.
  std::optional<const char*> fallback;
  bool skippedInVersion1 = false;  // present in version 1 files, but not read
  int windowPart = 0;              // Window: 0 state, 1 left, 2 top, 3 width, 4 height
};

const std::vector<Line>& Layout();

// Field attribute lines and their fallbacks.
struct AttributeLine {
  int attribute;
  qint32 since;
  const char* fallback;  // text the attribute gets from an older file
  // Attributes 19 and 20: from version 19 the older file's value is that of
  // this flag when the field block is read; before it the attribute is empty.
  bool JobSettings::*flagFallback = nullptr;
};
const std::vector<AttributeLine>& AttributeLayout();

// Reads the version on line 1; throws QmError when it is no number.
qint32 ReadVersion(const QStringList& lines);

// Reads a file of version 1..42 into `model`, which holds the settings of
// before the load (settings an older file lacks keep them). `beforeMatchKey`
// runs when an old auto-fill set-up is about to be converted. Throws
// QmError for a bad value, a file that ends early or a field count outside
// 5..99.
void Read(const QStringList& lines, JobModel& model, const std::function<void()>& beforeMatchKey);

// The lines of a version 42 file.
QStringList Write(const JobModel& model, const WindowPlacement& window);

}  // namespace quillmark::job_file
