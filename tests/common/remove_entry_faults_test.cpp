// Removing a folder with what it holds while another account that may write
// the folders around it swaps one of them for a link to a folder of the
// user's: stopped before each file system call the removal makes, the other
// account renames the folder (or a folder inside it) away and leaves a link
// to the victim folder under its name. Whatever the moment, the victim
// folder keeps everything it holds. (A folder already removed is left as it
// is.)
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QStringList>

#include "common/text_file.h"
#include "tests/support/fault_injection.h"
#include "tests/support/test_support.h"
#include "tests/support/throwaway_user.h"

namespace {

const QString kChild = QStringLiteral(MOVE_FAULT_CHILD);

void Mode(const QString& path, mode_t mode) {
  ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), mode), 0) << path.toStdString();
}

// The folder to remove in a folder every account may write, and the
// victim: a folder of the user's own.
struct SharedFolders {
  testing_support::TempFolder root;
  QString shared = root.file(QStringLiteral("shared"));
  QString record = shared + QStringLiteral("/record");
  QString victim = root.file(QStringLiteral("victim"));
  SharedFolders() {
    for (const QString& folder : {record + QStringLiteral("/sub"), victim + QStringLiteral("/sub")})
      QDir().mkpath(folder);
    for (const QString& name : {QStringLiteral("a.txt"), QStringLiteral("sub/b.txt")}) {
      common::WriteFileBytesAtomic(record + u'/' + name, "record");
      common::WriteFileBytesAtomic(victim + u'/' + name, "victim");
    }
    Mode(root.path(), 0755);
    for (const QString& folder : {shared, record, record + QStringLiteral("/sub")}) Mode(folder, 0777);
    Mode(victim, 0700);
  }
  QStringList VictimFiles() const {
    QStringList files;
    for (const QString& name : {QStringLiteral("a.txt"), QStringLiteral("sub/b.txt")})
      if (common::ReadFileBytes(victim + u'/' + name) == "victim") files << name;
    return files;
  }
};

TEST(RemoveEntryFaults, AFolderSwappedForALinkAtAnyCallLeavesWhatTheLinkNamesAlone) {
  if (const QString why = testing_support::ThrowawayUser::Unavailable(); !why.isEmpty())
    GTEST_SKIP() << why.toStdString();
  testing_support::ThrowawayUser other(QStringLiteral("qmswap"));
  ASSERT_TRUE(other.created());
  QStringList points;
  {
    SharedFolders whole;
    points = testing_support::FaultPoints(kChild, {QStringLiteral("remove"), whole.record});
    ASSERT_FALSE(points.isEmpty());
    EXPECT_FALSE(QFileInfo::exists(whole.record));
  }
  for (const QString& swapped : {QStringLiteral("record"), QStringLiteral("record/sub")}) {
    for (int at = 1; at <= points.size(); ++at) {
      SCOPED_TRACE(
          QStringLiteral("stopped before call %1, %2; swapping %3").arg(at).arg(points[at - 1], swapped).toStdString());
      SharedFolders folders;
      const QString path = folders.shared + u'/' + swapped;
      int swap = -1;
      const testing_support::FaultRun run =
          testing_support::RunStoppedAt(kChild, {QStringLiteral("remove"), folders.record}, at, [&] {
            swap =
                platform::system::RunProcess({"runuser", "-u", other.name(), "--", "sh", "-c",
                                              "[ -e \"$1\" ] || exit 0; mv \"$1\" \"$1.away\" && ln -s \"$2\" \"$1\"",
                                              "swap", path, folders.victim});
          });
      EXPECT_EQ(swap, 0);
      EXPECT_EQ(folders.VictimFiles(), QStringList({"a.txt", "sub/b.txt"})) << run.err.toStdString();
    }
  }
}

}  // namespace
