/*
 * Links one widget to a series of real files and checks whether it shows their text, their picture
 * or merely their name. The word-processing package comes from the zip tool and the images from
 * ImageMagick, all inside a temporary folder. Because the same widget goes through the cases in
 * turn, a case also shows that nothing of the previous document is left over. The expected string
 * is read as a picture size or as shown text depending on the content kind.
 */
#include "platform/doctext/widgets/document_surface.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QProcess>

#include "tests/support/imaging_tools.h"
#include "tests/support/test_support.h"

namespace {

using platform::doctext::DocumentSurface;
using Content = DocumentSurface::Content;
using testing_support::TempFolder;
using testing_support::Tool;

// A word-processing package zipped by the zip tool, as an office program writes it.
QString Docx(const TempFolder& dir) {
  const QString parts = dir.file("parts");
  QDir().mkpath(parts + "/word");
  dir.Write("parts/[Content_Types].xml",
            "<?xml version=\"1.0\"?><Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\"/>");
  dir.Write("parts/word/document.xml",
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?><w:document "
            "xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\"><w:body>"
            "<w:p><w:r><w:t>Delivery note 4711</w:t></w:r></w:p><w:p><w:r><w:t>Second line</w:t></w:r></w:p>"
            "</w:body></w:document>");
  const QString docx = dir.file("letter.docx");
  QProcess zip;
  // The zip tool runs inside the parts folder so that entry names start at the package root, as in
  // word/document.xml, with no leading folder.
  zip.setWorkingDirectory(parts);
  zip.start("zip", {"-q", "-r", docx, "."});
  // A limit of -1 waits without a timeout; the exit code below means something only once the
  // process has ended.
  EXPECT_TRUE(zip.waitForFinished(-1));
  EXPECT_EQ(zip.exitCode(), 0) << zip.readAllStandardError().toStdString();
  return docx;
}

QString Picture(const TempFolder& dir, const QString& name) {
  const QString path = dir.file(name);
  Tool("/usr/bin/convert", {"-size", "300x200", "xc:orange", "-fill", "black", "-draw", "rectangle 10,10 50,50", path});
  return path;
}

TEST(DocumentSurface, ShowsTextPictureOrName) {
  TempFolder dir;
  struct Case {
    QString path;
    Content content;
    QString shown;  // text or name shown; a picture's size for a picture
  } cases[] = {
      {Docx(dir), Content::Text, "Delivery note 4711\nSecond line\n"},  // shown as lines
      {Picture(dir, "photo.jpeg"), Content::Picture, "300x200"},
      {Picture(dir, "scan.gif"), Content::Picture, "300x200"},
      {dir.Write("page.htm", "<html><body>Hello</body></html>"), Content::Name, "page.htm"},
      {dir.Write("data.xyz", QByteArray("\x01\x02\x03 binary", 10)), Content::Name, "data.xyz"},
      {dir.file("missing.docx"), Content::Name, "missing.docx"},
  };
  DocumentSurface surface;
  // Larger than the 300x200 test pictures, so the sizes expected in the table need no shrinking to
  // fit.
  surface.resize(400, 300);
  surface.show();
  for (const Case& c : cases) {
    surface.Link(c.path);
    EXPECT_EQ(surface.sourceDocument(), c.path);
    // This holds for missing.docx too: a linked path counts as a document even when there is
    // nothing to read.
    EXPECT_TRUE(surface.holdsDocument());
    EXPECT_EQ(surface.content(), c.content) << c.path.toStdString();
    if (c.content == Content::Picture) {
      const QSize size = surface.shownPicture().size();
      EXPECT_EQ(QStringLiteral("%1x%2").arg(size.width()).arg(size.height()), c.shown);
      // The first picture follows the word-processing case, so its text must have been dropped by
      // now.
      EXPECT_TRUE(surface.shownText().isEmpty());
    } else {
      EXPECT_EQ(surface.shownText(), c.shown) << c.path.toStdString();
    }
  }
  surface.Clear();
  EXPECT_FALSE(surface.holdsDocument());
  EXPECT_TRUE(surface.sourceDocument().isEmpty());
  EXPECT_EQ(surface.content(), Content::Nothing);
  EXPECT_TRUE(surface.shownText().isEmpty());
}

}  // namespace
