/*
 * Builds a PDF in memory from page images, lays invisible text over them and writes the file at
 * the end. An image becomes one or more XObject streams, which Impl::AddPage stacks into a page;
 * Impl keeps a handle and a size for each page, so that later calls can add text or marks by
 * index. All text shares one font and one set of character codes. The font's ToUnicode map can
 * only be complete once the last text is in, so Write fills it just before the file is written.
 */
#include "platform/pdf/pdf_builder.h"

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>

#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "platform/pdf/pdf_append.h"
#include "platform/pdf/qpdf_support.h"
#include "platform/pdf/text_layout.h"

namespace platform::pdf {
namespace {

using imaging::EncodedPage;
using imaging::PageCodec;
using Object = QPDFObjectHandle;

// The name content streams select the font by; AddInvisibleText must enter the font in the page's
// resources under the same name.
const char* const kFontName = "/FQm";
const char* const kFontFamily = "/CourierNew";

std::string Bytes(const QByteArray& data) {
  // The size is passed because image data may hold zero bytes, at which a plain C string would
  // end.
  return std::string(data.constData(), size_t(data.size()));
}

// Formats a number for PDF syntax, which knows no exponents, hence the fixed 'f' form. 612 goes
// from "612.0000" over "612." to "612", and 0.5 stays "0.5". The zeros stop at the point, so 100
// keeps its own.
QByteArray Num(double value) {
  QByteArray text = QByteArray::number(value, 'f', 4);
  while (text.endsWith('0')) text.chop(1);
  if (text.endsWith('.')) text.chop(1);
  return text;
}

Object Name(const char* name) {
  return Object::newName(name);
}

Object ImageDictionary(int width, int height, int bitsPerComponent, const char* colourSpace) {
  Object dict = Object::newDictionary();
  dict.replaceKey("/Type", Name("/XObject"));
  dict.replaceKey("/Subtype", Name("/Image"));
  dict.replaceKey("/Width", Object::newInteger(width));
  dict.replaceKey("/Height", Object::newInteger(height));
  dict.replaceKey("/BitsPerComponent", Object::newInteger(bitsPerComponent));
  dict.replaceKey("/ColorSpace", Name(colourSpace));
  return dict;
}

// A Decode array that swaps the two ends of a one-component image, so that sample 0 shows white
// and 1 black.
Object Inverted() {
  return Object::parse("[1 0]");
}

// One band of an encoded page as an image stream, its data untouched.
Object EncodedImage(QPDF& qpdf, const imaging::EncodedPage& page, const imaging::EncodedBand& band) {
  const bool jpeg = page.codec == imaging::PageCodec::Jpeg;
  Object dict =
      ImageDictionary(page.width, band.rows, jpeg ? 8 : 1, jpeg && page.components == 3 ? "/DeviceRGB" : "/DeviceGray");
  Object parms = Object::newNull();
  if (jpeg) {
    // Tells the reader that the samples are RGB already; without it a three-component JPEG may be
    // taken for YCbCr and converted, which spoils its colours.
    if (page.components == 3 && page.rgbJpeg) parms = Object::parse("<< /ColorTransform 0 >>");
  } else {
    parms = Object::newDictionary();
    // A negative K means Group 4 coding.
    parms.replaceKey("/K", Object::newInteger(-1));
    parms.replaceKey("/Columns", Object::newInteger(page.width));
    parms.replaceKey("/Rows", Object::newInteger(band.rows));
    // The fax decoder gives black runs as 0, which DeviceGray shows black;
    // data whose set bits mean white needs the opposite.
    if (!page.blackIs1) dict.replaceKey("/Decode", Inverted());
  }
  Object stream = Object::newStream(&qpdf);
  // The dictionary goes in before the data: replaceStreamData adds the filter and its parameters
  // to it, and a later replaceDict would drop them.
  stream.replaceDict(dict);
  stream.replaceStreamData(Bytes(band.data), Name(jpeg ? "/DCTDecode" : "/CCITTFaxDecode"), parms);
  return stream;
}

// Pixels stored as they are; the writer compresses them with Flate.
Object PixelImage(QPDF& qpdf, const imaging::Page& page) {
  QByteArray data;
  Object dict;
  const QImage& image = page.image;
  if (page.type == imaging::PageType::BlackAndWhite) {
    const QImage mono = imaging::ImageForType(image, imaging::PageType::BlackAndWhite);
    const int bytes = (mono.width() + 7) / 8;
    for (int y = 0; y < mono.height(); ++y) data.append(reinterpret_cast<const char*>(mono.constScanLine(y)), bytes);
    dict = ImageDictionary(mono.width(), mono.height(), 1, "/DeviceGray");
    // Index 1 is black in our pages, 1 is white in DeviceGray.
    dict.replaceKey("/Decode", Inverted());
  } else if (page.type == imaging::PageType::Gray8 || page.type == imaging::PageType::Gray4) {
    // Gray4 pages are stored with 8 bits a sample too.
    const QImage grey = image.convertToFormat(QImage::Format_Grayscale8);
    for (int y = 0; y < grey.height(); ++y)
      data.append(reinterpret_cast<const char*>(grey.constScanLine(y)), grey.width());
    dict = ImageDictionary(grey.width(), grey.height(), 8, "/DeviceGray");
  } else {
    const QImage rgb = image.convertToFormat(QImage::Format_RGB888);
    for (int y = 0; y < rgb.height(); ++y)
      data.append(reinterpret_cast<const char*>(rgb.constScanLine(y)), rgb.width() * 3);
    dict = ImageDictionary(rgb.width(), rgb.height(), 8, "/DeviceRGB");
  }
  Object stream = Object::newStream(&qpdf, Bytes(data));
  // The keys are added one by one to the dictionary newStream made, which keeps what it already
  // holds.
  for (const std::string& key : dict.getKeys()) stream.getDict().replaceKey(key, dict.getKey(key));
  return stream;
}

// Pieces of a PDF object's text joined in one buffer.
std::string Join(std::initializer_list<std::string_view> parts) {
  std::string text;
  for (const std::string_view part : parts) text.append(part);
  return text;
}

// Names the font and gives its measures but embeds no font file; the text is never painted, so the
// shapes of the glyphs do not matter.
Object FontDescriptor() {
  return Object::parse(Join({"<< /Type /FontDescriptor /FontName ", kFontFamily,
                             " /Flags 5 /FontBBox [-21 -680 638 1021] /ItalicAngle 0 /Ascent 833 /Descent -300"
                             " /CapHeight 571 /StemV 80 >>"}));
}

}  // namespace

struct PdfBuilder::Impl {
  QPDF qpdf;
  // Filled together with sizes in AddPage, so one index serves both. The handles share the page
  // objects inside qpdf: a key replaced through them changes the document.
  std::vector<Object> pages;
  std::vector<QSizeF> sizes;
  CharacterCodes codes;
  Object toUnicode;
  Object font;

