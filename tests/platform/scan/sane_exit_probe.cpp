// Lists the scanners SANE_CONFIG_DIR's backends find and ends; the exit status
// says whether the list could be asked for at all.
#include "platform/scan/sane_runtime.h"

int main() {
  platform::scan::ListScanDevices();
  return platform::scan::EnsureSane() ? 0 : 1;
}
