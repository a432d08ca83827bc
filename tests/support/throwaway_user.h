#pragma once
// A user made for one test and removed with everything cron keeps for it,
// so a test can write a real crontab without touching anybody's own.

#include <unistd.h>

#include <QStandardPaths>
#include <QString>

#include "platform/system/process.h"

namespace testing_support {

class ThrowawayUser {
 public:
  // Why no throwaway user can be made here; empty when one can.
  static QString Unavailable() {
    if (geteuid() != 0) return QStringLiteral("needs root to create a throwaway user for crontab -u");
    for (const char* program : {"crontab", "useradd", "userdel"})
      if (QStandardPaths::findExecutable(QString::fromLatin1(program)).isEmpty())
        return QString::fromLatin1(program) + QStringLiteral(" is not installed (scripts/setup installs cron)");
    return {};
  }

  explicit ThrowawayUser(const QString& prefix = QStringLiteral("qmsched"))
      : name_(prefix + QString::number(getpid())) {
    created_ = platform::system::RunProcess({"useradd", "-M", "-N", "-s", "/bin/sh", name_}) == 0;
  }
  ~ThrowawayUser() {
    if (!created_) return;
    platform::system::RunOptions quiet;
    quiet.captureOutput = true;
    quiet.captureErrors = true;
    platform::system::RunProgram({"crontab", "-u", name_, "-r"}, quiet);
    platform::system::RunProcess({"userdel", name_});
  }
  ThrowawayUser(const ThrowawayUser&) = delete;
  ThrowawayUser& operator=(const ThrowawayUser&) = delete;

  bool created() const { return created_; }
  const QString& name() const { return name_; }

 private:
  QString name_;
  bool created_ = false;
};

}  // namespace testing_support
