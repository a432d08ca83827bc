/*
 * Lays out the cover sheet page as positioned elements that a painter can draw on any device. The
 * constructor sets up the title and footer; DrawFields then fills the labels and the bar codes
 * from the sheet's fields. Labels must come first, because the bar codes are placed by the
 * position of the last label. Drawing again overwrites the same element lists, while SetTitle
 * refits the title apart from them.
 */
#include "frontleaf/engine/print_page.h"

#include <QFontInfo>
#include <QFontMetricsF>
#include <QImage>
#include <algorithm>

#include "common/qm_error.h"
#include "frontleaf/engine/error_box.h"
#include "platform/barcode/code128_painter.h"

namespace frontleaf {
namespace {

constexpr int kBarCodeLeft = 48;
constexpr int kBarCodeHeight = 48;
// Room for 48 pixels of bars, a gap of 2 and a caption of 15, which leaves 7 before the next bars.
constexpr int kBarCodePitch = 72;
constexpr qreal kTitleLeft = 113, kTitleTop = 30;
constexpr int kSmallestTitlePoints = 8;

// A font as the page's fonts are named; fontconfig maps the names to what
// is installed ("Courier New" to Liberation Mono, metric-compatible).
QFont PageFont(const QString& family, qreal points, bool bold = false) {
  QFont font(family);
  font.setPointSizeF(points);
  font.setBold(bold);
  if (family == QLatin1String("MS Sans Serif")) font.setStyleHint(QFont::SansSerif);
  if (family == QLatin1String("Courier New")) font.setStyleHint(QFont::TypeWriter);
  return font;
}

// A device of 96 dots per inch, where one point is 4/3 of a page pixel.
const QImage& PageDevice() {
  static const QImage device = [] {
    QImage image(1, 1, QImage::Format_RGB32);
    // 96 dots per inch divided by 0.0254 metres is 3779.5, rounded up.
    image.setDotsPerMeterX(3780);
    image.setDotsPerMeterY(3780);
    return image;
  }();
  return device;
}

}  // namespace

int LongestBarCodeValue() {
  // Start, check and stop take 35 modules and the quiet zone 10; each
  // character 11.
  const int modules = int((kBarCodeRightLimit - kBarCodeLeft) / kMinBarModule);
  // 722 pixels hold 752 modules of 0.96; less 35 and 10 that leaves 707, and 707 / 11 gives 64
  // whole characters.
  return (modules - 35 - platform::barcode::kQuietZoneModules) / 11;
}

QString BarCodeTooLongMessage(const PageElement& bars) {
  return QStringLiteral(
             "The value of the bar code \"%1\" is %2 characters long; at most %3 characters fit on the "
             "page at a bar width that scans back.  Nothing was printed.")
      .arg(bars.field)
      .arg(bars.characters)
      .arg(LongestBarCodeValue());
}

QSizeF TextSize(const QFont& font, const QString& text) {
  // Measuring against PageDevice gives page pixels whatever the resolution of the screen.
  const QFontMetricsF metrics(font, &PageDevice());
  return QSizeF(metrics.horizontalAdvance(text), metrics.height());
}

printFrm::printFrm(common::Prompter& prompter, int majorVersion, int minorVersion) : prompter_(&prompter) {
  title_.name = QStringLiteral("Title");
  title_.text = QStringLiteral("New Cover Sheet Title");
  title_.font = PageFont(QStringLiteral("Courier New"), 36, true);
  title_.alignment = Qt::AlignCenter;
  // The rectangle is measured from the font and text, so both must be set before it.
  title_.rect = QRectF(QPointF(kTitleLeft, kTitleTop), TextSize(title_.font, title_.text));
  titleLength_ = title_.text.size();

  footer_.name = QStringLiteral("footerText");
  // The bottom edge, 991 + 17, equals kPrintedPageBottom, so the two must change together.
  footer_.rect = QRectF(639, 991, 129, 17);
  footer_.font = PageFont(QStringLiteral("MS Sans Serif"), 8.25);
  footer_.text = QStringLiteral("Frontleaf v.%1.%2").arg(majorVersion).arg(minorVersion);
}

// The pointers lead into the page's own lists and hold only until a later draw resizes one of them
// or the page is destroyed.
std::vector<const PageElement*> printFrm::Elements() const {
  std::vector<const PageElement*> all{&title_};
  for (const auto* list : {&fillIns_, &barcodes_, &barcodeText_}) {
    for (const PageElement& e : *list) all.push_back(&e);
  }
  all.push_back(&footer_);
  return all;
}

const PageElement* printFrm::UnreadableBarCode() const {
  for (const PageElement& bars : barcodes_) {
    if (!bars.fits) return &bars;
  }
  return nullptr;
}

void printFrm::DrawFields(csData& csToDraw, bool preview) {
  // Kept in a member, so a later direct call of DrawFillIns or DrawBarCodes uses the same mode.
  preview_ = preview;
  DrawFillIns(csToDraw);
  DrawBarCodes(csToDraw);
}

void printFrm::DrawFillIns(csData& csToDraw) {
  const int count = std::min(csToDraw.CountFillIns(), kMaxDrawnFields);
  // Drops the labels left over from a longer sheet; those that stay are overwritten below.
  fillIns_.resize(static_cast<size_t>(count));
  for (int k = 1; k <= count; ++k)
    ModifyFillInLabel(fillIns_[static_cast<size_t>(k - 1)], *csToDraw.FillIns()[static_cast<size_t>(k - 1)], k);
}

void printFrm::ModifyFillInLabel(PageElement& label, fieldInfo& node, int k) {
  label.name = QStringLiteral("fillIns%1").arg(k);
  label.text = preview_ ? node.GetPreview() : node.GetValue();
  label.font = PageFont(QStringLiteral("Courier New"), 12);
  // Values end in column 35 only in a fixed-pitch font; any other would
  // break the two columns.
  if (!QFontInfo(label.font).fixedPitch()) {
    // The message does not stop the layout: the label is still placed.
    ShowErrorMessage(*prompter_,
                     QStringLiteral("Error modifying label '") + node.Name +
                         QStringLiteral(".'  Please make sure the Courier New font is installed."),
                     {common::kInvalidPropertyValue, common::DescriptionOf(common::kInvalidPropertyValue)},
                     QStringLiteral("Modify Fill In"));
  }
  // Odd labels go left and even ones right, two to a row: label 3 is in row 2, at left 36 and top
  // 168.
  const int row = (k + 1) / 2;
  label.rect = QRectF(k % 2 == 1 ? 36 : 401, 72 + 48 * row, 355, 18);
}

void printFrm::DrawBarCodes(csData& csToDraw) {
  const int count = std::min(csToDraw.CountBarCodes(), kMaxDrawnFields);
  barcodes_.resize(static_cast<size_t>(count));
  barcodeText_.resize(static_cast<size_t>(count));
  for (int k = 1; k <= count; ++k) {
    const auto i = static_cast<size_t>(k - 1);
    ModifyBarCodeLabel(barcodes_[i], barcodeText_[i], *csToDraw.BarCodes()[i], k, count);
  }
}

void printFrm::ModifyBarCodeLabel(PageElement& bars, PageElement& caption, fieldInfo& node, int k, int n) {
  bars.kind = PageElement::Kind::Bars;
  bars.name = QStringLiteral("barcodes(%1)").arg(k);
  // Comes before the caption is built, because GetValue cuts the field's value to 80 characters
  // and GetBCLbl then shows the cut value.
  bars.text = node.GetValue();
  bars.field = node.Name;
  // The glyph text is "B", three glyphs a character, three for the check
  // and "@".
  bars.characters = int(std::max<qsizetype>(0, (bars.text.size() - 5) / 3));
  // The bars start at the left edge, as the font's glyphs did, with their
  // quiet zone in the margin before it; the module shrinks from one page
  // pixel to fit a long value, never below the narrowest that scans.
  const int modules = platform::barcode::GlyphTextModules(bars.text);
  // By the count in LongestBarCodeValue, 64 characters need 749 modules with the quiet zone, and
  // 722 / 749 is 0.964, which fits; 65 need 760, which gives 0.95 and does not.
  const qreal fitting = (kBarCodeRightLimit - kBarCodeLeft) / (modules + platform::barcode::kQuietZoneModules);
  bars.module = std::clamp<qreal>(fitting, kMinBarModule, 1.0);
  // Tests the value before clamping, since bars.module never falls below the minimum and would
  // hide a value that is too long.
  bars.fits = fitting >= kMinBarModule;

  caption.name = QStringLiteral("barcodeText(%1)").arg(k);
  caption.text = preview_ ? node.GetPreview() : node.GetBCLbl();
  caption.font = PageFont(QStringLiteral("Courier New"), 10);
  caption.alignment = Qt::AlignCenter;

  qreal v;
  if (!fillIns_.empty()) {
    const qreal top = fillIns_.back().rect.top();
    // Centres the block of bar codes in the space below the last label. With that label at 120 and
    // two bar codes, v is 348 + 120 - 48 = 420, so the first bars start at 492.
    v = (960 - top - kBarCodePitch * n) / 2 + top - 48;
  } else {
    // Without labels the block is centred between 72 and 960: two bar codes give v = 372 and start
    // at 444.
    v = (888 - kBarCodePitch * n) / 2.0;
  }
  bars.rect = QRectF(kBarCodeLeft, kBarCodePitch * k + v, modules * bars.module, kBarCodeHeight);
  const qreal width = TextSize(caption.font, caption.text).width();
  // The caption is centred on the page, not under its bars, which start at the left edge.
  caption.rect = QRectF(kPageWidth / 2.0 - width / 2, kBarCodePitch * k + v + 50, width, 15);
}

void printFrm::SetTitle(const QString& newTitle) {
  title_.text = newTitle;
  FitTitle();
}

void printFrm::FitTitle() {
  auto size = [this] { return TextSize(title_.font, title_.text); };
  // titleLength_ still holds the length of the previous title here. A longer text can only shrink
  // the font, any other can only enlarge it. The height limit ends the growth for an empty title,
  // whose width stays 0.
  if (title_.text.size() > titleLength_) {
    while (size().width() > 700 && title_.font.pointSizeF() > kSmallestTitlePoints)
      title_.font.setPointSizeF(title_.font.pointSizeF() - 1);
  } else {
    while (size().width() < 600 && size().height() < 70) title_.font.setPointSizeF(title_.font.pointSizeF() + 1);
  }
  titleLength_ = title_.text.size();
  // Measured last, so that the rectangle matches the font size the loops settled on.
  title_.rect = QRectF(QPointF(kTitleLeft, kTitleTop), size());
}

}  // namespace frontleaf
