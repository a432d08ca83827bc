#include "platform/pdf/widgets/pdf_view.h"

#include <gtest/gtest.h>
#include <stdio.h>

#include <QFile>
#include <QFrame>
#include <QImage>
#include <QScrollBar>
#include <QTest>
#include <cstdlib>

#include "platform/pdf/pdf_pages.h"
#include "platform/pdf/pdf_render_ahead.h"
#include "tests/support/imaging_tools.h"
#include "tests/support/test_support.h"

namespace {

using platform::pdf::PdfView;
using testing_support::TempFolder;
using testing_support::Tool;

// Three letter-size pages (612 x 792 points) made by ImageMagick and img2pdf:
// 200 dpi pictures of shapes with soft edges, so rendering at 100 dpi scales.
QString ToolMadePdf(const TempFolder& dir) {
  QStringList pictures;
  for (int i = 0; i < 3; ++i) {
    const QString picture = dir.file(QStringLiteral("page%1.png").arg(i));
    Tool("/usr/bin/convert", {"-size",
                              "1700x2200",
                              "gradient:white-gray(70%)",
                              "-fill",
                              "black",
                              "-stroke",
                              "navy",
                              "-strokewidth",
                              "7",
                              "-draw",
                              QStringLiteral("circle %1,600 %1,900").arg(400 + 300 * i),
                              "-draw",
                              "line 100,1500 1600,1900",
                              "-draw",
                              QStringLiteral("rectangle 200,%1 1500,%2").arg(1100 + 50 * i).arg(1150 + 50 * i),
                              "-alpha",
                              "off",
                              "-depth",
                              "8",
                              "-density",
                              "200",
                              "-units",
                              "PixelsPerInch",
                              picture});
    pictures << picture;
  }
  const QString pdf = dir.file("tool made.pdf");
  Tool("img2pdf", QStringList(pictures) << "-o" << pdf);
  return pdf;
}

// Pages of `width` x `height` points, each a shape on white, as img2pdf
// makes them from pictures at 72 dpi.
QString SizedPdf(const TempFolder& dir, const QString& name, int width, int height, int pages) {
  QStringList pictures;
  for (int i = 0; i < pages; ++i) {
    const QString picture = dir.file(QStringLiteral("%1-%2.png").arg(name).arg(i));
    Tool("/usr/bin/convert", {"-size", QStringLiteral("%1x%2").arg(width).arg(height), "xc:white", "-fill", "black",
                              "-draw", QStringLiteral("rectangle 4,4 %1,%2").arg(8 + 4 * i).arg(height / 2), "-density",
                              "72", "-units", "PixelsPerInch", picture});
    pictures << picture;
  }
  const QString pdf = dir.file(name);
  Tool("img2pdf", QStringList(pictures) << "-o" << pdf);
  return pdf;
}

class PdfViewTest : public testing::Test {
 protected:
  // A view whose pages are 850 pixels wide: 100 dpi for a letter page.
  void SetUp() override {
    view_.setFrameShape(QFrame::NoFrame);
    view_.resize(850 + view_.verticalScrollBar()->sizeHint().width(), 600);
    view_.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view_));
    view_.resize(view_.width() + 850 - view_.viewport()->width(), 600);
    QCoreApplication::processEvents();
    ASSERT_EQ(view_.viewport()->width(), 850);
  }

  TempFolder dir_;
  PdfView view_;
};

TEST_F(PdfViewTest, IsNamedPdfAndStartsEmpty) {
  EXPECT_EQ(view_.objectName(), "PDF");
  EXPECT_TRUE(view_.src().isEmpty());
  EXPECT_EQ(view_.pageCount(), 0);
}

// Our render of a page against pdftoppm's at the same resolution.
TEST_F(PdfViewTest, RendersPagesAsPdftoppmDoes) {
  const QString pdf = ToolMadePdf(dir_);
  view_.SetSrc(pdf);
  EXPECT_EQ(view_.src(), pdf);
  ASSERT_EQ(view_.pageCount(), 3);
  EXPECT_DOUBLE_EQ(view_.renderDpi(0), 100.0);
  view_.grab();
  const QImage ours = view_.renderedPage(0).convertToFormat(QImage::Format_RGB32);
  ASSERT_FALSE(ours.isNull());

  Tool("pdftoppm", {"-r", "100", "-f", "1", "-l", "1", "-singlefile", "-png", pdf, dir_.file("theirs")});
  const QImage theirs = QImage(dir_.file("theirs.png")).convertToFormat(QImage::Format_RGB32);
  ASSERT_EQ(ours.size(), theirs.size());
  EXPECT_EQ(ours.size(), QSize(850, 1100));
  long long differing = 0;
  for (int y = 0; y < ours.height(); ++y) {
    for (int x = 0; x < ours.width(); ++x) {
      const QRgb a = ours.pixel(x, y), b = theirs.pixel(x, y);
      const int d = std::abs(qRed(a) - qRed(b)) + std::abs(qGreen(a) - qGreen(b)) + std::abs(qBlue(a) - qBlue(b));
      if (d > 12) ++differing;
    }
  }
  EXPECT_LT(differing, ours.width() * ours.height() / 1000);
}

