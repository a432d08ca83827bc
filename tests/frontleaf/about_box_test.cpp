// The about box the Help menu shows.

#include <gtest/gtest.h>

#include "common/widgets/about_box.h"

namespace {

// click() runs the button's handler before it returns, so the result can be read at once; Accepted
// tells OK from a dismissal, which gives Rejected.
TEST(AboutBox, ShowsTitleAndVersionAndClosesWithOK) {
  common::frmAbout about("Frontleaf", 1, 2, 3);
  EXPECT_EQ(about.windowTitle(), "About Frontleaf");
  EXPECT_EQ(about.lblTitle()->text(), "Frontleaf");
  EXPECT_EQ(about.lblVersion()->text(), "Version 1.2.3");
  about.show();
  about.cmdOK()->click();
  EXPECT_EQ(about.result(), QDialog::Accepted);
  EXPECT_FALSE(about.isVisible());
}

}  // namespace
