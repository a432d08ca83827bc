#include "common/file_tools.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <iterator>
#include <vector>

#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include "common/qm_error.h"
#include "tests/support/test_accounts.h"
#include "tests/support/test_support.h"

using namespace common;
using testing_support::ReadAll;
using testing_support::TempFolder;

TEST(FileTools, PathTextHelpers) {
  struct Case {
    QString path, extension, name, folder;
  };
  const Case cases[] = {
      {"/scans/batch/page.tif", "TIF", "page.tif", "/scans/batch"},
      {"report.jpeg", "JPE", "report.jpeg", ""},
      {"noext", "", "noext", ""},
      // A dotted folder gives no extension to a file without one.
      {"/tmp/tmp.X1/page", "", "page", "/tmp/tmp.X1"},
      {"C:\\scans\\batch.1\\page", "", "page", "C:\\scans\\batch.1"},
      {"C:\\file.tif", "TIF", "file.tif", "C:"},
      {"/file.tif", "TIF", "file.tif", ""},
      {"mixed\\dir/a.b.pdf", "PDF", "a.b.pdf", "mixed\\dir"},
      {"", "", "", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(GetFileExtension(c.path), c.extension) << c.path.toStdString();
    EXPECT_EQ(GetFileNamePart(c.path), c.name) << c.path.toStdString();
    EXPECT_EQ(GetFolderPart(c.path), c.folder) << c.path.toStdString();
  }
}

TEST(FileTools, IsFullPath) {
  const std::pair<QString, bool> cases[] = {
      {"/home/a", true},  {"C:\\x", true}, {"d:rel", true},     {"\\\\server\\share", true},
      {"Configs", false}, {"a/b", false},  {"\\single", false}, {"", false},
  };
  for (const auto& [path, full] : cases) EXPECT_EQ(IsFullPath(path), full) << path.toStdString();
}

TEST(FileTools, NumbersAndCase) {
  EXPECT_EQ(PadNumber(7, 4), "0007");
  EXPECT_EQ(PadNumber(12345, 4), "12345");
  EXPECT_EQ(PadNumber(-7, 4), "00-7");
  EXPECT_EQ(ZeroString(3), "000");
  EXPECT_EQ(ZeroString(-1), "");
  EXPECT_EQ(ToCheckboxValue(-1), 1);
  EXPECT_EQ(ToCheckboxValue(0), 0);

  EXPECT_EQ(ProperCase(" jOHN   q. SMITH "), "John   Q. Smith");
  EXPECT_EQ(ProperCase("ANNA"), "Anna");
  EXPECT_EQ(ProperCase("émile zola"), "Émile Zola");
  EXPECT_EQ(ProperCase(""), "");
  EXPECT_EQ(TrimBlanks("  a b \t "), "a b \t");
}

TEST(FileTools, CreateFolderPath) {
  TempFolder dir;
  const QString deep = dir.file("a/b/c");
  EXPECT_TRUE(CreateFolderPath(deep));
  EXPECT_TRUE(QFileInfo(deep).isDir());
  EXPECT_TRUE(CreateFolderPath(deep)) << "an existing folder";

  dir.Write("file", "x");
  EXPECT_FALSE(CreateFolderPath(dir.file("file/sub/more"))) << "a file stands in the way";
  EXPECT_FALSE(CreateFolderPath("relative-without-parent"));
  EXPECT_FALSE(CreateFolderPath("/proc/no/such/place"));
}

// The levels of `names` below `top`, each opened in the one above it (the
// whole path is more than the system takes at once); the mode of the last,
// or -1 when one is not there.
int DeepFolderMode(const QString& top, const QStringList& names) {
  int fd = ::open(QFile::encodeName(top).constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  for (const QString& name : names) {
    const int next = fd < 0 ? -1 : ::openat(fd, QFile::encodeName(name).constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) ::close(fd);
    fd = next;
  }
  struct stat info {};
  const int mode = fd >= 0 && ::fstat(fd, &info) == 0 ? int(info.st_mode & 07777) : -1;
  if (fd >= 0) ::close(fd);
  return mode;
}

// A folder deeper than the system takes a path is made level by level,
// with the umask's mode, and found when it is there.
TEST(FileTools, CreateFolderPathBeyondPathMax) {
  TempFolder dir;
  QStringList names;
  for (int level = 0; level < 24; ++level) names << QString(200, QChar('a' + level));
  const QString beyond = dir.file(names.join('/'));
  ASSERT_GT(QFile::encodeName(beyond).size(), PATH_MAX);
  for (const mode_t mask : {mode_t(022), mode_t(002)}) {
    SCOPED_TRACE(mask);
    const mode_t before = ::umask(mask);
    for (const char* state : {"missing", "there"}) {
      SCOPED_TRACE(state);
      QString reason;
      EXPECT_TRUE(CreateFolderPath(beyond, reason)) << reason.toStdString();
      EXPECT_EQ(DeepFolderMode(dir.path(), names), int(0777 & ~mask));
    }
    ::umask(before);
    // rm takes a tree deeper than PATH_MAX apart where Qt cannot.
    QProcess::execute("rm", {"-rf", dir.file(names.first())});
  }
}

// Where a path leads, as an ordinary operator's walk takes it through real
// folders of real accounts: links the one rule follows are resolved and
// ".." taken along the real folders; a link it refuses (the colleague's, in
// a folder others may change) keeps its name, the rest as spelt, and says
// why; a missing tail is kept as spelt, a link to nothing leads where it
// points, and a path deeper than the system takes whole is resolved as any
// other.
TEST(FileTools, ResolvedPathIsWhereTheOneWalkLeads) {
  using testing_support::Account;
  using testing_support::TestAccounts;
  const QString unavailable = TestAccounts::Unavailable();
  if (!unavailable.isEmpty()) GTEST_SKIP() << unavailable.toStdString();
  const TestAccounts& accounts = TestAccounts::Get();
  const Account& self = accounts.operatorAccount();
  const Account& other = accounts.colleague();
  testing_support::ReachableFolder base;
  const auto at = [&](const QString& name) { return base.file(name); };
  const auto link = [&](const QString& to, const QString& name, uid_t owner) {
    ASSERT_TRUE(QFile::link(to, at(name))) << name.toStdString();
    ASSERT_EQ(::lchown(QFile::encodeName(at(name)).constData(), owner, owner == 0 ? 0 : accounts.sharedGroup()), 0);
  };
  testing_support::GiveFolder(at("mine"), self.uid, self.gid, 0700);
  testing_support::GiveFolder(at("mine/a"), self.uid, self.gid, 0700);
  testing_support::GiveFolder(at("mine/a/b"), self.uid, self.gid, 0700);
  ASSERT_TRUE(QFile(at("mine/a/doc.tif")).open(QIODevice::WriteOnly));
  testing_support::GiveFolder(at("sticky"), 0, 0, 01777);
  testing_support::GiveFolder(at("group"), 0, accounts.sharedGroup(), 02775);
  testing_support::GiveFolder(at("theirs"), other.uid, other.gid, 01777);
  link(at("mine/a/b"), "mine/own", self.uid);
  link(at("mine/a/gone"), "mine/dangling", self.uid);
  link(at("mine/a/doc.tif"), "mine/doc-link.tif", self.uid);
  link(at("mine/a"), "sticky/own", self.uid);
  link(at("mine/a"), "sticky/colleague", other.uid);
  link(at("mine/a"), "group/root", 0);
  link(at("mine/a"), "group/colleague", other.uid);
  link(at("mine/a"), "theirs/colleague", other.uid);
  // Levels deeper than PATH_MAX, each made in the one above it, the last
  // holding the operator's link to mine/a.
  QStringList names;
  for (int level = 0; level < 24; ++level) names << QString(200, QChar('a' + level));
  const QString deep = at("mine/" + names.join('/'));
  ASSERT_GT(QFile::encodeName(deep).size(), PATH_MAX);
  {
    int fd = ::open(QFile::encodeName(at("mine")).constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    for (const QString& name : names) {
      const QByteArray bytes = QFile::encodeName(name);
      ASSERT_EQ(::mkdirat(fd, bytes.constData(), 0700), 0);
      ASSERT_EQ(::fchownat(fd, bytes.constData(), self.uid, self.gid, 0), 0);
      const int next = ::openat(fd, bytes.constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
      ::close(fd);
      fd = next;
      ASSERT_GE(fd, 0);
    }
    ASSERT_EQ(::symlinkat(QFile::encodeName(at("mine/a")).constData(), fd, "link"), 0);
    ASSERT_EQ(::fchownat(fd, "link", self.uid, self.gid, AT_SYMLINK_NOFOLLOW), 0);
    ::close(fd);
  }

  struct Row {
    const char* name;
    QString path;
    QString leadsTo;
    // Where the refusal names the link refused; empty when none is.
    QString refusedLink;
  };
  const Row rows[] = {
      {"a plain path", at("mine/a/doc.tif"), at("mine/a/doc.tif"), {}},
      {"\".\", \"//\" and a last \"/\"", at("mine/./a//b/"), at("mine/a/b"), {}},
      {"\"..\" after a link, above its target", at("mine/own/../doc.tif"), at("mine/a/doc.tif"), {}},
      {"a link to a file as the last part", at("mine/doc-link.tif"), at("mine/a/doc.tif"), {}},
      {"the operator's link in a sticky folder", at("sticky/own/doc.tif"), at("mine/a/doc.tif"), {}},
      {"root's link in a group folder", at("group/root/doc.tif"), at("mine/a/doc.tif"), {}},
      {"the colleague's link in a sticky folder", at("sticky/colleague/doc.tif"), at("sticky/colleague/doc.tif"),
       at("sticky/colleague")},
      {"the colleague's link in a group folder", at("group/colleague/doc.tif"), at("group/colleague/doc.tif"),
       at("group/colleague")},
      {"the colleague's link in its own sticky folder", at("theirs/colleague/doc.tif"),
       at("theirs/colleague/doc.tif"), at("theirs/colleague")},
      {"\"..\" after a refused link, as text", at("sticky/colleague/../doc.tif"), at("sticky/doc.tif"),
       at("sticky/colleague")},
      {"a missing tail", at("mine/a/new/page.tif"), at("mine/a/new/page.tif"), {}},
      {"a missing tail after a link, with \"..\"", at("mine/own/new/../page.tif"), at("mine/a/b/page.tif"), {}},
      {"\"..\" after a missing level, as text", at("mine/a/new/../doc.tif"), at("mine/a/doc.tif"), {}},
      {"a file as a level", at("mine/a/doc.tif/own/x"), at("mine/a/doc.tif/own/x"), {}},
      {"a link below a missing level's \"..\"", at("mine/gone/../own/x"), at("mine/own/x"), {}},
      {"a link to nothing", at("mine/dangling"), at("mine/a/gone"), {}},
      {"a link beyond PATH_MAX", deep + "/link/doc.tif", at("mine/a/doc.tif"), {}},
      {"a missing tail beyond PATH_MAX", deep + "/new/page.tif", deep + "/new/page.tif", {}},
  };
  const QStringList got = testing_support::LinesAsAccount(self, [&] {
    QStringList lines;
    for (const Row& row : rows) {
      QString refused;
      const QString path = common::ResolvedPath(row.path, refused);
      lines << path + '\t' + refused;
    }
    return lines;
  });
  ASSERT_EQ(got.size(), qsizetype(std::size(rows))) << got.join('\n').toStdString();
  for (size_t k = 0; k < std::size(rows); ++k) {
    const Row& row = rows[k];
    SCOPED_TRACE(row.name);
    const QString path = got[qsizetype(k)].section('\t', 0, 0);
    const QString refused = got[qsizetype(k)].section('\t', 1);
    EXPECT_EQ(path.toStdString(), row.leadsTo.toStdString());
    if (row.refusedLink.isEmpty()) {
      EXPECT_EQ(refused.toStdString(), "");
    } else {
      // The link, its owner, and the folder to name instead.
      EXPECT_TRUE(refused.startsWith(row.refusedLink + " is a symbolic link of " + other.name + "'s in "))
          << refused.toStdString();
      EXPECT_TRUE(refused.endsWith(": name the folder it leads to, " + at("mine/a") + ", instead"))
          << refused.toStdString();
    }
  }
  // Nothing was made on the way.
  EXPECT_FALSE(QFileInfo::exists(at("mine/a/new")));
  // rm takes a tree deeper than PATH_MAX apart where Qt cannot.
  QProcess::execute("rm", {"-rf", at("mine/" + names.first())});
}

TEST(FileTools, AppendTextFileCopiesBytesUnchanged) {
  TempFolder dir;
  const QByteArray bytes("caf\xE9 no line end", 16);
  const QString source = dir.Write("src.txt", bytes);
  const QString target = dir.Write("dst.txt", "start\n");
  AppendTextFile(source, target);
  EXPECT_EQ(ReadAll(target), QByteArray("start\n") + bytes);
  AppendTextFile(dir.file("missing"), target);
  EXPECT_EQ(ReadAll(target), QByteArray("start\n") + bytes);
  AppendTextFile(source, dir.file("new.txt"));
  EXPECT_EQ(ReadAll(dir.file("new.txt")), bytes);
}

// The source is read through the one way in: a link put under its name (to
// a file of the user's own) and a pipe are named, not followed or waited
// on, and nothing is appended.
TEST(FileTools, AppendTextFileNamesALinkOrPipeAndAppendsNothing) {
  TempFolder dir;
  const QString secret = dir.Write("secret.txt", "the user's own");
  const QString target = dir.Write("dst.txt", "start\n");
  struct Case {
    const char* name;
    std::function<void(const QString&)> plant;
    const char* told;
  };
  const Case cases[] = {
      {"a link", [&](const QString& at) { ASSERT_TRUE(QFile::link(secret, at)); }, "is a symbolic link"},
      {"a pipe", [](const QString& at) { ASSERT_EQ(::mkfifo(QFile::encodeName(at).constData(), 0600), 0); },
       "is not a regular file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const QString source = dir.file("side.txt");
    QFile::remove(source);
    c.plant(source);
    try {
      AppendTextFile(source, target);
      ADD_FAILURE() << "appended";
    } catch (const common::QmError& e) {
      EXPECT_TRUE(e.description().contains(source + ' ' + c.told)) << e.description().toStdString();
    }
    EXPECT_EQ(ReadAll(target), "start\n");
  }
}

TEST(FileTools, FindFileNoCasePrefersExactSpelling) {
  TempFolder dir;
  dir.Write("page.TXT", "upper");
  EXPECT_EQ(FindFileNoCase(dir.path(), "PAGE.txt"), dir.file("page.TXT"));
  dir.Write("page.txt", "lower");
  EXPECT_EQ(FindFileNoCase(dir.path(), "page.txt"), dir.file("page.txt"));
  EXPECT_EQ(FindFileNoCase(dir.path(), "none.txt"), dir.file("none.txt"));
}

// Names are matched by their folded forms, whichever of the two is ASCII:
// the KELVIN SIGN and the LONG S fold to "k" and "s".
TEST(FileTools, FindFileNoCaseFoldsBeyondAscii) {
  struct Case {
    const char* what;
    QString present;
    QString asked;
    bool found;
  };
  const QString kelvin = QString(QChar(0x212A));
  const QString longS = QString(QChar(0x017F));
  const std::vector<Case> cases{
      {"an ASCII name asked in another case", "Doc.TXT", "doc.txt", true},
      {"an ASCII name of another length", "Doc.TXT", "doc.txtx", false},
      {"a name that folds to the ASCII asked", kelvin + "ey.txt", "KEY.TXT", true},
      {"an ASCII name asked by one that folds to it", "key.TXT", kelvin + "EY.txt", true},
      {"a long s", "ca" + longS + "e.txt", "CASE.txt", true},
      {"an accented name in another case", QStringLiteral("\u00C9t\u00E9.txt"), QStringLiteral("\u00E9T\u00C9.TXT"), true},
      {"an accented name against its bare letters", QStringLiteral("\u00C9t\u00E9.txt"), "ete.txt", false},
  };
  for (const Case& c : cases) {
    TempFolder dir;
    dir.Write(c.present, "text");
    EXPECT_EQ(FindFileNoCase(dir.path(), c.asked), dir.file(c.found ? c.present : c.asked)) << c.what;
  }
}
