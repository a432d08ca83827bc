#pragma once
// The printable cover sheet page as a model in page pixels (817 x 1076, 96 to
// the inch): the title, one text per label in two columns, a bar code and
// its caption per bar code, and the footer. Each element keeps its name,
// rectangle, text and font; PaintPage (page_painter.h) draws them on any
// device. Text widths come from the fonts' metrics at 96 dots per inch, so a
// QGuiApplication must exist.

#include <QFont>
#include <QRectF>
#include <QString>
#include <memory>
#include <vector>

#include "common/prompter.h"
#include "frontleaf/engine/sheet_data.h"

namespace frontleaf {

constexpr int kPageWidth = 817;
constexpr int kPageHeight = 1076;
// Nothing is drawn below the footer's bottom edge.
constexpr int kPrintedPageBottom = 1008;
// The page has room for this many labels and bar codes; more are not drawn.
constexpr int kMaxDrawnFields = 20;

// A bar code module is one page pixel (1/96 inch) where the value fits, and
// never narrower than 0.01 inch: two pixels of a 200 dpi scan, below which
// scanned bars no longer read back.
constexpr qreal kMinBarModule = 0.96;
// The bars and the quiet zone after them end within the width a printer can
// print on A4 as on Letter paper: A4's 794 page pixels less a quarter inch.
constexpr qreal kBarCodeRightLimit = 770;
// The most characters a bar code can hold within that width at the narrowest
// module: 64.
int LongestBarCodeValue();

struct PageElement {
  enum class Kind { Text, Bars };
  Kind kind = Kind::Text;
  QString name;  // "Title", "fillIns1", "barcodes(1)", "barcodeText(1)", "footerText"
  QRectF rect;   // page pixels
  QString text;  // for bars: the glyph text
  QFont font;    // point size as designed; the painter scales it
  Qt::Alignment alignment = Qt::AlignLeft | Qt::AlignVCenter;
  qreal module = 1;  // bars: page pixels per module
  // Bars: the field's name and how many characters the symbol encodes; a
  // value too long to fit at the narrowest module is drawn at that module
  // and refused for printing.
  QString field;
  int characters = 0;
  bool fits = true;
};

// Why a page cannot be printed: a bar code whose value is too long to scan
// back. Names the field and the longest value that fits.
QString BarCodeTooLongMessage(const PageElement& bars);

class printFrm {
 public:
  printFrm(common::Prompter& prompter, int majorVersion, int minorVersion);

  // The sheet shown and printed; set by whoever creates the page.
  std::unique_ptr<csData> coverSheetData;

  // Lays out the labels and then the bar codes of the sheet; `preview` shows
  // the design-mode texts.
  void DrawFields(csData& csToDraw, bool preview);
  void DrawFillIns(csData& csToDraw);
  void DrawBarCodes(csData& csToDraw);
  // Sets the title and fits its font: smaller while wider than 700 pixels
  // (never below 8 points) when the text grew, larger while narrower than
  // 600 and lower than 70 pixels otherwise.
  void SetTitle(const QString& newTitle);
  QString getTitle() const { return title_.text; }

  const PageElement& Title() const { return title_; }
  const std::vector<PageElement>& fillIns() const { return fillIns_; }
  const std::vector<PageElement>& barcodes() const { return barcodes_; }
  const std::vector<PageElement>& barcodeText() const { return barcodeText_; }
  const PageElement& footerText() const { return footer_; }
  // The first bar code of the page whose value is too long to print
  // readably, or null.
  const PageElement* UnreadableBarCode() const;
  // Every element, in the order they are painted.
  std::vector<const PageElement*> Elements() const;

 private:
  void ModifyFillInLabel(PageElement& label, fieldInfo& node, int k);
  void ModifyBarCodeLabel(PageElement& bars, PageElement& caption, fieldInfo& node, int k, int n);
  void FitTitle();

  common::Prompter* prompter_;
  bool preview_ = false;
  qsizetype titleLength_;
  PageElement title_;
  std::vector<PageElement> fillIns_;
  std::vector<PageElement> barcodes_;
  std::vector<PageElement> barcodeText_;
  PageElement footer_;
};

// The size of a text in the font, in page pixels.
QSizeF TextSize(const QFont& font, const QString& text);

}  // namespace frontleaf
