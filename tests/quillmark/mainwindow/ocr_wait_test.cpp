// The OCR wait in the window: Timer1's ticks called by the test, over a
// recognition that ends when the test says so (the engine's queue, cancel
// and delivery are the real ones; only the reading is the test's).
#include <gtest/gtest.h>

#include <QComboBox>
#include <QDir>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTimer>
#include <condition_variable>
#include <memory>
#include <mutex>

#include "common/event_pump.h"
#include "common/text_file.h"
#include "platform/imaging/widgets/page_view.h"
#include "platform/ocr/ocr_engine.h"
#include "quillmark/engine/reading/ocr_image.h"
#include "quillmark/mainwindow/index_panel.h"
#include "tests/quillmark/mainwindow/viewer_fixture.h"

using namespace quillmark;
using mainwindow_testing::ViewerTest;
using R = common::MsgResult;

namespace {

const QString kHung =
    "OCR processing is taking a long time and may have encountered an error.  Do you want to keep waiting?";

// Requests are read one after the other; the k-th ends when the test has
// called Finish k times, with the k-th text, whether or not it was given up.
class RecognitionOnCommand {
 public:
  ~RecognitionOnCommand() {
    std::lock_guard lock(state_->mutex);
    state_->closing = true;
    state_->changed.notify_all();
  }
  std::shared_ptr<platform::ocr::OcrEngine> Engine() const {
    return std::make_shared<platform::ocr::OcrEngine>(
        [state = state_](const platform::ocr::OcrRequest&, const std::atomic<bool>&) {
          std::unique_lock lock(state->mutex);
          const size_t me = ++state->started;
          state->changed.notify_all();
          state->changed.wait(lock, [&] { return state->closing || state->texts.size() >= me; });
          if (state->texts.size() < me) return platform::ocr::OcrResult{platform::ocr::OcrStatus::Failed, {}, "closed"};
          return platform::ocr::OcrResult{platform::ocr::OcrStatus::Done, state->texts[me - 1], {}};
        });
  }
  void Finish(const QString& text) {
    std::lock_guard lock(state_->mutex);
    state_->texts.push_back(text);
    state_->changed.notify_all();
  }
  // Blocks until the worker is reading the n-th request.
  void WaitStarted(size_t n) {
    std::unique_lock lock(state_->mutex);
    state_->changed.wait(lock, [&] { return state_->started >= n; });
  }

 private:
  struct State {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<QString> texts;
    size_t started = 0;
    bool closing = false;
  };
  std::shared_ptr<State> state_ = std::make_shared<State>();
};

// A scripted prompter that runs a step of the test while its next box is open.
class PrompterWithStep : public common::ScriptedPrompter {
 public:
  std::function<void()> whileOpen;
  common::MsgResult Message(const common::MessageRequest& request) override {
    if (whileOpen) std::exchange(whileOpen, nullptr)();
    return ScriptedPrompter::Message(request);
  }
  using ScriptedPrompter::Message;
};

class OcrWait : public ViewerTest {
 protected:
  OcrWait() {
    qm.services.Use(realPump);
    qm.services.Use(boxes);
    qm.services.Use(engine);
    qm.job.TempFolder = Dir("temp");
    QDir().mkpath(qm.job.TempFolder);
    w->show();
    timer = w->findChild<QTimer*>("Timer1");
    if (!timer) return;
    startInterval = timer->interval();
    startedActive = timer->isActive();
    // The ticks are the test's own calls; a day-long interval keeps the
    // clock out of them.
    timer->setInterval(24 * 3600 * 1000);
  }
  ~OcrWait() override { qm.services.Use(prompter); }
  // Runs inside the wait that the next call starts.
  // (The recognition's preparation yields to the window before it waits.)
  void During(std::function<void()> step) {
    QTimer::singleShot(0, w.get(), [this, step = std::move(step)]() mutable {
      if (timer->isActive())
        step();
      else
        During(std::move(step));
    });
  }
  size_t Asked() const { return boxes.calls().size(); }

