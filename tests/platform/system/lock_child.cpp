// A second station taking a document's lock, as a process of its own, for
// the lock tests:
//   lock_child hold DOCUMENT
//     takes the lock, writes "held" to standard output and keeps the lock
//     until its standard input ends;
//   lock_child try DOCUMENT
//     one try, let go at once;
//   lock_child holdfile LOCKFILE
//     as an outside program or another account may: a write lock over the
//     whole lock file (made 0666 when missing), so every document of its
//     folder is held; "held" and kept until standard input ends.
// Exits 0 when the lock was taken, 3 when another holder has it (what it
// waited for on standard error), 1 on another error.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QString>
#include <chrono>
#include <cstdio>

#include "common/error_numbers.h"
#include "common/qm_error.h"
#include "platform/system/document_lock.h"

int main(int argc, char** argv) {
  const QString mode = argc == 3 ? QString::fromLocal8Bit(argv[1]) : QString();
  if (mode == QStringLiteral("holdfile")) {
    const int fd = ::open(argv[2], O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) return 1;
    ::fchmod(fd, 0666);
    struct flock whole {};
    whole.l_type = F_WRLCK;
    whole.l_whence = SEEK_SET;
    if (::fcntl(fd, F_SETLK, &whole) != 0) return 3;
    std::printf("held\n");
    std::fflush(stdout);
    char byte = 0;
    while (::read(0, &byte, 1) > 0) {
    }
    return 0;
  }
  if (mode != QStringLiteral("hold") && mode != QStringLiteral("try")) {
    std::fprintf(stderr, "usage: lock_child hold|try DOCUMENT, lock_child holdfile LOCKFILE\n");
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
