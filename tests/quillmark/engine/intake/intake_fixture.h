#pragma once
// Folders and page files for the intake tests: an input, a temporary and an
// output folder under one test folder, and pages made by outside tools
// (libtiff's tools, ImageMagick, qpdf, zip).

#include <gtest/gtest.h>

#include <QString>
#include <QStringList>

#include "common/event_pump.h"
#include "common/prompter.h"
#include "quillmark/engine/ports/headless_main_window.h"
#include "quillmark/engine/state/quillmark_state.h"
#include "tests/support/test_support.h"

namespace intake_testing {

// A TIFF of `pages` G4 pages of width x height, each with a different bar.
QString MakeTiff(const QString& path, int pages, int width = 64, int height = 48);
// A grey JPEG.
QString MakeJpeg(const QString& path);
// A PDF whose pages (width x height points) hold the texts as real text,
// written out by qpdf.
QString MakeTextPdf(const QString& path, const QStringList& pageTexts, int width = 300, int height = 200);
// The same PDF as it is before qpdf writes it: no cross-reference table, so
// every reader has to repair it.
QByteArray TextPdfSketch(const QStringList& pageTexts, int width = 300, int height = 200);
// A Word document holding one paragraph, packed by zip.
QString MakeDocx(const QString& path, const QString& paragraph);

// Page count as tiffinfo sees it.
int TiffPages(const QString& path);

class IntakeTest : public ::testing::Test {
 protected:
  IntakeTest();
  QString In(const QString& name) const { return root.file("in/" + name); }
  QString Temp(const QString& name) const { return root.file("temp/" + name); }
  QStringList InFiles() const;
  QStringList TempFiles() const;

  testing_support::TempFolder root;
  quillmark::QuillmarkState qm;
  common::ScriptedPrompter prompter;
  quillmark::HeadlessMainWindow window;
  common::ScriptedEventPump pump;
};

}  // namespace intake_testing
