/*
 * Checks which files of a folder count as images and which of them a delete may remove. Listing
 * filters by extension and sorts by name; deletion by name hands back what it left in place.
 * Deletion of marked images also compares a stamp taken when the file was shown, so a file changed
 * in between is reported apart and kept.
 */
#include "proofloom/engine/image_files.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cstdio>

#include "tests/proofloom/page_fixtures.h"
#include "tests/support/imaging_tools.h"
#include "tests/support/test_support.h"

namespace {

using testing_support::TempFolder;

TEST(ImageFiles, TifAndJpgInAnyCaseInBatchOrder) {
  TempFolder dir;
  // The long spellings tiff and jpeg are not listed, nor is the folder made below, although its
  // name ends in .tif.
  for (const char* name : {"b.TIF", "a.tif", "C.jpg", "d.JPG", "e.tiff", "f.jpeg", "g.png", "A2.tif", "_x.tif"}) {
    dir.Write(name, "x");
  }
  ASSERT_TRUE(QDir(dir.path()).mkdir("folder.tif"));
  // Order ignores case: A2.tif falls between a.tif and b.TIF, where a plain byte order would put
  // capitals first.
  EXPECT_EQ(proofloom::ListImageFiles(dir.path()),
            QStringList({"_x.tif", "a.tif", "A2.tif", "b.TIF", "C.jpg", "d.JPG"}));
  EXPECT_TRUE(proofloom::ListImageFiles(dir.file("missing")).isEmpty());
  EXPECT_TRUE(proofloom::ListImageFiles("").isEmpty());
}

TEST(ImageFiles, DeletesOnlyListedWritableFilesAndNamesTheRest) {
  TempFolder dir;
  TempFolder elsewhere;
  for (const char* name : {"1.tif", "2.tif", "3.tif", "4.jpg"}) dir.Write(name, "x");
  const QString outside = elsewhere.Write("5.tif", "x");
  // On Linux a read-only file can still be unlinked from a writable folder, so the deletion has to
  // look at the file's own permission.
  ASSERT_TRUE(QFile::setPermissions(dir.file("2.tif"), QFileDevice::ReadOwner | QFileDevice::ReadGroup));
  dir.Write("notes.txt", "keep");

  const QStringList notDeleted = proofloom::DeleteMarkedFiles(
      dir.path(), {"1.tif", "2.tif", "4.jpg", outside, "../" + QFileInfo(elsewhere.path()).fileName() + "/5.tif",
                   "notes.txt", "gone.tif"});
  // Refused names come back as they were passed and in the same order, including one that no
  // longer exists.
  EXPECT_EQ(notDeleted, QStringList({"2.tif", outside, "../" + QFileInfo(elsewhere.path()).fileName() + "/5.tif",
                                     "notes.txt", "gone.tif"}));
  EXPECT_FALSE(QFileInfo::exists(dir.file("1.tif")));
  EXPECT_TRUE(QFileInfo::exists(dir.file("2.tif")));
  EXPECT_TRUE(QFileInfo::exists(dir.file("3.tif")));
  EXPECT_FALSE(QFileInfo::exists(dir.file("4.jpg")));
  EXPECT_TRUE(QFileInfo::exists(outside));
  EXPECT_TRUE(QFileInfo::exists(dir.file("notes.txt")));
  EXPECT_EQ(proofloom::NamedFilesMessage("Not deleted:", {"2.tif", "x.tif"}), "Not deleted:\r\n\r\n2.tif\r\nx.tif");
}

// Marked files as the grid showed them: one that another process appended a
// page to, and one replaced by another file of the same name, are left
// alone; the file still as shown goes.
TEST(ImageFiles, DeleteMarkedLeavesAFileChangedSinceItWasShown) {
  TempFolder dir;
  const QString kept = proofloom_testing::NumberedFile(dir, "kept.tif", {1});
  const QString replaced = proofloom_testing::NumberedFile(dir, "replaced.tif", {1});
  const QString gone = proofloom_testing::NumberedFile(dir, "gone.tif", {1});
  // The stamps must be taken before the two changes below, since they stand for what the grid
  // showed.
  std::vector<proofloom::MarkedImage> marked;
  for (const QString& file : {kept, replaced, gone})
    marked.push_back({QFileInfo(file).fileName(), proofloom::StampOf(file)});
  testing_support::Tool("tiffcp", {"-a", proofloom_testing::NumberedPage(dir, 2), kept});
  testing_support::Tool("tiffcp", {proofloom_testing::NumberedPage(dir, 3), dir.file("new.tif")});
  // The rename puts a different file under the old name, so a check of the name alone would not
  // notice it.
  ASSERT_EQ(::rename(QFile::encodeName(dir.file("new.tif")).constData(), QFile::encodeName(replaced).constData()), 0);

  const proofloom::DeleteOutcome outcome = proofloom::DeleteMarkedImages(dir.path(), marked);
  EXPECT_EQ(outcome.changed, QStringList({"kept.tif", "replaced.tif"}));
  EXPECT_TRUE(outcome.notDeleted.isEmpty());
  EXPECT_EQ(proofloom_testing::PageNumbers(dir, kept), QList<int>({1, 2}));
  EXPECT_EQ(proofloom_testing::PageNumbers(dir, replaced), QList<int>({3}));
  EXPECT_FALSE(QFileInfo::exists(gone));
}

}  // namespace