  // Stacks the bands from the top of the page down; their rows must add up to imageHeight for the
  // page to be covered.
  Object AddPage(const QSizeF& size, const std::vector<std::pair<Object, int>>& bands, int imageHeight) {
    Object xobjects = Object::newDictionary();
    QByteArray content;
    int rowsAbove = 0;
    for (size_t i = 0; i < bands.size(); ++i) {
      const std::string name = "/Im" + std::to_string(i);
      xobjects.replaceKey(name, qpdf.makeIndirectObject(bands[i].first));
      const double bandHeight = size.height() * bands[i].second / imageHeight;
      // PDF measures y from the bottom. On a page 800 points high with an image of 1000 rows, a
      // first band of 400 rows is 320 high with its bottom at 480; the next, of 600 rows, is 480
      // high with its bottom at 0.
      const double bottom = size.height() - size.height() * (rowsAbove + bands[i].second) / imageHeight;
      // An image fills the unit square, which the matrix stretches to the band. q and Q keep that
      // matrix from acting on the next band and on text added later.
      content += "q " + Num(size.width()) + " 0 0 " + Num(bandHeight) + " 0 " + Num(bottom) + " cm " +
                 QByteArray::fromStdString(name) + " Do Q\n";
      rowsAbove += bands[i].second;
    }
    Object resources = Object::newDictionary();
    resources.replaceKey("/XObject", xobjects);
    Object page = Object::newDictionary();
    page.replaceKey("/Type", Name("/Page"));
    page.replaceKey("/MediaBox",
                    Object::parse("[0 0 " + Bytes(Num(size.width())) + " " + Bytes(Num(size.height())) + "]"));
    page.replaceKey("/Resources", resources);
    page.replaceKey("/Contents", qpdf.makeIndirectObject(Object::newStream(&qpdf, Bytes(content))));
    // Made indirect before it is added, so that the handle kept here and the page in the document
    // are one object.
    Object added = qpdf.makeIndirectObject(page);
    QPDFPageDocumentHelper(qpdf).addPage(QPDFPageObjectHelper(added), false);
    pages.push_back(added);
    sizes.push_back(size);
    return added;
  }

