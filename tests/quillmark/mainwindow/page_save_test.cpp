// The page save before a file's values are saved, read back by libtiff's and
// ImageMagick's tools.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include "common/qm_error.h"
#include "platform/imaging/page_document.h"
#include "platform/imaging/widgets/page_view.h"
#include "tests/quillmark/mainwindow/viewer_fixture.h"
#include "tests/support/imaging_tools.h"

using namespace quillmark;
using mainwindow_testing::ViewerTest;

namespace {

class PageSave : public ViewerTest {
 protected:
  void Show(const QString& path) {
    qm.form.DisplayImages = true;
    w->SetCurrentFile(path);
    ASSERT_TRUE(view().imageDisplayed());
  }
};

TEST_F(PageSave, DropsTheDeletionMarkAndBurnsInTheOthers) {
  const QString page = MakePage("batch/marks.tif", {}, 400, 300);
  Show(page);
  platform::imaging::PageDocument& doc = view().document();
  doc.SetCurrentGroup(QStringLiteral("DELETE"));
  doc.AddTextStamp(QPoint(20, 20), QStringLiteral("XXXX"));
  doc.SetCurrentGroup(QStringLiteral("Imprint"));
  doc.AddTextStamp(QPoint(20, 200), QStringLiteral("KEEP"));
  w->SaveShownPage();
  EXPECT_FALSE(doc.isModified());
  EXPECT_EQ(doc.groupCount(), 0);
  EXPECT_EQ(testing_support::MagickBlackPixels(page, 0, 0, 0, 400, 150), 0);
  EXPECT_GT(testing_support::MagickBlackPixels(page, 0, 0, 150, 400, 150), 0);
  EXPECT_EQ(testing_support::TiffInfoField(page, "Compression Scheme"), QStringList{"CCITT Group 4"});
}

TEST_F(PageSave, WritesAnUnsavedCropAndLeavesAnUnchangedFileAlone) {
  const QString page = MakePage("batch/crop.tif", "CROP", 400, 300);
  Show(page);
  QFile::copy(page, Dir("before.tif"));
  w->SaveShownPage();
  EXPECT_TRUE(testing_support::SameTiff(page, Dir("before.tif")));
  view().document().Crop(QRect(0, 0, 200, 100));
  w->SaveShownPage();
  EXPECT_EQ(testing_support::TiffInfoField(page, "Image Width").value(0).section(' ', 0, 0), "200");
}

TEST_F(PageSave, AFileThatCannotBeWrittenIsReported) {
  const QString page = MakePage("batch/gone.tif", "GONE", 400, 300);
  Show(page);
  view().document().Crop(QRect(0, 0, 200, 100));
  QFile::remove(page);
  ASSERT_TRUE(QDir().mkpath(page));  // a folder where the file was
  EXPECT_THROW(w->SaveShownPage(), common::QmError);
}

}  // namespace