// Paging down shows the pages the workers drew ahead: the very images a
// render of its own gives, and only pages that were asked for.
TEST_F(PdfViewTest, PagesDrawnAheadAreThePagesAsRendered) {
  const QString pdf = ToolMadePdf(dir_);
  const auto pages = platform::pdf::PdfPages::Open(pdf);
  ASSERT_TRUE(pages);
  view_.SetSrc(pdf);
  for (int p = 0; p < 3; ++p) {
    view_.ShowPage(p);
    view_.grab();
    EXPECT_EQ(view_.renderedPage(p), pages->Render(p, view_.renderDpi(p))) << p;
  }

  platform::pdf::PdfRenderAhead ahead(pdf, pages->identity(), 2);
  ahead.Expect({{1, 72.0}, {2, 72.0}});
  EXPECT_TRUE(ahead.Take(0, 72.0).isNull()) << "page 0 was never asked for";
  EXPECT_TRUE(ahead.Take(1, 100.0).isNull()) << "nor page 1 at another resolution";
  EXPECT_EQ(ahead.Take(2, 72.0), pages->Render(2, 72.0));
  EXPECT_EQ(ahead.Take(1, 72.0), pages->Render(1, 72.0));
  EXPECT_TRUE(ahead.Take(1, 72.0).isNull()) << "a page is handed out once";
}

// A file replaced under its name, or rewritten where it lies, is another
// file: the workers of a render-ahead made for the one the viewer opened
// draw nothing of it, as its pages need not fit the viewer's layout.
TEST_F(PdfViewTest, PagesAreDrawnAheadOnlyFromTheFileTheViewerOpened) {
  const QString tall = SizedPdf(dir_, "tall.pdf", 24, 72, 3);
  for (const bool inPlace : {false, true}) {
    SCOPED_TRACE(inPlace ? "rewritten in place" : "replaced");
    const QString path = dir_.file(inPlace ? "in place.pdf" : "replaced.pdf");
    ASSERT_TRUE(QFile::copy(SizedPdf(dir_, "wide.pdf", 48, 24, 3), path));
    const auto opened = platform::pdf::PdfPages::Open(path);
    ASSERT_TRUE(opened);
    platform::pdf::PdfRenderAhead ahead(path, opened->identity(), 2);
    if (inPlace) {
      QFile file(path);
      ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
      file.write(testing_support::ReadAll(tall));
    } else {
      ASSERT_TRUE(QFile::copy(tall, path + ".new"));
      ASSERT_EQ(::rename(QFile::encodeName(path + ".new").constData(), QFile::encodeName(path).constData()), 0);
    }
    ahead.Expect({{0, 72.0}, {1, 72.0}});
    ahead.WaitUntilIdle();
    EXPECT_TRUE(ahead.Take(0, 72.0).isNull()) << "a page of the other file";
    EXPECT_TRUE(ahead.Take(1, 72.0).isNull());
    EXPECT_TRUE(ahead.stale());
  }
}

// The viewer keeps the document it opened when the file is replaced: each
// page it draws after a resize fits its layout, whichever thread drew it.
TEST_F(PdfViewTest, AReplacedFileIsShownInTheLayoutOfTheOneOpened) {
  const QString path = SizedPdf(dir_, "shown.pdf", 48, 24, 8);
  const QString tall = SizedPdf(dir_, "tall.pdf", 24, 72, 8);
  const auto opened = platform::pdf::PdfPages::Open(path);
  ASSERT_TRUE(opened);
  view_.SetSrc(path);
  view_.grab();
  ASSERT_EQ(::rename(QFile::encodeName(tall).constData(), QFile::encodeName(path).constData()), 0);
  view_.resize(view_.width() - 100, 600);
  QCoreApplication::processEvents();
  for (int p = 0; p < view_.pageCount(); ++p) {
    view_.ShowPage(p);
    view_.grab();
    const QImage shown = view_.renderedPage(p);
    EXPECT_EQ(shown, opened->Render(p, view_.renderDpi(p))) << p;
    EXPECT_GT(shown.width(), shown.height()) << p;
  }
}

TEST_F(PdfViewTest, PagesStandOneUnderAnotherAndRenderWhenInView) {
  view_.SetSrc(ToolMadePdf(dir_));
  view_.grab();
  // A 600-pixel view shows part of the first 1100-pixel page only.
  EXPECT_EQ(view_.renderedPageCount(), 1);
  EXPECT_FALSE(view_.renderedPage(0).isNull());
  EXPECT_TRUE(view_.renderedPage(2).isNull());

  view_.ShowPage(2);
  view_.grab();
  EXPECT_FALSE(view_.renderedPage(2).isNull());
  EXPECT_TRUE(view_.renderedPage(0).isNull());  // left the view, let go
  EXPECT_EQ(view_.verticalScrollBar()->maximum(), 3 * 1100 + 2 * 4 - view_.viewport()->height());

  // The width sets the resolution.
  view_.resize(view_.width() - 425, 600);
  QCoreApplication::processEvents();
  EXPECT_DOUBLE_EQ(view_.renderDpi(1), 50.0);
}

TEST_F(PdfViewTest, AFilePopplerCannotOpenLeavesTheViewEmpty) {
  for (const QString& path :
       {dir_.Write("broken.pdf", "%PDF-1.4\nnothing else"), dir_.file("missing.pdf"), dir_.Write("empty.pdf", "")}) {
    view_.SetSrc(path);
    EXPECT_EQ(view_.src(), path);
    EXPECT_EQ(view_.pageCount(), 0) << path.toStdString();
    view_.grab();
    EXPECT_EQ(view_.renderedPageCount(), 0);
    EXPECT_EQ(view_.verticalScrollBar()->maximum(), 0);
  }
}

TEST_F(PdfViewTest, CloseLetsGoOfTheFile) {
  view_.SetSrc(ToolMadePdf(dir_));
  view_.grab();
  view_.Close();
  EXPECT_TRUE(view_.src().isEmpty());
  EXPECT_EQ(view_.pageCount(), 0);
  EXPECT_EQ(view_.renderedPageCount(), 0);
  view_.SetSrc(QString());
  EXPECT_EQ(view_.pageCount(), 0);
}

}  // namespace
