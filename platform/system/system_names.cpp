/*
 * Asks the system for the names of the effective user and the host.
 */
#include "platform/system/system_names.h"

#include <unistd.h>

#include <QByteArray>
#include <climits>

#include "common/file_identity.h"

namespace platform::system {

QString UserName() {
  const QString name = common::KnownAccountName(::geteuid()).trimmed();
  return name.isEmpty() ? QString::fromLocal8Bit(qgetenv("USER")).trimmed() : name;
}

QString ComputerName() {
  char name[HOST_NAME_MAX + 1] = {};
  // The last byte is held back and stays zero, so a name cut to fit is still terminated.
  if (gethostname(name, sizeof name - 1) != 0) return {};
  return QString::fromLocal8Bit(name);
}

}  // namespace platform::system
