#pragma once
// Everything Quillmark keeps for the whole run, in one object that main()
// creates and hands to every routine by reference; each test makes its own.
// It also holds the services through which engine code reaches the window,
// the dialogs, the clock and the event loop. Until the program installs its
// own, they are the headless ones: boxes go to standard error, dialogs are
// cancelled, the window is HeadlessMainWindow.

#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

#include "common/clock.h"
#include "common/event_pump.h"
#include "common/file_dialogs.h"
#include "common/held_path.h"
#include "common/prompter.h"
#include "quillmark/engine/driver/seams.h"
#include "quillmark/engine/ports/main_window_port.h"
#include "quillmark/engine/state/batch_state.h"
#include "quillmark/engine/state/field_defs.h"
#include "quillmark/engine/state/index_panel_model.h"
#include "quillmark/engine/state/job_settings.h"

namespace platform::ocr {
class OcrEngine;
}
namespace platform::scan {
class Scanner;
}

namespace quillmark {

class DataControl;

class Services {
 public:
  Services();

  common::Prompter& prompter() { return *prompter_; }
  MainWindowPort& window() { return *window_; }
  common::FileDialogs& dialogs() { return *dialogs_; }
  common::Clock& clock() { return *clock_; }
  common::EventPump& pump() { return *pump_; }
  // The text recognition of the run, started on first use on the calling
  // (window) thread, where its results arrive.
  platform::ocr::OcrEngine& ocr();
  // The scanner of the run (Scan1): the device chosen with Select Scanner
  // and whether its settings show before a scan stay with it.
  platform::scan::Scanner& scanner();

  // The caller keeps ownership and keeps the object alive as long as the state.
  void Use(common::Prompter& p) { prompter_ = &p; }
  void Use(MainWindowPort& w) { window_ = &w; }
  void Use(common::FileDialogs& d) { dialogs_ = &d; }
  void Use(common::Clock& c) { clock_ = &c; }
  void Use(common::EventPump& e) { pump_ = &e; }
  void Use(std::shared_ptr<platform::ocr::OcrEngine> e) { ocr_ = std::move(e); }

 private:
  std::shared_ptr<void> headless_;
  std::shared_ptr<platform::ocr::OcrEngine> ocr_;
  std::shared_ptr<platform::scan::Scanner> scanner_;
  common::Prompter* prompter_;
  MainWindowPort* window_;
  common::FileDialogs* dialogs_;
  common::Clock* clock_;
  common::EventPump* pump_;
};

struct QuillmarkState {
  // The folder of the running program: defaults, Quillmark.ini, BlankDB.db
  // and the companion programs are found there.
  QString ProgramFolder;
  // The hosts file whose names of this machine's addresses make a database
  // server's name this machine's own in a save's job (save_job.h).
  QString HostsFile = QStringLiteral("/etc/hosts");

  JobSettings job;
  ProgramSettings program;

  qint16 MaxFieldIndex = 4;
  FieldTable FieldDefs;

  BatchState batch;
  BatchOverrides overrides;
  MainFormVariables form;
  IndexPanelModel panel;

  Services services;
  DriverSeams seams;

  // Work this run took on and could not finish: a file kept aside, a row or
  // line not written, a text dropped. Each entry is one line naming what was
  // left and where; any entry makes the run's exit status non-zero, so a
  // script (at, cron) learns of it without reading the boxes.
  QStringList RunLosses;
  void ReportLoss(const QString& line) { RunLosses.append(AsNamed(line)); }
  // What the run left on purpose and a script should still hear of (an
  // input file of a type the job does not take): one line each on standard
  // error, the exit status unchanged.
  QStringList RunNotes;
  void ReportNote(const QString& line) { RunNotes.append(AsNamed(line)); }

  // The main window's data control of the database modes, made on first use
  // (engine/database/data_control.h); copies of the state share it.
  DataControl& Data1();

  // The four settings a batch may override, as the running batch sees them.
  QString OutputFileType() const { return overrides.OutputFileType.value_or(job.OutputFileType); }
  bool OutputIsPdf() const { return overrides.OutputIsPdf.value_or(job.OutputIsPdf); }
  QString InputFolder() const { return overrides.InputFolder.value_or(job.InputFolder); }
  QString OutputFolder() const { return overrides.OutputFolder.value_or(job.OutputFolder); }
  bool Duplex() const { return overrides.Duplex.value_or(job.mDuplex); }
  bool ShowScanSettings() const { return overrides.ShowScanSettings.value_or(job.mSettings); }
  // The job's temporary folder where the run works in it: the real path
  // TempFolderIsSafe walked and judged, from then until the batch is idle
  // (the path the job names may pass a link another account can point
  // elsewhere); the job's setting before.
  QString TempFolder() const { return batch.TempFolderWalked.isEmpty() ? job.TempFolder : batch.TempFolderWalked; }
  // Where the run works on `path`, a file or folder in the input, output or
  // log folder as the job names it: through the folder the run holds
  // (/proc/self/fd/N/..., which the kernel resolves to the very folder held
  // open, whatever is at its name now). Any other path is given back as it is.
  // Only for opening, making, renaming, removing and listing: what is
  // recorded or shown keeps the job's name.
  common::HeldFile Held(const QString& path) const;
  // The descriptor of `folder`, as the job names it, when the run holds it
  // (matched as Held matches a path, so every spelling Held takes for the
  // folder finds it); else -1.
  int HeldFolder(const QString& folder) const;
  // `text` with every path Held gave turned back into the job's name for it.
  QString AsNamed(QString text) const;
  // The job's name for the file or folder `held` reaches.
  QString AsNamed(const common::HeldFile& held) const { return AsNamed(held.ToOpen()); }
  // The same as a function of its own, for texts made while these folders
  // are held (it keeps them open while it lives).
  std::function<QString(const QString&)> HeldNaming() const;

 private:
  std::shared_ptr<DataControl> data1_;
};

}  // namespace quillmark
