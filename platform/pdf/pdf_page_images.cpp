#include "platform/pdf/pdf_page_images.h"

#include <poppler-document.h>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>

#include <fcntl.h>
#include <unistd.h>

#include <QFile>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <optional>

#include "common/name_bytes.h"
#include "common/qm_error.h"
#include "common/text_file.h"

#include "platform/pdf/poppler_document.h"
#include "platform/pdf/qpdf_support.h"

namespace platform::pdf {
namespace {

using imaging::EncodedPage;
using imaging::PageCodec;
using imaging::TiffPage;
using Object = QPDFObjectHandle;

// Forms inside forms deeper than this are not followed (a loop would never end).
constexpr int kMaxFormDepth = 8;

struct Matrix {
  double a = 1, b = 0, c = 0, d = 1, e = 0, f = 0;
  // This matrix applied first, then `then`.
  Matrix Times(const Matrix& then) const {
    return {a * then.a + b * then.c, a * then.b + b * then.d,          c * then.a + d * then.c,
            c * then.b + d * then.d, e * then.a + f * then.c + then.e, e * then.b + f * then.d + then.f};
  }
};

struct PlacedImage {
  Object image;
  Matrix ctm;
};

std::optional<Matrix> MatrixFrom(std::vector<Object> numbers) {
  if (numbers.size() != 6) return std::nullopt;
  double v[6];
  for (size_t i = 0; i < 6; ++i) {
    if (!numbers[i].isNumber()) return std::nullopt;
    v[i] = numbers[i].getNumericValue();
  }
  return Matrix{v[0], v[1], v[2], v[3], v[4], v[5]};
}

// Follows the graphics state through a content stream to see where each image is drawn.
class ImageFinder : public Object::ParserCallbacks {
 public:
  ImageFinder(Object resources, Matrix ctm, int depth, std::vector<PlacedImage>& found)
      : resources_(resources), ctm_(ctm), depth_(depth), found_(found) {}

  void handleObject(Object object) override {
    if (!object.isOperator()) {
      operands_.push_back(object);
      return;
    }
    const std::string op = object.getOperatorValue();
    if (op == "q") {
      saved_.push_back(ctm_);
    } else if (op == "Q" && !saved_.empty()) {
      ctm_ = saved_.back();
      saved_.pop_back();
    } else if (op == "cm") {
      if (const auto m = MatrixFrom(operands_)) ctm_ = m->Times(ctm_);
    } else if (op == "Do" && operands_.size() == 1 && operands_[0].isName()) {
      Draw(operands_[0].getName());
    }
    operands_.clear();
  }
  void handleEOF() override {}

 private:
  void Draw(const std::string& name) {
    if (!resources_.isDictionary()) return;
    Object xobjects = resources_.getKey("/XObject");
    if (!xobjects.isDictionary()) return;
    Object xobject = xobjects.getKey(name);
    if (!xobject.isStream()) return;
    Object subtype = xobject.getDict().getKey("/Subtype");
    if (subtype.isNameAndEquals("/Image")) {
      found_.push_back(PlacedImage{xobject, ctm_});
    } else if (subtype.isNameAndEquals("/Form") && depth_ < kMaxFormDepth) {
      Object formResources = xobject.getDict().getKey("/Resources");
      std::vector<Object> numbers;
      Object matrix = xobject.getDict().getKey("/Matrix");
      if (matrix.isArray()) numbers = matrix.getArrayAsVector();
      const Matrix form = MatrixFrom(numbers).value_or(Matrix{});
      ImageFinder inner(formResources.isDictionary() ? formResources : resources_, form.Times(ctm_), depth_ + 1,
                        found_);
      xobject.parseAsContents(&inner);
    }
  }

