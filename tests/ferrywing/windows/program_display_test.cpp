// The program itself on a virtual X display (Xvfb): a run from the command
// line shows its windows and the program stays; a hidden run shows none and
// ends.

#include <gtest/gtest.h>

#include <QProcess>

#include "tests/ferrywing/ferrywing_fixture.h"

namespace {

using namespace ferrywing_test;

// An Xvfb server on a display number it picks itself.
class VirtualDisplay {
 public:
  VirtualDisplay() {
    server_.start("Xvfb", {"-displayfd", "1", "-screen", "0", "1280x1024x24", "-nolisten", "tcp"});
    while (server_.state() != QProcess::NotRunning && !server_.canReadLine()) server_.waitForReadyRead(-1);
    const QByteArray number = server_.readLine().trimmed();
    if (!number.isEmpty()) display_ = ":" + QString::fromLatin1(number);
  }
  ~VirtualDisplay() {
    server_.kill();
    server_.waitForFinished(-1);
  }
  const QString& display() const { return display_; }

  // The names of the windows on the display.
  QString WindowNames() const {
    QProcess info;
    info.start("xwininfo", {"-display", display_, "-root", "-tree"});
    info.waitForFinished(-1);
    return QString::fromUtf8(info.readAllStandardOutput());
  }

 private:
  QProcess server_;
  QString display_;
};

// The program on the display, with its settings in the test's folder.
void StartProgram(QProcess& program, const VirtualDisplay& x, const FerrywingFixture& f, const QStringList& args) {
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("DISPLAY", x.display());
  env.insert("QT_QPA_PLATFORM", "xcb");
  env.remove("WAYLAND_DISPLAY");
  env.insert("XDG_CONFIG_HOME", f.folder.file("config"));
  program.setProcessEnvironment(env);
  program.start(FERRYWING_EXE, args);
}

QString ProjectWithOneFileSet(FerrywingFixture& f, const QString& log) {
  const QString file = f.MakeFile("in/a.tif");
  return f.WriteLines("project.fwf", {log, "True", "False", "<1:Scans>", "False", "False", "", "False", "",
                                      "<file>" + file + "</file>", "</1:Scans>"});
}

TEST(ProgramOnADisplay, ARunFromTheCommandLineShowsItsWindowsAndStays) {
  VirtualDisplay x;
  ASSERT_FALSE(x.display().isEmpty()) << "Xvfb did not start";
  FerrywingFixture f;
  const QString log = f.folder.file("run.log");
  QProcess program;
  StartProgram(program, x, f, {ProjectWithOneFileSet(f, log), "/run"});
  // The run ends with the finished dialog over the main window.
  QString windows;
  while (!windows.contains("\"Transfer Finished\"")) {
    ASSERT_FALSE(program.waitForFinished(100)) << program.readAllStandardError().toStdString();
    windows = x.WindowNames();
  }
  EXPECT_TRUE(windows.contains("\"Ferrywing - project\"")) << windows.toStdString();
  EXPECT_EQ(program.state(), QProcess::Running);
  EXPECT_TRUE(QFile::exists(log));
  program.terminate();
  program.waitForFinished(-1);
}

TEST(ProgramOnADisplay, AHiddenRunShowsNoWindowAndEnds) {
  VirtualDisplay x;
  ASSERT_FALSE(x.display().isEmpty()) << "Xvfb did not start";
  FerrywingFixture f;
  const QString log = f.folder.file("run.log");
  QProcess program;
  StartProgram(program, x, f, {ProjectWithOneFileSet(f, log), "/run", "/hide"});
  ASSERT_TRUE(program.waitForFinished(-1));
  EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(program.exitCode(), 0) << program.readAllStandardError().toStdString();
  EXPECT_TRUE(QFile::exists(log));
  EXPECT_FALSE(x.WindowNames().contains("Ferrywing"));
}

}  // namespace
