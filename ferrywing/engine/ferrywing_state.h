#pragma once
// Everything Ferrywing keeps for the whole run, in one object that main()
// creates and hands to every routine by reference; each test makes its own.
// Until the program installs its own services, boxes go to standard error,
// dialogs are cancelled and the event pump serves whatever application runs.

#include <QString>
#include <memory>

#include "common/event_pump.h"
#include "common/file_dialogs.h"
#include "common/prompter.h"

namespace ferrywing {

class fwProject;

class FerrywingServices {
 public:
  FerrywingServices();

  common::Prompter& prompter() { return *prompter_; }
  common::FileDialogs& dialogs() { return *dialogs_; }
  common::EventPump& pump() { return *pump_; }

  // The caller keeps ownership and keeps the object alive as long as the state.
  void Use(common::Prompter& p) { prompter_ = &p; }
  void Use(common::FileDialogs& d) { dialogs_ = &d; }
  void Use(common::EventPump& e) { pump_ = &e; }

 private:
  std::shared_ptr<void> headless_;
  common::Prompter* prompter_;
  common::FileDialogs* dialogs_;
  common::EventPump* pump_;
};

struct FerrywingState {
  FerrywingState();
  ~FerrywingState();

  // The folder of the running program: a project named without a folder and
  // the default transfer log lie there.
  QString ProgramFolder;

  std::unique_ptr<fwProject> theProject;
  bool bHideMode = false;        // "/hide"
  bool bRemoveMode = false;      // "/remove": every file set built or loaded deletes its files after the run
  qint32 childFormMargin = 990;  // twips

  // What the main window keeps of the open project.
  QString curFileName;
  QString curFilePath;
  bool projectSaved = true;
  bool programEnded = false;

  // Set by every error message, so a run without a display can end with a
  // failure status.
  bool errorReported = false;
  // Set by a run that logged a file as failed without a message (a message
  // whose placeholder found no value, a remote name two files would share),
  // so that run, too, ends with a failure status.
  bool transferFailed = false;

  FerrywingServices services;

  // Replaces theProject by a new, empty project with default options.
  void NewProject();
};

// The program's title, which its message boxes carry.
inline const QString kProgramTitle = QStringLiteral("Ferrywing");

// Shows an error message (critical icon, OK) and remembers that one was shown.
void ReportError(FerrywingState& app, const QString& text);

}  // namespace ferrywing
