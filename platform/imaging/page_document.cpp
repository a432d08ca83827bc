/*
 * Holds one page of a file in memory together with marks that lie over it until they are burnt
 * into the pixels. Open and SetPage go through Load, which keeps a second copy of the page as
 * read; operations that replace the working page set the modified flag, and HasChanges compares
 * the two copies. Turns and crops carry the rectangles along through MoveRects. Save writes the
 * working page back and makes it the new reference. The selection is a pair of indexes into the
 * groups, so whatever removes rectangles or groups has to clear it.
 */
#include "platform/imaging/page_document.h"

#include <QFont>
#include <QPainter>
#include <QRegularExpression>
#include <algorithm>
#include <cmath>

#include "common/qm_error.h"
#include "platform/imaging/page_file.h"
#include "platform/imaging/page_operations.h"

namespace platform::imaging {

namespace {

const char kDefaultGroup[] = "Default";

// A scan without a resolution is taken as the usual office scan.
const int kAssumedDpi = 200;

void DrawStamp(QPainter& painter, const TextStamp& stamp, int dpi, bool crisp) {
  QFont font(stamp.style.fontFamily);
  if (crisp) font.setStyleStrategy(QFont::NoAntialias);
  font.setBold(stamp.style.bold);
  // Points are 1/72 inch: 12 points at 200 dpi give 33 pixels, at 300 dpi 50. QFont takes no pixel
  // size of 0 or less, hence the floor of 1.
  font.setPixelSize(std::max(1, int(std::lround(stamp.style.pointSize * dpi / 72.0))));
  painter.setFont(font);
  painter.setPen(stamp.style.colour);
  QString text = stamp.text;
  // The two-character breaks stand before the single CR, so CR LF becomes one line break and not
  // two.
  text.replace(QRegularExpression(QStringLiteral("\r\n|\n\r|\r")), QStringLiteral("\n"));
  // The area is about a million pixels each way, so the text is not clipped and breaks only at its
  // own line ends.
  const QRect area(stamp.topLeft, QSize(1 << 20, 1 << 20));
  painter.drawText(area, Qt::AlignLeft | Qt::AlignTop, text);
}

// Draws the marks of the groups `take` picks into a copy of the page's pixels.
template <typename Groups, typename Take>
QImage Burnt(const Page& page, const Groups& groups, Take take) {
  // QPainter cannot draw on an indexed image, so the marks go onto a true-colour copy; the callers
  // bring it back to the page's type with ImageForType.
  QImage canvas = page.image.convertToFormat(QImage::Format_RGB32);
  QPainter painter(&canvas);
  // Black and white pages get crisp glyphs rather than grey edges to threshold.
  painter.setRenderHint(QPainter::TextAntialiasing, page.type != PageType::BlackAndWhite);
  const int dpi = page.yDpi > 0 ? page.yDpi : kAssumedDpi;
  for (const auto& g : groups) {
    if (!take(g)) continue;
    for (const QRect& r : g.rects) painter.fillRect(r, Qt::black);
    for (const TextStamp& s : g.stamps) DrawStamp(painter, s, dpi, page.type == PageType::BlackAndWhite);
  }
  painter.end();
  return canvas;
}

}  // namespace

template <typename Move>
void PageDocument::MoveRects(Move move) {
  for (Group& g : groups_) {
    std::vector<QRect> moved;
    for (const QRect& r : g.rects) {
      const QRect m = move(r);
      // A rectangle that fell off the page comes back empty and is dropped, which shifts the
      // indexes after it; the selection is cleared below for that reason.
      if (!m.isEmpty()) moved.push_back(m);
    }
    g.rects = std::move(moved);
  }
  ClearSelection();
}

void PageDocument::Open(const QString& path) {
  Close();
  const int count = PageCount(path);
  path_ = path;
  pageCount_ = count;
  try {
    Load(1);
  } catch (...) {
    Close();
    throw;
  }
}

void PageDocument::Close() {
  path_.clear();
  pageCount_ = 0;
  pageNumber_ = 0;
  page_ = Page();
  original_ = Page();
  modified_ = false;
  groups_.clear();
  currentGroup_.clear();
  ClearSelection();
}

void PageDocument::SetPage(int page) {
  RequirePage();
  Load(page);
}

void PageDocument::Load(int page) {
  // A failed read throws before anything is assigned, so SetPage then leaves the old page, its
  // number and its marks in place.
  page_ = ReadPage(path_, page);
  original_ = page_;
  pageNumber_ = page;
  modified_ = false;
  groups_.clear();
  currentGroup_.clear();
  ClearSelection();
}

void PageDocument::RequirePage() const {
  if (page_.isNull()) throw common::QmError(common::kInvalidArgument, QStringLiteral("No image is loaded"));
}

void PageDocument::RotateQuarterTurn() {
  RequirePage();
  const int h = imageHeight();
  // On a page 100 high, a rectangle at (10, 20) of 30 by 5 lands at (75, 10) as 5 by 30: its old
  // bottom edge becomes the left one.
  MoveRects([h](const QRect& r) { return QRect(h - r.y() - r.height(), r.x(), r.height(), r.width()); });
  page_ = platform::imaging::RotateQuarterTurn(page_);
  modified_ = true;
}

void PageDocument::Deskew() {
  RequirePage();
  BurnInRects();
  page_ = platform::imaging::Deskew(page_);
  modified_ = true;
}

void PageDocument::Despeckle(int strength) {
  RequirePage();
  page_ = platform::imaging::Despeckle(page_, strength);
  modified_ = true;
}

void PageDocument::ConvertToBlackAndWhite() {
  RequirePage();
  page_ = platform::imaging::ConvertToBlackAndWhite(page_);
  modified_ = true;
}

void PageDocument::Crop(const QRect& rect) {
  RequirePage();
  // Cropping into a local page first leaves page and marks alone if it throws, and gives the new
  // size the marks are cut to.
  Page cropped = platform::imaging::Crop(page_, rect);
  const QRect onNewPage(QPoint(0, 0), cropped.image.size());
  // The crop may reach over the page's edge, so the marks shift by the corner of the part on the
  // page. A crop from (-10, 40) starts at (0, 40), and a mark at (50, 60) moves to (50, 20).
  const QPoint origin = rect.intersected(page_.image.rect()).topLeft();
  MoveRects([&](const QRect& r) { return r.translated(-origin).intersected(onNewPage); });
  page_ = std::move(cropped);
  modified_ = true;
}

void PageDocument::RotateQuarterTurnLeft() {
  RequirePage();
  const int w = imageWidth();
  MoveRects([w](const QRect& r) { return QRect(r.y(), w - r.x() - r.width(), r.height(), r.width()); });
  page_ = platform::imaging::RotateQuarterTurnLeft(page_);
  modified_ = true;
}

void PageDocument::HalfTurn() {
  RequirePage();
  const int w = imageWidth(), h = imageHeight();
  MoveRects(
      [w, h](const QRect& r) { return QRect(w - r.x() - r.width(), h - r.y() - r.height(), r.width(), r.height()); });
  page_ = platform::imaging::HalfTurn(page_);
  modified_ = true;
}

void PageDocument::Invert() {
  RequirePage();
  page_ = platform::imaging::Invert(page_);
  modified_ = true;
}

void PageDocument::TrimBorder() {
  RequirePage();
  BurnInRects();
  if (std::optional<Page> trimmed = platform::imaging::TrimBorder(page_)) {
    page_ = std::move(*trimmed);
    modified_ = true;
  }
}

bool PageDocument::HasChanges() const {
  // The flag is tested first, which spares an untouched page the pixel comparison. Marks count
  // only once they are burnt in, as the groups are not compared.
  return modified_ && (page_.image != original_.image || page_.type != original_.type || page_.xDpi != original_.xDpi ||
                       page_.yDpi != original_.yDpi);
}

QString PageDocument::groupName(int index) const {
  if (index < 0 || index >= groupCount()) {
    throw common::QmError(common::kInvalidArgument, QStringLiteral("No mark group %1").arg(index));
  }
  return groups_[size_t(index)].name;
}

bool PageDocument::hasGroup(const QString& name) const {
  return std::any_of(groups_.begin(), groups_.end(), [&](const Group& g) { return g.name == name; });
}

PageDocument::Group* PageDocument::FindGroup(const QString& name) {
  for (Group& g : groups_) {
    if (g.name == name) return &g;
  }
  return nullptr;
}

void PageDocument::AddGroup(const QString& name) {
  if (!hasGroup(name)) groups_.push_back({name, {}, {}});
}

void PageDocument::DeleteGroup(const QString& name) {
  groups_.erase(std::remove_if(groups_.begin(), groups_.end(), [&](const Group& g) { return g.name == name; }),
                groups_.end());
  if (currentGroup_ == name) currentGroup_.clear();
  ClearSelection();
}

void PageDocument::SetCurrentGroup(const QString& name) {
  AddGroup(name);
  currentGroup_ = name;
}

std::vector<TextStamp> PageDocument::stamps(const QString& group) const {
  for (const Group& g : groups_) {
    if (g.name == group) return g.stamps;
  }
  return {};
}

void PageDocument::AddTextStamp(const QPoint& topLeft, const QString& text) {
  RequirePage();
  if (currentGroup_.isEmpty()) SetCurrentGroup(QString::fromLatin1(kDefaultGroup));
  // FindGroup cannot return null here: currentGroup_ is cleared whenever its group goes, and
  // SetCurrentGroup creates the group it names. The style is copied, so later style changes leave
  // this stamp alone.
  FindGroup(currentGroup_)->stamps.push_back({topLeft, text, style_});
  modified_ = true;
}

void PageDocument::AddFilledRect(const QString& group, const QRect& pageRect) {
  RequirePage();
  AddGroup(group);
  for (int i = 0; i < groupCount(); ++i) {
    if (groups_[size_t(i)].name != group) continue;
    groups_[size_t(i)].rects.push_back(pageRect.normalized());
    selectedGroup_ = i;
    selectedRect_ = int(groups_[size_t(i)].rects.size()) - 1;
  }
  modified_ = true;
}

std::vector<QRect> PageDocument::filledRects(const QString& group) const {
  for (const Group& g : groups_) {
    if (g.name == group) return g.rects;
  }
  return {};
}

bool PageDocument::hasFilledRects() const {
  return std::any_of(groups_.begin(), groups_.end(), [](const Group& g) { return !g.rects.empty(); });
}

void PageDocument::SelectMarkAt(QPoint pagePoint) {
  ClearSelection();
  for (int i = 0; i < groupCount(); ++i) {
    const std::vector<QRect>& rects = groups_[size_t(i)].rects;
    for (int k = 0; k < int(rects.size()); ++k) {
      // The search goes on after a hit, so the last one wins: the rectangle DrawMarks paints over
      // the others.
      if (rects[size_t(k)].contains(pagePoint)) {
        selectedGroup_ = i;
        selectedRect_ = k;
      }
    }
  }
}

QRect PageDocument::selectedMark() const {
  // selectedGroup_ alone tells whether there is a selection; ClearSelection leaves selectedRect_
  // with its old value.
  if (selectedGroup_ < 0) return {};
  return groups_[size_t(selectedGroup_)].rects[size_t(selectedRect_)];
}

void PageDocument::DeleteSelectedMarks() {
  if (selectedGroup_ < 0) return;
  std::vector<QRect>& rects = groups_[size_t(selectedGroup_)].rects;
  rects.erase(rects.begin() + selectedRect_);
  ClearSelection();
}

void PageDocument::DrawMarks(QPainter& painter) const {
  if (page_.isNull()) return;
  const int dpi = page_.yDpi > 0 ? page_.yDpi : kAssumedDpi;
  for (const Group& g : groups_) {
    for (const QRect& r : g.rects) painter.fillRect(r, Qt::black);
    for (const TextStamp& s : g.stamps) DrawStamp(painter, s, dpi, false);
  }
}

void PageDocument::BurnInRects() {
  if (!hasFilledRects()) return;
  page_.image = ImageForType(Burnt(page_, groups_, [](const Group&) { return true; }), page_.type);
  for (Group& g : groups_) g.rects.clear();
  ClearSelection();
  modified_ = true;
}

void PageDocument::BurnInMarks(const QStringList& keep) {
  RequirePage();
  const auto burns = [&keep](const Group& g) { return !keep.contains(g.name); };
  // The pixels are redrawn only if a group to be burnt holds a mark, so empty groups go without a
  // change to the page.
  if (std::any_of(groups_.begin(), groups_.end(),
                  [&](const Group& g) { return burns(g) && (!g.stamps.empty() || !g.rects.empty()); })) {
    page_.image = ImageForType(Burnt(page_, groups_, burns), page_.type);
    modified_ = true;
  }
  std::vector<Group> kept;
  for (Group& g : groups_) {
    if (!burns(g)) kept.push_back(std::move(g));
  }
  groups_ = std::move(kept);
  ClearSelection();
  if (!hasGroup(currentGroup_)) currentGroup_.clear();
}

void PageDocument::Save() {
  RequirePage();
  // Written first: if this throws, the modified flag and original_ stay as they were.
  WritePage(path_, pageNumber_, page_);
  original_ = page_;
  modified_ = false;
}

void PageDocument::SaveAs(const QString& path, FileType fileType, PageType pageType, Compression compression) const {
  // path_ and the modified flag stay as they are, so a later Save still goes to the file that was
  // opened.
  RequirePage();
  SavePage(path, page_, fileType, pageType, compression);
}

}  // namespace platform::imaging
