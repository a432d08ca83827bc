// A second station taking a document's lock, as a process of its own, for
// the lock tests:
//   lock_child hold DOCUMENT
//     takes the lock, writes "held" to standard output and keeps the lock
//     until its standard input ends;
//   lock_child try DOCUMENT
//     one try, let go at once.
// Exits 0 when the lock was taken, 3 when another holder has it (what it
// waited for on standard error), 1 on another error.
#include <unistd.h>

#include <QString>
#include <chrono>
#include <cstdio>

#include "common/error_numbers.h"
#include "common/qm_error.h"
#include "platform/system/document_lock.h"

int main(int argc, char** argv) {
  const QString mode = argc == 3 ? QString::fromLocal8Bit(argv[1]) : QString();
  if (mode != QStringLiteral("hold") && mode != QStringLiteral("try")) {
    std::fprintf(stderr, "usage: lock_child hold|try DOCUMENT\n");
    return 64;
  }
  try {
    const platform::system::DocumentLock lock(QString::fromLocal8Bit(argv[2]), std::chrono::milliseconds(0));
    if (mode == QStringLiteral("hold")) {
      std::printf("held\n");
      std::fflush(stdout);
      char byte = 0;
      while (::read(0, &byte, 1) > 0) {
      }
    }
    return 0;
  } catch (const common::QmError& e) {
    std::fprintf(stderr, "%s\n", qPrintable(e.detail()));
    return e.number() == common::kFileAlreadyOpen ? 3 : 1;
  }
}
