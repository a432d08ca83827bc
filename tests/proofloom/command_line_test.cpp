/*
 * Pins down, by direct calls without a window, how the viewer's command text is split, which
 * folder it starts in and how pixels become twips.
 */
#include "proofloom/engine/command_line.h"

#include <gtest/gtest.h>

#include <QDir>

#include "tests/support/test_support.h"

namespace {

struct SplitCase {
  const char* text;
  QStringList expected;
};

TEST(ViewerCommandLine, SplitsAtTheFourSwitchPairsOnly) {
  const QString eleven = " /a /b /c /d /e /f /g /h /i /j /k";
  // The result begins with an empty element. A tab before a slash splits, but a tab before a
  // hyphen stays inside the argument, and a trailing space is kept.
  const std::vector<SplitCase> cases{
      {"", {""}},
      {"/data/Batch 12", {"", "/data/Batch 12"}},
      {"/data/Files -old", {"", "/data/Files", "-old"}},
      {"/data/x /y", {"", "/data/x", "/y"}},
      {"/data/x\t/y", {"", "/data/x", "/y"}},
      {"/data/x \\y", {"", "/data/x", "\\y"}},
      {"/data/x\t-y", {"", "/data/x\t-y"}},
      {"/data/trailing ", {"", "/data/trailing "}},
      {" -only", {"", "-only"}},
      {"\"quoted path\"", {"", "\"quoted path\""}},
  };
  for (const SplitCase& c : cases) {
    EXPECT_EQ(proofloom::GetCommandLineArgs(QString::fromUtf8(c.text)), c.expected) << c.text;
  }
  // Ten arguments are the default limit and the empty first element is not counted, so /k is
  // dropped and not joined to /j.
  const QStringList ten = proofloom::GetCommandLineArgs(eleven);
  ASSERT_EQ(ten.size(), 11);
  EXPECT_EQ(ten[1], "/a");
  EXPECT_EQ(ten[10], "/j");
  EXPECT_EQ(proofloom::GetCommandLineArgs(eleven, 3), QStringList({"", "/a", "/b", "/c"}));
}

TEST(ViewerCommandLine, StartFolderIsTheFirstArgumentWhole) {
  testing_support::TempFolder dir;
  ASSERT_TRUE(QDir(dir.path()).mkpath("Files -old"));
  // The name holds a space and hyphen, which the splitter would break at; StartFolder must take it
  // whole.
  const QString folder = dir.file("Files -old");
  EXPECT_EQ(proofloom::StartFolder({folder}), folder);
  EXPECT_EQ(proofloom::StartFolder({folder, "/other"}), folder);
  EXPECT_EQ(proofloom::StartFolder({dir.file("missing")}), "");
  EXPECT_EQ(proofloom::StartFolder({}), "");
  dir.Write("file.tif", "x");
  EXPECT_EQ(proofloom::StartFolder({dir.file("file.tif")}), "");
}

TEST(ViewerCommandLine, PixelsBecomeTwipsAtFifteen) {
  EXPECT_EQ(proofloom::PixelsToTwips(153), 2295);
  EXPECT_EQ(proofloom::PixelsToTwips(0), 0);
}

}  // namespace
