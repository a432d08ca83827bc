#pragma once
// What the program's arguments ask for: the job to load, whether it runs by
// itself, the login, the folder overrides, the two scan options and the
// field values. Read before any job is loaded, so nothing here depends on it.

#include <QString>
#include <QStringList>
#include <array>
#include <functional>
#include <optional>

#include "common/argument_secrets.h"

namespace quillmark {

struct CommandLineRequest {
  static constexpr int kFieldValues = 100;

  QString jobPath;
  bool automatic = false;
  std::optional<QString> userId;                  // switch u
  std::optional<QString> password;                // switch p
  bool quiet = false;                             // switch q
  bool duplex = false;                            // switch d
  bool showScanSettings = false;                  // switch s
  QString inputFolder;                            // switch i; empty: no override
  QString outputFolder;                           // switch o; empty: no override
  std::array<QString, kFieldValues> fieldValues;  // position n - 1: field n
};

// An argument is a switch when it starts with "/" or "\" and the text before
// its first ":" holds no further "/", so absolute paths stay bare values.
bool IsSwitchArgument(const QString& argument);

// Where the value of switch p (the password) lies in one argument as the
// system passed it, so the program can overwrite it once it was read
// (common::HideArgumentSecrets); nowhere in any other argument.
common::ByteSpan PasswordInArgument(const QByteArray& argument);

// Reads the split arguments (element 0 unused). `fileExists` decides whether
// the first argument names a job file; `maxFieldIndex` bounds the positions
// bare values may fill.
CommandLineRequest ReadCommandLine(const QStringList& arguments, const std::function<bool(const QString&)>& fileExists,
                                   int maxFieldIndex = 4);

}  // namespace quillmark