  Object resources_;
  Matrix ctm_;
  int depth_;
  std::vector<PlacedImage>& found_;
  std::vector<Matrix> saved_;
  std::vector<Object> operands_;
};

int DpiOf(int pixels, double points) {
  return points > 0 ? int(std::lround(pixels * 72.0 / points)) : 0;
}

Object FirstOf(Object object) {
  if (object.isArray()) return object.getArrayNItems() == 1 ? object.getArrayItem(0) : Object::newNull();
  return object;
}

bool IsInverted(Object dict) {
  Object decode = dict.getKey("/Decode");
  return decode.isArray() && decode.getArrayNItems() >= 2 && decode.getArrayItem(0).isNumber() &&
         decode.getArrayItem(0).getNumericValue() == 1;
}

// Components of a colour space we can write as grey or RGB: 1, 3 or 0 (other).
int Components(Object space) {
  if (space.isNameAndEquals("/DeviceGray") || space.isNameAndEquals("/CalGray")) return 1;
  if (space.isNameAndEquals("/DeviceRGB") || space.isNameAndEquals("/CalRGB")) return 3;
  if (space.isArray() && space.getArrayNItems() == 2 && space.getArrayItem(0).isNameAndEquals("/ICCBased") &&
      space.getArrayItem(1).isStream()) {
    Object n = space.getArrayItem(1).getDict().getKey("/N");
    if (n.isInteger() && (n.getIntValue() == 1 || n.getIntValue() == 3)) return int(n.getIntValue());
  }
  if (space.isArray() && space.getArrayNItems() >= 1) return Components(space.getArrayItem(0));
  return 0;
}

std::optional<TiffPage> TakeG4(Object dict, Object image, int width, int height) {
  Object parms = FirstOf(dict.getKey("/DecodeParms"));
  const auto intParm = [&](const char* key, long long fallback) {
    Object v = parms.isDictionary() ? parms.getKey(key) : Object::newNull();
    return v.isInteger() ? v.getIntValue() : fallback;
  };
  const auto boolParm = [&](const char* key) {
    Object v = parms.isDictionary() ? parms.getKey(key) : Object::newNull();
    return v.isBool() && v.getBoolValue();
  };
  if (intParm("/K", 0) >= 0 || intParm("/Columns", 1728) != width || boolParm("/EncodedByteAlign")) {
    return std::nullopt;
  }
  imaging::EncodedPage page;
  page.codec = imaging::PageCodec::CcittG4;
  page.width = width;
  page.height = height;
  // Decoded as PDF readers do, 0 is black unless BlackIs1; Decode [1 0] turns that round.
  page.blackIs1 = boolParm("/BlackIs1") == IsInverted(dict);
  const auto data = image.getRawStreamData();
  page.bands.push_back(
      {QByteArray(reinterpret_cast<const char*>(data->getBuffer()), qsizetype(data->getSize())), height});
  return page;
}

std::optional<TiffPage> TakeJpeg(Object dict, Object image, int width, int height) {
  const int components = Components(dict.getKey("/ColorSpace"));
  if (components == 0 || dict.hasKey("/Decode")) return std::nullopt;
  Object parms = FirstOf(dict.getKey("/DecodeParms"));
  Object transform = parms.isDictionary() ? parms.getKey("/ColorTransform") : Object::newNull();
  imaging::EncodedPage page;
  page.codec = imaging::PageCodec::Jpeg;
  page.width = width;
  page.height = height;
  page.components = components;
  page.rgbJpeg = components == 3 && transform.isInteger() && transform.getIntValue() == 0;
  const auto data = image.getRawStreamData();
  page.bands.push_back(
      {QByteArray(reinterpret_cast<const char*>(data->getBuffer()), qsizetype(data->getSize())), height});
  return page;
}

// Images stored with lossless general filters: decoded and kept as pixels.
std::optional<TiffPage> TakePixels(Object dict, Object image, int width, int height) {
  Object bpcObject = dict.getKey("/BitsPerComponent");
  const int bpc = bpcObject.isInteger() ? int(bpcObject.getIntValue()) : 0;
  const bool mask = dict.getKey("/ImageMask").isBool() && dict.getKey("/ImageMask").getBoolValue();
  const int components = mask ? 1 : Components(dict.getKey("/ColorSpace"));
  if (!(mask || bpc == 8 || (bpc == 1 && components == 1)) || components == 0) return std::nullopt;
  if (dict.hasKey("/Decode") && !(bpc == 1 || mask)) return std::nullopt;
  const std::shared_ptr<Buffer> data = image.getStreamData(qpdf_dl_generalized);
  const qsizetype line = mask || bpc == 1 ? (width + 7) / 8 : qsizetype(width) * components;
  if (qsizetype(data->getSize()) < line * height) return std::nullopt;
  const uchar* bytes = data->getBuffer();
  imaging::Page page;
  if (mask || bpc == 1) {
    QImage bits(width, height, QImage::Format_Mono);
    // A set bit is white in DeviceGray; a stencil mask paints (black) where it is 0.
    const bool setIsBlack = IsInverted(dict);
    bits.setColorTable(setIsBlack ? QList<QRgb>{qRgb(255, 255, 255), qRgb(0, 0, 0)}
                                  : QList<QRgb>{qRgb(0, 0, 0), qRgb(255, 255, 255)});
    for (int y = 0; y < height; ++y) memcpy(bits.scanLine(y), bytes + line * y, size_t(line));
    page.type = imaging::PageType::BlackAndWhite;
    page.compression = imaging::Compression::CcittGroup4;
    page.image = imaging::ImageForType(bits, imaging::PageType::BlackAndWhite);
  } else {
    QImage pixels(width, height, components == 1 ? QImage::Format_Grayscale8 : QImage::Format_RGB888);
    for (int y = 0; y < height; ++y) memcpy(pixels.scanLine(y), bytes + line * y, size_t(line));
    page.type = components == 1 ? imaging::PageType::Gray8 : imaging::PageType::Rgb24;
    page.compression = imaging::Compression::Lzw;
    page.image = imaging::ImageForType(pixels, page.type);
  }
  return page;
}

std::optional<TiffPage> TakeImage(PlacedImage placed) {
  Object dict = placed.image.getDict();
  Object w = dict.getKey("/Width"), h = dict.getKey("/Height");
  if (!w.isInteger() || !h.isInteger() || w.getIntValue() <= 0 || h.getIntValue() <= 0) return std::nullopt;
  const int width = int(w.getIntValue()), height = int(h.getIntValue());
  Object filter = FirstOf(dict.getKey("/Filter"));
  std::optional<TiffPage> taken;
  try {
    if (filter.isNameAndEquals("/CCITTFaxDecode")) {
      taken = TakeG4(dict, placed.image, width, height);
    } else if (filter.isNameAndEquals("/DCTDecode")) {
      taken = TakeJpeg(dict, placed.image, width, height);
    } else {
      taken = TakePixels(dict, placed.image, width, height);
    }
  } catch (const std::exception&) {
    return std::nullopt;  // data qpdf cannot decode: the page is rendered instead
  }
  if (!taken) return std::nullopt;
  const Matrix& m = placed.ctm;
  const int xDpi = DpiOf(width, std::hypot(m.a, m.b)), yDpi = DpiOf(height, std::hypot(m.c, m.d));
  if (auto* encoded = std::get_if<imaging::EncodedPage>(&*taken)) {
    encoded->xDpi = xDpi;
    encoded->yDpi = yDpi;
  } else {
    std::get<imaging::Page>(*taken).xDpi = xDpi;
    std::get<imaging::Page>(*taken).yDpi = yDpi;
  }
  return taken;
}

}  // namespace

struct PdfPageImages::Impl {
  // The file qpdf reads, opened once: poppler renders from the same file,
  // whatever is put under its name meanwhile.
  int fd = -1;
  QPDF qpdf;
  std::vector<QPDFPageObjectHelper> pages;
  mutable std::unique_ptr<poppler::document> rendering;

