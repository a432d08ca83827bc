// The viewer's mouse tools: the "Mouse Action" options, the mouse and key
// handlers of imgEdit, the zone editor with its OMR count, OCR to Field and
// the batch Cancel button. Every step runs with its failure skipped.

#include <QComboBox>
#include <QFile>
#include <QFileInfo>
#include <QGroupBox>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QVBoxLayout>
#include <cmath>

#include "common/file_tools.h"
#include "platform/imaging/page_file.h"
#include "platform/imaging/widgets/page_view.h"
#include "quillmark/engine/batch/region_pixels.h"
#include "quillmark/engine/driver/run_job.h"
#include "quillmark/engine/reading/ocr_image.h"
#include "quillmark/engine/values/text_cleanup.h"
#include "quillmark/engine/viewer/mouse_rules.h"
#include "quillmark/mainwindow/index_panel.h"
#include "quillmark/mainwindow/main_window.h"
#include "quillmark/mainwindow/viewer_support.h"
#include "ui_main_window.h"

namespace quillmark {

namespace {

enum MouseTool { kZoomIn = 0, kRedact = 1, kSetFieldCoordinates = 2, kCrop = 3, kHandPan = 4, kOcrToField = 5 };

struct MouseOption {
  const char* caption;
  const char* toolTip;
};

constexpr MouseOption kMouseOptions[] = {
    {"Zoom In", "Zooms in on the drawn region"},
    {"Redact", "Black out the drawn region, hiding it from all users."},
    {"Set Field Coordinates", "Allows you to set the region to OCR or zoom in on for a field"},
    {"Crop", "Crop the image to the selected region."},
    {"Hand Pan", "Scrolls the image in all directions by holding the mouse button and moving around."},
    {"OCR to Field", "OCR the text in the selected region and insert the value into the currently selected field."},
};

// Redactions keep to a group of their own: the deletion cross makes its
// group current, and unmarking or the page save drops that group whole.
const QString kRedactionGroup = QStringLiteral("Redaction");

// The key that deletes the selected marks.
constexpr int kDeleteMarksKey = Qt::Key_F12;

// A right click zooms out by this factor.
constexpr double kZoomOutFactor = 0.75;

// Clean-up flags of OCR to Field: line breaks to blanks, blanks and line
// breaks cut from both ends.
constexpr int kOcrToFieldClean = 11;

constexpr int kTwipsPerInch = 1440;

Qt::CursorShape PointerFor(int tool) {
  switch (tool) {
    case kHandPan: return Qt::OpenHandCursor;
    case kRedact: return Qt::PointingHandCursor;
    case kZoomIn:
    case kCrop: return Qt::CrossCursor;
    case kSetFieldCoordinates:
    case kOcrToField: return Qt::SizeAllCursor;
    default: return Qt::ArrowCursor;
  }
}

// A whole number, blanks around it allowed; anything else is no field number.
std::optional<int> FieldNumber(const std::optional<QString>& answer) {
  if (!answer) return std::nullopt;
  static const QRegularExpression whole(QStringLiteral("^\\s*[+-]?\\d{1,9}\\s*$"));
  if (!whole.match(*answer).hasMatch()) return std::nullopt;
  return answer->trimmed().toInt();
}

void SetOcrZone(JobSettings& job, const QRect& zone) {
  job.OcrZoneX = zone.x();
  job.OcrZoneY = zone.y();
  job.OcrZoneWidth = zone.width();
  job.OcrZoneHeight = zone.height();
}

}  // namespace

void frmQuillmark::BuildMouseTools() {
  QGroupBox* frame = frmIndex_->frmMouse();
  auto* layout = new QVBoxLayout(frame);
  layout->setContentsMargins(6, 2, 6, 2);
  layout->setSpacing(0);
  for (int i = 0; i < int(optMouse_.size()); ++i) {
    auto* option = new QRadioButton(QString::fromLatin1(kMouseOptions[i].caption), frame);
    option->setObjectName(QStringLiteral("optMouse%1").arg(i));
    option->setProperty("index", i);
    option->setToolTip(QString::fromLatin1(kMouseOptions[i].toolTip));
    layout->addWidget(option);
    optMouse_[size_t(i)] = option;
    connect(option, &QRadioButton::clicked, this, [this, i] { optMouse_Click(i); });
  }
  optMouse_[kZoomIn]->setChecked(true);
  imgEdit_->SetSelectionEnabled(true);
  imgEdit_->SetPointer(PointerFor(kZoomIn));
  imgEdit_->setFocusPolicy(Qt::StrongFocus);
  imgEdit_->SetMarkKey(kDeleteMarksKey);

  // The view reports display pixels; the handlers take the viewer's mouse
  // coordinates, twips at the screen's logical resolution.
  const auto twips = [this](int pixels) { return int(std::lround(pixels * double(kTwipsPerInch) / logicalDpiX())); };
  connect(imgEdit_, &platform::imaging::PageView::mouseDown, this,
          [this, twips](Qt::MouseButton button, Qt::KeyboardModifiers shift, QPoint at) {
            imgEdit_MouseDown(button, shift, twips(at.x()), twips(at.y()));
          });
  connect(imgEdit_, &platform::imaging::PageView::mouseMoved, this,
          [this, twips](Qt::MouseButtons buttons, Qt::KeyboardModifiers shift, QPoint at) {
            imgEdit_MouseMove(buttons, shift, twips(at.x()), twips(at.y()));
          });
  connect(imgEdit_, &platform::imaging::PageView::selectionDrawn, this,
          [this](const QRect& selection) { imgEdit_SelectionRectDrawn(selection); });
  connect(imgEdit_, &platform::imaging::PageView::keyDown, this, [this](int key) { imgEdit_KeyDown(key); });
  connect(ui_->cmdCancelBatch, &QPushButton::clicked, this, [this] { cmdCancelBatch_Click(); });
}

// Field zooming: a selection drawn by the program while Zoom In is selected
// zooms onto the zone and holds that zoom for the following pages.
void frmQuillmark::ZoomOntoZone(const QRect& zone) {
  if (!ShownImageSize()) return;
  const int noted = MouseAction();
  optMouse_Click(kZoomIn);
  mFull_Click();
  const double k = imgEdit_->zoom() / 100.0;
  const auto shown = [k](int pixels) { return int(std::lround(pixels * k)); };
  imgEdit_->DrawSelectionRect(QRect(shown(zone.x()) - imgEdit_->scrollX(), shown(zone.y()) - imgEdit_->scrollY(),
                                    shown(zone.width()), shown(zone.height())));
  optMouse_Click(noted);
}

int frmQuillmark::MouseAction() const {
  for (int i = 0; i < int(optMouse_.size()); ++i)
    if (optMouse_[size_t(i)]->isChecked()) return i;
  return kZoomIn;
}

void frmQuillmark::optMouse_Click(int index) {
  if (index < 0 || index >= int(optMouse_.size())) return;
  optMouse_[size_t(index)]->setChecked(true);
  imgEdit_->SetSelectionEnabled(index != kHandPan);
  imgEdit_->SetPointer(PointerFor(index));
}

void frmQuillmark::imgEdit_MouseDown(Qt::MouseButton button, Qt::KeyboardModifiers, int x, int y) {
  if (!imgEdit_->imageDisplayed()) return;
  const int tool = MouseAction();
  if (button == Qt::LeftButton) {
    PanAnchorX = x;
    PanAnchorY = y;
    imgEdit_->SetSelectionEnabled(tool != kHandPan);
    imgEdit_->SetPointer(tool == kHandPan ? Qt::ClosedHandCursor : Qt::ArrowCursor);
    if (tool == kRedact && !RecordPinned()) {
      // A click on a redaction selects it (for F12 or a right click).
      const double perPixel = logicalDpiX() / double(kTwipsPerInch);
      imgEdit_->document().SelectMarkAt(imgEdit_->DisplayToImage(QPointF(x * perPixel, y * perPixel)).toPoint());
      imgEdit_->Refresh();
    }
  } else if (button == Qt::RightButton) {
    Quietly([&] {
      if (tool == kRedact) {
        if (RecordPinned()) return;  // the page stays as the wait took it
        imgEdit_->document().DeleteSelectedMarks();
      } else {
        // The operator's zoom (UserZoom) stays: the next page is shown as before.
        imgEdit_->SetZoom(imgEdit_->zoom() * kZoomOutFactor);
      }
      imgEdit_->Refresh();
    });
  }
}

void frmQuillmark::imgEdit_MouseMove(Qt::MouseButtons buttons, Qt::KeyboardModifiers, int x, int y) {
  if (qm_.batch.CurrentFile.IsEmpty() || !QFileInfo::exists(qm_.batch.CurrentFile.ToOpen())) return;
  const int tool = MouseAction();
  if (tool == kHandPan && buttons != Qt::NoButton) {
    for (const ScrollStep& step : PanSteps(imgEdit_->zoom(), QPoint(PanAnchorX, PanAnchorY), QPoint(x, y)))
      imgEdit_->Scroll(int(step.direction), step.amount);
    PanAnchorX = x;
    PanAnchorY = y;
  }
  imgEdit_->SetSelectionEnabled(tool != kHandPan);
  if (tool != kHandPan || buttons == Qt::NoButton) imgEdit_->SetPointer(PointerFor(tool));
}

void frmQuillmark::imgEdit_KeyDown(int key) {
  if (key != kDeleteMarksKey || RecordPinned()) return;
  Quietly([this] {
    imgEdit_->document().DeleteSelectedMarks();
    imgEdit_->Refresh();
  });
}

void frmQuillmark::imgEdit_SelectionRectDrawn(const QRect& selection) {
  if (selection.isEmpty()) return;  // the clearing rectangle, a click
  // While a recognition or a save waits, the page and the boxes stay as they are.
  if (RecordPinned() || !imgEdit_->imageDisplayed()) {
    imgEdit_->DrawSelectionRect(QRect());
    return;
  }
  const std::optional<QRect> zone =
      SelectionOnPage(selection, imgEdit_->zoom(), imgEdit_->scrollX(), imgEdit_->scrollY());
  if (zone) {
    switch (MouseAction()) {
      case kZoomIn:
        Quietly([&] {
          imgEdit_->ZoomOnto(*zone);
          qm_.form.ViewerZoom.percent = qint32(std::lround(imgEdit_->zoom()));
        });
        break;
      case kRedact: Quietly([&] { imgEdit_->document().AddFilledRect(kRedactionGroup, *zone); }); break;
      case kSetFieldCoordinates: SetFieldCoordinates(*zone); break;
      case kOcrToField: OcrToField(*zone); break;
      case kCrop: Quietly([&] { imgEdit_->document().Crop(*zone); }); break;
      default: break;
    }
  }
  Quietly([this] {
    imgEdit_->DrawSelectionRect(QRect());
    imgEdit_->Refresh();
  });
}

void frmQuillmark::SetFieldCoordinates(const QRect& zone) {
  SetOcrZone(qm_.job, zone);
  common::Prompter& prompter = qm_.services.prompter();
  int field = -1;
  while (field < 0) {
    const std::optional<int> n = FieldNumber(
        prompter.Input({QStringLiteral("Enter the field number for this zone.  Enter any non-number to cancel."),
                        QStringLiteral("Set OCR Zone"), QStringLiteral("1")}));
    if (n && *n >= 1 && *n <= qm_.MaxFieldIndex + 1) {
      field = *n - 1;
    } else if (prompter.Message(QStringLiteral("Cancel set OCR zone?"), QStringLiteral("Cancel?"),
                                common::MsgButtons::YesNo) == common::MsgResult::Yes) {
      return;
    }
  }
  if (size_t(field) >= qm_.FieldDefs.size()) return;
  FieldRow& row = qm_.FieldDefs[size_t(field)];
  if (row[Field::FieldType] == QStringLiteral("OMR")) {
    const platform::imaging::PageDocument& page = imgEdit_->document();
    if (page.pageType() == platform::imaging::PageType::BlackAndWhite && !page.isModified()) {
      // The page shown, which need not be the file's first.
      const qint32 count =
          CountRegionPixels(page.path(), zone.x(), zone.y(), zone.width(), zone.height(), page.page() - 1);
      prompter.Message(QStringLiteral("Pixel count for selected area is %1.  Template setting for OMR fields should be "
                                      "the minimum number of pixels to consider this box 'checked'")
                           .arg(count),
                       QStringLiteral("Set OMR Region"), common::MsgButtons::OK, common::MsgIcon::Information);
    } else {
      prompter.Message(QStringLiteral("OMR is only supported with Black & White images."), QStringLiteral("Quillmark"),
                       common::MsgButtons::OK);
    }
  }
  row[Field::ZoneX] = QString::number(zone.x());
  row[Field::ZoneY] = QString::number(zone.y());
  row[Field::ZoneWidth] = QString::number(zone.width());
  row[Field::ZoneHeight] = QString::number(zone.height());
  // Drawn zones are job settings: quitting asks before they are lost.
  qm_.batch.SettingsChanged = true;
}

void frmQuillmark::OcrToField(const QRect& zone) {
  const QRect remembered(qm_.job.OcrZoneX, qm_.job.OcrZoneY, qm_.job.OcrZoneWidth, qm_.job.OcrZoneHeight);
  SetOcrZone(qm_.job, zone);
  const int field = qm_.form.FocusedFieldIndex;
  // The page as the operator sees it (unsaved crop, turns and redactions),
  // read from a copy so the shown page and its file stay as they are.
  QString shown;
  Quietly([&] {
    platform::imaging::PageDocument copy = imgEdit_->document();
    copy.DeleteGroup(QStringLiteral("DELETE"));
    copy.BurnInMarks();
    shown = common::JoinPath(qm_.TempFolder(), QStringLiteral("OCRPAGE.tif"));
    copy.SaveAs(shown, platform::imaging::FileType::Tiff, copy.pageType(), copy.compression());
  });
  const common::HeldFile file = qm_.batch.CurrentFile;
  const qint32 fileIndex = qm_.batch.CurrentFileIndex;
  const QString batch = qm_.batch.BatchFolder;
  mFull_Click();
  QString text = shown.isEmpty() ? QString() : OCRImage(qm_, shown, false);
  common::RemoveInOwnFolder(shown);  // made above, in the job's own temporary folder
  SetOcrZone(qm_.job, remembered);
  // Another document came up during the wait: the text is not its own.
  if (file != qm_.batch.CurrentFile || fileIndex != qm_.batch.CurrentFileIndex || batch != qm_.batch.BatchFolder)
    return;
  QComboBox* box = frmIndex_->cboIndex(field);
  if (!box || size_t(field) >= qm_.FieldDefs.size()) return;
  text = CleanText(text, kOcrToFieldClean, QStringLiteral(" "));
  text = ConvertCase(text, qm_.FieldDefs[size_t(field)][Field::ZoneCaseFixing].toInt());
  box->setEditText(qm_.job.AppendOcrToField ? box->currentText() + text : text);
  const int next = NextFillableField(qm_.FieldDefs, qm_.MaxFieldIndex, field);
  qm_.form.FocusedFieldIndex = qint16(next);
  if (QComboBox* nextBox = frmIndex_->cboIndex(next)) nextBox->setFocus();
}

// A redaction is never dropped unseen: before another page or file is
// shown, unsaved redactions are burnt in and the page is saved.
void frmQuillmark::SaveRedactions() {
  platform::imaging::PageDocument& page = imgEdit_->document();
  if (!page.isOpen() || !page.hasFilledRects()) return;
  bool saved = false;
  Quietly([&] {
    QStringList keep;
    for (int i = 0; i < page.groupCount(); ++i)
      if (page.groupName(i) != kRedactionGroup) keep << page.groupName(i);
    page.BurnInMarks(keep);
    page.Save();
    saved = true;
  });
  if (saved) RenewFileText(common::HeldFile(page.path()));  // the path the page was opened by
}

void frmQuillmark::cmdCancelBatch_Click() {
  if (qm_.job.OcrEnabled) {
    while (!qm_.form.OcrDone) qm_.services.pump().WaitForEvents();
  }
  CancelBatch(qm_);
}

}  // namespace quillmark
