// The move helper as a program of its own, for the fault table and the bind
// mount row (file_move_faults_test.cpp):
//   move_fault_child move SOURCE TARGET
//     moves SOURCE over TARGET with the fault shim armed around the move;
//   move_fault_child move-new SOURCE TARGET
//     the same, the file arriving with the mode of a new file;
//   move_fault_child remove PATH
//     removes the entry at PATH (a folder with all it holds) with the fault
//     shim armed around the removal;
//   move_fault_child bind-move FOLDER MOUNT NAME
//     in a mount name space of its own, mounts FOLDER a second time at
//     MOUNT (a bind mount) and moves FOLDER/NAME over MOUNT/NAME: one file
//     reached through two mounts. Exits 2 when the mount is not permitted.
// Exits 0 when the move returned, 1 when it threw (its text on stderr), 4
// when it threw that the file moved but a folder was not flushed.
#include <sched.h>
#include <sys/mount.h>

#include <QFile>
#include <QString>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "common/file_move.h"
#include "common/file_removal.h"
#include "tests/support/fault_arm.h"

namespace {

int Move(const QString& source, const QString& target) {
  bool notFlushed = false;
  const int result = testing_support::RunArmed([&] {
    try {
      common::MoveFile(source, target, common::ExistingTarget::Replace);
    } catch (const common::MovedNotFlushed& e) {
      notFlushed = true;
      std::fprintf(stderr, "%s: %s\n", qPrintable(e.description()), qPrintable(e.detail()));
    }
  });
  return notFlushed ? 4 : result;
}

// A move whose file arrives with the mode of a new file.
int MoveNew(const QString& source, const QString& target) {
  return testing_support::RunArmed(
      [&] { common::MoveFile(source, target, common::ExistingTarget::Refuse, common::ArrivingMode::New); });
}

int BindMove(const char* folder, const char* mountPoint, const QString& name) {
  // The name space ends with this process: nothing stays mounted whatever
  // becomes of it.
  if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
      ::mount(folder, mountPoint, nullptr, MS_BIND, nullptr) != 0) {
    std::fprintf(stderr, "bind mount not permitted: %s\n", std::strerror(errno));
    return 2;
  }
  return Move(QString::fromLocal8Bit(folder) + '/' + name, QString::fromLocal8Bit(mountPoint) + '/' + name);
}

}  // namespace

int main(int argc, char** argv) {
  const QString mode = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString();
  if (mode == QStringLiteral("move") && argc == 4)
    return Move(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]));
  if (mode == QStringLiteral("move-new") && argc == 4)
    return MoveNew(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]));
  if (mode == QStringLiteral("remove") && argc == 3)
    return testing_support::RunArmed([&] { common::RemoveEntry(QString::fromLocal8Bit(argv[2])); });
  if (mode == QStringLiteral("remove-checked") && argc == 4)
    return testing_support::RunArmed([&] {
      common::RemoveFileIn(QString::fromLocal8Bit(argv[2]), QFile::decodeName(argv[3]));
    });
  if (mode == QStringLiteral("bind-move") && argc == 5)
    return BindMove(argv[2], argv[3], QString::fromLocal8Bit(argv[4]));
  std::fprintf(stderr, "usage: move_fault_child move SOURCE TARGET | remove PATH | bind-move FOLDER MOUNT NAME\n");
  return 64;
}
