// Where the walk to a source starts: at the first real folder another
// account may change, links on the way resolved folder by folder.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <functional>

#include "ferrywing/engine/listed_folders.h"
#include "tests/support/test_support.h"

namespace {

// An account other than root, under which the test runs. chown takes the bare number, so no such
// account needs to exist.
constexpr uid_t kNobody = 65534;

// Makes a folder with exactly this mode; chmod is needed because the umask cuts what mkpath gives.
// Parents that mkpath creates on the way keep their default mode. `owner` serves as both uid and
// gid. A failed ASSERT leaves only this function, and the case goes on.
void Folder(const QString& path, mode_t mode, uid_t owner = 0) {
  ASSERT_TRUE(QDir().mkpath(path));
  ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), mode), 0);
  ASSERT_EQ(::chown(QFile::encodeName(path).constData(), owner, owner), 0);
}

// The folders to open below the root, in the order of the walk.
QStringList Names(const ferrywing::ListedWay& way) {
  QStringList names;
  for (const auto& folder : way.folders) names << folder.name;
  return names;
}

// Each case builds a layout, asks for the way to one folder, and compares either the refusal or
// the root and the folders below it. An accepted way is then opened for real.
TEST(ListedFolders, TheWalkStartsAtTheFirstRealFolderAnotherAccountMayChange) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to give folders to another account";
  const struct {
    const char* name;
    // Makes the layout under the folder `t` and gives the folder to list.
    std::function<QString(const QString& t)> make;
    const char* root;  // below `t`; empty: the way is refused
    QStringList folders;
    // Part of the expected refusal; empty when the way is accepted.
    const char* refused;
  } cases[] = {
      {"the user's own link into a folder every account may write",
       [](const QString& t) {
         Folder(t + "/shared", 0777);
         Folder(t + "/shared/mine", 0755);
         // The link lies in a folder only the user may change, so it is followed. Any account may
         // rename "mine" inside the 0777 folder, so the walk starts at "shared" and opens "mine"
         // from there.
         QFile::link(t + "/shared/mine", t + "/scans");
         return t + "/scans";
       },
       "/shared", {"mine"}, ""},
      {"a relative link with \"..\" in it",
       [](const QString& t) {
         Folder(t + "/shared", 0777);
         Folder(t + "/shared/mine", 0755);
         Folder(t + "/sub", 0755);
         // A relative target counts from the folder that holds the link: into "sub", back up, then
         // to shared/mine. The result equals that of the absolute link above.
         QFile::link("sub/../shared/mine", t + "/scans");
         return t + "/scans";
       },
       "/shared", {"mine"}, ""},
      {"a sticky folder, the user's own folder in it",
       [](const QString& t) {
         // The sticky bit keeps other accounts from replacing root's "mine", so the walk may start
         // at that folder itself and no folder is left to open below it.
         Folder(t + "/sticky", 01777);
         Folder(t + "/sticky/mine", 0755);
         return t + "/sticky/mine";
       },
       "/sticky/mine", {}, ""},
      {"a sticky folder, another account's folder in it",
       [](const QString& t) {
         Folder(t + "/sticky", 01777);
         // Its owner may rename this folder in spite of the sticky bit, so the walk starts one
         // level higher than in the case before.
         Folder(t + "/sticky/theirs", 0755, kNobody);
         return t + "/sticky/theirs";
       },
       "/sticky", {"theirs"}, ""},
      {"a link in a folder every account may write",
       [](const QString& t) {
         Folder(t + "/shared", 0777);
         Folder(t + "/private", 0700);
         // Refused although its target is private: any account may put another link in its place.
         QFile::link(t + "/private", t + "/shared/link");
         return t + "/shared/link";
       },
       "", {}, "/shared/link is a symbolic link (owner root) in a folder another account may change"},
      {"the user's own link in the user's own folder in a folder every account may write",
       [](const QString& t) {
         Folder(t + "/shared", 0777);
         Folder(t + "/shared/mine", 0700);
         Folder(t + "/private", 0700);
         // The absolute target replaces the way walked so far, so "shared" and "mine" drop out and
         // the walk starts at "private".
         QFile::link(t + "/private", t + "/shared/mine/link");
         return t + "/shared/mine/link";
       },
       "/private", {}, ""},
      {"the user's own relative link there, to a folder beside it",
       [](const QString& t) {
         Folder(t + "/shared", 0777);
         Folder(t + "/shared/mine", 0700);
         Folder(t + "/shared/mine/sub", 0755);
         // Here the target stays below "shared", so that remains the root. The link's own name is
         // not among the folders, only "mine" and "sub".
         QFile::link("sub", t + "/shared/mine/link");
         return t + "/shared/mine/link";
       },
       "/shared", {"mine", "sub"}, ""},
      {"the user's own link there, \"..\" after it",
       [](const QString& t) {
         Folder(t + "/shared", 0777);
         Folder(t + "/shared/mine", 0700);
         Folder(t + "/private/inner", 0700);
         QFile::link(t + "/private/inner", t + "/shared/mine/link");
         // The ".." applies to the link's target: private/inner/.. is "private". Shortening the
         // path as text would wrongly give shared/mine.
         return t + "/shared/mine/link/..";
       },
       "/private", {}, ""},
      {"a link in another account's folder in a sticky folder",
       [](const QString& t) {
         Folder(t + "/sticky", 01777);
         Folder(t + "/sticky/theirs", 0700, kNobody);
         Folder(t + "/private", 0700);
         // Root owns the link, but the folder around it belongs to another account, which may
         // replace it, so the link's owner does not help.
         QFile::link(t + "/private", t + "/sticky/theirs/link");
         return t + "/sticky/theirs/link";
       },
       "", {}, "/sticky/theirs/link is a symbolic link (owner root) in a folder another account may change"},
      {"links in a loop",
       [](const QString& t) {
         // Neither link ever ends at a folder; the refusal carries the system's own text for this
         // error.
         QFile::link(t + "/two", t + "/one");
         QFile::link(t + "/one", t + "/two");
         return t + "/one";
       },
       "", {}, "Too many levels of symbolic links"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const testing_support::TempFolder folder;
    // The temporary folder may itself be reached through links. Without resolving them, the
    // comparison of way.root with t + c.root could fail.
    const QString t = QFileInfo(folder.path()).canonicalFilePath();
    const ferrywing::ListedWay way = ferrywing::WayToListedFolder(c.make(t));
    // Tests the first character: an empty text means the way is accepted. The message is searched,
    // not compared, because the full path starts with the temporary folder.
    if (*c.refused) {
      EXPECT_TRUE(way.refused.contains(c.refused)) << way.refused.toStdString();
      continue;
    }
    EXPECT_EQ(way.refused, QString());
    EXPECT_EQ(way.root, t + c.root);
    EXPECT_EQ(Names(way), c.folders);
    // The walk reaches the folder seen.
    QString refused;
    int cause = -1;
    // The open descriptor is the caller's to close.
    const int fd = ferrywing::OpenWayEnd(way, refused, cause);
    EXPECT_GE(fd, 0) << refused.toStdString();
    if (fd >= 0) ::close(fd);
  }
}

}  // namespace
