// One record file move as a program of its own, for the fault table in
// update_files_test.cpp:
//   record_move_fault_child replace SOURCE TARGET
//     builds the new TARGET from SOURCE (unarmed), then puts it in place with
//     the fault shim armed around that step, and finishes the move.
// Exits 0 when the move was placed and finished, 1 when placing threw (its
// text on stderr; what it did is undone by then).
#include <QString>
#include <cstdio>

#include "quillmark/engine/database/update_files.h"
#include "tests/support/fault_arm.h"

int main(int argc, char** argv) {
  if (argc != 4 || QString::fromLocal8Bit(argv[1]) != QStringLiteral("replace")) {
    std::fprintf(stderr, "usage: record_move_fault_child replace SOURCE TARGET\n");
    return 64;
  }
  quillmark::RecordFileMove move(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]),
                                 quillmark::RecordFileMove::Kind::Replace);
  try {
    move.Prepare();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 2;
  }
  if (testing_support::RunArmed([&] { move.Place(); }) != 0) return 1;
  move.Finish();
  return 0;
}
