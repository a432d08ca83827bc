#include "platform/doctext/document_text.h"

#include <gtest/gtest.h>
#include <zip.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <utility>
#include <vector>

#include "platform/doctext/legacy_document_text.h"
#include "tests/support/file_size_limit.h"
#include "tests/support/test_support.h"

// Readable failure messages for texts.
inline void PrintTo(const QString& text, std::ostream* os) {
  *os << '"' << text.toStdString() << '"';
}

namespace {

using Parts = std::vector<std::pair<const char*, QByteArray>>;

// Writes a zip package holding the given parts, as an office program would.
QString WritePackage(const testing_support::TempFolder& dir, const QString& name, const Parts& parts) {
  const QString path = dir.file(name);
  int error = 0;
  // With truncation an existing file of this name is replaced, so a package holds just the parts
  // passed in.
  zip_t* archive = zip_open(QFile::encodeName(path).constData(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  EXPECT_NE(archive, nullptr);
  for (const auto& [partName, bytes] : parts) {
    // libzip reads the buffer when the archive is closed, so keep a copy alive.
    auto* copy = new QByteArray(bytes);
    // The last argument is 0, which tells libzip not to free the buffer; it stays owned by this
    // code.
    zip_source_t* source = zip_source_buffer(archive, copy->constData(), copy->size(), 0);
    EXPECT_GE(zip_file_add(archive, partName, source, ZIP_FL_OVERWRITE), 0);
    // Being static, the list outlives the zip_close call below, which is when the buffers are
    // read. It is not emptied between packages, which costs little with parts this small.
    static std::vector<std::unique_ptr<QByteArray>> keep;
    keep.emplace_back(copy);
  }
  // The archive is written here and not by the calls above, so the path is of no use to a caller
  // before this succeeds.
  EXPECT_EQ(zip_close(archive), 0);
  return path;
}

const char* kWordNs = "xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\"";

// The parts hold traps for the extractor. The tab stop defined in the paragraph properties must
// give no tab, while the tab inside a run must give one. The deleted run with "gone" must vanish,
// and the preserved space after 4711 has to survive to separate it from the ampersand that
// follows. The break inside the second paragraph starts a new line, so two paragraphs give three
// lines.
Parts DocxParts() {
  return {{"[Content_Types].xml",
           "<?xml version=\"1.0\"?><Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\"/>"},
          {"word/document.xml",
           QByteArray("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?><w:document ") + kWordNs +
               "><w:body>"
               "<w:p><w:pPr><w:tabs><w:tab w:val=\"left\" w:pos=\"720\"/></w:tabs></w:pPr>"
               "<w:r><w:t>Invoice</w:t></w:r><w:r><w:tab/><w:t xml:space=\"preserve\">No. 4711 </w:t></w:r>"
               "<w:del><w:r><w:delText>gone</w:delText></w:r></w:del><w:r><w:t>&amp; Caf\xC3\xA9</w:t></w:r></w:p>"
               "<w:p><w:r><w:t>Line one</w:t><w:br/><w:t>line two</w:t></w:r></w:p>"
               "</w:body></w:document>"}};
}

// A space element with a count of 3 stands for three spaces, so A and B end up as "A   B". The
// annotation sits inside the paragraph but its text must not appear. In the table, cells are
// parted by a tab, while two paragraphs in one cell are joined by a space, which gives "Qty", a
// tab and "Item more".
Parts OdtParts() {
  return {{"mimetype", "application/vnd.oasis.opendocument.text"},
          {"content.xml",
           "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
           "<office:document-content xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
           "xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\" "
           "xmlns:table=\"urn:oasis:names:tc:opendocument:xmlns:table:1.0\">"
           "<office:automatic-styles/><office:body><office:text>"
           "<text:h text:outline-level=\"1\">Delivery note</text:h>"
           "<text:p>Order<text:tab/>A<text:s text:c=\"3\"/>B<text:line-break/>next "
           "<text:span>line</text:span><office:annotation><text:p>a comment</text:p></office:annotation></text:p>"
           "<table:table><table:table-row><table:table-cell><text:p>Qty</text:p></table:table-cell>"
           "<table:table-cell><text:p>Item</text:p><text:p>more</text:p></table:table-cell></table:table-row>"
           "</table:table>"
           "</office:text></office:body></office:document-content>"}};
}

// The empty cell repeated twice puts Total in the fourth column, so three tabs follow Name. The
// 16380 empty cells at the end of that row must leave no trailing tabs. In the second row it is a
// filled cell that repeats, so its text appears twice.
Parts OdsParts() {
  return {{"mimetype", "application/vnd.oasis.opendocument.spreadsheet"},
          {"content.xml",
           "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
           "<office:document-content xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
           "xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\" "
           "xmlns:table=\"urn:oasis:names:tc:opendocument:xmlns:table:1.0\">"
           "<office:body><office:spreadsheet><table:table table:name=\"Sheet1\">"
           "<table:table-row><table:table-cell><text:p>Name</text:p></table:table-cell>"
           "<table:table-cell table:number-columns-repeated=\"2\"/>"
           "<table:table-cell><text:p>Total</text:p></table:table-cell>"
           "<table:table-cell table:number-columns-repeated=\"16380\"/></table:table-row>"
           "<table:table-row><table:table-cell table:number-columns-repeated=\"2\"><text:p>x</text:p>"
           "</table:table-cell></table:table-row>"
           "</table:table></office:spreadsheet></office:body></office:document-content>"}};
}

// The workbook lists rId2 before rId1, so sheet2.xml comes first although its number is higher.
// One relationship target is relative and the other starts with a slash, and both must lead to a
// sheet. Shared string 1 is put together from two runs as "Total due", without the phonetic
// "reading". Cells are placed by their reference: B1 alone gives one leading tab, and C1 after A1
// gives two tabs.
Parts XlsxParts() {
  const char* rels = "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\"";
  return {{"xl/workbook.xml",
           QByteArray("<workbook xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" ") + rels +
               "><sheets><sheet name=\"Second\" sheetId=\"2\" r:id=\"rId2\"/>"
               "<sheet name=\"First\" sheetId=\"1\" r:id=\"rId1\"/></sheets></workbook>"},
          {"xl/_rels/workbook.xml.rels",
           "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
           "<Relationship Id=\"rId1\" Target=\"worksheets/sheet1.xml\" Type=\"ws\"/>"
           "<Relationship Id=\"rId2\" Target=\"/xl/worksheets/sheet2.xml\" Type=\"ws\"/>"
           "<Relationship Id=\"rId3\" Target=\"sharedStrings.xml\" Type=\"ss\"/></Relationships>"},
          {"xl/sharedStrings.xml",
           "<sst xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><si><t>Name</t></si>"
           "<si><r><t>Total </t></r><r><t>due</t></r><rPh><t>reading</t></rPh></si></sst>"},
          {"xl/worksheets/sheet1.xml",
           "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><sheetData>"
           "<row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c><c r=\"C1\" t=\"s\"><v>1</v></c></row>"
           "<row r=\"2\"><c r=\"A2\" t=\"inlineStr\"><is><t>Smith</t></is></c><c r=\"C2\"><v>12.5</v></c></row>"
           "</sheetData></worksheet>"},
          {"xl/worksheets/sheet2.xml",
           "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><sheetData>"
           "<row r=\"1\"><c r=\"B1\"><v>7</v></c></row></sheetData></worksheet>"}};
}

// Slide order comes from the slide list, where rId7 precedes rId3. The relationships are written
// the other way round, so an extractor following their order, or sorting by id, would put Results
// before Agenda.
Parts PptxParts() {
  const char* a = "xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\"";
  const auto slide = [&](const char* text) {
    return QByteArray("<p:sld xmlns:p=\"http://schemas.openxmlformats.org/presentationml/2006/main\" ") + a +
           "><p:cSld><p:spTree><p:sp><p:txBody><a:p><a:r><a:t>" + text +
           "</a:t></a:r><a:br/><a:r><a:t>more</a:t></a:r></a:p></p:txBody></p:sp></p:spTree></p:cSld></p:sld>";
  };
  return {{"ppt/presentation.xml",
           "<p:presentation xmlns:p=\"http://schemas.openxmlformats.org/presentationml/2006/main\" "
           "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\">"
           "<p:sldIdLst><p:sldId id=\"256\" r:id=\"rId7\"/><p:sldId id=\"257\" "
           "r:id=\"rId3\"/></p:sldIdLst></p:presentation>"},
          {"ppt/_rels/presentation.xml.rels",
           "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
           "<Relationship Id=\"rId3\" Target=\"slides/slide2.xml\"/><Relationship Id=\"rId7\" "
           "Target=\"slides/slide1.xml\"/>"
           "</Relationships>"},
          {"ppt/slides/slide1.xml", slide("Agenda")},
          {"ppt/slides/slide2.xml", slide("Results")}};
}

TEST(DocumentText, OfficePackagesGiveTheirTextWithCrLfLines) {
  testing_support::TempFolder dir;
  struct Case {
    const char* name;
    Parts parts;
    QString expected;
  };
  const std::vector<Case> cases{
      {"letter.docx", DocxParts(), QString::fromUtf8("Invoice\tNo. 4711 & Caf\xC3\xA9\r\nLine one\r\nline two\r\n")},
      {"note.odt", OdtParts(), "Delivery note\r\nOrder\tA   B\r\nnext line\r\nQty\tItem more\r\n"},
      // Repeated cells count as that many columns.
      {"sums.ods", OdsParts(), "Name\t\t\tTotal\r\nx\tx\r\n"},
      // Sheets in workbook order; an empty column keeps its tab.
      {"sums.xlsx", XlsxParts(), "\t7\r\n\r\nName\t\tTotal due\r\nSmith\t\t12.5\r\n"},
      {"talk.pptx", PptxParts(), "Agenda\r\nmore\r\n\r\nResults\r\nmore\r\n"},
  };
  // All packages share one folder, which works because the names in the table differ.
  for (const Case& c : cases) {
    EXPECT_EQ(platform::doctext::DocumentText(WritePackage(dir, c.name, c.parts)), c.expected) << c.name;
  }
}

TEST(DocumentText, FormatIsToldByContentNotByName) {
  testing_support::TempFolder dir;
  // A zip package under the old binary extension must still be read as a package.
  const QString docxNamedDoc = WritePackage(dir, "old name.doc", DocxParts());
  EXPECT_TRUE(platform::doctext::DocumentText(docxNamedDoc).startsWith("Invoice\t"));
  const QString rtfNamedTxt = dir.Write("memo.txt", "{\\rtf1\\ansi Hello\\par}");
  EXPECT_EQ(platform::doctext::DocumentText(rtfNamedTxt), "Hello\r\n");
  // Plain text is none of the document formats, whatever its name says.
  EXPECT_EQ(platform::doctext::DocumentText(dir.Write("plain.rtf", "just text\n")), "");
}

TEST(DocumentText, EveryFailureGivesEmptyText) {
  testing_support::TempFolder dir;
  const QString good = WritePackage(dir, "good.docx", DocxParts());
  QByteArray truncated = testing_support::ReadAll(good);
  // A zip file keeps its directory at the end, so cutting off the second half removes the list of
  // entries.
  truncated.chop(truncated.size() / 2);
  Parts broken = DocxParts();
  // Index 1 is word/document.xml, so this depends on the order in DocxParts. The replacement
  // closes the body while the paragraph and text elements are still open, which is not well-formed
  // XML inside an otherwise intact zip.
  broken[1].second = "<w:document><w:body><w:p><w:t>unclosed</w:body>";
  const QStringList paths{
      QString(),
      dir.file("missing.docx"),
      dir.Write("cut.docx", truncated),
      WritePackage(dir, "broken.docx", broken),
      WritePackage(dir, "other.zip", {{"readme.txt", "not an office file"}}),
      WritePackage(dir, "nosheet.xlsx", {{"xl/workbook.xml", "<workbook/>"}}),
      dir.Write("open.rtf", "{\\rtf1 never closed"),
      dir.Write("empty.doc", ""),
  };
  // A null QString equals an empty one in this comparison, so the test accepts either as the empty
  // result.
  for (const QString& path : paths) EXPECT_EQ(platform::doctext::DocumentText(path), "") << path.toStdString();
}

// A compound-file header and the UTF-16 directory name of its main stream:
// enough for the format to be recognised, not for a real converter to read it.
QByteArray CompoundFile(const char* streamName) {
  // The explicit length ends the signature after 8 bytes; with the 504 zeros below, the header
  // fills 512 bytes. The name follows with a zero after each letter, which is UTF-16 in
  // little-endian order for ASCII names. For "Workbook" the file is 512 + 16 + 64 = 592 bytes
  // long.
  QByteArray bytes("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8);
  bytes.append(504, '\0');
  for (const char* c = streamName; *c; ++c) bytes.append(*c).append('\0');
  bytes.append(64, '\0');
  return bytes;
}

// Puts stand-in converters first on PATH for the length of a test.
class FakeConverters {
 public:
  // The old PATH is saved before anything changes. The same script is written under all three
  // converter names, so a test need not know beforehand which one will be called.
  explicit FakeConverters(const QByteArray& script) : oldPath_(qgetenv("PATH")) {
    for (const char* tool : {"antiword", "xls2csv", "catppt"}) {
      const QString path = dir_.Write(tool, "#!/bin/sh\n" + script);
      // Without the execute permission the search along PATH would pass over these files and could
      // reach an installed converter.
      QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    qputenv("PATH", QFile::encodeName(dir_.path()) + ":" + oldPath_);
  }
  // The body runs before the members are destroyed, so PATH no longer names the temporary folder
  // by the time dir_ goes away.
  ~FakeConverters() { qputenv("PATH", oldPath_); }

 private:
  testing_support::TempFolder dir_;
  QByteArray oldPath_;
};

TEST(DocumentText, LegacyFormatsGoToTheirConverterAsOneArgumentEach) {
  testing_support::TempFolder dir;
  // The script prints its own name and then its arguments, with a bar after each. The output
  // therefore shows where one argument ends and the next begins, even when an argument contains
  // spaces.
  FakeConverters fake("printf '%s|' \"$(basename \"$0\")\" \"$@\"\n");
  struct Case {
    const char* stream;
    QString expected;
  };
  // Names that a shell would split or expand arrive whole.
  const QString name = "q3 $(touch x); *.xls";
  const std::vector<Case> cases{
      {"WordDocument", "antiword|-m|UTF-8.txt|"},
      {"Workbook", "xls2csv|-d|utf-8|"},
      {"Book", "xls2csv|-d|utf-8|"},
      {"PowerPoint Document", "catppt|-d|utf-8|"},
  };
  for (const Case& c : cases) {
    const QString path = dir.Write(name, CompoundFile(c.stream));
    // The converter gets a copy under the document's own name, the name
    // whole as the last argument.
    const QString text = platform::doctext::DocumentText(path);
    EXPECT_TRUE(text.startsWith(c.expected)) << c.stream << ": " << text.toStdString();
    EXPECT_TRUE(text.endsWith('/' + name + '|')) << c.stream << ": " << text.toStdString();
    // One bar more than the expected start means exactly one further argument, the path. For
    // antiword that is 3 + 1 = 4 bars; a name split at its spaces would give more.
    EXPECT_EQ(text.count('|'), c.expected.count('|') + 1) << c.stream << ": " << text.toStdString();
  }
  // If a shell had expanded the name in this directory, the touch command inside it would have
  // created x.
  EXPECT_FALSE(QFile::exists(QDir::current().filePath("x")));
  EXPECT_EQ(platform::doctext::DocumentText(dir.Write("odd.doc", CompoundFile("Contents"))), "");
}

TEST(DocumentText, ALegacyDocumentWhoseCopyCannotBeWrittenGivesEmptyText) {
  testing_support::TempFolder dir;
  FakeConverters fake("printf ran\n");
  const QString doc = dir.Write("a.xls", CompoundFile("Workbook"));
  // The source has to be larger than the limit used below, or copying it would succeed and the
  // test would prove nothing.
  ASSERT_GT(QFileInfo(doc).size(), 100);
  // As on a full disk: the converter's copy stops part-way.
  QString text = "unset";
  // The document was written before the limit applies, so just the work inside the callback meets
  // it. The starting value "unset" would remain if the callback did not run.
  testing_support::WithFileSizeLimit(100, [&] { text = platform::doctext::DocumentText(doc); });
  EXPECT_EQ(text, "");
}

TEST(DocumentText, ConverterThatFailsOrHangsGivesEmptyText) {
  testing_support::TempFolder dir;
  const QString doc = dir.Write("a.doc", CompoundFile("WordDocument"));
  {
    FakeConverters failing("echo partial; exit 1\n");
    EXPECT_EQ(platform::doctext::DocumentText(doc), "");
  }
  {
    // With exec the shell is replaced by sleep, so ending the converter process ends the sleep as
    // well and leaves no child holding the output open.
    FakeConverters hanging("echo started; exec sleep 30\n");
    QElapsedTimer timer;
    timer.start();
    // Called directly, with the document kind given, in order to pass a limit of 300 milliseconds.
    EXPECT_EQ(platform::doctext::LegacyDocumentText(platform::doctext::DocumentKind::LegacyWord, doc,
                                                    std::chrono::milliseconds(300)),
              "");
    // The bound is generous for slow machines but well below the 30 seconds of the sleep, so
    // waiting for the script to finish would fail here.
    EXPECT_LT(timer.elapsed(), 10000);
  }
  // The real converter refuses a file that only looks like a Word document.
  EXPECT_EQ(platform::doctext::DocumentText(doc), "");
}

}  // namespace
