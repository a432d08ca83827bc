#pragma once
// The main window with its viewer over a batch folder of pages that
// ImageMagick makes, a recording opener in place of the desktop's, and the
// surfaces by object name.

#include <QString>
#include <QStringList>

#include "tests/quillmark/mainwindow/main_window_fixture.h"

namespace platform::imaging {
class PageView;
}

namespace mainwindow_testing {

class ViewerTest : public MainWindowTest {
 protected:
  ViewerTest();

  // A white page of w x h pixels at 200 dpi with `text` on it, written by
  // ImageMagick in the file's type (a black and white G4 TIFF for .tif).
  QString MakePage(const QString& name, const QString& text = {}, int w = 400, int h = 300);
  // A TIFF of `pages` black and white G4 pages.
  QString MakeMultiPage(const QString& name, int pages);
  // A PDF of `pages` pages written by Qt.
  QString MakePdf(const QString& name, int pages);
  // A word-processor document packed by zip.
  QString MakeDocx(const QString& name, const QString& text);

  // A batch of single-page TIFF files page0.tif .. in the folder "batch",
  // field 0 of file i holding values[i]; positioned on file 0, not shown yet.
  void MakeBatch(const QStringList& values);
  // The same for files already made (names in the folder "batch").
  void UseBatch(const QStringList& names, const QStringList& values);

  // The one surface shown ("imgEdit", "PDF", "OLE1") or "" when none is;
  // a failure when more than one is.
  QString ShownSurface() const;
  platform::imaging::PageView& view() const;

  QStringList opened;  // files the recording opener was asked to open
  int openResult = 42;
};

}  // namespace mainwindow_testing