  // One composite font for the document, made when the first text is drawn.
  Object Font() {
    if (font.isInitialized()) return font;
    // Left without data for now, as the characters of later texts are not known yet; Write
    // supplies it.
    toUnicode = qpdf.makeIndirectObject(Object::newStream(&qpdf));
    const std::string width = std::to_string(kGlyphWidth);
    // There is no table of single widths, so the default width holds for every glyph, as suits a
    // fixed-pitch font.
    Object cidFont = Object::parse(Join({"<< /Type /Font /Subtype /CIDFontType2 /BaseFont ", kFontFamily,
                                         " /CIDSystemInfo << /Registry (Adobe) /Ordering (Identity) /Supplement 0 >>"
                                         " /DW ",
                                         width, " /CIDToGIDMap /Identity >>"}));
    cidFont.replaceKey("/FontDescriptor", qpdf.makeIndirectObject(FontDescriptor()));
    font = Object::parse(Join({"<< /Type /Font /Subtype /Type0 /BaseFont ", kFontFamily, " /Encoding /Identity-H >>"}));
    font.replaceKey("/DescendantFonts", Object::newArray({qpdf.makeIndirectObject(cidFont)}));
    font.replaceKey("/ToUnicode", toUnicode);
    // From here on the font is a reference, so the pages that use it point to one object instead
    // of each holding a copy.
    font = qpdf.makeIndirectObject(font);
    return font;
  }
};

PdfBuilder::PdfBuilder() : impl_(std::make_unique<Impl>()) {
  WithQmErrors([&] { impl_->qpdf.emptyPDF(); });
}

PdfBuilder::~PdfBuilder() = default;

void PdfBuilder::AddImagePage(const QSizeF& size, const imaging::EncodedPage& image) {
  WithQmErrors([&] {
    std::vector<std::pair<Object, int>> bands;
    for (const imaging::EncodedBand& band : image.bands)
      bands.emplace_back(EncodedImage(impl_->qpdf, image, band), band.rows);
    impl_->AddPage(size, bands, image.height);
  });
}

void PdfBuilder::AddImagePage(const QSizeF& size, const imaging::Page& image) {
  WithQmErrors([&] {
    // The whole image is a single band, so it gets the full page height and its bottom is 0.
    impl_->AddPage(size, {{PixelImage(impl_->qpdf, image), image.image.height()}}, image.image.height());
  });
}

int PdfBuilder::pageCount() const {
  return int(impl_->pages.size());
}

QSizeF PdfBuilder::pageSize(int page) const {
  // A page out of range throws std::out_of_range here, not common::QmError.
  return impl_->sizes.at(size_t(page));
}

void PdfBuilder::AddInvisibleText(int page, const QRectF& box, double fontSize, const QString& text) {
  const std::vector<TextLine> lines = LayOutText(box, fontSize, text);
  // Returns before Font is called, so a document without any text gets no font.
  if (lines.empty()) return;
  WithQmErrors([&] {
    QByteArray content = "BT\n3 Tr\n" + QByteArray(kFontName) + " " + Num(fontSize) + " Tf\n";
    for (const TextLine& line : lines) {
      // Tm sets the position outright instead of moving on from the line before, so each line
      // stands on its own coordinates.
      content += "1 0 0 1 " + Num(line.x) + " " + Num(line.y) + " Tm <" + impl_->codes.Encode(line.text) + "> Tj\n";
    }
    content += "ET\n";
    QPDFPageObjectHelper helper(impl_->pages.at(size_t(page)));
    Object resources = helper.getObjectHandle().getKey("/Resources");
    // The first text on a page makes the font entry; later ones find it and set the same font
    // again.
    if (!resources.hasKey("/Font")) resources.replaceKey("/Font", Object::newDictionary());
    resources.getKey("/Font").replaceKey(kFontName, impl_->Font());
    // false puts the text after the page's present content, the images.
    helper.addPageContents(impl_->qpdf.makeIndirectObject(Object::newStream(&impl_->qpdf, Bytes(content))), false);
  });
}

void PdfBuilder::SetKeywords(const QString& keywords) {
  WithQmErrors([&] {
    // A fresh dictionary each time: a second call replaces the keywords of the first.
    Object info = Object::newDictionary();
    info.replaceKey("/Keywords", Object::newUnicodeString(keywords.toStdString()));
    impl_->qpdf.getTrailer().replaceKey("/Info", impl_->qpdf.makeIndirectObject(info));
  });
}

void PdfBuilder::SetPageMark(const QString& mark) {
  WithQmErrors([&] {
    // Reaches only the pages added so far, so it belongs after the last AddImagePage.
    for (Object& page : impl_->pages) page.replaceKey(kPageMarkKey, Object::newUnicodeString(mark.toStdString()));
  });
}

void PdfBuilder::SetPlacedMark(int page, const QString& mark) {
  // A page out of range is passed over silently, unlike in pageSize.
  if (mark.isEmpty() || page < 0 || size_t(page) >= impl_->pages.size()) return;
  WithQmErrors(
      [&] { impl_->pages[size_t(page)].replaceKey(kPlacedMarkKey, Object::newUnicodeString(mark.toStdString())); });
}

void PdfBuilder::Write(const QString& path) {
  WithQmErrors([&] {
    // Leaves only the lambda: a document without text has no map to fill but is still written
    // below.
    if (!impl_->toUnicode.isInitialized()) return;
    // The null filter and parameters declare the map as plain, unencoded data.
    impl_->toUnicode.replaceStreamData(Bytes(impl_->codes.ToUnicodeCMap()), Object::newNull(), Object::newNull());
  });
  WritePdfFile(impl_->qpdf, path);
}

}  // namespace platform::pdf
