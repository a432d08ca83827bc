#pragma once
// The environment the sample tests start the program in: no display, so it
// runs offscreen and writes every message to standard error, as under at or
// cron.

#include <QProcessEnvironment>

namespace sample_testing {

inline QProcessEnvironment HeadlessEnvironment() {
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.remove(QStringLiteral("DISPLAY"));
  environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
  environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
  return environment;
}

}  // namespace sample_testing