  // The page as poppler draws it, or nothing when it cannot draw the whole
  // page: a page too large to draw, or a drawing poppler gave up on (it then
  // hands back a picture of a pixel or so) would be a blank page in the batch.
  std::vector<TiffPage> Rendered(int page) const {
    if (!rendering) rendering = LoadPopplerDocument(fd);
    if (!rendering) return {};
    const QSizeF points = PageSize(*rendering, page);
    const double width = points.width() * kRenderDpi / 72, height = points.height() * kRenderDpi / 72;
    if (width < 1 || height < 1 || width * height > double(imaging::kMaxPagePixels)) return {};
    imaging::Page out;
    out.image = RenderPage(*rendering, page, kRenderDpi);
    if (out.image.isNull() || std::abs(out.image.width() - width) > 2 || std::abs(out.image.height() - height) > 2)
      return {};
    out.type = imaging::PageType::Rgb24;
    out.compression = imaging::Compression::Lzw;
    out.xDpi = out.yDpi = kRenderDpi;
    return {out};
  }

  ~Impl() {
    if (fd >= 0) ::close(fd);
  }
};

PdfPageImages::PdfPageImages(const QString& path) : impl_(std::make_unique<Impl>()) {
  // An input PDF lies in a folder other accounts may write: read as the
  // regular file under its name, never through a link or from a pipe.
  const int fd = common::OpenInSharedFolder(path, O_RDONLY);
  if (fd < 0) throw PdfNotFound(path);
  impl_->fd = fd;
  const int forQpdf = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
  std::FILE* file = forQpdf < 0 ? nullptr : ::fdopen(forQpdf, "rb");
  if (!file) {
    const int error = errno;
    if (forQpdf >= 0) ::close(forQpdf);
    throw common::QmError::FromErrno(error, path);
  }
  WithQmErrors([&] {
    // Damage qpdf can work round is no news to the operator; what it cannot is thrown.
    impl_->qpdf.setSuppressWarnings(true);
    impl_->qpdf.processFile(common::NameBytes(path).constData(), file, true);
    impl_->pages = QPDFPageDocumentHelper(impl_->qpdf).getAllPages();
  });
}

PdfPageImages::~PdfPageImages() = default;

int PdfPageImages::pageCount() const {
  return int(impl_->pages.size());
}

std::vector<TiffPage> PdfPageImages::ImagesOf(int page) const {
  std::vector<PlacedImage> placed;
  try {
    QPDFPageObjectHelper helper = impl_->pages.at(size_t(page));
    ImageFinder finder(helper.getAttribute("/Resources", false), Matrix{}, 0, placed);
    helper.parseContents(&finder);
  } catch (const std::exception&) {
    placed.clear();  // content qpdf cannot follow: poppler may still draw it
  }
  std::vector<TiffPage> images;
  for (const PlacedImage& p : placed) {
    std::optional<TiffPage> image = TakeImage(p);
    // One image we cannot take as it is: the page as a whole, so nothing on it is lost.
    if (!image) return impl_->Rendered(page);
    images.push_back(std::move(*image));
  }
  return images.empty() ? impl_->Rendered(page) : images;
}

}  // namespace platform::pdf
