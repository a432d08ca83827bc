/*
 * Checks that a folder's identity, taken from an open descriptor, follows the folder and not its
 * name. The first test records the identity, adds a file, renames the folder and makes another at
 * the old name, then repeats the comparison with an identity read back from text. The second gives
 * descriptors and texts that must yield no identity.
 */
#include "common/folder_identity.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>

#include "common/unique_fd.h"
#include "tests/support/test_support.h"

using namespace common;
using testing_support::TempFolder;

namespace {

// O_DIRECTORY makes the open fail on anything but a folder, and the UniqueFd is then given -1.
UniqueFd OpenFolder(const QString& path) {
  return UniqueFd(::open(QFile::encodeName(path).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
}

}  // namespace

// A folder stays itself when files come and go in it or it is renamed; a
// folder made anew at its name is another, even on the same inode number.
TEST(FolderIdentity, KeptByContentAndRenameNotByName) {
  TempFolder temp;
  ASSERT_TRUE(QDir(temp.path()).mkdir("in"));
  const UniqueFd held = OpenFolder(temp.file("in"));
  const std::optional<FolderIdentity> recorded = FolderIdentityOfFd(held.get());
  ASSERT_TRUE(recorded);

  temp.Write("in/scan.tif", "II*\0 a colleague's new scan");
  ASSERT_TRUE(recorded->IsSameFolder(*FolderIdentityOfFd(OpenFolder(temp.file("in")).get())));

  ASSERT_EQ(::rename(QFile::encodeName(temp.file("in")).constData(),
                     QFile::encodeName(temp.file("away")).constData()), 0);
  // The renamed folder still exists, so the new one cannot have its inode number.
  ASSERT_TRUE(QDir(temp.path()).mkdir("in"));
  EXPECT_FALSE(recorded->IsSameFolder(*FolderIdentityOfFd(OpenFolder(temp.file("in")).get())));
  EXPECT_TRUE(recorded->IsSameFolder(*FolderIdentityOfFd(OpenFolder(temp.file("away")).get())));

  // Through its text, as a record keeps it.
  const std::optional<FolderIdentity> read = FolderIdentity::FromText(recorded->ToText());
  ASSERT_TRUE(read);
  EXPECT_TRUE(read->IsSameFolder(*recorded));
  EXPECT_FALSE(read->IsSameFolder(*FolderIdentityOfFd(OpenFolder(temp.file("in")).get())));
}

TEST(FolderIdentity, RefusesWhatIsNoFolderOrNoIdentity) {
  TempFolder temp;
  const UniqueFd file(::open(QFile::encodeName(temp.Write("a.tif", "x")).constData(), O_RDONLY | O_CLOEXEC));
  // The descriptor is valid but open on a regular file, which must not be enough.
  EXPECT_FALSE(FolderIdentityOfFd(file.get()));
  EXPECT_FALSE(FolderIdentityOfFd(-1));
  for (const char* text : {"", "1:2:3", "a:2:3:4", "1:0:3:4", "1:2:3:4:5"})
    EXPECT_FALSE(FolderIdentity::FromText(QString::fromLatin1(text))) << text;
  EXPECT_EQ(DescriptorPath(7), QStringLiteral("/proc/self/fd/7"));
}
