#pragma once
// The page the engine works on, as the viewer holds it but without a widget:
// one page of a file, whether it has unsaved changes, the page operations,
// named groups of marks (text stamps) and saving. The window's viewer shows
// a PageDocument; the engine, release and index entry use it headless.
// Drawing text needs a QGuiApplication (fonts).
//
// Failures throw common::QmError, as the viewer's calls raised errors.

#include <QColor>
#include <QPoint>
#include <QRect>
#include <QString>
#include <QStringList>
#include <vector>

#include "platform/imaging/page.h"
#include "platform/imaging/page_operations.h"

class QPainter;

namespace platform::imaging {

// How the next text stamp looks. The size is in points and becomes pixels by
// the page's resolution, so a stamp has the same printed size on any scan.
struct StampStyle {
  QString fontFamily = QStringLiteral("Arial");
  int pointSize = 12;
  bool bold = false;
  QColor colour = Qt::black;
};

// A colour as the engine passes it: 0x00BBGGRR, so 255 is red and 0 black.
inline QColor ColourFromCode(int code) {
  return QColor(code & 0xff, (code >> 8) & 0xff, (code >> 16) & 0xff);
}

struct TextStamp {
  QPoint topLeft;  // image pixels
  QString text;    // lines split at LF, CR or both
  StampStyle style;
};

class PageDocument {
 public:
  // Loads page 1 of the file; the previous page's unsaved changes and marks are dropped.
  void Open(const QString& path);
  // Lets go of the file so it can be moved or deleted.
  void Close();

  bool isOpen() const { return !path_.isEmpty(); }
  const QString& path() const { return path_; }
  int pageCount() const { return pageCount_; }
  int page() const { return pageNumber_; }  // 1-based
  // Shows another page; its marks start empty.
  void SetPage(int page);

  const Page& current() const { return page_; }
  PageType pageType() const { return page_.type; }
  Compression compression() const { return page_.compression; }
  int imageWidth() const { return page_.image.width(); }
  int imageHeight() const { return page_.image.height(); }
  bool isModified() const { return modified_; }

  // The page operations; each marks the page modified.
  void RotateQuarterTurn();
  void Deskew();
  void Despeckle(int strength = kDefaultDespeckleStrength);
  void ConvertToBlackAndWhite();
  void Crop(const QRect& rect);
  void RotateQuarterTurnLeft();
  void HalfTurn();
  void Invert();
  // Trims the white border (TrimBorder); a page with nothing to trim stays as it is.
  void TrimBorder();

  // The shown page differs from the page in the file: unlike isModified(),
  // false after an operation that changed no pixel (a straight page deskewed,
  // four quarter turns).
  bool HasChanges() const;

  // Marks, kept by named group. A stamp goes into the current group; with
  // none current, into a group named "Default", made when needed.
  int groupCount() const { return int(groups_.size()); }
  QString groupName(int index) const;  // 0-based
  bool hasGroup(const QString& name) const;
  void AddGroup(const QString& name);
  void DeleteGroup(const QString& name);  // no such group: nothing happens
  void SetCurrentGroup(const QString& name);
  std::vector<TextStamp> stamps(const QString& group) const;

  // Filled black rectangles in page pixels (redactions), kept in the named
  // group whichever group is current. The one just added is the selected
  // mark. Turns and crops move them with the page; a deskew or a border trim
  // burns them in first, as their place on the new page is not known.
  void AddFilledRect(const QString& group, const QRect& pageRect);
  std::vector<QRect> filledRects(const QString& group) const;
  bool hasFilledRects() const;
  // Selects the last-drawn filled rectangle holding the page point, or none.
  void SelectMarkAt(QPoint pagePoint);
  // The selected mark's rectangle in page pixels; empty when none is selected.
  QRect selectedMark() const;
  // Deletes the selected mark (it was never burnt in); none selected: nothing happens.
  void DeleteSelectedMarks();

  void SetStampStyle(const StampStyle& style) { style_ = style; }
  const StampStyle& stampStyle() const { return style_; }
  void AddTextStamp(const QPoint& topLeft, const QString& text);

  // Draws the marks of every group, in page pixels: the painter's transform
  // places them (the viewer draws them over the page it shows).
  void DrawMarks(QPainter& painter) const;

  // Draws the marks of every group not named in keep into the pixels; those
  // groups are then gone, the kept ones stay as marks.
  void BurnInMarks(const QStringList& keep = {});

  // Writes the page back into its file with its type, compression and
  // resolution, keeping the file's other pages. Marks are not written.
  void Save();
  // Writes the page as a file of its own with the type and compression asked for.
  void SaveAs(const QString& path, FileType fileType, PageType pageType, Compression compression) const;

 private:
  struct Group {
    QString name;
    std::vector<TextStamp> stamps;
    std::vector<QRect> rects;
  };
  // Applies a page-geometry change to the rectangle marks: `move` maps a
  // rectangle of the old page onto the new one (empty: it left the page).
  template <typename Move>
  void MoveRects(Move move);
  void ClearSelection() { selectedGroup_ = -1; }
  void BurnInRects();
  void RequirePage() const;
  void Load(int page);
  Group* FindGroup(const QString& name);

  QString path_;
  int pageCount_ = 0;
  int pageNumber_ = 0;
  Page page_;
  Page original_;  // as read, for HasChanges
  bool modified_ = false;
  std::vector<Group> groups_;
  QString currentGroup_;
  StampStyle style_;
  int selectedGroup_ = -1;  // group and index of the selected rectangle mark
  int selectedRect_ = -1;
};

}  // namespace platform::imaging
