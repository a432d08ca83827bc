#pragma once
// The program run by an operator: root, or an ordinary account of the test
// accounts (tests/support/test_accounts.h) with a home of its own in a
// folder every account reaches. Root passes every permission check, so a
// table that only root runs cannot show what an ordinary station meets.

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QVariantMap>
#include <cerrno>
#include <cstring>

#include "tests/ferrywing/run_fixture.h"
#include "tests/support/test_accounts.h"
#include "tests/support/test_support.h"

namespace ferrywing_test {

// Who runs a row.
enum class Operator { Root, Ordinary };

inline const char* OperatorName(Operator who) {
  return who == Operator::Root ? "root" : "an ordinary operator";
}

struct ProgramOutcome {
  int status = -1;
  QString stdErr;
  QString log;
};

// The program as every test account can start it: the build's own, or,
// where the checkout lies in a private folder the accounts cannot enter, the
// same program in a copy of the build's program folder, made once for the
// test program in a folder every account reaches. Empty (the calling test
// failed) when no copy could be made.
inline const QString& OperatorProgram() {
  static const QString program = [] {
    const QString built = QStringLiteral(FERRYWING_EXE);
    if (!testing_support::TestAccounts::Unavailable().isEmpty()) return built;
    static const testing_support::ReachableFolder copies;
    return testing_support::ProgramReachableBy(testing_support::TestAccounts::Get().operatorAccount(), built, copies);
  }();
  return program;
}

// A folder for one test that every account reaches, beside the programs the
// operator starts (OperatorProgram), mode 0755, removed at its end. Not
// under /tmp where the build folder is reachable: a home lies where no level
// above it is one other accounts may change, and so does this folder where
// the build folder does.
class OperatorPlace {
 public:
  OperatorPlace() {
    QByteArray name = QFile::encodeName(QFileInfo(OperatorProgram()).absolutePath() + "/../qm-place-XXXXXX");
    if (::mkdtemp(name.data()) == nullptr || ::chmod(name.constData(), 0755) != 0) {
      ADD_FAILURE() << "cannot make a folder beside the programs: " << std::strerror(errno);
      return;
    }
    path_ = QDir::cleanPath(QFile::decodeName(name));
  }
  ~OperatorPlace() {
    if (!path_.isEmpty()) QDir(path_).removeRecursively();
  }
  OperatorPlace(const OperatorPlace&) = delete;
  OperatorPlace& operator=(const OperatorPlace&) = delete;
  const QString& path() const { return path_; }
  QString file(const QString& name) const { return path_ + '/' + name; }

 private:
  QString path_;
};

// An operator's home in `place` (a folder every account reaches): its own
// folder, holding its settings, its state and the run's log.
class OperatorHome {
 public:
  // `account` null: root.
  OperatorHome(const testing_support::Account* account, const QString& place)
      : account_(account), path_(place + (account ? "/home-" + account->name : QStringLiteral("/home-root"))) {
    for (const char* sub : {"", "/config", "/state", "/data", "/cache", "/run"}) QDir().mkpath(path_ + sub);
    ::chmod(QFile::encodeName(path_ + "/run").constData(), 0700);
    Own();
  }

  const QString& path() const { return path_; }
  QString file(const QString& name) const { return path_ + '/' + name; }
  QString log() const { return file("run.log"); }

  // Ferrywing's settings file of this home holding `values`; a CA file named
  // there is copied into the home, so the operator can read it.
  void Settings(QVariantMap values) {
    if (values.contains("TLS/CAFile")) {
      const QString ca = file("ca.pem");
      QFile::remove(ca);
      QFile::copy(values.value("TLS/CAFile").toString(), ca);
      values.insert("TLS/CAFile", ca);
    }
    UseSettings(file("config"), values);
    Own();
  }

  // Everything in the home becomes the operator's.
  void Own() const {
    if (!account_) return;
    QProcess::execute("chown", {"-R", QStringLiteral("%1:%2").arg(account_->uid).arg(account_->gid), path_});
  }

  // The program as a hidden run of the operator from a terminal without a
  // display, its log in the home; waits for its end.
  ProgramOutcome Run(const QStringList& args) const {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "FERRYWING_PASSWORD"}) env.remove(name);
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("HOME", path_);
    env.insert("XDG_CONFIG_HOME", file("config"));
    env.insert("XDG_STATE_HOME", file("state"));
    env.insert("XDG_DATA_HOME", file("data"));
    env.insert("XDG_CACHE_HOME", file("cache"));
    env.insert("XDG_RUNTIME_DIR", file("run"));
    QProcess process;
    process.setProcessEnvironment(env);
    process.setWorkingDirectory(path_);
    if (account_) {
      const testing_support::Account account = *account_;
      process.setChildProcessModifier([account] {
        if (!testing_support::BecomeAccount(account)) ::_exit(125);
      });
    }
    process.start(OperatorProgram(), args + QStringList{"/log:" + log(), "/run", "/hide"});
    process.waitForFinished(-1);
    ProgramOutcome outcome;
    outcome.status = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    outcome.stdErr = QString::fromUtf8(process.readAllStandardError());
    outcome.log = QString::fromUtf8(testing_support::ReadAll(log()));
    return outcome;
  }

 private:
  const testing_support::Account* account_;
  QString path_;
};

// Why rows of an ordinary operator cannot run here; empty when they can.
inline QString OrdinaryOperatorUnavailable() {
  if (const QString why = testing_support::TestAccounts::Unavailable(); !why.isEmpty()) return why;
  if (OperatorProgram().isEmpty()) return QStringLiteral("the program could not be copied where the accounts reach it");
  return testing_support::UnreachableBy(testing_support::TestAccounts::Get().operatorAccount(), OperatorProgram());
}

// The account of a row's operator; null for root.
inline const testing_support::Account* AccountOf(Operator who) {
  return who == Operator::Root ? nullptr : &testing_support::TestAccounts::Get().operatorAccount();
}

}  // namespace ferrywing_test
