/*
 * Makes the page files the intake tests feed to the engine and prepares the state they run on.
 * Except for the JPEG, which convert draws directly, a maker writes its raw input beside the
 * wanted path, has a command-line tool build the real file and removes the input, so later folder
 * listings show just the result. The IntakeTest constructor points the job at fresh folders and
 * plugs in the scripted services before a test body runs.
 */
#include "tests/quillmark/engine/intake/intake_fixture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include "common/text_file.h"
#include "tests/support/imaging_tools.h"

namespace intake_testing {

using testing_support::Tool;

// Each page goes from packed PBM bits to a one-page TIFF, and tiffcp joins these in page order.
// PBM rows are whole bytes: width 64 takes 8 bytes a row, width 10 takes 2.
QString MakeTiff(const QString& path, int pages, int width, int height) {
  QStringList tiffcp{"-c", "g4"};
  const int rowBytes = (width + 7) / 8;
  for (int p = 0; p < pages; ++p) {
    QByteArray bits(rowBytes * height, '\0');
    // One byte set in each row gives a black bar 8 pixels wide; at width 64, p = 2 puts it at x =
    // 16 and p = 8 repeats the bar of p = 0.
    for (int y = 0; y < height; ++y) bits[y * rowBytes + (p % rowBytes)] = char(0xff);  // a bar per page
    const QString pbm = path + QString(".%1.pbm").arg(p);
    common::WriteFileBytesAtomic(
        pbm, QByteArray("P4\n") + QByteArray::number(width) + ' ' + QByteArray::number(height) + '\n' + bits);
    Tool("ppm2tiff", {"-c", "g4", pbm, pbm + ".tif"});
    QFile::remove(pbm);
    tiffcp << pbm + ".tif";
  }
  // tiffcp takes its output name last, so the path is appended only after the inputs.
  Tool("tiffcp", tiffcp << path);
  for (int p = 0; p < pages; ++p) QFile::remove(path + QString(".%1.pbm.tif").arg(p));
  return path;
}

QString MakeJpeg(const QString& path) {
  Tool("convert", {"-size", "40x30", "xc:gray60", path});
  return path;
}

// Page i is object 3 + 2i and its content 4 + 2i, so two pages use objects 3 to 6. The texts go in
// unescaped and must not hold a backslash or an unpaired parenthesis.
QByteArray TextPdfSketch(const QStringList& pageTexts, int width, int height) {
  QByteArray pdf = "%PDF-1.4\n1 0 obj<</Type/Catalog/Pages 2 0 R>>endobj\n2 0 obj<</Type/Pages/Kids[";
  for (int i = 0; i < pageTexts.size(); ++i) pdf += QByteArray::number(3 + 2 * i) + " 0 R ";
  pdf += "]/Count " + QByteArray::number(pageTexts.size()) + ">>endobj\n";
  for (int i = 0; i < pageTexts.size(); ++i) {
    const QByteArray content = "BT /F1 12 Tf 10 100 Td (" + pageTexts[i].toLatin1() + ") Tj ET";
    pdf += QByteArray::number(3 + 2 * i) + " 0 obj<</Type/Page/Parent 2 0 R/MediaBox[0 0 " + QByteArray::number(width) +
           ' ' + QByteArray::number(height) + "]/Contents " + QByteArray::number(4 + 2 * i) +
           " 0 R/Resources<</Font<</F1<</Type/Font/Subtype/Type1/BaseFont/Helvetica>>>>>>>>endobj\n";
    pdf += QByteArray::number(4 + 2 * i) + " 0 obj<</Length " + QByteArray::number(content.size()) + ">>stream\n" +
           content + "\nendstream endobj\n";
  }
  pdf += "trailer<</Root 1 0 R>>\n%%EOF\n";
  return pdf;
}

QString MakeTextPdf(const QString& path, const QStringList& pageTexts, int width, int height) {
  const QString sketch = path + ".sketch";
  common::WriteFileBytesAtomic(sketch, TextPdfSketch(pageTexts, width, height));
  // qpdf rebuilds the cross-reference table the sketch leaves out (exit 3: warnings).
  testing_support::RunTool("qpdf", {sketch, path});
  QFile::remove(sketch);
  EXPECT_TRUE(QFile::exists(path));
  return path;
}

// The paragraph enters the XML as it is, so it must not contain & or <.
QString MakeDocx(const QString& path, const QString& paragraph) {
  const QString stage = path + ".parts";
  QDir().mkpath(stage + "/word");
  common::WriteFileBytesAtomic(
      stage + "/[Content_Types].xml",
      "<?xml version=\"1.0\"?><Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\"/>");
  common::WriteFileBytesAtomic(stage + "/word/document.xml",
                               "<?xml version=\"1.0\" encoding=\"UTF-8\"?><w:document "
                               "xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\"><w:body>"
                               "<w:p><w:r><w:t>" +
                                   paragraph.toUtf8() + "</w:t></w:r></w:p></w:body></w:document>");
  QProcess zip;
  // Running inside the stage folder keeps entry names relative to it, such as word/document.xml;
  // the target path must therefore be absolute.
  zip.setWorkingDirectory(stage);
  zip.start("zip", {"-q", "-r", "-X", QFileInfo(path).absoluteFilePath(), "."});
  EXPECT_TRUE(zip.waitForFinished(-1));
  EXPECT_EQ(zip.exitCode(), 0);
  QDir(stage).removeRecursively();
  return path;
}

int TiffPages(const QString& path) {
  return int(Tool("tiffinfo", {path}).count("TIFF Directory at offset"));
}

IntakeTest::IntakeTest() {
  for (const char* folder : {"in", "temp", "out", "log"}) QDir(root.path()).mkdir(folder);
  qm.services.Use(prompter);
  qm.services.Use(window);
  qm.services.Use(pump);
  qm.job.InputFolder = root.file("in");
  qm.job.TempFolder = root.file("temp");
  qm.job.OutputFolder = root.file("out");
  qm.job.LogFolder = root.file("log");
  qm.job.FileTypesToProcess = "TIF,PDF,JPG,DOC,XLS,PPT,RTF,HTM,GIF,BMP";
  qm.program.NumberFirstFile = false;
  qm.FieldDefs.assign(5, quillmark::DefaultFieldRow());
  // Fixed, so that tests can spell out what is built from it: 20050307140509 in scan names, 2005
  // for %YEAR%.
  qm.batch.BatchStartTime = QDateTime(QDate(2005, 3, 7), QTime(14, 5, 9));
}

// Hidden files are not listed, so a .qmlocks file does not disturb the comparisons.
QStringList IntakeTest::InFiles() const {
  return QDir(root.file("in")).entryList(QDir::Files, QDir::Name);
}

QStringList IntakeTest::TempFiles() const {
  return QDir(root.file("temp")).entryList(QDir::Files, QDir::Name);
}

}  // namespace intake_testing
