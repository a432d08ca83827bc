/*
 * Builds real input files under the test's folder and fills in the batch state that the window
 * reads. Images come from running ImageMagick's convert, PDFs from Qt, and word-processor files
 * from XML parts packed by zip, so a test works on files other programs wrote. MakeBatch writes
 * pages and passes their names to UseBatch, which replaces the file list and index values in qm
 * without loading a file. A test therefore sets up the batch first, changes job settings next, and
 * only then shows the window and loads the index.
 */
#include "tests/quillmark/mainwindow/viewer_fixture.h"

#include <QDir>
#include <QPainter>
#include <QPdfWriter>

#include "platform/imaging/widgets/page_view.h"
#include "tests/support/imaging_tools.h"

namespace mainwindow_testing {

using namespace quillmark;
using testing_support::Tool;

ViewerTest::ViewerTest() {
  // Made before a test writes its first page, because convert does not create missing folders.
  QDir().mkpath(Dir("batch"));
  w->ShellOpen = [this](const QString& path) {
    opened << path;
    return openResult;
  };
  w->resize(1000, 700);
  view().SetScreenDpi(96);
}

QString ViewerTest::MakePage(const QString& name, const QString& text, int width, int height) {
  const QString path = Dir(name);
  QStringList args{"-size", QString("%1x%2").arg(width).arg(height), "xc:white", "-units", "PixelsPerInch", "-density",
                   "200"};
  if (!text.isEmpty())
    args << "-fill"
         << "black"
         << "-font"
         << "DejaVu-Sans"
         << "-pointsize"
         << "24"
         << "-annotate"
         << "+20+60" << text;
  if (name.endsWith(".tif"))
    args << "-monochrome"
         << "-compress"
         << "Group4";
  Tool("convert", args << path);
  return path;
}

QString ViewerTest::MakeMultiPage(const QString& name, int pages) {
  const QString path = Dir(name);
  QStringList args{"-units", "PixelsPerInch", "-density", "200"};
  for (int page = 1; page <= pages; ++page)
    args << "-size"
         << "400x300"
         << "-font"
         << "DejaVu-Sans"
         << "-pointsize"
         << "24" << QString("label:page %1").arg(page);
  Tool("convert", args << "-monochrome"
                       << "-compress"
                       << "Group4" << path);
  return path;
}

QString ViewerTest::MakePdf(const QString& name, int pages) {
  const QString path = Dir(name);
  QPdfWriter writer(path);
  QPainter painter(&writer);
  // A QPdfWriter starts out on its first page, so newPage is called from page 2 on. The painter is
  // destroyed before the writer, being declared after it, and that completes the file by the time
  // the caller gets the path.
  for (int page = 1; page <= pages; ++page) {
    if (page > 1) writer.newPage();
    painter.drawText(200, 200, QString("page %1").arg(page));
  }
  return path;
}

QString ViewerTest::MakeDocx(const QString& name, const QString& text) {
  const QString folder = Dir(name + ".parts");
  QDir().mkpath(folder + "/word");
  root.Write(name + ".parts/[Content_Types].xml",
             "<?xml version=\"1.0\"?><Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\"/>");
  root.Write(name + ".parts/word/document.xml",
             "<?xml version=\"1.0\" encoding=\"UTF-8\"?><w:document "
             "xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\"><w:body><w:p><w:r><w:t>" +
                 text.toUtf8() + "</w:t></w:r></w:p></w:body></w:document>");
  // The "sh" after the script becomes $0, which leaves the folder as $1 and the target as $2.
  // Zipping from inside the folder keeps its path out of the entry names.
  Tool("sh", {"-c", "cd \"$1\" && zip -q -r \"$2\" '[Content_Types].xml' word", "sh", folder, Dir(name)});
  return Dir(name);
}

void ViewerTest::MakeBatch(const QStringList& values) {
  QStringList names;
  for (int i = 0; i < values.size(); ++i) {
    names << QString("page%1.tif").arg(i);
    MakePage("batch/" + names.back(), QString("file %1").arg(i));
  }
  UseBatch(names, values);
}

void ViewerTest::UseBatch(const QStringList& names, const QStringList& values) {
  qm.batch.BatchFolder = Dir("batch");
  qm.batch.BatchFiles = BatchFileList{};
  qm.batch.IndexValues = IndexValueList{};
  // The two lists grow in step, so row i holds the values of file i. A file beyond the end of
  // values gets an empty field 0.
  for (int i = 0; i < names.size(); ++i) {
    BatchFileEntry entry;
    entry[BatchFile::Name] = names[i];
    entry[BatchFile::Extension] = "TIF";
    entry[BatchFile::Mark] = "0";
    qm.batch.BatchFiles->push_back(entry);
    QStringList row(qm.MaxFieldIndex + 1);
    row[0] = values.value(i);
    qm.batch.IndexValues->push_back(row);
  }
  qm.batch.LastFileIndex = qint32(names.size()) - 1;
  qm.batch.CurrentFileIndex = 0;
  qm.batch.JobIdle = false;  // open for indexing
  qm.form.DisplayImages = true;
}

QString ViewerTest::ShownSurface() const {
  QStringList shown;
  // With several surfaces shown the check fails but does not stop the test, and the first name in
  // this order is returned.
  for (const char* name : {"imgEdit", "PDF", "OLE1"})
    if (Shown(name)) shown << name;
  EXPECT_LE(shown.size(), 1) << shown.join(",").toStdString();
  return shown.value(0);
}

platform::imaging::PageView& ViewerTest::view() const {
  return *w->imgEdit();
}

}  // namespace mainwindow_testing
