// The viewer's mouse tools on the offscreen platform: mouse events sent to
// imgEdit's viewport, pages made by ImageMagick, pixel counts by ImageMagick
// and text read by Tesseract.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPushButton>
#include <QRadioButton>
#include <cmath>
#include <optional>

#include "common/event_pump.h"
#include "platform/imaging/page_document.h"
#include "platform/imaging/widgets/page_view.h"
#include "quillmark/engine/driver/field_values.h"
#include "quillmark/mainwindow/index_panel.h"
#include "tests/quillmark/mainwindow/viewer_fixture.h"
#include "tests/support/imaging_tools.h"

using namespace quillmark;
using mainwindow_testing::ViewerTest;
using testing_support::Tool;

namespace {

// The values are the numbers at the end of the radio buttons' object names: Choose(kCrop) clicks
// "optMouse3".
enum : int { kZoomIn = 0, kRedact = 1, kSetField = 2, kCrop = 3, kHandPan = 4, kOcrToField = 5 };

// Plays the operator at the viewer. A test shows a page with Show, picks a tool with Choose, drags
// or clicks in viewport coordinates, and then reads the outcome in page pixels from Redactions,
// Zone or OcrZone.
class MouseTools : public ViewerTest {
 protected:
  MouseTools() {
    // Code that waits by pumping events must really deliver them here: the CancelBatch tests end
    // their recognition from a queued event.
    qm.services.Use(realPump);
    w->show();
  }
  // Zoom and scroll are set after the file is shown, since showing a file may apply the operator's
  // held zoom. With the scroll at 0,0 a viewport point p lies on page pixel p * 100 / zoom, so the
  // two agree at zoom 100.
  void Show(const QString& path, double zoom = 100) {
    qm.form.DisplayImages = true;
    w->SetCurrentFile(qm.Held(path));
    ASSERT_TRUE(view().imageDisplayed());
    view().SetZoom(zoom);
    view().SetScroll(0, 0);
  }
  void Choose(int tool) { qobject_cast<QRadioButton*>(Control(QString("optMouse%1").arg(tool)))->click(); }
  // `button` is the one that changed and `held` are those down after the event: a move has no
  // changed button, and a release no longer lists its own. The event is delivered before sendEvent
  // returns, so its effect can be checked on the next line.
  void Send(QEvent::Type type, QPoint at, Qt::MouseButton button, Qt::MouseButtons held) {
    QWidget* port = view().viewport();
    QMouseEvent event(type, QPointF(at), QPointF(port->mapToGlobal(at)), button, held, Qt::NoModifier);
    QApplication::sendEvent(port, &event);
  }
  // A left-button drag on the viewer, moved in one step.
  void Drag(QPoint from, QPoint to) {
    Send(QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton);
    Send(QEvent::MouseMove, to, Qt::NoButton, Qt::LeftButton);
    Send(QEvent::MouseButtonRelease, to, Qt::LeftButton, Qt::NoButton);
  }
  void RightClick(QPoint at) {
    Send(QEvent::MouseButtonPress, at, Qt::RightButton, Qt::RightButton);
    Send(QEvent::MouseButtonRelease, at, Qt::RightButton, Qt::NoButton);
  }
  // Only marks not yet burnt into the picture are listed, in page pixels whatever the zoom.
  std::vector<QRect> Redactions() const { return view().document().filledRects("Redaction"); }
  // A zone never set reads as 0,0 0 x 0, because toInt() gives 0 for an empty value.
  QRect Zone(int field) const {
    const FieldRow& row = qm.FieldDefs[size_t(field)];
    return QRect(row[Field::ZoneX].toInt(), row[Field::ZoneY].toInt(), row[Field::ZoneWidth].toInt(),
                 row[Field::ZoneHeight].toInt());
  }
  QRect OcrZone() const { return QRect(qm.job.OcrZoneX, qm.job.OcrZoneY, qm.job.OcrZoneWidth, qm.job.OcrZoneHeight); }

