/*
 * Runs small real programs through RunProcess, RunAndWait and RunProgram and checks what reached
 * them and what came back. Arguments, environment and input are observed from the child's side,
 * through a file it writes or its captured output. Marker files that must not appear show that no
 * shell interpreted a command on the way.
 */
#include "platform/system/process.h"

#include <gtest/gtest.h>

#include <QFileInfo>

#include "common/text_file.h"
#include "tests/support/test_support.h"

using namespace common;
using namespace platform::system;
using testing_support::TempFolder;

namespace {
// A shell is the program under test here, not a way of running it: it writes
// each argument it was given on a line of its own.
QStringList Recorder(const QString& out) {
  // After -c and its script, sh takes the next argument as $0, here the output path; whatever the
  // caller appends becomes "$@".
  return {"/bin/sh", "-c", "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$0\"", out};
}
}  // namespace

TEST(Process, ArgumentsArriveIntactAndNothingIsInterpreted) {
  TempFolder dir;
  const QString out = dir.file("args.txt");
  const QString marker = dir.file("pwned");
  // Each entry would change if a shell read it: split at the space, unquoted, run, or expanded.
  // The last one is empty and must still arrive, as an empty line.
  const QStringList args{"two words", "q\"uote's", "$(touch " + marker + ")", "; touch " + marker, "*", ""};
  EXPECT_EQ(RunProcess(Recorder(out) + args), 0);
  QStringList expected = args;
  EXPECT_EQ(ReadTextLines(out), expected);
  EXPECT_FALSE(QFileInfo::exists(marker));
}

TEST(Process, ExitCodesAndStartFailures) {
  EXPECT_EQ(RunProcess({"/bin/sh", "-c", "exit 7"}), 7);
  EXPECT_EQ(RunProcess({"/bin/true"}), 0);
  // A program that cannot be started gives -1, as does an empty command, which keeps it apart from
  // the exit codes above.
  EXPECT_EQ(RunProcess({"/no/such/program"}), -1);
  EXPECT_EQ(RunProcess({"no-such-program-on-path"}), -1);
  EXPECT_EQ(RunProcess({}), -1);
  EXPECT_EQ(RunAndWait("/bin/sh -c \"exit 3\""), 3);
  EXPECT_EQ(RunAndWait("no-such-program-on-path x"), -1);
}

TEST(Process, CommandLineIsSplitNotGivenToAShell) {
  TempFolder dir;
  const QString marker = dir.file("made-by-shell");
  // Through a shell this would create the marker; split, it is echo's argument.
  EXPECT_EQ(RunAndWait("/bin/echo hi; touch " + marker), 0);
  EXPECT_FALSE(QFileInfo::exists(marker));
}

TEST(Process, ExtraEnvironmentReachesTheChild) {
  TempFolder dir;
  const QString out = dir.file("env.txt");
  EXPECT_EQ(RunProcess({"/bin/sh", "-c", "printf '%s' \"$QUILLMARK_PASSWORD\" > \"$0\"", out},
                       {{"QUILLMARK_PASSWORD", "s3cret;x"}}),
            0);
  EXPECT_EQ(ReadTextFile(out), "s3cret;x");
}

TEST(Process, InputIsFedErrorsCollectedAndWithheldNamesRemoved) {
  // Set in this process, so the child would inherit it if removedEnvironment did not hold it back.
  qputenv("QM_PROCESS_TEST_SECRET", "kept-out");
  RunOptions options;
  options.captureOutput = true;
  options.captureErrors = true;
  options.input = QByteArray("line one\nline two\n");
  options.removedEnvironment = {"QM_PROCESS_TEST_SECRET"};
  // The cat ends only at the end of its input, so the run finishes only if that is closed after
  // the two lines. ${NAME-unset} prints "unset" for a missing variable but nothing for an empty
  // one, which proves real removal.
  const RunResult run = RunProgram(
      {"/bin/sh", "-c", "cat; echo \"[${QM_PROCESS_TEST_SECRET-unset}]\"; echo problem >&2; exit 4"}, options);
  qunsetenv("QM_PROCESS_TEST_SECRET");
  EXPECT_EQ(run.exitCode, 4);
  EXPECT_EQ(run.output, "line one\nline two\n[unset]\n");
  EXPECT_EQ(run.errors, "problem\n");
}
