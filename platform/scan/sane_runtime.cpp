#include "platform/scan/sane_runtime.h"

#include <sane/sane.h>

#include <mutex>

namespace platform::scan {
namespace {

// Never closed: by the time a static destructor ran, backends loaded after
// this object (genesys among them) have destroyed their own statics, and
// sane_exit would call into them and crash the program at its end. The
// process's end releases what SANE holds.
struct SaneLibrary {
  bool ok = false;
  SaneLibrary() {
    SANE_Int version = 0;
    ok = sane_init(&version, nullptr) == SANE_STATUS_GOOD;
  }
};

}  // namespace

bool EnsureSane() {
  static SaneLibrary library;
  return library.ok;
}

QList<ScanDevice> ListScanDevices() {
  QList<ScanDevice> devices;
  if (!EnsureSane()) return devices;
  const SANE_Device** list = nullptr;
  if (sane_get_devices(&list, SANE_FALSE) != SANE_STATUS_GOOD || !list) return devices;
  for (const SANE_Device** d = list; *d; ++d) {
    devices.append({QString::fromUtf8((*d)->name), QString::fromUtf8((*d)->vendor), QString::fromUtf8((*d)->model),
                    QString::fromUtf8((*d)->type)});
  }
  return devices;
}

}  // namespace platform::scan