  common::EventPump realPump;
};

TEST_F(MouseTools, TheOptionsCarryTheirCaptionsAndZoomInIsSelectedAtStart) {
  const std::vector<std::pair<QString, QString>> expected = {
      {"Zoom In", "Zooms in on the drawn region"},
      {"Redact", "Black out the drawn region, hiding it from all users."},
      {"Set Field Coordinates", "Allows you to set the region to OCR or zoom in on for a field"},
      {"Crop", "Crop the image to the selected region."},
      {"Hand Pan", "Scrolls the image in all directions by holding the mouse button and moving around."},
      {"OCR to Field", "OCR the text in the selected region and insert the value into the currently selected field."}};
  for (int i = 0; i < 6; ++i) {
    auto* option = qobject_cast<QRadioButton*>(Control(QString("optMouse%1").arg(i)));
    ASSERT_NE(option, nullptr) << i;
    EXPECT_EQ(option->text(), expected[size_t(i)].first);
    EXPECT_EQ(option->toolTip(), expected[size_t(i)].second);
    EXPECT_EQ(option->isChecked(), i == 0);
    EXPECT_EQ(option->parent()->objectName(), "frmMouse");
  }
}

TEST_F(MouseTools, ZoomInHoldsTheZoomForTheNextPageAndARightClickZoomsOutOnlyHere) {
  MakeBatch({"a", "b"});
  Show(Dir("batch/page0.tif"));
  Drag({20, 20}, {120, 70});  // page 20,20 100 x 50
  const double zoomed = view().zoom();
  EXPECT_GT(zoomed, 400);
  // The held zoom is a whole percentage. The next page is therefore compared with this rounded
  // value further down and not with `zoomed`.
  EXPECT_EQ(qm.form.ViewerZoom.percent, qint32(std::lround(zoomed)));
  // The region's left edge, page pixel 20, must lie at the left of the view. At a zoom of 500, for
  // example, that is a scroll of 100.
  EXPECT_EQ(view().scrollX(), int(std::lround(20 * zoomed / 100)));
  EXPECT_TRUE(view().selectionRect().isEmpty());
  // SetCurrentFile is called directly, since Show would set a zoom of its own and hide whether the
  // old one was kept.
  w->SetCurrentFile(qm.Held(Dir("batch/page1.tif")));
  EXPECT_EQ(view().zoom(), double(qm.form.ViewerZoom.percent));

  view().SetZoom(100);
  RightClick({50, 50});
  EXPECT_EQ(view().zoom(), 75);
  EXPECT_EQ(qm.form.ViewerZoom.percent, qint32(std::lround(zoomed)));  // the operator's zoom stays
  // At the smallest zoom a right click has nowhere to go and must leave the value as it is.
  view().SetZoom(platform::imaging::kMinZoom);
  RightClick({1, 1});
  EXPECT_EQ(view().zoom(), platform::imaging::kMinZoom);
}

// The page is made larger than the others, 3000 x 3000, so that there is room to scroll. The hand
// and the scroll position go opposite ways: moving right lowers scrollX from 50 to 45, moving up
// raises scrollY from 50 to 55.
TEST_F(MouseTools, HandPanMovesThePageWithTheHand) {
  MakeBatch({"a"});
  MakePage("batch/page0.tif", "BIG", 3000, 3000);
  Show(Dir("batch/page0.tif"));
  Choose(kHandPan);
  EXPECT_FALSE(view().selectionEnabled());
  view().SetScroll(50, 50);
  w->imgEdit_MouseDown(Qt::LeftButton, {}, 1000, 1000);
  w->imgEdit_MouseMove(Qt::LeftButton, {}, 1070, 1000);  // 70 twips to the right at zoom 100
  EXPECT_EQ(view().scrollX(), 45);
  EXPECT_EQ(view().scrollY(), 50);
  w->imgEdit_MouseMove(Qt::LeftButton, {}, 1070, 930);  // and 70 up: the page goes up with the hand
  EXPECT_EQ(view().scrollY(), 55);
  w->imgEdit_MouseMove(Qt::NoButton, {}, 2000, 2000);  // no button held: no pan
  EXPECT_EQ(view().scrollX(), 45);
  // A drag of real mouse events draws no selection and pans.
  Send(QEvent::MouseButtonPress, {300, 300}, Qt::LeftButton, Qt::LeftButton);
  // 100 pixels left and up in the viewport, so this time both scroll values should grow.
  Send(QEvent::MouseMove, {200, 200}, Qt::NoButton, Qt::LeftButton);
  Send(QEvent::MouseButtonRelease, {200, 200}, Qt::LeftButton, Qt::NoButton);
  EXPECT_GT(view().scrollX(), 45);
  EXPECT_EQ(view().pointer(), Qt::ClosedHandCursor);
}

TEST_F(MouseTools, CropCutsTheShownPageToTheDrawnRegion) {
  MakeBatch({"a"});
  Show(Dir("batch/page0.tif"), 50);
  Choose(kCrop);
  Drag({10, 20}, {110, 70});  // page 20,40 200 x 100
  EXPECT_EQ(view().document().imageWidth(), 200);
  EXPECT_EQ(view().document().imageHeight(), 100);
  // The crop is a change to the document in memory that still has to be saved.
  EXPECT_TRUE(view().document().isModified());
  EXPECT_EQ(OcrZone(), QRect(0, 0, 0, 0));  // the OCR zone is not touched
}

// A drag in viewport coordinates at a given zoom, with the redaction it must leave behind.
struct DragCase {
  const char* name;
  double zoom;
  QPoint from, to;
  // Empty where the drag must leave no mark at all.
  std::optional<QRect> stored;  // the redaction in page pixels
};

class Drags : public MouseTools, public ::testing::WithParamInterface<DragCase> {};

// Each drag starts on a freshly shown page, so at most one mark can result, and comparing the
// whole list also catches a second one.
TEST_P(Drags, AreNormalisedAndClippedToThePage) {
  const DragCase& c = GetParam();
  MakeBatch({"a"});  // 400 x 300 pages
  Show(Dir("batch/page0.tif"), c.zoom);
  Choose(kRedact);
  Drag(c.from, c.to);
  if (c.stored) {
    EXPECT_EQ(Redactions(), std::vector<QRect>{*c.stored}) << c.name;
  } else {
    EXPECT_TRUE(Redactions().empty()) << c.name;
  }
}

// At zoom 50 the drag from 300,200 to 100,100 runs from page 600,400 to 200,200. Clipped to 400 x
// 300 that leaves 200,200 200 x 100. The drag starting at 250,200 begins at page x 500, right of
// the page, and leaves nothing. At zoom 800 a width of 3 viewport pixels is 0.375 of a page pixel,
// too little for a mark.
INSTANTIATE_TEST_SUITE_P(
    Cases, Drags,
    ::testing::Values(DragCase{"plain", 100, {10, 10}, {110, 60}, QRect(10, 10, 100, 50)},
                      DragCase{"reversed", 100, {110, 60}, {10, 10}, QRect(10, 10, 100, 50)},
                      DragCase{"fromTheCorner", 100, {0, 0}, {40, 20}, QRect(0, 0, 40, 20)},
                      DragCase{"fromBeyondThePage", 50, {300, 200}, {100, 100}, QRect(200, 200, 200, 100)},
                      DragCase{"beyondTheView", 100, {350, 250}, {5000, 5000}, QRect(350, 250, 50, 50)},
                      DragCase{"whollyOffThePage", 50, {250, 200}, {300, 260}, std::nullopt},
                      DragCase{"click", 100, {30, 30}, {30, 30}, std::nullopt},
                      DragCase{"subPixelAtHighZoom", 800, {40, 40}, {43, 90}, std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

// A run of answers to the field number question, and the field that must hold the zone afterwards.
struct AnswerCase {
  const char* name;
  std::vector<std::optional<QString>> inputs;  // the field numbers typed, nullopt for Cancel
  // Answers to "Cancel set OCR zone?", which follows an entry that is no valid field number. No
  // asks for the number again, Yes gives up.
  std::vector<common::MsgResult> cancelAnswers;
  // Counts from 0, while the operator types from 1: "5" is stored in field 4.
  int storedIn;  // -1: nothing stored
};

class SetFieldAnswers : public MouseTools, public ::testing::WithParamInterface<AnswerCase> {};

// The handler is called directly with a rectangle in view coordinates. At zoom 50 the rectangle
// 100,200 300 x 40 doubles to 200,400 600 x 80 on the page, which is why a page of 2000 x 2000 is
// used.
TEST_P(SetFieldAnswers, TakeAWholeFieldNumberOrAskToCancel) {
  const AnswerCase& c = GetParam();
  MakeBatch({"a"});
  MakePage("batch/page0.tif", {}, 2000, 2000);
  for (int f = 0; f <= 4; ++f) SetField(f, "Text");
  Show(Dir("batch/page0.tif"), 50);
  Choose(kSetField);
  size_t answer = 0;
  for (const auto& input : c.inputs) {
    prompter.QueueInput(input);
    // Each entry is paired with the next cancel answer while there are any. For an empty entry
    // followed by " 2 " only the first needs one, since the second is accepted.
    if (answer < c.cancelAnswers.size()) prompter.QueueAnswer(c.cancelAnswers[answer++]);
  }
  // Cleared just before the call, so that a true value afterwards can only come from storing the
  // zone.
  qm.batch.SettingsChanged = false;
  w->imgEdit_SelectionRectDrawn(QRect(100, 200, 300, 40));
  EXPECT_EQ(OcrZone(), QRect(200, 400, 600, 80)) << c.name;  // the drawn rectangle stays in the OCR zone
  // All five fields are checked, so a zone put into the wrong row fails as surely as a missing
  // one.
  for (int f = 0; f <= 4; ++f)
    EXPECT_EQ(Zone(f), f == c.storedIn ? QRect(200, 400, 600, 80) : QRect(0, 0, 0, 0)) << c.name << " field " << f;
  EXPECT_EQ(qm.batch.SettingsChanged, c.storedIn >= 0);
  const auto& calls = prompter.calls();
  ASSERT_FALSE(calls.empty());
  EXPECT_EQ(calls[0].input.prompt, "Enter the field number for this zone.  Enter any non-number to cancel.");
  EXPECT_EQ(calls[0].input.title, "Set OCR Zone");
  EXPECT_EQ(calls[0].input.defaultText, "1");
  for (const auto& call : calls)
    if (!call.isInput) {
      EXPECT_EQ(call.message.text, "Cancel set OCR zone?");
      EXPECT_EQ(call.message.title, "Cancel?");
    }
}

using R = common::MsgResult;
// "6" is one past the five fields. "2.5" and "1e1" are numbers but not plain whole ones, and are
// refused like "abc". Spaces around a good number do no harm: " 2 " stores in field 1.
INSTANTIATE_TEST_SUITE_P(
    Cases, SetFieldAnswers,
    ::testing::Values(AnswerCase{"zero", {"0"}, {R::Yes}, -1}, AnswerCase{"countPlusOne", {"6"}, {R::Yes}, -1},
                      AnswerCase{"text", {"abc"}, {R::Yes}, -1}, AnswerCase{"fraction", {"2.5"}, {R::Yes}, -1},
                      AnswerCase{"exponent", {"1e1"}, {R::Yes}, -1}, AnswerCase{"empty", {""}, {R::Yes}, -1},
                      AnswerCase{"cancelThenYes", {std::nullopt}, {R::Yes}, -1},
                      AnswerCase{"cancelThenNoThenGood", {std::nullopt, " 2 "}, {R::No}, 1},
                      AnswerCase{"last", {"5"}, {}, 4}),
    [](const auto& info) { return std::string(info.param.name); });

// The zone is drawn on page 2, so a count taken from the first page of the file would not match.
TEST_F(MouseTools, OmrCountsTheBlackPixelsOfTheShownPageAsImageMagickDoes) {
  const QString file = MakeMultiPage("batch/three.tif", 3);
  UseBatch({"three.tif"}, {""});
  SetField(0, "OMR");
  Show(file, 100);
  w->MoveNext();  // page 2
  ASSERT_EQ(view().page(), 2);
  Choose(kSetField);
  prompter.QueueInput("1");
  w->imgEdit_SelectionRectDrawn(QRect(0, 0, 200, 150));
  // The first call is the question for the field number, the second the message with the count.
  ASSERT_EQ(prompter.calls().size(), 2u);
  // ImageMagick counts pages from 0 and the viewer from 1, so index 1 here is the viewer's page 2.
  const long long count = testing_support::MagickBlackPixels(file, 1, 0, 0, 200, 150);
  // A blank region would let a count of 0 agree with anything that finds nothing.
  ASSERT_GT(count, 0);
  EXPECT_EQ(
      prompter.calls()[1].message.text,
      QString("Pixel count for selected area is %1.  Template setting for OMR fields should be the minimum number "
              "of pixels to consider this box 'checked'")
          .arg(count));
  EXPECT_EQ(prompter.calls()[1].message.title, "Set OMR Region");
  EXPECT_EQ(Zone(0), QRect(0, 0, 200, 150));
}

// The message about the colour page takes the place of the pixel count, but it does not stop the
// zone from being stored.
TEST_F(MouseTools, OmrOnAColourPageSaysSoAndStoresTheZone) {
  const QString file = MakePage("batch/colour.jpg", "COLOUR", 400, 300);
  UseBatch({"colour.jpg"}, {""});
  SetField(0, "OMR");
  Show(file, 100);
  Choose(kSetField);
  prompter.QueueInput("1");
  w->imgEdit_SelectionRectDrawn(QRect(10, 10, 50, 50));
  ASSERT_EQ(prompter.calls().size(), 2u);
  EXPECT_EQ(prompter.calls()[1].message.text, "OMR is only supported with Black & White images.");
  EXPECT_EQ(prompter.calls()[1].message.title, "Quillmark");
  EXPECT_EQ(Zone(0), QRect(10, 10, 50, 50));
}

TEST_F(MouseTools, OcrToFieldAppendsTheZonesTextAndMovesTheFocusPastListFields) {
  MakeBatch({"INV"});
  // At 300 dpi a 14 point font is about 58 pixels high, and the baseline is at y 200, so the
  // rectangle 60,120 300 x 120 used below encloses the digits.
  Tool("convert", {"-size", "800x400", "xc:white", "-units", "PixelsPerInch", "-density", "300", "-font",
                   "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", "-pointsize", "14", "-fill", "black", "-draw",
                   "text 100,200 '123'", "-monochrome", "-compress", "Group4", Dir("batch/page0.tif")});
  // The kinds are arranged so that going on from field 0 has to pass a list and a fixed field
  // before it reaches field 3, and going on from field 3 has only a list left before the wrap.
  SetField(0, "Text");
  SetField(1, "List");
  SetField(2, "Fixed");
  SetField(3, "Text");
  SetField(4, "List");
  w->RefreshIndex();
  qm.job.AppendOcrToField = true;
  qm.job.TempFolder = Dir("temp");
  QDir().mkpath(qm.job.TempFolder);
  Show(Dir("batch/page0.tif"), 100);
  w->frmIndex()->cboIndex(0)->setEditText("INV");
  qm.form.FocusedFieldIndex = 0;
  // An odd value to recognise: the recognition may use the job's OCR zone for the drawn rectangle,
  // but must put this back when it is done.
  qm.job.OcrZoneX = 7;
  Choose(kOcrToField);
  // Set again so that the rectangle passed next, in view coordinates, equals page pixels.
  view().SetZoom(100);
  w->imgEdit_SelectionRectDrawn(QRect(60, 120, 300, 120));
  // The recognised "123" is added to the "INV" already there, because AppendOcrToField is on.
  EXPECT_EQ(w->frmIndex()->cboIndex(0)->currentText(), "INV123");
  EXPECT_EQ(qm.form.FocusedFieldIndex, 3);
  EXPECT_EQ(OcrZone(), QRect(7, 0, 0, 0));  // restored
  EXPECT_TRUE(qm.form.OcrDone);
  // From the last fillable field the focus wraps to field 0.
  view().SetZoom(100);
  view().SetScroll(0, 0);
  w->imgEdit_SelectionRectDrawn(QRect(60, 120, 300, 120));
  EXPECT_EQ(w->frmIndex()->cboIndex(3)->currentText(), "123");
  EXPECT_EQ(qm.form.FocusedFieldIndex, 0);
}

TEST_F(MouseTools, F12AndARightClickDeleteTheSelectedRedactionUnburnt) {
  MakeBatch({"a"});
  // A copy of the untouched file, to show at the end that neither the marks nor their removal ever
  // reached the disk.
  QFile::copy(Dir("batch/page0.tif"), Dir("original.tif"));
  Show(Dir("batch/page0.tif"), 100);
  Choose(kRedact);
  Drag({10, 10}, {60, 60});
  Drag({100, 100}, {150, 150});
  ASSERT_EQ(Redactions().size(), 2u);
  view().setFocus();
  QKeyEvent f12(QEvent::KeyPress, Qt::Key_F12, Qt::NoModifier);
  // Only the second mark goes, so the newest redaction must have been selected without a click on
  // it.
  QApplication::sendEvent(&view(), &f12);  // the one just drawn
  EXPECT_EQ(Redactions(), std::vector<QRect>{QRect(10, 10, 50, 50)});
  Send(QEvent::MouseButtonPress, {20, 20}, Qt::LeftButton, Qt::LeftButton);  // a click selects it
  Send(QEvent::MouseButtonRelease, {20, 20}, Qt::LeftButton, Qt::NoButton);
  RightClick({20, 20});
  EXPECT_TRUE(Redactions().empty());
  EXPECT_EQ(view().page(), 1);
  EXPECT_TRUE(testing_support::SameTiff(Dir("batch/page0.tif"), Dir("original.tif")));
  // With no mark selected F12 is the window's again.
  QKeyEvent again(QEvent::ShortcutOverride, Qt::Key_F12, Qt::NoModifier);
  // Events start out accepted. Only after ignore() does isAccepted() tell whether the view claimed
  // the key, and a key it does not claim remains free for the window's shortcut.
  again.ignore();
  QApplication::sendEvent(&view(), &again);
  EXPECT_FALSE(again.isAccepted());
}

// OcrDone set to false stands for a recognition still running. The same drag leaves a mark in the
// other redaction tests, so the empty list is due to that flag.
TEST_F(MouseTools, ARectangleDuringARecognitionChangesNothing) {
  MakeBatch({"a"});
  Show(Dir("batch/page0.tif"), 100);
  Choose(kRedact);
  qm.form.OcrDone = false;
  Drag({10, 10}, {60, 60});
  EXPECT_TRUE(Redactions().empty());
  // Ends the pretended recognition before the window is destroyed.
  qm.form.OcrDone = true;
}

// Zooming onto a field's zone gives the view a region much as a drag does, so with Crop chosen it
// could cut the page. The page must keep its width of 2000, and Crop must still be the chosen
// tool.
TEST_F(MouseTools, FieldZoomingZoomsOntoTheZoneAndGivesBackTheOperatorsTool) {
  MakeBatch({"a"});
  MakePage("batch/page0.tif", {}, 2000, 1600);
  Show(Dir("batch/page0.tif"), 100);
  Choose(kCrop);
  w->ZoomOntoZone(QRect(400, 300, 200, 100));
  EXPECT_TRUE(qobject_cast<QRadioButton*>(Control("optMouse3"))->isChecked());
  EXPECT_EQ(view().document().imageWidth(), 2000);  // not cropped
  EXPECT_GT(view().zoom(), 100);
  EXPECT_EQ(qm.form.ViewerZoom.percent, qint32(std::lround(view().zoom())));
  const QPointF corner = view().DisplayToImage(QPointF(0, 0));
  // The zone's top left corner must come to the view's corner. The 3 pixels of tolerance allow for
  // a scroll position in whole pixels.
  EXPECT_NEAR(corner.x(), 400, 3);
  EXPECT_NEAR(corner.y(), 300, 3);
}

// A file format and page on which the redaction is saved and then read back by other programs.
struct RedactCase {
  const char* name;
  const char* file;  // in the folder "batch"
  int page;          // 1-based
  // False for the JPEG, which is compressed with loss: its other pixels may change on saving, so
  // only the black area and the missing word are checked.
  bool tiff;
};

class RedactionReadBack : public MouseTools, public ::testing::WithParamInterface<RedactCase> {
 protected:
  // Line breaks and runs of spaces become single spaces, so the search does not depend on how the
  // text was laid out.
  QString Words(const QString& image) { return Tool("tesseract", {image, "stdout"}).simplified(); }
};

// The word on the redacted page is blacked out in the file and gone for
// Tesseract; the rest of a TIFF page and its other pages stay as they were.
TEST_P(RedactionReadBack, TheSavedPageHidesTheWordAndKeepsTheRest) {
  const RedactCase& c = GetParam();
  const QString file = Dir(QString("batch/") + c.file);
  const QStringList args{"-units", "PixelsPerInch", "-density", "200", "-font", "DejaVu-Sans", "-pointsize", "24"};
  QStringList pages;
  // Three pages are made when a later page of a TIFF is to be redacted, otherwise one. SECRET goes
  // only on the page under test, and the others get "PUBLIC 1" and so on.
  for (int i = 1; i <= (c.tiff && c.page > 1 ? 3 : 1); ++i)
    pages << "("
          << "-size"
          << "400x300"
          << "xc:white"
          << "-fill"
          << "black"
          << "-annotate"
          << "+20+60" << QString(i == c.page ? "SECRET" : "PUBLIC %1").arg(i) << ")";
  QStringList kind = c.tiff ? QStringList{"-monochrome", "-compress", "Group4"} : QStringList{"-quality", "92"};
  Tool("convert", QStringList(args) << pages << kind << file);
  // Taken before the viewer opens the file, as the reference for everything that must not change.
  QFile::copy(file, Dir("original"));
  UseBatch({c.file}, {""});
  Show(file, 100);
  for (int p = 1; p < c.page; ++p) w->MoveNext();
  ASSERT_EQ(view().page(), c.page);
  Choose(kRedact);
  // The lower right point is not part of the mark: 300 - 10 and 80 - 10 give 290 x 70. ImageMagick
  // includes both corners when it draws, so the reference page below uses 10,10 to 299,79 for the
  // same area.
  Drag({10, 10}, {300, 80});  // page 10,10 290 x 70
  w->SaveShownPage();
  const int index = c.page - 1;
  // All 20300 pixels must be black, so even one pixel showing through fails.
  EXPECT_EQ(testing_support::MagickBlackPixels(file, index, 10, 10, 290, 70), 290 * 70) << c.name;
  const QString shown = Dir("shown.png");
  Tool("convert", {QString("%1[%2]").arg(file).arg(index), shown});
  EXPECT_FALSE(Words(shown).contains("SECRET")) << Words(shown).toStdString();
  if (!c.tiff) return;
  // The rest of the page: the original with the same rectangle drawn by ImageMagick.
  Tool("convert", {QString("%1[%2]").arg(Dir("original")).arg(index), "-fill", "black", "-draw",
                   "rectangle 10,10 299,79", "-monochrome", Dir("expected.tif")});
  EXPECT_TRUE(testing_support::SamePixels(QString("%1[%2]").arg(file).arg(index), Dir("expected.tif")));
  QDir().mkpath(Dir("split/new"));
  QDir().mkpath(Dir("split/old"));
  Tool("tiffsplit", {file, Dir("split/new/p")});
  Tool("tiffsplit", {Dir("original"), Dir("split/old/p")});
  // tiffsplit names the pages in order, so after sorting by name the entry i is page i of the
  // file, and the same name stands for the same page in both folders.
  const QStringList names = QDir(Dir("split/new")).entryList(QDir::Files, QDir::Name);
  ASSERT_EQ(names.size(), c.page > 1 ? 3 : 1);
  for (int i = 0; i < names.size(); ++i) {
    // The redacted page differs on purpose and has been compared above.
    if (i == index) continue;
    // tiffcmp ends with 0 only if the two files agree, so the other pages must come through the
    // save unchanged.
    EXPECT_EQ(
        testing_support::RunTool("tiffcmp", {Dir("split/old/") + names[i], Dir("split/new/") + names[i]}).exitCode, 0)
        << names[i].toStdString();
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, RedactionReadBack,
                         ::testing::Values(RedactCase{"g4", "one.tif", 1, true},
                                           RedactCase{"pageTwoOfThree", "three.tif", 2, true},
                                           RedactCase{"jpeg", "photo.jpg", 1, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(MouseTools, ARedactionSurvivesATurnACropAndLeavingThePage) {
  const QString file = Dir("batch/three.tif");
  // Two pages, so that MoveNext has somewhere to go and leaving the page can be tested.
  Tool("convert",
       {"-size", "400x300", "xc:white", "-size", "400x300", "xc:white", "-monochrome", "-compress", "Group4", file});
  UseBatch({"three.tif"}, {""});
  Show(file, 100);
  Choose(kRedact);
  Drag({100, 50}, {140, 70});  // page 100,50 40 x 20
  w->RotateLeft();             // saved at once, the mark turned with the page
  // The saved page is turned but has no black in it, so the mark is not burnt in by this save and
  // can still be changed.
  EXPECT_EQ(testing_support::MagickBlackPixels(file, 0, 0, 0, 300, 400), 0);
  // Turned left on a page 400 wide, the old y 50 becomes x, the new y is 400 - (100 + 40) = 260,
  // and width and height change places.
  EXPECT_EQ(Redactions(), std::vector<QRect>{QRect(50, 260, 20, 40)});
  Choose(kCrop);
  Drag({0, 200}, {200, 400});  // page 0,200 200 x 200
  // The crop starts at y 200, so the mark moves up from 260 to 60 and keeps its size.
  EXPECT_EQ(Redactions(), std::vector<QRect>{QRect(50, 60, 20, 40)});
  w->MoveNext();  // leaving the page saves it with the redaction burnt in
  // Both counts are 800: the mark is wholly black, and nothing outside it is.
  EXPECT_EQ(testing_support::MagickBlackPixels(file, 0, 0, 0, 200, 200), 20 * 40);
  EXPECT_EQ(testing_support::MagickBlackPixels(file, 0, 50, 60, 20, 40), 20 * 40);
  w->MoveBack();
  // Back on the page the redaction is part of the picture and no longer a mark that could be
  // selected or deleted.
  EXPECT_FALSE(view().document().hasFilledRects());
}

// Marking for deletion and unmarking, twice, never touch the redaction; the
// next file and back show it burnt into the saved page.
TEST_F(MouseTools, ARedactionSurvivesMarkAndUnmarkTwiceAndTheNextFileAndBack) {
  MakeBatch({"a", "b"});
  w->SetupJobInProgressScreen();
  Show(Dir("batch/page0.tif"), 100);
  Choose(kRedact);
  Drag({100, 50}, {140, 70});  // page 100,50 40 x 20
  for (int round = 0; round < 2; ++round) {
    // Only marking asks a question. The second click in each round takes the mark off again and
    // has no answer queued for it.
    prompter.QueueAnswer(common::MsgResult::Yes);
    w->mIndexDelete_Click();
    ASSERT_EQ(qm.batch.BatchFiles->at(0)[BatchFile::Mark], "1");
    EXPECT_EQ(Redactions(), std::vector<QRect>{QRect(100, 50, 40, 20)}) << round;
    w->mIndexDelete_Click();
    ASSERT_EQ(qm.batch.BatchFiles->at(0)[BatchFile::Mark], "0");
    EXPECT_EQ(Redactions(), std::vector<QRect>{QRect(100, 50, 40, 20)}) << round;
  }
  w->cmdDocNext_Click();
  ASSERT_EQ(qm.batch.CurrentFileIndex, 1);
  w->cmdDocPrevious_Click();
  ASSERT_EQ(qm.batch.CurrentFileIndex, 0);
  // No mark remains, but the 800 pixels in the file are black: going to the next file burnt the
  // redaction in.
  EXPECT_FALSE(view().document().hasFilledRects());
  EXPECT_EQ(testing_support::MagickBlackPixels(Dir("batch/page0.tif"), 0, 100, 50, 40, 20), 40 * 20);
}

// Whether OCR is on decides when the question comes, and the answer decides whether the batch
// ends.
struct CancelCase {
  const char* name;
  bool ocrEnabled;
  common::MsgResult answer;
  bool cancelled;
};

class CancelBatch : public MouseTools, public ::testing::WithParamInterface<CancelCase> {};

// The recognition "finishes" from the event queue; the question of ending
// the batch must not come before it has.
TEST_P(CancelBatch, WaitsForTheRecognitionWhenOcrIsOnThenAsks) {
  const CancelCase& c = GetParam();
  MakeBatch({"a"});
  qm.job.OcrEnabled = c.ocrEnabled;
  qm.form.OcrDone = false;
  // Stays empty until the queued call below has run, so "never ran" can be told from "ran with no
  // question asked".
  std::optional<size_t> askedBeforeTheEnd;
  // Queued and not called at once, so it runs only when events are processed. With OCR on,
  // cmdCancelBatch_Click has to process them while it waits, or OcrDone would never become true.
  QMetaObject::invokeMethod(
      w.get(),
      [&] {
        askedBeforeTheEnd = prompter.calls().size();
        qm.form.OcrDone = true;
      },
      Qt::QueuedConnection);
  prompter.QueueAnswer(c.answer);
  w->cmdCancelBatch_Click();
  ASSERT_EQ(prompter.calls().size(), 1u) << c.name;
  EXPECT_EQ(prompter.calls()[0].message.title, "Clear Batch");
  EXPECT_EQ(qm.form.CancelRequested, c.cancelled);
  EXPECT_EQ(qm.batch.JobIdle, c.cancelled);
  if (c.ocrEnabled) {
    // The queued call ran before any question, so it saw 0 calls.
    EXPECT_EQ(askedBeforeTheEnd, std::optional<size_t>(0u));
  } else {
    // Nothing has run the queued call yet in this case. It must run before the test returns,
    // because it refers to a local variable.
    QCoreApplication::processEvents();
    EXPECT_EQ(askedBeforeTheEnd, std::optional<size_t>(1u));  // asked at once, before the recognition's end
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, CancelBatch,
                         ::testing::Values(CancelCase{"waitsThenNo", true, R::No, false},
                                           CancelCase{"waitsThenYes", true, R::Yes, true},
                                           CancelCase{"ocrOffAsksAtOnce", false, R::Yes, true}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace

namespace {

// Nothing in this test ever finishes the recognition, so OcrDone can be true afterwards only if
// ending the job sets it.
TEST_F(MouseTools, EndJobGivesUpTheRecognitionItEnds) {
  MakeBatch({"a"});
  qm.form.OcrDone = false;
  prompter.QueueAnswer(common::MsgResult::Yes);
  w->mEnd_Click();
  EXPECT_TRUE(qm.form.OcrDone);
  EXPECT_TRUE(qm.batch.JobIdle);
}

}  // namespace

namespace {

// One command that leaves the redacted page, with the page it starts from.
struct LeaveCase {
  const char* name;
  int page;             // the page of the three-page file redacted
  const char* command;  // menu entry, or the Save Index button
  // The answer for a command that asks for a number first, left empty for the others.
  std::optional<QString> input;
};

class RedactionLeavesThePage : public MouseTools, public ::testing::WithParamInterface<LeaveCase> {};

// A batch that is not split: the three-page file is one navigable unit,
// walked page by page. Whatever command leaves the redacted page, the page
// in the file holds the black rectangle.
TEST_P(RedactionLeavesThePage, TheRedactionIsBurntIntoTheFile) {
  const LeaveCase& c = GetParam();
  const QString file = MakeMultiPage("batch/three.tif", 3);
  MakePage("batch/next.tif", "next");
  UseBatch({"three.tif", "next.tif"}, {"a", "b"});
  qm.job.SplitMultiPageInput = false;
  w->SetupJobInProgressScreen();
  // Shows the batch's first file. The walk to the wanted page starts from there and is checked
  // before anything is drawn.
  LoadIndex(qm);
  for (int page = 1; page < c.page; ++page) w->MoveNext();
  ASSERT_EQ(view().page(), c.page);
  // Loading and moving may have set another zoom or scroll. The drag below counts on viewport
  // points being page pixels.
  view().SetZoom(100);
  view().SetScroll(0, 0);
  // The area must be white beforehand, or black pixels already in the page could pass for the
  // redaction.
  ASSERT_EQ(testing_support::MagickBlackPixels(file, c.page - 1, 300, 200, 40, 20), 0);
  Choose(kRedact);
  Drag({300, 200}, {340, 220});  // page 300,200 40 x 20, clear of the page's label
  ASSERT_EQ(Redactions().size(), 1u);
  if (c.input) prompter.QueueInput(*c.input);
  // Save Index is a button on the index panel and is clicked there. The other commands are actions
  // of the window, found by object name.
  if (QString(c.command) == "cmdSetIndex")
    w->frmIndex()->cmdSetIndex()->click();
  else
    qobject_cast<QAction*>(Control(QString::fromLatin1(c.command)))->trigger();
  // Read from the file and not from the viewer, right after the command: all 800 pixels must
  // already be black on disk.
  EXPECT_EQ(testing_support::MagickBlackPixels(file, c.page - 1, 300, 200, 40, 20), 40 * 20) << c.name;
}

// F6 and F7 run while the batch's first file is already the one shown, and F9 runs from page 1 as
// well as page 2. The redaction must be saved in these cases too.
INSTANTIATE_TEST_SUITE_P(
    Cases, RedactionLeavesThePage,
    ::testing::Values(LeaveCase{"F2FirstPage", 2, "mMoveFirst", {}}, LeaveCase{"F3LastPage", 2, "mMoveLast", {}},
                      LeaveCase{"F4PreviousPage", 2, "mPrevious", {}}, LeaveCase{"F5NextPage", 2, "mNext", {}},
                      LeaveCase{"F6FirstDocument", 2, "mDocFirst", {}},
                      LeaveCase{"F7PreviousDocument", 2, "mDocPrevious", {}},
                      LeaveCase{"F8NextDocument", 2, "mDocNext", {}},
                      LeaveCase{"F9LastDocumentFromPage1", 1, "mDocLast", {}},
                      LeaveCase{"F9LastDocument", 2, "mDocLast", {}},
                      LeaveCase{"F11Jump", 2, "mJump", QString("2")}, LeaveCase{"F12NextBlank", 2, "mNextBlank", {}},
                      LeaveCase{"SaveIndex", 2, "cmdSetIndex", {}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
