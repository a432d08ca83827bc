/*
 * Displays a run's progress by copying the engine's status model into labels, bars and a file
 * list. Positions are kept in twips and converted to pixels by the screen's resolution; the
 * constructor places the controls at their design size and resizeEvent stretches them afterwards.
 * Refresh compares the model's list version, selection and log counter with those last shown, and
 * takes the range of changed rows from the model, so a long list is not rebuilt at each call.
 */
#include "ferrywing/windows/transfer_status_window.h"

#include <algorithm>

#include <QHeaderView>
#include <QResizeEvent>
#include <QTextDocument>

#include "ferrywing/windows/editor_frame.h"

namespace ferrywing::windows {

namespace {

// These sizes are in twips, like the positions in the tables below.
constexpr int kMinimumWidth = 3000;
constexpr int kDesignWidth = 10590;
constexpr int kDesignHeight = 6660;
constexpr int kDesignListWidth = 10095;

// Vertical place of one section's title bar. Left edge and width are the same for all three, so
// they are not kept here.
struct TitleSpec {
  const char* text;
  int top;
  int height;
};
const TitleSpec kTitles[] = {
    {" Total Transfer Progress", 60, 250},
    {" Current Component", 1260, 255},
    {" Current File Set", 2400, 255},
};
// The frames of the three sections: top and height.
const std::pair<int, int> kShapes[] = {{270, 885}, {1440, 855}, {2640, 3855}};
// The three bars' tops.
const int kBarTops[] = {720, 1920, 2760};

}  // namespace

// A window of 10590 x 6660 gives titles of 10470, status lines of 10110, a third frame of 3960 and
// a list of 3360. The columns divide before multiplying: 10110 / 4 is 2527, so they become 7581
// and 2437. Only the width has a floor; a height of 2000 gives a frame of -700, which the caller
// has to clamp.
StatusLayout StatusWindowLayout(int width, int height) {
  StatusLayout layout;
  layout.width = std::max(width, kMinimumWidth);
  layout.titleWidth = layout.width - 120;
  layout.statusWidth = layout.titleWidth - 360;
  layout.shape3Height = height - 2700;
  layout.listHeight = layout.shape3Height - 600;
  layout.fileNameColumn = layout.statusWidth / 4 * 3;
  layout.progressColumn = layout.statusWidth / 4 - 90;
  return layout;
}

// A main window of 12000 x 8000 with a picture height of 500 and a margin of 400 gives 11700 x
// 7100. A main width of 200 would give -100, hence no place at all.
std::optional<StatusPlace> StatusWindowPlace(long long mainWidth, long long mainHeight, int picture1Height,
                                             int childFormMargin) {
  StatusPlace place;
  place.width = mainWidth - 300;
  place.height = mainHeight - picture1Height - childFormMargin;
  if (place.width < 0 || place.height < 0) return std::nullopt;
  return place;
}

// The model is held by reference and must outlive this window.
frmTransferStatus::frmTransferStatus(ferrywing::frmTransferStatus& model, QWidget* parent)
    : QWidget(parent), model_(model) {
  setObjectName(QStringLiteral("frmTransferStatus"));
  setWindowTitle(model_.caption);
  setAutoFillBackground(true);
  QPalette background = palette();
  background.setColor(QPalette::Window, palette().color(QPalette::HighlightedText));
  setPalette(background);

  QFont bold = font();
  bold.setPointSizeF(kEditorFontPoints);
  bold.setBold(true);
  // Later siblings are stacked above earlier ones, and the first title reaches down to 310 while
  // its frame starts at 270. Creating each frame before its title, and all frames before the
  // labels, bars and list, keeps the frames from covering them.
  for (size_t k = 0; k < 3; ++k) {
    auto* shape = new QFrame(this);
    shape->setObjectName(QStringLiteral("Shape%1").arg(k + 1));
    shape->setFrameShape(QFrame::Box);
    Place(shape, 60, kShapes[k].first, 10455, kShapes[k].second);
    shapes_[k] = shape;

    auto* title = new QLabel(QString::fromLatin1(kTitles[k].text), this);
    title->setObjectName(QStringLiteral("lblTitle%1").arg(k));
    title->setFont(bold);
    title->setFrameShape(QFrame::Box);
    title->setAutoFillBackground(true);
    QPalette titleColours = title->palette();
    titleColours.setColor(QPalette::Window, palette().color(QPalette::Highlight));
    titleColours.setColor(QPalette::WindowText, Qt::white);
    title->setPalette(titleColours);
    Place(title, 60, kTitles[k].top, 10455, kTitles[k].height);
    lblTitle_[k] = title;
  }

  auto whiteLabel = [this](const char* name, const char* text, int top) {
    auto* label = new QLabel(QString::fromLatin1(text), this);
    label->setObjectName(QString::fromLatin1(name));
    label->setAutoFillBackground(true);
    QPalette white = label->palette();
    white.setColor(QPalette::Window, Qt::white);
    label->setPalette(white);
    Place(label, 240, top, 10095, 255);
    return label;
  };
  lblOverallStatus_ = whiteLabel("lblOverallStatus", "Overall Status", 420);
  lblComStatus_ = whiteLabel("lblComStatus", "Display Current FileSet Being Transferred", 1620);

  for (size_t k = 0; k < 3; ++k) {
    auto* bar = new QProgressBar(this);
    bar->setObjectName(QStringLiteral("ProgressBar%1").arg(k + 1));
    // The model's progress values have to be percentages: QProgressBar ignores a value outside its
    // range and keeps the old one.
    bar->setRange(0, 100);
    bar->setValue(0);
    Place(bar, 240, kBarTops[k], 10095, 255);
    bars_[k] = bar;
  }

  ListView1_ = new QTreeWidget(this);
  ListView1_->setObjectName(QStringLiteral("ListView1"));
  ListView1_->setRootIsDecorated(false);
  ListView1_->setColumnCount(2);
  ListView1_->setHeaderLabels(model_.columns);
  ListView1_->headerItem()->setData(0, Qt::UserRole, QStringLiteral("FileName"));
  ListView1_->headerItem()->setData(1, Qt::UserRole, QStringLiteral("Transfer Progress"));
  Place(ListView1_, 240, 3120, kDesignListWidth, 3255);
  ListView1_->setColumnWidth(0, ToPixels(kDesignListWidth / 4 * 3));
  ListView1_->setColumnWidth(1, ToPixels(kDesignListWidth / 4 - 300));

  // The protocol clients' session log: kept, never shown.
  RichTextBox1_ = new QTextEdit(this);
  RichTextBox1_->setObjectName(QStringLiteral("RichTextBox1"));
  RichTextBox1_->setReadOnly(true);
  // As much as the model keeps: a long run must not grow with its files.
  RichTextBox1_->document()->setMaximumBlockCount(4096);
  Place(RichTextBox1_, 720, 1680, 8055, 4095);
  RichTextBox1_->hide();

  // Sizing comes last because resizeEvent uses all of the controls created above.
  resize(ToPixels(kDesignWidth), ToPixels(kDesignHeight));
}

// An inch has 1440 twips, so at 96 dpi a pixel is 15 twips and 200 pixels make 3000.
int frmTransferStatus::ToTwips(int pixels) const {
  return qRound(pixels * 1440.0 / logicalDpiX());
}

// Rounds to the nearest pixel, so converting there and back can shift a value: at 96 dpi 100 twips
// become 7 pixels, which are 105 twips.
int frmTransferStatus::ToPixels(long long twips) const {
  return int(qRound64(double(twips) * logicalDpiX() / 1440.0));
}

void frmTransferStatus::Place(QWidget* control, int left, int top, int width, int height) {
  control->setGeometry(ToPixels(left), ToPixels(top), ToPixels(width), ToPixels(height));
}

// Negative widths from a small window are clamped to zero; the height is left alone.
void frmTransferStatus::SetWidth(QWidget* control, int twips) {
  control->resize(ToPixels(std::max(twips, 0)), control->height());
}

void frmTransferStatus::SetHeight(QWidget* control, int twips) {
  control->resize(control->width(), ToPixels(std::max(twips, 0)));
}

// When the main window is too small the old geometry simply stays. Otherwise the new one leads to
// resizeEvent if the size differs.
void frmTransferStatus::ResizeForm(long long iWidth, long long iHeight, int picture1Height, int childFormMargin) {
  const std::optional<StatusPlace> place = StatusWindowPlace(iWidth, iHeight, picture1Height, childFormMargin);
  if (!place) return;
  setGeometry(ToPixels(place->left), ToPixels(place->top), ToPixels(place->width), ToPixels(place->height));
  update();
}

void frmTransferStatus::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  const StatusLayout layout = StatusWindowLayout(ToTwips(width()), ToTwips(height()));
  // At 96 dpi a width of 150 pixels is 2250 twips, so the window is widened to 200 pixels and this
  // pass ends without touching the controls.
  if (layout.width != ToTwips(width())) {
    // The floor: the next resize lays the controls out.
    resize(ToPixels(layout.width), height());
    return;
  }
  for (size_t k = 0; k < 3; ++k) {
    SetWidth(lblTitle_[k], layout.titleWidth);
    SetWidth(shapes_[k], layout.titleWidth);
    SetWidth(bars_[k], layout.statusWidth);
  }
  SetWidth(lblOverallStatus_, layout.statusWidth);
  SetWidth(lblComStatus_, layout.statusWidth);
  SetWidth(ListView1_, layout.statusWidth);
  // Only the third section grows with the window's height; the two above it keep theirs.
  SetHeight(shapes_[2], layout.shape3Height);
  SetHeight(ListView1_, layout.listHeight);
  ListView1_->setColumnWidth(0, ToPixels(std::max(layout.fileNameColumn, 0)));
  ListView1_->setColumnWidth(1, ToPixels(std::max(layout.progressColumn, 0)));
}

