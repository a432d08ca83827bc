// Names held as text keep their bytes: every byte string comes back as it
// was, no two byte strings become one text, and no two become one key
// without regard to case unless their text folds alike.

#include "common/name_bytes.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QTemporaryDir>
#include <functional>

#include "common/file_identity.h"
#include "common/file_move.h"
#include "common/file_tools.h"
#include "common/level_walk.h"
#include "common/text_file.h"
#include "common/user_folders.h"

namespace {

// Each name goes to text and back, then is set against the other rows, so a clash shows from both
// sides. The rows include likely clashes, such as the single byte FF and a name that spells out a
// backslash, x, F, F.
TEST(NameBytes, EveryNameComesBackAsItsBytesAndStaysItself) {
  const struct {
    const char* name;
    QByteArray bytes;
    bool text;          // valid UTF-8 as it stands
    // A line break is written as \x0A even though the name is valid text. A real backslash is
    // doubled, which keeps b\\xFF.bin apart from b\xFF.bin, the shown form of the byte FF.
    const char* shown;  // as a person reads it
  } cases[] = {
      {"plain", "scan 1.tif", true, "scan 1.tif"},
      {"a byte that starts no sequence", "b\xff.bin", false, "b\\xFF.bin"},
      {"Latin-1 e acute", "\xe9.bin", false, "\\xE9.bin"},
      {"U+FFFD itself", "b\xEF\xBF\xBD.bin", true, "b\xEF\xBF\xBD.bin"},
      {"a surrogate spelt in UTF-8", "\xED\xB3\xBF", false, "\\xED\\xB3\\xBF"},
      {"an overlong slash", "a\xC0\xAF" "b", false, "a\\xC0\\xAF" "b"},
      {"a sequence cut short", "x\xE2\x82", false, "x\\xE2\\x82"},
      {"U+10080, whose low surrogate is DC80", "\xF0\x90\x82\x80", true, "\xF0\x90\x82\x80"},
      {"a line break", "c\nd", true, "c\\x0Ad"},
      {"a backslash, shown apart from an escaped byte", "b\\xFF.bin", true, "b\\\\xFF.bin"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const QString name = common::NameFromBytes(c.bytes);
    EXPECT_EQ(common::NameBytes(name), c.bytes);
    EXPECT_EQ(common::IsTextName(name), c.text);
    EXPECT_EQ(common::ShownName(name), QString::fromUtf8(c.shown));
    for (const auto& other : cases) {
      if (other.bytes == c.bytes) continue;
      EXPECT_NE(common::NameFromBytes(other.bytes), name) << other.name;
      // No two rows differ by letter case alone, so equal keys here would mean that folding had
      // lost bytes.
      EXPECT_NE(common::CaseFoldedName(common::NameFromBytes(other.bytes)), common::CaseFoldedName(name))
          << other.name;
    }
  }
  EXPECT_EQ(common::CaseFoldedName(common::NameFromBytes(QByteArray("SCAN\xff.TIF"))),
            common::NameFromBytes(QByteArray("scan\xff.tif")));
}

// A folder the system names with a byte of no UTF-8 ("sc\xff") is that
// folder wherever a path enters: as the working folder a relative path is
// read from, and in the paths made from it. Beside it, a look-alike under
// U+FFFD's bytes, or nothing: the operator's own folder and file are
// reached, and the look-alike is never used, made or changed.
class NameBytesInPaths : public testing::Test {
 protected:
  // The working folder belongs to the whole process, so it is put back for the tests that follow.
  // An empty before_ means EnterFolder was not called.
  void TearDown() override {
    if (!before_.isEmpty()) {
      ASSERT_EQ(::chdir(before_.constData()), 0);
    }
  }
  // Into `folder`, until the test ends.
  void EnterFolder(const QByteArray& folder) {
    // Saved on the first call only: by the second, the working folder is a temporary one that has
    // already been removed.
    if (before_.isEmpty()) before_ = common::NameBytes(common::CurrentFolder());
    ASSERT_EQ(::chdir(folder.constData()), 0);
  }
  QByteArray before_;
};

// The file's bytes; "(none)" when there is none.
QByteArray Content(const QByteArray& path) {
  const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
  // Failing to open counts as no file, while a failed read gives empty bytes, so the two stay
  // distinct.
  if (fd < 0) return "(none)";
  char buffer[64];
  const ssize_t got = ::read(fd, buffer, sizeof buffer);
  ::close(fd);
  return QByteArray(buffer, got < 0 ? 0 : qsizetype(got));
}

void Write(const QByteArray& path, const QByteArray& content) {
  // O_EXCL makes a file already there an error, so no run starts from leftovers.
  const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  ASSERT_GE(fd, 0) << path.constData();
  ASSERT_EQ(::write(fd, content.constData(), size_t(content.size())), content.size());
  ::close(fd);
}

// Gives 0 when lstat finds nothing, which the callers read as "not there". A link is looked at
// itself, not followed.
ino_t InodeAt(const QByteArray& path) {
  struct stat info {};
  return ::lstat(path.constData(), &info) == 0 ? info.st_ino : 0;
}

// Runs each of the 12 units in each of the 4 rows, with a fresh base folder every time because
// some units move doc.txt or make folders. A unit gives what it reached as bytes; its second
// function gives what it should have reached.
TEST_F(NameBytesInPaths, TheFolderOfTheseBytesIsReachedNeverItsLookAlike) {
  struct Unit {
    const char* name;
    // What the unit reached, from the working folder `own`, as bytes (a
    // path, or a file's content).
    std::function<QByteArray(const QByteArray& own)> reached;
    // What it must have reached in `own`.
    std::function<QByteArray(const QByteArray& own)> expected;
  };
  const auto path = [](const char* tail) { return [tail](const QByteArray& own) { return own + tail; }; };
  // The folder is asked for at the moment of the call, after the test has entered it, so a byte
  // lost in CurrentFolder leads the units that use this to the wrong place.
  const auto here = [](const char* name) { return common::JoinPath(common::CurrentFolder(), QString::fromUtf8(name)); };
  const Unit units[] = {
      {"the working folder", [](const QByteArray&) { return common::NameBytes(common::CurrentFolder()); },
       [](const QByteArray& own) { return own; }},
      {"a relative path made full", [](const QByteArray&) { return common::NameBytes(common::FullPath("doc.txt")); },
       path("/doc.txt")},
      {"a relative path resolved", [](const QByteArray&) { return common::NameBytes(common::ResolvedPath("sub/x")); },
       path("/sub/x")},
      {"a path inside the working folder",
       [](const QByteArray& own) {
         return QByteArray(common::PathInside("sub", common::NameFromBytes(own)) ? "inside" : "outside");
       },
       [](const QByteArray&) { return QByteArray("inside"); }},
      {"the walk to a relative folder",
       [](const QByteArray&) {
         const common::FolderWalk walk = common::WalkToNamedFolder("sub");
         struct stat info {};
         // The open descriptor and the path the walk reports must lead to the same inode: a right
         // path with the wrong folder open would fail.
         const bool same = walk.Reached() && ::fstat(walk.fd.get(), &info) == 0 &&
                           info.st_ino == InodeAt(common::NameBytes(walk.RealPath()));
         return same ? common::NameBytes(walk.RealPath()) : "(not reached) " + walk.why.toUtf8();
       },
       path("/sub")},
      {"the walk by bytes to a relative folder",
       [](const QByteArray&) {
         common::WalkReport report;
         const common::FolderWalk walk = common::WalkToFolder(QByteArray("sub"), common::WalkRule{}, report);
         return walk.Reached() ? walk.realPath : "(not reached) " + walk.why.toUtf8();
       },
       path("/sub")},
      {"a folder of the user's own made below it",
       [here](const QByteArray&) {
         // The setup lays out no batch folder, so the walk has to make it.
         const common::FolderWalk walk = common::WalkToOwnFolder(here("batch"));
         return walk.Reached() ? common::NameBytes(walk.RealPath()) : "(not reached) " + walk.why.toUtf8();
       },
       path("/batch")},
      {"a folder path made",
       [here](const QByteArray&) {
         // The return value cannot show which folder was used, so the expected side looks for
         // made/deeper under own and gives another word when it is missing.
         return QByteArray(common::CreateFolderPath(here("made/deeper")) ? "made" : "not made");
       },
       [](const QByteArray& own) { return QByteArray(InodeAt(own + "/made/deeper") ? "made" : "in the look-alike"); }},
      {"a file's identity",
       [here](const QByteArray&) {
         const auto identity = common::EntryIdentityAt(here("doc.txt"));
         // No identity gives 0, which cannot match the inode of the doc.txt that the setup wrote.
         return QByteArray::number(identity ? qulonglong(identity->id.inode) : 0);
       },
       [](const QByteArray& own) { return QByteArray::number(qulonglong(InodeAt(own + "/doc.txt"))); }},
      {"a name found without regard to case",
       [here](const QByteArray&) { return common::NameBytes(common::FindPathNoCase(here("DOC.TXT"))); },
       path("/doc.txt")},
      {"a file moved",
       [here](const QByteArray& own) {
         common::MoveFile(here("doc.txt"), here("moved.txt"));
         return Content(own + "/moved.txt");
       },
       [](const QByteArray&) { return QByteArray("the operator's"); }},
      {"the state folder of a temporary folder there",
       [here](const QByteArray& own) {
         // The last byte gives way to the three bytes of U+FFFD: sc\xff becomes sc\xEF\xBF\xBD.
         // The two paths must have different state folders, even in rows where the look-alike does
         // not exist.
         QByteArray twin = own;
         twin.replace(twin.size() - 1, 1, "\xEF\xBF\xBD");
         return QByteArray(common::JobStateFolder("Quillmark", here("batch")) ==
                                   common::JobStateFolder("Quillmark", common::NameFromBytes(twin + "/batch"))
                               ? "the look-alike's"
                               : "its own");
       },
       [](const QByteArray&) { return QByteArray("its own"); }},
  };
  struct Row {
    QByteArray folder;
    bool lookAlike;
  };
  // Each name has to end in its one byte that is not UTF-8, since the look-alike is made by
  // replacing the last byte of the path.
  const Row rows[] = {{"sc\xff", false}, {"sc\xff", true}, {"caf\xe9", false}, {"caf\xe9", true}};
  for (const Row& row : rows) {
    for (const Unit& unit : units) {
      SCOPED_TRACE(common::ShownName(common::NameFromBytes(row.folder)).toStdString() +
                   (row.lookAlike ? " beside its look-alike: " : ": ") + unit.name);
      QTemporaryDir base;
      ASSERT_TRUE(base.isValid());
      const QByteArray root = common::NameBytes(base.path());
      const QByteArray own = root + '/' + row.folder;
      QByteArray twin = own;
      twin.replace(twin.size() - 1, 1, "\xEF\xBF\xBD");
      for (const QByteArray& folder : {own, twin}) {
        if (folder == twin && !row.lookAlike) continue;
        ASSERT_EQ(::mkdir(folder.constData(), 0700), 0);
        ASSERT_EQ(::mkdir((folder + "/sub").constData(), 0700), 0);
        Write(folder + "/doc.txt", folder == own ? "the operator's" : "the stranger's");
      }
      EnterFolder(own);
      // Kept in a variable so that it runs before the expected value is worked out: for some units
      // that side looks on the disk for what this call made.
      const QByteArray reached = unit.reached(own);
      EXPECT_EQ(reached, unit.expected(own));
      // The look-alike as it was, or still not there.
      EXPECT_EQ(Content(twin + "/doc.txt"), row.lookAlike ? QByteArray("the stranger's") : QByteArray("(none)"));
      // These are the names that units make in the working folder; none may turn up in the
      // look-alike.
      for (const char* made : {"/batch", "/made", "/moved.txt"}) EXPECT_EQ(InodeAt(twin + made), 0u) << made;
      // Steps out of own before it is removed. Without a look-alike, the second path removed names
      // nothing.
      ASSERT_EQ(::chdir(root.constData()), 0);
      for (const QByteArray& folder : {own, twin}) common::RemoveEntry(common::NameFromBytes(folder));
    }
  }
}

// The user's folders named in the environment keep their bytes.
TEST(NameBytes, TheHomeAndStateFoldersKeepTheirBytes) {
  const QByteArray home = qgetenv("HOME");
  const QByteArray state = qgetenv("XDG_STATE_HOME");
  qputenv("HOME", "/home/op\xff");
  qputenv("XDG_STATE_HOME", "/var/st\xe9");
  // Both answers are taken while the changed variables stand, and compared after the old ones are
  // back.
  const QByteArray homeFolder = common::NameBytes(common::HomeFolder());
  const QByteArray stateFolder = common::NameBytes(common::UserStateFolder("Quillmark"));
  qputenv("HOME", home);
  // qgetenv gives a null array for a variable that is not set; putting that back with qputenv
  // would leave it set but empty.
  if (state.isNull())
    qunsetenv("XDG_STATE_HOME");
  else
    qputenv("XDG_STATE_HOME", state);
  EXPECT_EQ(homeFolder, QByteArray("/home/op\xff"));
  EXPECT_EQ(stateFolder, QByteArray("/var/st\xe9/Quillmark"));
}

}  // namespace
