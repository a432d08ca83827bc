#pragma once
// A Ferrywing state of its own for each test: scripted boxes, dialogs and
// event pump, and a temporary program folder.

#include <QDir>
#include <QFile>
#include <QString>
#include <functional>

#include "common/event_pump.h"
#include "common/file_dialogs.h"
#include "common/prompter.h"
#include "ferrywing/engine/ferrywing_state.h"
#include "ferrywing/engine/project.h"
#include "tests/support/test_support.h"

namespace ferrywing_test {

struct FerrywingFixture {
  FerrywingFixture() {
    app.ProgramFolder = folder.path();
    testing_support::MarkBuildProgramFolder(app.ProgramFolder);
    app.services.Use(prompter);
    app.services.Use(dialogs);
    app.services.Use(pump);
    app.NewProject();
  }

  ferrywing::fwProject& project() { return *app.theProject; }

  // The texts of every box shown so far.
  QStringList Messages() const {
    const std::vector<QString> texts = prompter.MessageTexts();
    return QStringList(texts.begin(), texts.end());
  }

  // Writes the text with CR LF line ends.
  QString WriteLines(const QString& name, const QStringList& lines) {
    return folder.Write(name, (lines.join("\r\n") + "\r\n").toUtf8());
  }
  QString MakeFile(const QString& relative, const QByteArray& bytes = "x") {
    const QString path = folder.file(relative);
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write(bytes);
    return path;
  }

  testing_support::TempFolder folder;
  common::ScriptedPrompter prompter;
  common::ScriptedFileDialogs dialogs;
  common::ScriptedEventPump pump;
  ferrywing::FerrywingState app;
};

// Runs the events as the program's pump does, letting the test look at (or
// act on) what the run has done so far before each step.
struct WatchingPump : common::EventPump {
  std::function<void()> watch;
  void Yield() override {
    if (watch) watch();
    EventPump::Yield();
  }
  void WaitForEvents() override {
    if (watch) watch();
    EventPump::WaitForEvents();
  }
};

// The component of that name, as its class.
template <typename T>
T& Com(ferrywing::fwProject& p, const QString& name) {
  return dynamic_cast<T&>(*p.comList.Item(name));
}

// A command line as the program gets it: element 0 empty, then the arguments.
inline QStringList Args(const QStringList& args) {
  return QStringList{QString()} + args;
}

}  // namespace ferrywing_test
