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
#include <QRegularExpression>
#include <QStringList>
#include <cerrno>
#include <cstring>
#include <vector>

#include "common/file_removal.h"
#include "common/text_file.h"
#include "tests/support/fault_injection.h"
#include "tests/support/stand_in_path.h"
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

// A removal killed between its private name and its unlink leaves the file
// aside; the next removal's PutBackHalfRemoved brings it back under its whole
// name: one of 200 bytes is kept in the private name itself, one of 255
// bytes in a record in the user's state folder, which serves only the
// folder it was written in. A two-byte letter lies across the 180th byte.
TEST(RemoveEntryFaults, ARemovalStoppedBeforeItsUnlinkIsPutBackUnderItsWholeName) {
  // A record of the test's own: the children of the tests before it leave
  // theirs in the suite's state folder.
  testing_support::TempFolder state;
  const testing_support::ScopedEnvironment stateHome("XDG_STATE_HOME", state.path());
  for (const int total : {200, 255}) {
    SCOPED_TRACE(total);
    const int twoByte = (total - 179 - 4 - 1) / 2;
    const QString name = QString(179, u'a') + QString(twoByte, QChar(0xE9)) +
                         QString(total - 179 - 4 - 2 * twoByte, u'x') + QStringLiteral(".TIF");
    ASSERT_EQ(QFile::encodeName(name).size(), total);
    testing_support::TempFolder folder;
    testing_support::TempFolder elsewhere;
    const QStringList args{QStringLiteral("remove-checked"), folder.path(), name};
    folder.Write(name, "page");
    const QStringList points = testing_support::FaultPoints(kChild, args);
    const qsizetype unlink = points.indexOf(QRegularExpression(QStringLiteral("^unlink .*\\.qmremove$")));
    ASSERT_GE(unlink, 0) << points.join(u'\n').toStdString();
    EXPECT_TRUE(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden).isEmpty());

    folder.Write(name, "page");
    const testing_support::FaultRun run =
        testing_support::RunWithFault(kChild, args, int(unlink) + 1, testing_support::Fault::Kill);
    ASSERT_TRUE(run.killed) << run.err.toStdString();
    const QStringList aside = QDir(folder.path()).entryList(QDir::Files | QDir::Hidden);
    ASSERT_EQ(aside.size(), 1);
    ASSERT_TRUE(aside.first().endsWith(QStringLiteral(".qmremove")));
    // Moved to another folder, the file is not that folder's to put back.
    const QString moved = elsewhere.file(aside.first());
    ASSERT_TRUE(QFile::rename(folder.file(aside.first()), moved));
    common::PutBackHalfRemoved(elsewhere.path());
    EXPECT_EQ(QDir(elsewhere.path()).entryList(QDir::Files | QDir::Hidden),
              total == 255 ? aside : QStringList{name});
    if (total == 255) {
      ASSERT_TRUE(QFile::rename(moved, folder.file(aside.first())));
    }
    if (total == 255) common::PutBackHalfRemoved(folder.path());
    const QString back = total == 255 ? folder.file(name) : elsewhere.file(name);
    EXPECT_EQ(common::ReadFileBytes(back), "page");
    EXPECT_TRUE(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden).filter(QStringLiteral(".qmremove")).isEmpty());
    // Every record went with its removal once the next run has looked (while
    // the folder is there: the record of a folder that is not stays).
    EXPECT_EQ(common::PutBackStoppedRemovals(), QStringList());
    EXPECT_EQ(QDir(qEnvironmentVariable("XDG_STATE_HOME") + QStringLiteral("/Quillmark/removals"))
                  .entryList(QDir::Files | QDir::Hidden)
                  .join(u' ')
                  .toStdString(),
              "");
  }
}

// A removal whose name needs the record (too long to be kept in the private
// name) and whose record folder cannot be made fails with the reason the
// system gave, and the file stays.
TEST(RemoveEntryFaults, ARecordFolderThatCannotBeMadeFailsTheRemovalWithItsOwnReason) {
  testing_support::TempFolder root;
  root.Write(QStringLiteral("plain"), "a file, no folder");
  struct Row {
    QString stateHome;
    int error;
  };
  const std::vector<Row> rows = {
      {root.file(QStringLiteral("plain/state")), ENOTDIR},
      {root.file(QString(300, u's')), ENAMETOOLONG},
  };
  const QString name = QString(250, u'a') + QStringLiteral(".TIF");
  for (const Row& row : rows) {
    SCOPED_TRACE(std::strerror(row.error));
    const testing_support::ScopedEnvironment stateHome("XDG_STATE_HOME", row.stateHome);
    testing_support::TempFolder folder;
    folder.Write(name, "page");
    const int error = common::RemoveFileInIf(folder.path(), name, [](const struct stat&) { return true; });
    EXPECT_EQ(error, row.error) << std::strerror(error);
    EXPECT_EQ(common::ReadFileBytes(folder.file(name)), "page");
  }
}

}  // namespace