  common::EventPump realPump;
  PrompterWithStep boxes;
  RecognitionOnCommand recognition;
  std::shared_ptr<platform::ocr::OcrEngine> engine = recognition.Engine();
  QTimer* timer = nullptr;
  int startInterval = 0;
  bool startedActive = true;
};

TEST_F(OcrWait, Timer1TicksEvery15SecondsAndOnlyInsideAWait) {
  ASSERT_NE(timer, nullptr);
  EXPECT_EQ(startInterval, 15000);
  EXPECT_FALSE(startedActive);
}

// The text of a redacted file goes as soon as the page is saved; when its
// new reading is given up the file keeps no text at all.
TEST_F(OcrWait, ARedactionSaveWhoseReadingIsGivenUpLeavesNoText) {
  const QString file = MakePage("batch/doc.tif", "SECRET");
  const QString side = Dir("batch/doc.txt");
  UseBatch({"doc.tif"}, {""});
  (*qm.batch.BatchFiles)[0][BatchFile::SideText] = "SECRET";
  common::WriteTextFile(side, "SECRET");
  w->SetCurrentFile(qm.Held(file));
  view().document().AddFilledRect("Redaction", QRect(0, 0, 200, 100));
  bool sideDuring = true;
  QString entryDuring = "?";
  boxes.QueueAnswer(R::No);
  During([&] {
    sideDuring = QFile::exists(side);
    entryDuring = (*qm.batch.BatchFiles)[0][BatchFile::SideText];
    w->Timer1_Timer();
    w->Timer1_Timer();
  });
  w->SaveShownPage();
  EXPECT_FALSE(sideDuring);
  EXPECT_EQ(entryDuring, "");
  EXPECT_EQ((*qm.batch.BatchFiles)[0][BatchFile::SideText], "");
  EXPECT_FALSE(QFile::exists(side));
  EXPECT_EQ(Asked(), 1u);
}

struct WaitCase {
  const char* name;
  int pages;
  bool prompt;
  int ticks;
  R lastAnswer;  // the answer to the last question; the others are Yes
  QString text;  // what the wait gives back
};

class WaitTable : public OcrWait, public ::testing::WithParamInterface<WaitCase> {};

// n ticks ask nothing, tick n + 1 asks "OCR Hung" and every tick after it
// asks again while the answer is Yes; No ends the wait with no text, and the
// recognition's late end changes nothing. With the prompt off nothing asks.
TEST_P(WaitTable, AsksAfterNPlusOneTicksUntilTheRecognitionEndsOrIsGivenUp) {
  const WaitCase& c = GetParam();
  qm.program.EnableOcrPrompt = c.prompt;
  const QString file = MakeMultiPage("batch/pages.tif", c.pages);
  const int questions = c.prompt ? std::max(0, c.ticks - c.pages) : 0;
  for (int q = 1; q < questions; ++q) boxes.QueueAnswer(R::Yes);
  if (questions > 0) boxes.QueueAnswer(c.lastAnswer);
  QString panel;
  bool running = false;
  std::vector<size_t> asked;
  During([&] {
    panel = w->StatusPanel(3);
    running = timer->isActive();
    for (int t = 0; t < c.ticks; ++t) {
      w->Timer1_Timer();
      asked.push_back(Asked());
    }
    if (!qm.form.OcrDone) recognition.Finish("the page's text");
  });
  const QString text = OCRImage(qm, file, true);
  EXPECT_EQ(text, c.text) << c.name;
  EXPECT_EQ(panel, QString("%1 pages.  Estimated time: %2 seconds.").arg(c.pages).arg(4 * c.pages));
  EXPECT_TRUE(running);
  EXPECT_FALSE(timer->isActive());
  std::vector<size_t> expected;
  for (int t = 1; t <= c.ticks; ++t) expected.push_back(size_t(c.prompt ? std::max(0, t - c.pages) : 0));
  EXPECT_EQ(asked, expected);
  for (const auto& call : boxes.calls()) {
    EXPECT_EQ(call.message.text, kHung);
    EXPECT_EQ(call.message.title, "OCR Hung");
    EXPECT_EQ(call.message.buttons, common::MsgButtons::YesNo);
    EXPECT_EQ(call.message.icon, common::MsgIcon::Question);
  }
  EXPECT_TRUE(qm.form.OcrDone);
  if (c.text.isEmpty()) {
    EXPECT_FALSE(engine->IsPending(1)) << "given up: nothing of it arrives";
    EXPECT_FALSE(QFile::exists(Dir("temp/OCRTEMP.txt")));
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, WaitTable,
                         ::testing::Values(WaitCase{"onePageKeptWaiting", 1, true, 4, R::Yes, "the page's text"},
                                           WaitCase{"threePagesGivenUp", 3, true, 5, R::No, ""},
                                           WaitCase{"onePageGivenUpAtOnce", 1, true, 2, R::No, ""},
                                           WaitCase{"promptOffNeverAsks", 2, false, 9, R::No, "the page's text"}),
                         [](const auto& info) { return std::string(info.param.name); });

// A tick that comes while "OCR Hung" is open asks nothing more, and a No
// given after the recognition ended keeps its text.
TEST_F(OcrWait, OneQuestionAtATimeAndALateNoChangesNothing) {
  const QString file = MakeMultiPage("batch/one.tif", 1);
  boxes.QueueAnswer(R::No);
  size_t askedWhileOpen = 0;
  boxes.whileOpen = [&] {
    w->Timer1_Timer();
    w->Timer1_Timer();
    askedWhileOpen = Asked();
    recognition.Finish("ended meanwhile");
    while (!qm.form.OcrDone) realPump.WaitForEvents();
  };
  During([&] {
    w->Timer1_Timer();
    w->Timer1_Timer();
  });
  EXPECT_EQ(OCRImage(qm, file, true), "ended meanwhile");
  EXPECT_EQ(askedWhileOpen, 0u) << "the open question is not yet recorded, and no other came";
  EXPECT_EQ(Asked(), 1u);
}

class OcrToFieldWait : public OcrWait {
 protected:
  OcrToFieldWait() {
    MakeBatch({"OLD"});
    SetField(0, "Text");
    SetField(1, "Text");
    w->RefreshIndex();
    qm.form.DisplayImages = true;
    w->SetCurrentFile(qm.Held(Dir("batch/page0.tif")));
    view().SetZoom(100);
    view().SetScroll(0, 0);
    w->frmIndex()->cboIndex(0)->setEditText("OLD");
    qm.form.FocusedFieldIndex = 0;
    qobject_cast<QRadioButton*>(Control("optMouse5"))->click();
  }
  void DrawZone() { w->imgEdit_SelectionRectDrawn(QRect(10, 10, 200, 100)); }
  QString Box(int field) const { return w->frmIndex()->cboIndex(field)->currentText(); }
};

// No ends the wait with an empty text; the given-up recognition's result,
// arriving later, never becomes the next field's text.
TEST_F(OcrToFieldWait, NoEmptiesTheFieldAndTheLateResultNeverReachesTheNext) {
  boxes.QueueAnswer(R::No);
  During([&] {
    recognition.WaitStarted(1);
    w->Timer1_Timer();
    w->Timer1_Timer();
  });
  DrawZone();
  EXPECT_EQ(Box(0), "");
  EXPECT_EQ(qm.form.FocusedFieldIndex, 1);
  recognition.Finish("LATE");  // the first request ends now, given up
  During([&] {
    recognition.WaitStarted(2);
    recognition.Finish("OWN");
  });
  DrawZone();
  EXPECT_EQ(Box(1), "OWN");
  EXPECT_EQ(Box(0), "");
  EXPECT_EQ(Asked(), 1u);
}

// While the recognition is waited for, the page and the batch stay put:
// page, document and index commands and further rectangles are ignored;
// the view still zooms.
TEST_F(OcrToFieldWait, CommandsThatChangeThePageOrBoxesAreIgnoredDuringTheWait) {
  MakeBatch({"a", "b"});
  w->SetupJobInProgressScreen();
  w->SetCurrentFile(qm.Held(Dir("batch/page0.tif")));
  w->frmIndex()->cboIndex(0)->setEditText("OLD");
  qm.form.FocusedFieldIndex = 0;
  double zoomBefore = 0;
  double zoomDuring = 0;
  During([&] {
    recognition.WaitStarted(1);
    for (const char* name : {"cmdDocNext", "cmdRotateLeft", "cmdSetIndex"})
      if (auto* button = w->frmIndex()->findChild<QPushButton*>(name)) button->click();
    for (const char* name : {"mDocNext", "mIndexDelete", "mRight", "mOpen"})
      if (auto* action = w->findChild<QAction*>(name)) action->trigger();
    w->imgEdit_SelectionRectDrawn(QRect(20, 20, 50, 50));  // a second OCR to Field
    zoomBefore = view().zoom();
    w->findChild<QAction*>("mActual")->trigger();
    zoomDuring = view().zoom();
    recognition.Finish("READ");
  });
  view().SetZoom(50);
  DrawZone();
  EXPECT_EQ(qm.batch.CurrentFileIndex, 0);
  EXPECT_EQ(qm.AsNamed(qm.batch.CurrentFile), Dir("batch/page0.tif"));
  EXPECT_EQ(view().document().imageWidth(), 400) << "not turned";
  EXPECT_EQ(qm.batch.BatchFiles->at(0)[BatchFile::Mark], "0");
  EXPECT_EQ(Box(0), "READ");
  EXPECT_NE(zoomDuring, zoomBefore) << "the view zooms";
  EXPECT_TRUE(boxes.calls().empty());
  // Once the wait is over the same command acts.
  w->frmIndex()->findChild<QPushButton*>("cmdDocNext")->click();
  EXPECT_EQ(qm.batch.CurrentFileIndex, 1);
}

struct CancelDuringWait {
  const char* name;
  R answer;  // to "Clear Batch"
  bool cancelled;
  QString box;  // field 0 after the wait
};

class CancelInAWait : public OcrToFieldWait, public ::testing::WithParamInterface<CancelDuringWait> {};

// Cancel pressed while the recognition runs asks nothing until it has
// ended; then the batch question comes, before the field gets its text.
TEST_P(CancelInAWait, AsksOnlyOnceTheRecognitionHasEnded) {
  const CancelDuringWait& c = GetParam();
  qm.job.OcrEnabled = true;
  boxes.QueueAnswer(c.answer);
  size_t askedBeforeTheEnd = 99;
  During([&] {
    QTimer::singleShot(0, w.get(), [&] {
      recognition.WaitStarted(1);
      askedBeforeTheEnd = Asked();
      recognition.Finish("READ");
    });
    Control("cmdCancelBatch")->setProperty("visible", true);
    qobject_cast<QPushButton*>(Control("cmdCancelBatch"))->click();
  });
  DrawZone();
  EXPECT_EQ(askedBeforeTheEnd, 0u);
  ASSERT_EQ(Asked(), 1u);
  EXPECT_EQ(boxes.calls()[0].message.title, "Clear Batch");
  EXPECT_EQ(qm.form.CancelRequested, c.cancelled);
  EXPECT_EQ(qm.batch.JobIdle, c.cancelled);
  EXPECT_EQ(Box(0), c.box);
}

INSTANTIATE_TEST_SUITE_P(Cases, CancelInAWait,
                         ::testing::Values(CancelDuringWait{"noKeepsTheBatch", R::No, false, "READ"},
                                           CancelDuringWait{"yesEndsItAndDropsTheText", R::Yes, true, ""}),
                         [](const auto& info) { return std::string(info.param.name); });

// Closing the window during a hung wait gives the recognition up and ends
// the program; the text meant for the field is dropped.
TEST_F(OcrToFieldWait, ClosingDuringAHungWaitEndsTheProgram) {
  QSignalSpy ended(w.get(), &frmQuillmark::programEnded);
  boxes.QueueAnswer(R::Yes);  // end the batch
  During([&] {
    recognition.WaitStarted(1);
    w->close();
  });
  DrawZone();
  EXPECT_TRUE(w->Closed());
  EXPECT_EQ(ended.count(), 1);
  EXPECT_TRUE(qm.form.OcrDone);
  EXPECT_TRUE(qm.batch.JobIdle);
  EXPECT_FALSE(timer->isActive());
  EXPECT_FALSE(engine->IsPending(1)) << "given up: nothing of it arrives";
}

}  // namespace
