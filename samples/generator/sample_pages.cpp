/*
 * Makes a folder of TIFF pages that resemble a scanned batch: for each document a cover sheet with
 * two Code 128 symbols, then its typed pages. MakeSampleInput uses a fixed set of documents and
 * MakeBatchInput generates as many as asked; both pass their list to WriteDocuments. There each
 * page starts as a white RGB image, is painted in 200 dpi coordinates whatever its real
 * resolution, and becomes black and white as it is saved.
 */
#include "samples/generator/sample_pages.h"

#include <QDir>
#include <QFont>
#include <QImage>
#include <QPainter>
#include <QTextOption>

#include "common/error_numbers.h"
#include "common/file_tools.h"
#include "common/qm_error.h"
#include "platform/barcode/code128_writer.h"
#include "platform/imaging/page_file.h"

namespace samples {
namespace {

constexpr int kMargin = 120;
// Points at 200 dpi: a font's pixel size is points * 200 / 72.
constexpr int PixelsOfPoints(int points) {
  // Integer division drops the fraction: 12 points are 33 pixels, 14 are 38 and 20 are 55.
  return points * kPageDpi / 72;
}

QFont PageFont(int points, bool bold = false) {
  QFont font(QStringLiteral("DejaVu Sans"));
  // A pixel size, unlike a point size, does not depend on the resolution of the image, so
  // ScaleToPage alone sets the final size.
  font.setPixelSize(PixelsOfPoints(points));
  font.setBold(bold);
  // Hard edges survive the black-and-white conversion without grey fringes.
  font.setStyleStrategy(QFont::NoAntialias);
  return font;
}

// A white page at `dpi`; painters on it draw in the pixels of a 200 dpi page.
QImage BlankPage(int dpi) {
  QImage image(kPageWidth * dpi / kPageDpi, kPageHeight * dpi / kPageDpi, QImage::Format_RGB32);
  // A new QImage holds uninitialised pixels, so the fill is needed.
  image.fill(Qt::white);
  return image;
}

void ScaleToPage(QPainter& painter, const QImage& image) {
  // Taken from the image's real size, so it allows for pixels lost to rounding in BlankPage. At
  // 300 dpi the factor is about 1.5, and the margin of 120 lands at 180.
  painter.scale(double(image.width()) / kPageWidth, double(image.height()) / kPageHeight);
}

// The painter is local, so painting has ended by the time SaveBlackAndWhite reads the image.
void PaintCover(QImage& image, const SampleDocument& document) {
  QPainter painter(&image);
  ScaleToPage(painter, image);
  painter.setPen(Qt::black);
  painter.setFont(PageFont(20, true));
  painter.drawText(QRect(kMargin, 120, kPageWidth - 2 * kMargin, 120), Qt::AlignLeft | Qt::AlignVCenter,
                   QStringLiteral("DOCUMENT COVER SHEET"));
  painter.setFont(PageFont(12));
  painter.drawText(QRect(kMargin, 250, kPageWidth - 2 * kMargin, 60), Qt::AlignLeft | Qt::AlignVCenter,
                   QStringLiteral("Place this sheet on top of the document before scanning."));
  const struct {
    QString caption;
    QString value;
    int top;
  } symbols[] = {{QStringLiteral("Account"), document.account, 500},
                 {QStringLiteral("Document type"), document.type, 1000}};
  // Each symbol takes a band from 90 above its top to 310 below. Account, at 500, fills 410 to
  // 810, and Document type, at 1000, starts at 910, so they stay apart.
  for (const auto& symbol : symbols) {
    painter.setFont(PageFont(14, true));
    painter.drawText(QRect(kMargin, symbol.top - 90, 900, 70), Qt::AlignLeft | Qt::AlignVCenter, symbol.caption);
    platform::barcode::PaintCode128(painter, symbol.value, QPointF(kMargin, symbol.top), 4, 220);
    painter.setFont(PageFont(14));
    painter.drawText(QRect(kMargin + 40, symbol.top + 240, 1200, 70), Qt::AlignLeft | Qt::AlignVCenter, symbol.value);
  }
}

// pageIndex counts from 0 and must be below document.pages.size(). The first page carries the
// reference and its body starts 80 below that zone; later pages carry a page number and start at
// 300 + 120 = 420.
void PaintTextPage(QImage& image, const SampleDocument& document, int pageIndex) {
  QPainter painter(&image);
  ScaleToPage(painter, image);
  painter.setPen(Qt::black);
  const int width = kPageWidth - 2 * kMargin;
  painter.setFont(PageFont(18, true));
  painter.drawText(QRect(kMargin, 110, width, 100), Qt::AlignLeft | Qt::AlignVCenter, document.sender);
  painter.drawLine(kMargin, 230, kPageWidth - kMargin, 230);
  int top = 300;
  if (pageIndex == 0) {
    painter.setFont(PageFont(20, true));
    painter.drawText(QRect(kReferenceZoneX, kReferenceZoneY, kReferenceZoneWidth, kReferenceZoneHeight),
                     Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("Reference %1").arg(document.reference));
    top = kReferenceZoneY + kReferenceZoneHeight + 80;
  } else {
    painter.setFont(PageFont(12));
    painter.drawText(QRect(kMargin, top, width, 60), Qt::AlignRight | Qt::AlignVCenter,
                     QStringLiteral("Page %1 of %2").arg(pageIndex + 1).arg(document.pages.size()));
    top += 120;
  }
  painter.setFont(PageFont(12));
  QTextOption wrap;
  wrap.setWrapMode(QTextOption::WordWrap);
  for (const QString& paragraph : document.pages[size_t(pageIndex)]) {
    // The wrapped paragraph is measured first, as its height decides where the next one starts:
    // one from 420 to 498 is followed by one at 531. No text moves on to a new page, so the
    // paragraphs must fit on theirs.
    const QRectF bounds = painter.boundingRect(QRectF(kMargin, top, width, kPageHeight), paragraph, wrap);
    painter.drawText(bounds, paragraph, wrap);
    top = int(bounds.bottom()) + PixelsOfPoints(12);
  }
}

void SaveBlackAndWhite(const QImage& image, const QString& path, int dpi) {
  platform::imaging::Page page;
  // Thresholding makes each pixel black or white without a dither pattern; CCITT Group 4 holds
  // only such two-level images.
  page.image = image.convertToFormat(QImage::Format_Mono, Qt::ThresholdDither | Qt::MonoOnly);
  page.image = platform::imaging::ImageForType(page.image, platform::imaging::PageType::BlackAndWhite);
  page.type = platform::imaging::PageType::BlackAndWhite;
  page.compression = platform::imaging::Compression::CcittGroup4;
  page.xDpi = page.yDpi = dpi;
  platform::imaging::SavePage(path, page, platform::imaging::FileType::Tiff, page.type, page.compression);
}

}  // namespace

const std::vector<SampleDocument>& SampleDocuments() {
  // Built on the first call and kept, so the returned reference stays valid. Two, one, three and
  // one typed pages plus four covers make 11 files. The first document must keep at least two
  // pages, as MakeBatchInput uses both.
  static const std::vector<SampleDocument> documents = {
      {"ACC-10041",
       "INVOICE",
       "58213",
       "Harbor Supply Company",
       {{"Invoice for the delivery of office paper, toner cartridges and archive boxes to the north warehouse.",
         "Forty cartons of printer paper were delivered on the second of March and signed for at the loading dock.",
         "Payment is due within thirty days of the invoice date. Please quote the reference above with every "
         "payment."},
        {"Delivery notes for every carton are attached to this invoice and kept in the customer file.",
         "Questions about this invoice are answered by the accounts office on weekdays between nine and five."}}},
      {"ACC-10041",
       "STATEMENT",
       "58214",
       "Harbor Supply Company",
       {{"Statement of account for the first quarter, listing every invoice and payment received.",
         "The balance carried forward from the previous quarter has been settled in full.",
         "Thank you for your continued business with our company."}}},
      {"ACC-20377",
       "CONTRACT",
       "61002",
       "Meadow Lane Printing",
       {{"Service contract for the maintenance of two production printers at the city office.",
         "The contractor visits the site once a month and replaces worn parts at no extra charge."},
        {"Either party may end this contract with ninety days written notice to the other party.",
         "Disputes are settled by the arbitration board named in the general terms."},
        {"Signed on behalf of both parties at the city office in the presence of two witnesses.",
         "A copy of this contract is kept by each party together with the general terms."}}},
      {"ACC-31550",
       "LETTER",
       "70419",
       "Riverside Garden Centre",
       {{"Dear customer, we are pleased to confirm your order of garden furniture and planting soil.",
         "The goods will be delivered to your address within two weeks of this letter.",
         "Kind regards from the whole team at the garden centre."}}},
  };
  return documents;
}

namespace {

// Writes each document's cover and typed pages into folder as
// "page-001.tif"... (digits wide) in batch order at `dpi`; the paths in that order.
QStringList WriteDocuments(const QString& folder, const std::vector<SampleDocument>& documents, int digits,
                           int dpi = kPageDpi) {
  if (!QDir().mkpath(folder))
    throw common::QmError(common::kPathNotFound, common::DescriptionOf(common::kPathNotFound), folder);
  QStringList paths;
  const auto next = [&] {
    // The number comes from the list's length, so next must run once per saved page. digits is a
    // least width: with 3, page 1 is page-001.tif but page 1000 is page-1000.tif, and names no
    // longer sort in batch order.
    paths << common::JoinPath(folder,
                              QStringLiteral("page-%1.tif").arg(paths.size() + 1, digits, 10, QLatin1Char('0')));
    return paths.last();
  };
  for (const SampleDocument& document : documents) {
    QImage cover = BlankPage(dpi);
    PaintCover(cover, document);
    SaveBlackAndWhite(cover, next(), dpi);
    for (int page = 0; page < int(document.pages.size()); ++page) {
      QImage image = BlankPage(dpi);
      PaintTextPage(image, document, page);
      SaveBlackAndWhite(image, next(), dpi);
    }
  }
  return paths;
}

}  // namespace

QStringList MakeSampleInput(const QString& folder) {
  return WriteDocuments(folder, SampleDocuments(), 3);
}

// Makes documents * (pagesPerDocument + 1) files, so 50 documents of 3 pages give 200. Document 7
// gets account ACC-007 and reference 10007, and typed pages alternate between the model's first
// two. Zero documents still create the folder and return an empty list.
QStringList MakeBatchInput(const QString& folder, int documents, int pagesPerDocument, int dpi) {
  const SampleDocument& model = SampleDocuments().front();
  std::vector<SampleDocument> batch;
  for (int d = 1; d <= documents; ++d) {
    SampleDocument document;
    document.account = QStringLiteral("ACC-%1").arg(d, 3, 10, QLatin1Char('0'));
    document.type = QStringLiteral("BATCH");
    document.reference = QString::number(10000 + d);
    document.sender = model.sender;
    for (int page = 0; page < pagesPerDocument; ++page) document.pages.push_back(model.pages[size_t(page) % 2]);
    batch.push_back(document);
  }
  return WriteDocuments(folder, batch, 4, dpi);
}

}  // namespace samples
