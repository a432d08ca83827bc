// Another station appends a page (tiffcp -a, a second process) to a file
// while this station's paste, cut or rescan runs in a process of its own:
// the edit is stopped by the fault shim just before it first touches that
// file's lock, the page goes in, and the edit goes on. Whatever the edit
// read before, the appended page must survive: the edit finds the file
// changed under its lock and refuses, writing neither file.
#include <gtest/gtest.h>

#include <QFileInfo>

#include "platform/system/document_lock.h"
#include "tests/proofloom/page_fixtures.h"
#include "tests/support/fault_injection.h"
#include "tests/support/imaging_tools.h"
#include "tests/support/test_support.h"

namespace {

using proofloom_testing::NumberedFile;
using proofloom_testing::NumberedPage;
using proofloom_testing::PageNumbers;
using testing_support::TempFolder;

const QString kChild = QStringLiteral(STATION_EDIT_CHILD);

struct RaceCase {
  const char* what;
  QStringList args;  // "@" stands for the run's folder
  const char* appendedTo;
  QList<int> a;  // a.tif and b.tif afterwards
  QList<int> b;
};

// The number of the first call on the lock file of `file` (a call is listed
// as "name file", the file without its folder).
int FirstLockCall(const QStringList& points, const QString& file) {
  const QString lockName = QFileInfo(platform::system::DocumentLock(file).path()).fileName();
  for (int i = 0; i < points.size(); ++i) {
    if (points[i].section(QLatin1Char(' '), 1) == lockName) return i + 1;
  }
  return 0;
}

TEST(StationRace, APageAppendedDuringAnEditIsNeverLost) {
  const std::vector<RaceCase> cases{
      {"copy, appended to the target", {"copy", "@/a.tif", "@/b.tif", "2"}, "b.tif", {1, 2, 3}, {4, 5, 9}},
      {"cut, appended to the target", {"cut", "@/a.tif", "@/b.tif", "2"}, "b.tif", {1, 2, 3}, {4, 5, 9}},
      {"cut, appended to the source", {"cut", "@/a.tif", "@/b.tif", "2"}, "a.tif", {1, 2, 3, 9}, {4, 5}},
      {"rescan", {"rescan", "@/a.tif", "2"}, "a.tif", {1, 2, 3, 9}, {4, 5}},
  };
  for (const RaceCase& c : cases) {
    SCOPED_TRACE(c.what);
    TempFolder dir;
    NumberedFile(dir, "a.tif", {1, 2, 3});
    NumberedFile(dir, "b.tif", {4, 5});
    const QString added = NumberedPage(dir, 9);
    QStringList args = c.args;
    args.replaceInStrings("@", dir.path());
    const QString appended = dir.file(c.appendedTo);

    // The calls of the same edit on copies, to find where it locks.
    TempFolder dry;
    for (const char* name : {"a.tif", "b.tif"}) ASSERT_TRUE(QFile::copy(dir.file(name), dry.file(name)));
    QStringList dryArgs = c.args;
    dryArgs.replaceInStrings("@", dry.path());
    const QStringList points = testing_support::FaultPoints(kChild, dryArgs);
    const int at = FirstLockCall(points, dry.file(c.appendedTo));
    ASSERT_GT(at, 0) << points.join('\n').toStdString();

    const testing_support::FaultRun run = testing_support::RunStoppedAt(kChild, args, at, [&] {
      testing_support::Tool(QStringLiteral("tiffcp"), {QStringLiteral("-a"), added, appended});
    });
    EXPECT_FALSE(run.killed);
    EXPECT_EQ(run.exitCode, 1) << run.err.toStdString();
    EXPECT_TRUE(run.err.contains("has changed since it was shown")) << run.err.toStdString();
    EXPECT_EQ(PageNumbers(dir, dir.file("a.tif")), c.a);
    EXPECT_EQ(PageNumbers(dir, dir.file("b.tif")), c.b);
    EXPECT_EQ(testing_support::RunTool(QStringLiteral("tiffinfo"), {dir.file(c.appendedTo)}).exitCode, 0);
  }
}

}  // namespace
