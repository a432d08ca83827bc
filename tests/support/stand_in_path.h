#pragma once
// Stand-in programs for a test: small shell scripts found first on PATH
// while a StandInPath lives, so code that starts a system command by name
// meets the stand-in instead.

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QtGlobal>

#include "tests/support/test_support.h"

namespace testing_support {

class StandInPath {
 public:
  explicit StandInPath(const QString& folder) : saved_(qgetenv("PATH")) {
    qputenv("PATH", folder.toUtf8() + ':' + saved_);
  }
  ~StandInPath() { qputenv("PATH", saved_); }
  StandInPath(const StandInPath&) = delete;
  StandInPath& operator=(const StandInPath&) = delete;

 private:
  QByteArray saved_;
};

// One environment variable set while it lives, and put back after.
class ScopedEnvironment {
 public:
  ScopedEnvironment(const char* name, const QString& value)
      : name_(name), had_(qEnvironmentVariableIsSet(name)), saved_(qgetenv(name)) {
    qputenv(name, value.toUtf8());
  }
  ~ScopedEnvironment() {
    if (had_)
      qputenv(name_, saved_);
    else
      qunsetenv(name_);
  }
  ScopedEnvironment(const ScopedEnvironment&) = delete;
  ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

 private:
  const char* name_;
  bool had_;
  QByteArray saved_;
};

// Writes an executable sh script `name` with `body` into the folder.
inline QString WriteStandIn(const TempFolder& folder, const QString& name, const QByteArray& body) {
  const QString path = folder.Write(name, "#!/bin/sh\n" + body);
  QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  return path;
}

}  // namespace testing_support
