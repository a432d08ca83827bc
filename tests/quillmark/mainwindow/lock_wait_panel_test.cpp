// While the engine waits for a document another station holds, the first
// status panel of the window says which, the window's events run, and the
// panel's own text comes back when the wait ends.
#include <gtest/gtest.h>

#include <QDir>
#include <QProcess>
#include <QTimer>

#include "platform/system/document_lock.h"
#include "tests/quillmark/mainwindow/main_window_fixture.h"

namespace {

using mainwindow_testing::MainWindowTest;

TEST_F(MainWindowTest, AWaitForAHeldDocumentIsShownInTheStatusBar) {
  w->show();
  w->SetStatusPanel(1, "Saving p1.TIF to /out/Smith.TIF");
  QDir().mkpath(Dir("out"));
  const QString document = Dir("out/Smith.TIF");
  QProcess station;
  station.start(QStringLiteral(LOCK_CHILD), {"hold", document});
  ASSERT_TRUE(station.waitForReadyRead(-1));
  QString shownWhileWaiting;
  QTimer::singleShot(100, w.get(), [&] {
    shownWhileWaiting = w->StatusPanel(1);
    w->repaint();
    station.closeWriteChannel();
  });
  { const platform::system::DocumentLock lock(document); }
  station.waitForFinished(-1);
  EXPECT_EQ(shownWhileWaiting.toStdString(),
            ("Waiting for " + document + ": another station or program is writing it (at most 60 seconds).")
                .toStdString());
  EXPECT_EQ(w->StatusPanel(1), "Saving p1.TIF to /out/Smith.TIF");
}

}  // namespace
