#include "common/file_tools.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <functional>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "common/qm_error.h"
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

// Whatever is put under the name between the removal's check and its end
// stays: the entry checked is moved to a private name first and removed
// only when it is the very entry checked. Another account's file, a link
// and a folder, each put in place at that moment (from inside the check).
TEST(FileTools, RemoveFileInIfNeverRemovesWhatReplacedTheCheckedEntry) {
  struct Case {
    const char* name;
    std::function<void(const QString& folder)> replace;
  };
  const Case cases[] = {
      {"a new file renamed over it",
       [](const QString& folder) {
         QFile next(folder + "/next");
         ASSERT_TRUE(next.open(QIODevice::WriteOnly));
         next.write("never sent");
         next.close();
         ASSERT_EQ(::rename(QFile::encodeName(folder + "/next").constData(),
                            QFile::encodeName(folder + "/sent.txt").constData()),
                   0);
       }},
      {"a link", [](const QString& folder) {
         ASSERT_TRUE(QFile::remove(folder + "/sent.txt"));
         ASSERT_TRUE(QFile::link(folder + "/keep.txt", folder + "/sent.txt"));
       }}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder dir;
    dir.Write("sent.txt", "sent");
    dir.Write("keep.txt", "keep");
    bool swapped = false;
    const int result = RemoveFileInIf(dir.path(), "sent.txt", [&](const struct stat&) {
      if (!swapped) c.replace(dir.path());
      swapped = true;
      return true;
    });
    EXPECT_EQ(result, kEntryChanged);
    EXPECT_TRUE(EntryExists(dir.file("sent.txt")));
    EXPECT_EQ(ReadAll(dir.file("keep.txt")), "keep");
    // Nothing stays under a private name.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::System),
              (QStringList{"keep.txt", "sent.txt"}));
  }
  // The entry checked goes, and only it.
  TempFolder dir;
  dir.Write("sent.txt", "sent");
  EXPECT_EQ(RemoveFileInIf(dir.path(), "sent.txt", [](const struct stat&) { return true; }), 0);
  EXPECT_TRUE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::System).isEmpty());
}

// A removal stopped between its move and its end left the user's file
// under a private name: it goes back where its name is free, and stays
// aside where a file of that name came since.
TEST(FileTools, AHalfRemovedFileIsPutBack) {
  TempFolder dir;
  dir.Write(".a.tif.0123456789abcdef0123456789abcdef.qmremove", "a");
  dir.Write(".b.tif.0123456789abcdef0123456789abcdef.qmremove", "old b");
  dir.Write("b.tif", "new b");
  dir.Write(".c.tif.not-a-removal.qmremove", "c");
  PutBackHalfRemoved(dir.path());
  EXPECT_EQ(ReadAll(dir.file("a.tif")), "a");
  EXPECT_EQ(ReadAll(dir.file("b.tif")), "new b");
  EXPECT_TRUE(QFile::exists(dir.file(".b.tif.0123456789abcdef0123456789abcdef.qmremove")));
  EXPECT_TRUE(QFile::exists(dir.file(".c.tif.not-a-removal.qmremove")));
}
