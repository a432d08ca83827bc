// The progress an unattended run shows on a terminal: what the window's
// status bar would show, heard once per change.
#include <gtest/gtest.h>

#include <QStringList>

#include "quillmark/engine/ports/headless_main_window.h"

using namespace quillmark;

TEST(HeadlessProgress, FollowsTheCaptionTheBarAndTheSecondPanel) {
  HeadlessMainWindow window;
  QStringList heard;
  window.progressLine = [&heard](const QString& text) { heard << text; };

  window.SetStatusPanel(2, "Copying File 1 of 999");
  window.SetProgressCaption("Copy Progress", true);
  window.SetProgressRange(0, 100);
  window.SetProgressValue(50);
  window.SetProgressValue(50);            // no change, nothing heard
  window.SetStatusPanel(1, "Source: x");  // not part of the line
  window.SetProgressCaption("Processing Progress", true);
  window.SetProgressRange(0, 998);
  window.SetProgressValue(998);
  window.SetProgressCaption("Processing Progress", false);

  EXPECT_EQ(heard,
            (QStringList{"Copying File 1 of 999", "Copy Progress 0%  Copying File 1 of 999",
                         "Copy Progress 50%  Copying File 1 of 999", "Processing Progress 50%  Copying File 1 of 999",
                         "Processing Progress 100%  Copying File 1 of 999", "Copying File 1 of 999"}));
}

TEST(HeadlessProgress, AnEmptyRangeShowsNoShareAndNoListenerIsNeeded) {
  HeadlessMainWindow window;
  window.SetProgressCaption("Processing Progress", true);
  window.SetProgressRange(0, 0);
  window.SetProgressValue(3);
  EXPECT_EQ(window.ProgressText(), "Processing Progress 0%");
}
