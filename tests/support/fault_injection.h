#pragma once
// Runs a child program that makes one file operation under the fault shim
// (fault_shim.cpp, loaded with LD_PRELOAD): once to list the file system
// calls the operation makes, then once per call with a kill or a failing
// call (EIO, or another errno) injected there. The child arms the shim
// around its operation with ArmFaults (fault_arm.h).

#include <QMap>
#include <QString>
#include <QStringList>
#include <functional>
#include <string>

namespace testing_support {

// Fail fails the one call; FailFromThereOn that call and every matching
// one after it, as a disk that stays full; Interrupt sends the program
// SIGINT before the call, as Ctrl+C on its terminal does.
enum class Fault { Kill, Fail, FailFromThereOn, Interrupt };

struct FaultRun {
  bool killed = false;  // ended by the injected kill
  int exitCode = -1;
  QString err;  // what the child wrote to standard error
  bool timedOut = false;  // killed by the test for not ending within its bound
};

// The calls the operation makes, in order, as "name file" (call 1 first).
QStringList FaultPoints(const QString& program, const QStringList& args);

// Runs the operation with `fault` at call `at` (1-based); `err` is the errno
// a failing call gives.
FaultRun RunWithFault(const QString& program, const QStringList& args, int at, Fault fault, int err = 5 /* EIO */);

// Runs the operation stopped (SIGSTOP) just before call `at`, runs
// `whileStopped` then, and lets the child go on to its end.
FaultRun RunStoppedAt(const QString& program, const QStringList& args, int at,
                      const std::function<void()>& whileStopped);

// The same for a whole program that does not arm the shim (the program as
// the user runs it): only the calls that match `match`, an extended regular
// expression over "name file" as FaultPoints lists them, are counted, from
// the program's start. `environment` is added to the child's.
QStringList FaultPoints(const QString& program, const QStringList& args, const QString& match,
                        const QMap<QString, QString>& environment = {});
FaultRun RunWithFault(const QString& program, const QStringList& args, const QString& match, int at, Fault fault,
                      const QMap<QString, QString>& environment = {}, int err = 5 /* EIO */);

// The same stop for a whole program, counting only the calls that match.
// With a bound (milliseconds), a child that has neither stopped nor ended,
// or not ended after, within it is killed (timedOut), so a program that
// hangs fails its test instead of holding it.
FaultRun RunStoppedAt(const QString& program, const QStringList& args, const QString& match, int at,
                      const std::function<void()>& whileStopped, const QMap<QString, QString>& environment = {},
                      int boundMs = -1);

// What a child started some other way (exec'd as another account, say)
// needs in its environment to run under the shim with `fault` at the `at`th
// call that matches `match`, as RunWithFault runs it.
QMap<QString, QString> FaultEnvironment(const QString& match, int at, Fault fault, int err = 5 /* EIO */);

// "kill at call 7, write page.tif": where a row of a table injected its
// fault, for its trace.
std::string FaultPlace(Fault fault, int at, const QStringList& points);

}  // namespace testing_support
