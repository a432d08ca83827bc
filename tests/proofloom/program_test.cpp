// The proofloom program started as a process where no window can be shown.

#include <gtest/gtest.h>

#include <QProcess>
#include <QProcessEnvironment>

#include "tests/support/test_support.h"

namespace {

// Without any display named, and with one named that cannot be opened: the
// program says it needs one and ends with 1, rather than abort.
TEST(Program, WithoutADisplayItSaysSoAndEnds) {
  testing_support::TempFolder dir;
  for (const QString display : {"", ":64999"}) {
    SCOPED_TRACE(display.toStdString());
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) env.remove(name);
    if (!display.isEmpty()) env.insert("DISPLAY", display);
    env.insert("HOME", dir.path());
    env.insert("XDG_CONFIG_HOME", dir.path());
    process.setProcessEnvironment(env);
    process.start(PROOFLOOM_PROGRAM, {dir.path()});
    // A window nobody can see never ends: the limit is far above any real
    // start, so only such a run reaches it.
    if (!process.waitForFinished(300000)) {
      process.kill();
      process.waitForFinished(-1);
      ADD_FAILURE() << "the program did not end";
      continue;
    }
    const QString err = QString::fromLocal8Bit(process.readAllStandardError());
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit) << err.toStdString();
    EXPECT_EQ(process.exitCode(), 1) << err.toStdString();
    EXPECT_TRUE(err.contains("needs a display")) << err.toStdString();
  }
}

// Asked for a platform that draws nowhere, alone or after one that cannot
// open, the program refuses at once with 2 and one line, as the other
// programs with windows do, rather than show a window nobody can close.
TEST(Program, OnAPlatformThatDrawsNowhereItRefusesWithTwo) {
  testing_support::TempFolder dir;
  const struct {
    const char* platform;
    const char* display;
  } cases[] = {{"offscreen", ""}, {"minimal", ""}, {"offscreen", ":0"}, {"xcb;offscreen", ":64999"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.platform) + " DISPLAY=" + c.display);
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) env.remove(name);
    env.insert("QT_QPA_PLATFORM", c.platform);
    if (*c.display) env.insert("DISPLAY", c.display);
    env.insert("HOME", dir.path());
    env.insert("XDG_CONFIG_HOME", dir.path());
    process.setProcessEnvironment(env);
    process.start(PROOFLOOM_PROGRAM, {dir.path()});
    // A window nobody can see never ends: the limit is far above any real
    // start, so only such a run reaches it.
    if (!process.waitForFinished(300000)) {
      process.kill();
      process.waitForFinished(-1);
      ADD_FAILURE() << "the program did not end";
      continue;
    }
    const QString err = QString::fromLocal8Bit(process.readAllStandardError());
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit) << err.toStdString();
    EXPECT_EQ(process.exitCode(), 2) << err.toStdString();
    const QStringList lines = err.trimmed().split('\n');
    ASSERT_FALSE(lines.isEmpty());
    EXPECT_TRUE(lines.last().startsWith("Proofloom: nothing to do")) << err.toStdString();
    if (QString(c.platform) == "offscreen" || QString(c.platform) == "minimal") {
      EXPECT_EQ(lines.size(), 1) << err.toStdString();
    }
  }
}

}  // namespace