void frmTransferStatus::Refresh() {
  lblOverallStatus_->setText(model_.lblOverallStatus);
  lblComStatus_->setText(model_.lblComStatus);
  bars_[0]->setValue(model_.ProgressBar1);
  bars_[1]->setValue(model_.ProgressBar2);
  bars_[2]->setValue(model_.ProgressBar3);
  FillList();
  // The clients' log only grows during a run.
  const SessionTail& log = model_.RichTextBox1;
  if (log.written != shownLog_) {
    // `written` counts everything ever logged, while `text` may hold just the end of it. With 1000
    // shown, 1300 written and 200 kept, the 200 kept are appended and the 100 before them are
    // skipped.
    const qint64 fresh = std::min<qint64>(log.written - shownLog_, log.text.size());
    // insertPlainText writes at the cursor, so the cursor has to be at the end first.
    RichTextBox1_->moveCursor(QTextCursor::End);
    RichTextBox1_->insertPlainText(log.text.right(qsizetype(fresh)));
    shownLog_ = log.written;
  }
}

void frmTransferStatus::FillList() {
  const auto& items = model_.ListView1;
  const int count = int(items.size());
  // The row count is compared too, which catches a filled list whose version still equals the
  // initial 0.
  if (model_.listVersion != shownVersion_ || ListView1_->topLevelItemCount() != count) {
    shownVersion_ = model_.listVersion;
    ListView1_->clear();
    QList<QTreeWidgetItem*> rows;
    rows.reserve(count);
    for (const TransferListItem& item : items) {
      auto* row = new QTreeWidgetItem(QStringList{item.fileName, item.progress});
      row->setData(0, Qt::UserRole, item.key);
      rows.append(row);
    }
    ListView1_->addTopLevelItems(rows);
    // Clearing deleted the rows along with their selection, so the selected row must be set again
    // below.
    shownSelected_ = -1;
  }
  // Only the rows the run wrote since the last refresh.
  if (model_.changedFrom >= 0) {
    // The bound by count matters when the range outruns the list: 3 to 10 with 8 rows updates rows
    // 3 to 7. Resetting the range afterwards keeps the next refresh from repeating the work.
    for (qsizetype k = model_.changedFrom; k <= model_.changedTo && k < count; ++k) {
      ListView1_->topLevelItem(int(k))->setText(1, items[size_t(k)].progress);
    }
    model_.changedFrom = model_.changedTo = -1;
  }
  // An index outside the list counts as no selection.
  const int selected = model_.selectedIndex >= 0 && model_.selectedIndex < count ? int(model_.selectedIndex) : -1;
  if (selected == shownSelected_) return;
  if (shownSelected_ >= 0 && shownSelected_ < count) ListView1_->topLevelItem(shownSelected_)->setSelected(false);
  if (selected >= 0) {
    QTreeWidgetItem* row = ListView1_->topLevelItem(selected);
    row->setSelected(true);
    // Making the row current also lets the list scroll to it, so the file in progress stays in
    // view.
    ListView1_->setCurrentItem(row);
  }
  shownSelected_ = selected;
}

}  // namespace ferrywing::windows
