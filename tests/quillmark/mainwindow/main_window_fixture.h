#pragma once
// The main window over the driver tests' job, on the offscreen platform, with
// its per-user settings in the test's folder and a scripted login.

#include <QSettings>
#include <QStringList>
#include <memory>

#include "quillmark/mainwindow/main_window.h"
#include "tests/quillmark/engine/driver/driver_fixture.h"

namespace mainwindow_testing {

class MainWindowTest : public driver_testing::DriverTest {
 protected:
  MainWindowTest();
  ~MainWindowTest() override;

  // The control, menu entry or toolbar button of that object name.
  QObject* Control(const QString& name) const;
  // Whether the screens want it enabled.
  bool ScreenEnabled(const QString& name) const;
  bool Enabled(const QString& name) const;
  // Not hidden (an entry or a control of a window not shown yet).
  bool Shown(const QString& name) const;
  QString CaptionOf(const QString& name) const;
  // Saves the job as set up so far and forgets it, as a new program would.
  QString SaveJob(const QString& name = QStringLiteral("job.qmc"));
  // Runs the job on a batch of two white pages (in/a.tif, in/b.tif) in the
  // shown, active window and checks it is open for indexing on file 0.
  void OpenWhitePageBatch(const QString& size = QStringLiteral("120x80"));
  // The login dialog answers with these, one login per call.
  void QueueLogin(const QString& user, const QString& password);

  QSettings settings;
  std::unique_ptr<quillmark::frmQuillmark> w;
  QStringList logins;  // "user:password" in the order given
  int loginsShown = 0;
  int optionsShown = 0;
};

}  // namespace mainwindow_testing
