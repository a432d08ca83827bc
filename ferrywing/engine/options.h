#pragma once
// The options records of a project and of each kind of component, with their
// defaults and their lines in the project file.

#include <QString>
#include <optional>

#include "common/truth_value.h"
#include "ferrywing/engine/line_reader.h"

namespace ferrywing {

using common::ParseTruthValue;
using common::TruthText;
// ParseTruthValue, throwing 13 "Type mismatch" for a text that is no truth value.
bool ToTruthValue(const QString& text);

class ComponentOptions {
 public:
  virtual ~ComponentOptions() = default;
  virtual void WriteOptions(LineWriter& out) const = 0;
  virtual void ReadOptions(LineReader& in) = 0;
};

// The transfer log in the user's state folder: $XDG_STATE_HOME/Ferrywing,
// else ~/.local/state/Ferrywing, then "temp.log".
QString StateLogFileName();
// The default transfer log: "temp.log" in a build's own program folder the
// user may write, else in the user's state folder (an installed program
// folder, whoever may write it).
QString DefaultLogFileName(const QString& programFolder);

struct fwProjOptions {
  explicit fwProjOptions(const QString& programFolder);

  QString logFileName;
  bool bLogging = true;
  bool bOverwriteLog = false;

  void WriteOptions(LineWriter& out) const;
  // Strict: a missing line or a line that is no truth value fails.
  void ReadOptions(LineReader& in);
};

struct fwFileGroupOptions : ComponentOptions {
  bool bRemoveFiles = false;
  bool bLoadFilesFromIndex = false;
  QString indexFileName;
  bool bPrefixFileNames = false;
  QString pathPrefix;

  void WriteOptions(LineWriter& out) const override;
  // Strict, as the project options.
  void ReadOptions(LineReader& in) override;
};

struct fwFTPOptions : ComponentOptions {
  void WriteOptions(LineWriter&) const override {}
  void ReadOptions(LineReader&) override {}
};

struct fwWebDAVOptions : ComponentOptions {
  bool bUseSSL = true;

  void WriteOptions(LineWriter& out) const override;
  // Lenient: a line that is missing or no truth value leaves the option.
  void ReadOptions(LineReader& in) override;
};

struct fwEmailOptions : ComponentOptions {
  QString indexFileName;
  bool bMatchNMerge = false;
  bool bSendMail = false;

  void WriteOptions(LineWriter& out) const override;
  // Lenient, line by line, as the WebDAV options.
  void ReadOptions(LineReader& in) override;
};

}  // namespace ferrywing
