#include "common/file_removal.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <optional>

#include <QDir>
#include <QFile>

#include "common/file_tools.h"
#include "tests/support/test_support.h"

using namespace common;
using testing_support::ReadAll;
using testing_support::TempFolder;

// Whatever is put under the name between the removal's check and its end
// stays: the entry checked is moved to a private name first and removed
// only when it is the very entry checked. Another account's file, a link
// and a folder, each put in place at that moment (from inside the check).
TEST(FileRemoval, RemoveFileInIfNeverRemovesWhatReplacedTheCheckedEntry) {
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

// In a folder other accounts may write, what no record names goes back by
// the name its private name keeps only as the user's own file with one
// link that no record of work in progress holds, and only where that name
// is free; everything else stays aside and is named.
TEST(FileRemoval, InASharedFolderOnlyTheUsersOwnUnheldFileGoesBack) {
  TempFolder dir;
  const QString tag = ".0123456789abcdef0123456789abcdef.qmremove";
  dir.Write(".a.tif" + tag, "a");
  dir.Write(".b.tif" + tag, "old b");
  dir.Write("b.tif", "new b");
  dir.Write(".held.tif" + tag, "held");
  dir.Write("elsewhere.tif", "linked");
  ASSERT_EQ(::link(QFile::encodeName(dir.file("elsewhere.tif")).constData(),
                   QFile::encodeName(dir.file(".linked.tif" + tag)).constData()),
            0);
  const std::optional<FileId> held = FileIdAt(dir.file(".held.tif" + tag));
  ASSERT_TRUE(held);
  const QStringList named = PutBackHalfRemovedInShared(dir.path(), {*held});
  EXPECT_EQ(ReadAll(dir.file("a.tif")), "a");
  EXPECT_EQ(ReadAll(dir.file("b.tif")), "new b");
  for (const char* name : {".b.tif", ".held.tif", ".linked.tif"}) {
    const QString aside = dir.file(name + tag);
    EXPECT_TRUE(QFile::exists(aside)) << name;
    EXPECT_EQ(named.filter(aside + " ").size(), 1) << named.join('\n').toStdString();
  }
  EXPECT_EQ(named.size(), 3) << named.join('\n').toStdString();
  EXPECT_FALSE(QFile::exists(dir.file("held.tif")));
  EXPECT_FALSE(QFile::exists(dir.file("linked.tif")));
}

// A removal stopped between its move and its end left the user's file
// under a private name: it goes back where its name is free, and stays
// aside where a file of that name came since.
TEST(FileRemoval, AHalfRemovedFileIsPutBack) {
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
