#include "platform/system/system_names.h"

#include <pwd.h>
#include <unistd.h>

#include <QByteArray>
#include <climits>
#include <vector>

namespace platform::system {

QString UserName() {
  long size = sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(size > 0 ? static_cast<size_t>(size) : 16384);
  passwd entry{};
  passwd* found = nullptr;
  if (getpwuid_r(geteuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found) {
    return QString::fromLocal8Bit(found->pw_name).trimmed();
  }
  return QString::fromLocal8Bit(qgetenv("USER")).trimmed();
}

QString ComputerName() {
  char name[HOST_NAME_MAX + 1] = {};
  if (gethostname(name, sizeof name - 1) != 0) return {};
  return QString::fromLocal8Bit(name);
}

}  // namespace platform::system
