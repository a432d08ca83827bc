#pragma once
// SANE is initialised once per process, on first use, and shut down when the
// process ends: sane_init reads the backend configuration (SANE_CONFIG_DIR).

#include <QList>
#include <QString>

namespace platform::scan {

struct ScanDevice {
  QString name;  // what Scanner::SelectDevice takes, e.g. "test:0"
  QString vendor;
  QString model;
  QString type;
};

// False when SANE could not be initialised.
bool EnsureSane();

// The scanners SANE can reach now; empty when there are none.
QList<ScanDevice> ListScanDevices();

}  // namespace platform::scan
