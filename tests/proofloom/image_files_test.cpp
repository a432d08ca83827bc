#include "proofloom/engine/image_files.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "tests/support/test_support.h"

namespace {

using testing_support::TempFolder;

TEST(ImageFiles, TifAndJpgInAnyCaseInBatchOrder) {
  TempFolder dir;
  for (const char* name : {"b.TIF", "a.tif", "C.jpg", "d.JPG", "e.tiff", "f.jpeg", "g.png", "A2.tif", "_x.tif"}) {
    dir.Write(name, "x");
  }
  ASSERT_TRUE(QDir(dir.path()).mkdir("folder.tif"));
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
  ASSERT_TRUE(QFile::setPermissions(dir.file("2.tif"), QFileDevice::ReadOwner | QFileDevice::ReadGroup));
  dir.Write("notes.txt", "keep");

  const QStringList notDeleted = proofloom::DeleteMarkedFiles(
      dir.path(), {"1.tif", "2.tif", "4.jpg", outside, "../" + QFileInfo(elsewhere.path()).fileName() + "/5.tif",
                   "notes.txt", "gone.tif"});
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

}  // namespace
