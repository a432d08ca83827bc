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
  font.setPixelSize(std::max(1, int(std::lround(stamp.style.pointSize * dpi / 72.0))));
  painter.setFont(font);
  painter.setPen(stamp.style.colour);
  QString text = stamp.text;
  text.replace(QRegularExpression(QStringLiteral("\r\n|\n\r|\r")), QStringLiteral("\n"));
  const QRect area(stamp.topLeft, QSize(1 << 20, 1 << 20));
  painter.drawText(area, Qt::AlignLeft | Qt::AlignTop, text);
}

}  // namespace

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
}

void PageDocument::SetPage(int page) {
  RequirePage();
  Load(page);
}

void PageDocument::Load(int page) {
  page_ = ReadPage(path_, page);
  original_ = page_;
  pageNumber_ = page;
  modified_ = false;
  groups_.clear();
  currentGroup_.clear();
}

void PageDocument::RequirePage() const {
  if (page_.isNull()) throw common::QmError(common::kInvalidArgument, QStringLiteral("No image is loaded"));
}

void PageDocument::RotateQuarterTurn() {
  RequirePage();
  page_ = platform::imaging::RotateQuarterTurn(page_);
  modified_ = true;
}

void PageDocument::Deskew() {
  RequirePage();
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
  page_ = platform::imaging::Crop(page_, rect);
  modified_ = true;
}

void PageDocument::RotateQuarterTurnLeft() {
  RequirePage();
  page_ = platform::imaging::RotateQuarterTurnLeft(page_);
  modified_ = true;
}

void PageDocument::HalfTurn() {
  RequirePage();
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
  if (std::optional<Page> trimmed = platform::imaging::TrimBorder(page_)) {
    page_ = std::move(*trimmed);
    modified_ = true;
  }
}

bool PageDocument::HasChanges() const {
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
  if (!hasGroup(name)) groups_.push_back({name, {}});
}

void PageDocument::DeleteGroup(const QString& name) {
  groups_.erase(std::remove_if(groups_.begin(), groups_.end(), [&](const Group& g) { return g.name == name; }),
                groups_.end());
  if (currentGroup_ == name) currentGroup_.clear();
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
  FindGroup(currentGroup_)->stamps.push_back({topLeft, text, style_});
  modified_ = true;
}

void PageDocument::DrawMarks(QPainter& painter) const {
  if (page_.isNull()) return;
  const int dpi = page_.yDpi > 0 ? page_.yDpi : kAssumedDpi;
  for (const Group& g : groups_) {
    for (const TextStamp& s : g.stamps) DrawStamp(painter, s, dpi, false);
  }
}

void PageDocument::BurnInMarks(const QStringList& keep) {
  RequirePage();
  std::vector<Group> kept;
  std::vector<const TextStamp*> burnt;
  for (const Group& g : groups_) {
    if (keep.contains(g.name)) continue;
    for (const TextStamp& s : g.stamps) burnt.push_back(&s);
  }
  if (!burnt.empty()) {
    QImage canvas = page_.image.convertToFormat(QImage::Format_RGB32);
    {
      QPainter painter(&canvas);
      // Black and white pages get crisp glyphs rather than grey edges to threshold.
      painter.setRenderHint(QPainter::TextAntialiasing, page_.type != PageType::BlackAndWhite);
      const int dpi = page_.yDpi > 0 ? page_.yDpi : kAssumedDpi;
      for (const TextStamp* s : burnt) DrawStamp(painter, *s, dpi, page_.type == PageType::BlackAndWhite);
    }
    page_.image = ImageForType(canvas, page_.type);
    modified_ = true;
  }
  for (Group& g : groups_) {
    if (keep.contains(g.name)) kept.push_back(std::move(g));
  }
  groups_ = std::move(kept);
  if (!hasGroup(currentGroup_)) currentGroup_.clear();
}

void PageDocument::Save() {
  RequirePage();
  WritePage(path_, pageNumber_, page_);
  original_ = page_;
  modified_ = false;
}

void PageDocument::SaveAs(const QString& path, FileType fileType, PageType pageType, Compression compression) const {
  RequirePage();
  SavePage(path, page_, fileType, pageType, compression);
}

}  // namespace platform::imaging
