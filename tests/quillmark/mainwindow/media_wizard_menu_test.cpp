// The Job menu's Media Wizard entry runs the wizard.
#include <gtest/gtest.h>

#include <QAction>

#include "tests/quillmark/mainwindow/main_window_fixture.h"

namespace {

class MediaWizardMenu : public mainwindow_testing::MainWindowTest {};

TEST_F(MediaWizardMenu, TheEntryRunsTheWizard) {
  qm.batch.JobIdle = false;
  auto* entry = qobject_cast<QAction*>(Control("mBurnCD"));
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(entry->text(), "&Media Wizard");
  entry->trigger();
  EXPECT_EQ(Titles(), QStringList({"Batch In Progress"}));
}

}  // namespace
