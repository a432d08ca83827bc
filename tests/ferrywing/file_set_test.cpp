/*
 * Checks how a file set gets its files, by searching folders for a name pattern and by reading
 * document paths out of index logs. The search and parsing functions are tested first, on their
 * own. The set's two ways in from a log follow: AddIdxFilesPreTransfer fills the set's own
 * fileList, while AddFilesFromIndex fills the editor's selFiles and reports trouble in boxes. The
 * tests that touch the disk use real files, links and a pipe in the fixture's temporary folder,
 * and the expected path lists fix the order as well as the content. The two tests that need files
 * owned by other accounts are skipped where those cannot be set up.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>
#include <QFile>

#include "ferrywing/engine/file_group.h"
#include "ferrywing/engine/file_tools.h"
#include "ferrywing/engine/index_log.h"
#include "tests/ferrywing/ferrywing_fixture.h"
#include "tests/support/test_accounts.h"

using namespace ferrywing;
using ferrywing_test::Args;
using ferrywing_test::Com;
using ferrywing_test::FerrywingFixture;

namespace {

QStringList Paths(const FileInfoList& files) {
  return files.Keys();
}

// The project in the fixture holds the component, so the reference must not outlive f. The cast is
// to a reference and throws if the component is of another class, so a test cannot go on with a
// wrong object.
fwFileGroup& NewSet(FerrywingFixture& f) {
  f.project().AddComponent("S", kFileSetComponent);
  return dynamic_cast<fwFileGroup&>(*f.project().comList.Item("S"));
}

}  // namespace

// The pattern must cover the whole name, without regard to case: "a.tif.bak" fails "*.tif". A star
// also stands for nothing ("xy.pdf" fits "x*y.pdf"), a question mark for exactly one character and
// # for one digit. A bracket that is never closed is an ordinary character.
TEST(FileTools, MatchesPattern) {
  const struct {
    const char* name;
    const char* pattern;
    bool match;
  } cases[] = {
      {"a.tif", "*.tif", true},
      {"A.TIF", "*.tif", true},
      {"a.tiff", "*.tif", false},
      {"a.tif", "*", true},
      {"", "*", true},
      {"ab.tif", "?.tif", false},
      {"a.tif", "?.tif", true},
      {"0042.tif", "####.tif", true},
      {"004a.tif", "####.tif", false},
      {"b.tif", "[abc].tif", true},
      {"B.tif", "[a-c].tif", true},
      {"d.tif", "[a-c].tif", false},
      {"d.tif", "[!a-c].tif", true},
      {"a.tif", "[!a-c].tif", false},
      {"[.tif", "[.tif", true},
      {"x1y.pdf", "x*y.pdf", true},
      {"xy.pdf", "x*y.pdf", true},
      {"a.tif.bak", "*.tif", false},
  };
  for (const auto& c : cases) EXPECT_EQ(MatchesPattern(c.name, c.pattern), c.match) << c.name << " " << c.pattern;
}

TEST(FileTools, FindFilesOnARealFolderWithALinkLoop) {
  FerrywingFixture f;
  for (const char* name : {"in/b.TIF", "in/a.tif", "in/c.txt", "in/sub/d.tif", "in/Sub2/deep/e.tif", "in/sub/x.pdf"}) {
    f.MakeFile(name);
  }
  const QString in = f.folder.file("in");
  // The link leads from in/sub back up to in, so a recursive search that entered it would meet the
  // same files again under ever longer paths.
  ASSERT_TRUE(QFile::link(in, in + "/sub/loop"));
  // A link to a file is listed under its own path, so in/a.tif and in/sub/linked.tif both appear
  // in the recursive result although they share their content.
  ASSERT_TRUE(QFile::link(in + "/a.tif", in + "/sub/linked.tif"));

  FileInfoList flat;
  FindFiles(in, false, "*.tif", flat, f.pump);
  EXPECT_EQ(Paths(flat), (QStringList{in + "/a.tif", in + "/b.TIF"}));
  EXPECT_EQ(flat.Item(in + "/a.tif").fileSize, 1);
  // An exact count for a folder with three files and two subfolders. It is read before the next
  // search because the searches share one pump.
  EXPECT_EQ(f.pump.yields, 3);

  FileInfoList deep;
  FindFiles(in, true, "*.TIF", deep, f.pump);
  // A folder's own files come before those of its subfolders, and names sort without regard to
  // case: a.tif before b.TIF, sub before Sub2. The pattern's capitals make no difference either.
  EXPECT_EQ(Paths(deep), (QStringList{in + "/a.tif", in + "/b.TIF", in + "/sub/d.tif", in + "/sub/linked.tif",
                                      in + "/Sub2/deep/e.tif"}));

  FileInfoList none;
  // An empty folder name finds nothing and raises no error, unlike a named folder that does not
  // exist, which throws below.
  FindFiles(QString(), true, "*", none, f.pump);
  EXPECT_TRUE(none.IsEmpty());
  EXPECT_THROW(FindFiles(f.folder.file("missing"), false, "*", none, f.pump), common::QmError);
  // The first search already put in/a.tif into flat, and FindFiles throws on a path its list holds
  // instead of passing over it.
  EXPECT_THROW(FindFiles(in, false, "a.tif", flat, f.pump), common::QmError);  // found twice
}

// A link found in a source folder is taken only when the link itself is
// the user's, wherever it points; one another account made is left out with
// its reason, naming the account by its name where it has one, also in a
// subfolder. A link to a folder is not entered, and is named too.
TEST(FileTools, FindFilesTakesOnlyTheUsersOwnLinks) {
  FerrywingFixture f;
  const QString in = f.folder.file("in");
  const QString secret = f.MakeFile("private/secret.pdf", "the user's own");
  const QString others = f.MakeFile("elsewhere/theirs.pdf", "another's");
  f.MakeFile("in/plain.pdf");
  f.MakeFile("in/sub/deep.pdf");
  const uid_t other = 65534;  // "nobody"
  const uid_t nameless = 4242;  // no account of the system's
  // If the tests ran as this account, the links given to it would count as the user's own and the
  // expectations below would not hold.
  ASSERT_NE(other, ::geteuid());
  // lchown changes the owner of the link itself; chown would follow it and change the target,
  // leaving the link the user's own. False means the link could not be made or given away, which
  // skips the test.
  const auto otherLink = [&](const QString& target, const QString& link, uid_t owner) {
    if (!QFile::link(target, link)) return false;
    return ::lchown(QFile::encodeName(link).constData(), owner, owner) == 0;
  };
  ASSERT_TRUE(QFile::link(secret, in + "/mine.pdf"));
  ASSERT_TRUE(QFile::link(others, in + "/mine-to-theirs.pdf"));
  ASSERT_TRUE(QFile::link(f.folder.file("private"), in + "/sub/folder-link"));
  if (!otherLink(secret, in + "/planted.pdf", other) || !otherLink(secret, in + "/sub/planted-deep.pdf", other) ||
      !otherLink(secret, in + "/sub/planted-nameless.pdf", nameless)) {
    GTEST_SKIP() << "a link cannot be given to user 65534 here (the tests need to run as root)";
  }
  const QString byNobody = "it is a symbolic link that another account (nobody) made";
  const QString byNameless = "it is a symbolic link that another account (user 4242) made";
  const QString folderLink = "it is a link to a folder, which is not entered";
  using Skipped = std::vector<std::pair<QString, QString>>;
  // Without recursion nothing in in/sub is looked at, so its links are not reported as skipped
  // either. With it, the skipped entries come in the order of the walk: the folder's own first,
  // then those of sub, where the link to a folder follows the links to files.
  const struct {
    const char* name;
    bool recurse;
    QStringList taken;
    Skipped skipped;
  } cases[] = {
      {"one folder",
       false,
       {in + "/mine-to-theirs.pdf", in + "/mine.pdf", in + "/plain.pdf"},
       {{in + "/planted.pdf", byNobody}}},
      {"with subfolders",
       true,
       {in + "/mine-to-theirs.pdf", in + "/mine.pdf", in + "/plain.pdf", in + "/sub/deep.pdf"},
       {{in + "/planted.pdf", byNobody},
        {in + "/sub/planted-deep.pdf", byNobody},
        {in + "/sub/planted-nameless.pdf", byNameless},
        {in + "/sub/folder-link", folderLink}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FileInfoList files;
    std::vector<SkippedFile> skipped;
    FindFiles(in, c.recurse, "*.pdf", files, f.pump, &skipped);
    EXPECT_EQ(Paths(files), c.taken);
    Skipped got;
    // Turned into pairs so that the whole list, with its order and reasons, can be compared in one
    // step.
    for (const SkippedFile& s : skipped) got.emplace_back(s.path, s.reason);
    EXPECT_EQ(got, c.skipped);
  }
}

TEST(FileTools, FileSizeOf) {
  FerrywingFixture f;
  const QString big = f.folder.file("big.tif");
  {
    QFile file(big);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // The size, 3221225477, is above 2147483647, the largest signed 32-bit value. Kept in 32 bits
    // it would turn into -1073741819, so this catches a narrowing anywhere on the way. The block
    // closes the file before it is measured.
    ASSERT_TRUE(file.resize(3LL * 1024 * 1024 * 1024 + 5));  // sparse: no disk space used
  }
  EXPECT_EQ(FileSizeOf(big), 3LL * 1024 * 1024 * 1024 + 5);
  EXPECT_EQ(FileSizeOf(f.MakeFile("small", "12345")), 5);
  // Whatever is not a regular file gives -1, which keeps it apart from an empty file of size 0.
  EXPECT_EQ(FileSizeOf(f.folder.path()), -1);
  EXPECT_EQ(FileSizeOf(f.folder.file("missing")), -1);
  const QString fifo = f.folder.file("pipe");
  // Opening a pipe to read waits until someone writes to it, so a pipe taken for a file could hang
  // a run. It must have no size here and be left out of the search below, even though "*" fits its
  // name.
  ASSERT_EQ(mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
  EXPECT_EQ(FileSizeOf(fifo), -1);
  FileInfoList files;
  FindFiles(f.folder.path(), false, "*", files, f.pump);
  EXPECT_FALSE(files.Contains(fifo));
}

TEST(FileTools, NameParts) {
  // Both kinds of slash separate folders. The extension starts at the last dot, so "a.b.c" gives
  // "a.b", and a name without a dot gives an empty string, not the name itself.
  const struct {
    const char* path;
    const char* name;
    const char* stripped;
  } cases[] = {
      {"/home/ann/Weekly.fwf", "Weekly.fwf", "/home/ann/Weekly"},
      {"C:\\Projects\\Daily.fwf", "Daily.fwf", "C:\\Projects\\Daily"},
      {"name", "name", ""},
      {"a.b.c", "a.b.c", "a.b"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FileNameFromPath(c.path), c.name);
    EXPECT_EQ(StripExtension(c.path), c.stripped);
  }
}

TEST(IndexLog, Fields) {
  // An empty field between commas is kept, but a comma at the end of the line adds none: "a,b,"
  // has two fields. A quote that is never closed throws.
  const struct {
    const char* line;
    QStringList fields;
  } cases[] = {
      {"\"a\",\"b,c\",\"\",\"d\"", {"a", "b,c", "", "d"}},
      {"a,b,,d", {"a", "b", "", "d"}},
      {"a,b,", {"a", "b"}},
      {"single", {"single"}},
      {"\"q\"", {"q"}},
  };
  for (const auto& c : cases) EXPECT_EQ(CsvFields(c.line), c.fields) << c.line;
  EXPECT_THROW(CsvFields("a,\"open"), common::QmError);

  // The path is the third field from the end, so the number of fields before it does not matter:
  // with seven fields it is the fifth. A line with fewer than three has no such field and throws.
  EXPECT_EQ(DocumentPathOfLine("\"f1\",\"f2\",\"f3\",\"f4\",\"/out/0001.tif\",\"2\",\"B1\""), "/out/0001.tif");
  EXPECT_EQ(DocumentPathOfLine("f1,f2,f3,f4,/out/0001.tif,2,B1"), "/out/0001.tif");
  EXPECT_THROW(DocumentPathOfLine("a,b"), common::QmError);
}

TEST(FileGroup, AddIdxFilesPreTransferWithFullPaths) {
  FerrywingFixture f;
  const QString a = f.MakeFile("out/0001.tif");
  const QString b = f.MakeFile("out/0002.pdf");
  f.MakeFile("out/0003.txt");
  const QStringList normal = {
      "\"Ann\",\"7\",\"" + a + "\",\"1\",\"B1\"",
      "Bob,8," + b + ",3,B1",
      "",
      "Cy,9," + f.folder.file("out/missing.tif") + ",1,B1",
      // With the text side file the third value from the end is that file.
      "Dee,10," + a + "," + f.folder.file("out/0003x.txt") + ",1,B1",
      // In reverse order it is a field value.
      b + ",3,B1,Eve,11,Out",
  };
  fwFileGroup& set = NewSet(f);
  set.Options.indexFileName = f.WriteLines("idx.idx", normal);
  set.AddIdxFilesPreTransfer();
  // The second reading meets only paths the set already holds. They are passed over, where
  // FindFiles would throw, so the list stays at two.
  set.AddIdxFilesPreTransfer();
  // Only the first two lines name a file that exists. The third field from the end is missing.tif
  // for Cy, 0003x.txt for Dee and "Eve" in the reversed line; none of these is a file, and each is
  // dropped without an error.
  EXPECT_EQ(set.fileList.Keys(), (QStringList{a, b}));
  EXPECT_GE(f.pump.yields, 5);

  // An index file that does not exist is no error, but a line too short to hold a path is.
  set.Options.indexFileName = f.folder.file("none.idx");
  EXPECT_NO_THROW(set.AddIdxFilesPreTransfer());
  set.Options.indexFileName = f.WriteLines("bad.idx", {"a,b"});
  EXPECT_THROW(set.AddIdxFilesPreTransfer(), common::QmError);
}

TEST(FileGroup, AddIdxFilesPreTransferWithAPrefix) {
  FerrywingFixture f;
  const QString a = f.MakeFile("out/0001.tif");
  const QString b = f.MakeFile("out/sub/0002.tif");
  // This file exists, so when lines C, D and E add nothing, it is because their paths lead out of
  // the prefix folder and not because the file is missing. C and D climb out with "..", E goes
  // through a link.
  const QString outside = f.MakeFile("secret.tif");
  ASSERT_TRUE(QFile::link(outside, f.folder.file("out/escape.tif")));
  fwFileGroup& set = NewSet(f);
  set.Options.bPrefixFileNames = true;
  set.Options.pathPrefix = f.folder.file("out") + "\\";
  set.Options.indexFileName = f.WriteLines("idx.idx", {
                                                          "A,\\0001.tif,1,B",
                                                          "B,sub\\0002.tif,1,B",
                                                          "C,../secret.tif,1,B",
                                                          "D,sub/../../secret.tif,1,B",
                                                          "E,escape.tif,1,B",
                                                      });
  set.AddIdxFilesPreTransfer();
  // The backslash at the end of the prefix is gone from the option itself after the call, so the
  // set is changed and not just a local copy.
  EXPECT_EQ(set.Options.pathPrefix, f.folder.file("out"));
  EXPECT_EQ(set.fileList.Keys(), (QStringList{a, b}));
}

TEST(FileGroup, AddFilesFromIndexAsksOnceForAPrefix) {
  FerrywingFixture f;
  const QString a = f.MakeFile("out/0001.tif");
  const QString b = f.MakeFile("out/0002.tif");
  const QString full = f.MakeFile("elsewhere/x.tif");
  fwFileGroup& set = NewSet(f);
  auto& editor = dynamic_cast<FileSetEditor&>(*set.GetForm());
  // The same path as out/0001.tif in other case. Line A of the log must count as already chosen,
  // since the editor's list is compared without regard to case.
  editor.selFiles = {f.folder.file("OUT/0001.TIF")};
  f.dialogs.nextFolder = f.folder.file("out") + "/";
  const QString log =
      f.WriteLines("idx.idx", {"A,/0001.tif,1,B", "B,0002.tif,1,B", "C,0002.tif,1,B", "D,missing.tif,1,B"});
  // The full path first, before any prefix is chosen.
  const QString withFull = f.WriteLines("full.idx", {"Z," + full + ",1,B"});
  set.AddFilesFromIndex(withFull);
  // A log whose path is found as it stands needs no prefix, so the folder picker is not opened.
  EXPECT_FALSE(f.dialogs.lastFolderTitle.has_value());
  set.AddFilesFromIndex(log);
  EXPECT_EQ(f.dialogs.lastFolderTitle, "Please select a folder to prefix all the relative paths in the index file.");
  // Line A is already there, B adds 0002.tif, C repeats it and D names no file. D is dropped
  // without a box, because only a miss on the first file cancels the adding. The slash at the end
  // of the folder and the one starting line A do not double up in the result.
  EXPECT_EQ(editor.selFiles, (QStringList{f.folder.file("OUT/0001.TIF"), full, b}));
  EXPECT_TRUE(f.prompter.calls().empty());
  EXPECT_TRUE(set.fileList.IsEmpty());  // the window has the set read its list
  (void)a;
}

// An index log is read through the one way into a shared folder: a link
// put under its name (to a log of the user's own elsewhere) is named and
// nothing of what it leads to is added.
TEST(FileGroup, AnIndexLogThatIsALinkIsNamedAndNotRead) {
  FerrywingFixture f;
  // The page must exist: had the log been read, this path would have reached selFiles, so the
  // empty list at the end shows that it was not.
  const QString page = f.MakeFile("out/0001.tif");
  const QString privateLog = f.MakeFile("private/idx.idx", ("A," + page + ",1,B\r\n").toUtf8());
  const QString log = f.folder.file("out/idx.idx");
  ASSERT_TRUE(QFile::link(privateLog, log));
  fwFileGroup& set = NewSet(f);
  set.AddFilesFromIndex(log);
  const QStringList messages = f.Messages();
  ASSERT_EQ(messages.size(), 1);
  EXPECT_TRUE(messages[0].contains(log + " is a symbolic link")) << messages[0].toStdString();
  EXPECT_TRUE(dynamic_cast<FileSetEditor&>(*set.GetForm()).selFiles.isEmpty());
}

// The editor reads an index log by the rule a run does: one of an account
// that shares no group with the user is refused, naming its owner and mode,
// and nothing it names is added.
TEST(FileGroup, TheEditorRefusesAnIndexLogOfAnAccountOfNoGroupOfTheUsers) {
  if (const QString why = testing_support::TestAccounts::Unavailable(); !why.isEmpty())
    GTEST_SKIP() << why.toStdString();
  const testing_support::Account& stranger = testing_support::TestAccounts::Get().stranger();
  FerrywingFixture f;
  const QString page = f.MakeFile("out/0001.tif");
  const QString log = f.WriteLines("out/idx.idx", {"A," + page + ",1,B"});
  ASSERT_EQ(::chown(QFile::encodeName(log).constData(), stranger.uid, stranger.gid), 0);
  // With mode 0644 anyone may read the log, so the refusal comes from who owns it and not from a
  // failed open.
  ASSERT_EQ(::chmod(QFile::encodeName(log).constData(), 0644), 0);
  fwFileGroup& set = NewSet(f);
  set.AddFilesFromIndex(log);
  const QStringList messages = f.Messages();
  ASSERT_EQ(messages.size(), 1);
  EXPECT_TRUE(messages[0].contains(log + " belongs to " + stranger.name + " (mode 0644)")) << messages[0].toStdString();
  EXPECT_TRUE(messages[0].contains("Share a log with the stations' group")) << messages[0].toStdString();
  EXPECT_TRUE(dynamic_cast<FileSetEditor&>(*set.GetForm()).selFiles.isEmpty());
}

TEST(FileGroup, AddFilesFromIndexCancelled) {
  const struct {
    const char* what;
    // Without a value nextFolder stays unset, which the scripted dialog answers as a cancelled
    // picker. "empty" is a real folder that does not hold 0002.tif.
    std::optional<QString> folder;
  } cases[] = {{"picker cancelled", std::nullopt}, {"first file missing under the folder", QString("empty")}};
  for (const auto& c : cases) {
    // A new fixture for each row, so that neither boxes nor chosen files carry over.
    FerrywingFixture f;
    f.MakeFile("out/0002.tif");
    QDir().mkpath(f.folder.file("empty"));
    fwFileGroup& set = NewSet(f);
    if (c.folder) f.dialogs.nextFolder = f.folder.file(*c.folder);
    set.AddFilesFromIndex(f.WriteLines("i.idx", {"A,0002.tif,1,B", "B,0002.tif,1,B"}));
    // The whole list is compared: the log has two lines that cannot be found, yet exactly one box
    // is shown, since the adding stops at the first.
    EXPECT_EQ(f.Messages(), QStringList{"Files not found.  Add cancelled."}) << c.what;
    EXPECT_TRUE(dynamic_cast<FileSetEditor&>(*set.GetForm()).selFiles.isEmpty()) << c.what;
  }
}
