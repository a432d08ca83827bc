/*
 * Runs the OCR engine on pages drawn at test time and checks what its Finished signal delivers.
 * The fixture's tests use the real recognition: a request goes to Start, events run until the
 * signal comes, and the result is matched by the id Start returned. The read-ahead tests put a
 * counting function in place of the recognition, so that the number of readings shows whether a
 * prepared result was taken or the page read anew. The last test holds a recognition midway with a
 * hook and destroys the engine around it. Results arrive through the event loop, so a test that
 * runs no events sees none.
 */
#include "platform/ocr/ocr_engine.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QFontDatabase>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>
#include <chrono>
#include <mutex>
#include <thread>

#include "platform/ocr/detail/ocr_pages.h"
#include "tests/support/test_support.h"

// GoogleTest finds this by argument-dependent lookup, so it has to stand in QString's own
// namespace, the global one, and not in the unnamed namespace below. Failed comparisons then show
// the text.
inline void PrintTo(const QString& text, std::ostream* os) {
  *os << '"' << text.toStdString() << '"';
}

namespace {

using platform::ocr::OcrEngine;
using platform::ocr::OcrOutput;
using platform::ocr::OcrRequest;
using platform::ocr::OcrResult;
using platform::ocr::OcrStatus;

constexpr int kDpi = 300;
// Covers x 80 to 1380 and y 480 to 640. RenderPage puts the second line's baseline at 200 + 400 =
// 600, inside the zone, and the first line's at 200, well above it.
const QRect kSecondLineZone(80, 480, 1300, 160);

// A 300 dpi page with lines of text in DejaVu Sans (fonts-dejavu-core).
QString RenderPage(const testing_support::TempFolder& dir, const QString& name, const QStringList& lines) {
  // Static, so the font is registered once per process however many pages are drawn; Qt returns -1
  // when it cannot load the file.
  static const int fontId = QFontDatabase::addApplicationFont("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf");
  EXPECT_GE(fontId, 0);
  QImage page(1600, 1000, QImage::Format_Grayscale8);
  page.fill(Qt::white);
  // Qt keeps the resolution in dots per metre: 300 / 0.0254 rounds to 11811.
  page.setDotsPerMeterX(qRound(kDpi / 0.0254));
  page.setDotsPerMeterY(qRound(kDpi / 0.0254));
  QPainter painter(&page);
  QFont font(QFontDatabase::applicationFontFamilies(fontId).value(0));
  font.setPixelSize(60);
  painter.setFont(font);
  painter.setPen(Qt::black);
  // The y given to drawText is the baseline: 200, then 600. A third line would sit on the bottom
  // edge at 1000, so a page has room for two.
  for (int i = 0; i < lines.size(); ++i) painter.drawText(100, 200 + i * 400, lines[i]);
  painter.end();
  const QString path = dir.file(name);
  EXPECT_TRUE(page.save(path));
  return path;
}

// Folds each run of white space, line ends included, into one blank and trims the ends, so
// comparisons depend on the words and not on how the recognition lays out its lines.
QString Words(const QString& text) {
  return text.simplified();
}

// Runs events until the spy has caught a signal. No clock of our own: a
// recognition that never ends is CTest's to stop.
void WaitForSignal(const QSignalSpy& spy) {
  while (spy.isEmpty()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

class OcrEngineTest : public ::testing::Test {
 protected:
  // The spy is connected before Start, so no signal can slip by. By the time the signal has been
  // seen the id must no longer be pending. Argument 0 of the signal is the id and argument 1 the
  // result.
  OcrResult RunAndWait(const OcrRequest& request) {
    QSignalSpy spy(&engine_, &OcrEngine::Finished);
    const int id = engine_.Start(request);
    WaitForSignal(spy);
    EXPECT_EQ(spy.count(), 1);
    if (spy.isEmpty()) return {};
    EXPECT_EQ(spy.first().at(0).toInt(), id);
    EXPECT_FALSE(engine_.IsPending(id));
    return spy.first().at(1).value<OcrResult>();
  }

  // The order of these members matters: page_ is drawn into dir_ and needs it built first, and
  // engine_ is destroyed before the folder its requests point into.
  testing_support::TempFolder dir_;
  OcrEngine engine_;
  QString page_ = RenderPage(dir_, "page.png", {"INVOICE 4711", "Total due 250 EUR"});
};

TEST_F(OcrEngineTest, WholePageAndZoneAreReadIntoTheOutputFile) {
  const QString output = dir_.Write("OCRTEMP.txt", "stale text of the previous page");
  OcrResult whole = RunAndWait({page_, output, OcrOutput::PlainText, std::nullopt, 0, {}});
  ASSERT_EQ(whole.status, OcrStatus::Done) << whole.error.toStdString();
  EXPECT_EQ(Words(whole.text), "INVOICE 4711 Total due 250 EUR");
  EXPECT_TRUE(whole.text.contains("4711\r\n"));
  EXPECT_EQ(QString::fromUtf8(testing_support::ReadAll(output)), whole.text);

  // Writes to the same file as the whole-page reading. The zone's text is shorter, so anything
  // left of the longer text would show in the comparison below.
  OcrResult zone = RunAndWait({page_, output, OcrOutput::PlainText, kSecondLineZone, 0, {}});
  ASSERT_EQ(zone.status, OcrStatus::Done) << zone.error.toStdString();
  EXPECT_EQ(Words(zone.text), "Total due 250 EUR");
  EXPECT_EQ(QString::fromUtf8(testing_support::ReadAll(output)), zone.text);
}

TEST_F(OcrEngineTest, EveryPageOfATiffAndTheZoneOfOnePage) {
  const QString second = RenderPage(dir_, "second.png", {"Second page", "Signature line"});
  const QString tiff = dir_.file("two.tif");
  ASSERT_EQ(QProcess::execute("convert", {page_, second, "-compress", "lzw", tiff}), 0);

  // With no zone the reading covers both pages, although the request's page number is 0.
  const OcrResult all = RunAndWait({tiff, {}, OcrOutput::PlainText, std::nullopt, 0, {}});
  ASSERT_EQ(all.status, OcrStatus::Done) << all.error.toStdString();
  EXPECT_EQ(Words(all.text), "INVOICE 4711 Total due 250 EUR Second page Signature line");

  // Pages count from 0, so 1 is the second page, and the same rectangle now falls on its second
  // line.
  const OcrResult zone = RunAndWait({tiff, {}, OcrOutput::PlainText, kSecondLineZone, 1, {}});
  EXPECT_EQ(Words(zone.text), "Signature line");
}

TEST_F(OcrEngineTest, ZoneOutsideThePageIsError1017AndWritesNothing) {
  const QString output = dir_.file("OCRTEMP.txt");
  struct Case {
    QRect zone;
    int page;
  };
  // The page is 1600 by 1000: the first zone ends at 1500 + 200 = 1700 and the second at 900 + 200
  // = 1100. The last case has a zone that fits, so the page number alone makes it fail.
  const Case cases[] = {
      {QRect(1500, 100, 200, 100), 0},  // past the right edge
      {QRect(100, 900, 200, 200), 0},   // past the bottom
      {QRect(-10, 100, 200, 100), 0},   // before the left edge
      {QRect(100, 100, 0, 50), 0},      // no area
      {kSecondLineZone, 3},             // a page the file does not have
  };
  for (const Case& c : cases) {
    const OcrResult result = RunAndWait({page_, output, OcrOutput::PlainText, c.zone, c.page, {}});
    EXPECT_EQ(result.status, OcrStatus::ZoneOutsidePage);
    EXPECT_EQ(result.errorNumber(), common::kZoneOutsidePage);
    // The bare number pins the value of the constant, which the line above would not notice
    // changing.
    EXPECT_EQ(result.errorNumber(), 1017);
  }
  EXPECT_FALSE(QFile::exists(output));

  // A file that cannot be opened is reported as Failed, apart from the zone error, and leaves no
  // output either.
  const OcrResult missing = RunAndWait({dir_.file("none.tif"), output, OcrOutput::PlainText, std::nullopt, 0, {}});
  EXPECT_EQ(missing.status, OcrStatus::Failed);
  EXPECT_FALSE(QFile::exists(output));
}

TEST_F(OcrEngineTest, HocrIsAnXhtmlDocumentWithTheWords) {
  const OcrResult result = RunAndWait({page_, {}, OcrOutput::Hocr, std::nullopt, 0, {}});
  ASSERT_EQ(result.status, OcrStatus::Done);
  EXPECT_TRUE(result.text.startsWith("<?xml"));
  EXPECT_TRUE(result.text.contains("class='ocr_page'"));
  // The pattern skips whatever other attributes the word's element has and wants 4711 as its
  // direct text.
  EXPECT_TRUE(result.text.contains(QRegularExpression("class='ocrx_word'[^>]*>4711<")));
  EXPECT_TRUE(result.text.trimmed().endsWith("</html>"));
}

TEST_F(OcrEngineTest, TrainingFileIsUsedWhenItIsLanguageDataAndOtherwiseIgnored) {
  const QString own = dir_.file("mine.traineddata");
  ASSERT_TRUE(QFile::copy("/usr/share/tesseract-ocr/5/tessdata/eng.traineddata", own));
  const QString junk = dir_.Write("junk.traineddata", QByteArray(4096, '\x7f'));
  const QString notData = dir_.Write("notes.txt", "not language data");
  // A valid file under another name, one with the right suffix but no language data in it, one
  // with another suffix, and one that does not exist: the zone must read the same with each of
  // them.
  for (const QString& training : {own, junk, notData, dir_.file("missing.traineddata")}) {
    const OcrResult result = RunAndWait({page_, {}, OcrOutput::PlainText, kSecondLineZone, 0, training});
    EXPECT_EQ(Words(result.text), "Total due 250 EUR") << training.toStdString();
  }
}

TEST_F(OcrEngineTest, CancelledRequestsDeliverNothing) {
  // Twenty pages keep the worker busy long enough to be cancelled mid-run.
  const QString longFile = dir_.file("long.tif");
  QStringList convertArgs;
  for (int i = 0; i < 20; ++i) convertArgs << page_;
  ASSERT_EQ(QProcess::execute("convert", convertArgs << "-compress"
                                                     << "lzw" << longFile),
            0);

  // One spy watches all four requests, so a signal from a cancelled one would add to the count
  // checked at the end.
  QSignalSpy spy(&engine_, &OcrEngine::Finished);
  const QString staleOutput = dir_.file("stale.txt");
  const int queued = engine_.Start({page_, staleOutput, OcrOutput::PlainText, std::nullopt, 0, {}});
  // A single line is short work, so the reading has time to end during the sleep below.
  const int finishedUnseen = engine_.Start({page_, staleOutput, OcrOutput::PlainText, kSecondLineZone, 0, {}});
  engine_.Cancel(queued);
  EXPECT_FALSE(engine_.IsPending(queued));
  // No events run meanwhile: the recognition ends and its result waits to be
  // delivered when it is cancelled, as when the operator gives up at that moment.
  std::this_thread::sleep_for(std::chrono::seconds(3));
  engine_.Cancel(finishedUnseen);
  const int running = engine_.Start({longFile, staleOutput, OcrOutput::PlainText, std::nullopt, 0, {}});
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  engine_.Cancel(running);
  const QString output = dir_.file("next.txt");
  // Queued behind the cancelled long reading: it must still be served, so a cancel may not leave
  // the worker stuck or stopped.
  const int next = engine_.Start({page_, output, OcrOutput::PlainText, kSecondLineZone, 0, {}});

  WaitForSignal(spy);
  QTest::qWait(500);  // anything late from the cancelled requests would arrive now
  ASSERT_EQ(spy.count(), 1);
  EXPECT_EQ(spy.first().at(0).toInt(), next);
  EXPECT_EQ(Words(spy.first().at(1).value<OcrResult>().text), "Total due 250 EUR");
  // The three cancelled requests share this path. One of them had time to finish its reading, so
  // the file may not be written before the result is delivered.
  EXPECT_FALSE(QFile::exists(staleOutput));
  EXPECT_TRUE(QFile::exists(output));
  EXPECT_FALSE(engine_.IsPending(running));
}

// A stand-in recognition that counts what it reads, on several workers.
struct CountingRecognition {
  // Shared, because the function handed to the engine copies the pointer and has to count into the
  // same number the test reads; atomic, because several workers may count at once.
  std::shared_ptr<std::atomic<int>> calls = std::make_shared<std::atomic<int>>(0);
  OcrEngine::Recognize Recognize() const {
    return [calls = calls](const OcrRequest& request, const std::atomic<bool>&) {
      ++*calls;
      // The text names the kind of reading and the file, so a test can tell which request a
      // delivered result came from.
      return OcrResult{OcrStatus::Done,
                       request.zone ? QString("zone of ") + QFileInfo(request.imagePath).fileName()
                                    : QString("text of ") + QFileInfo(request.imagePath).fileName(),
                       {}};
    };
  }
};

// The counterpart of the fixture's RunAndWait for engines a test builds itself with its own
// recognition and number of workers.
OcrResult StartAndWait(OcrEngine& engine, const OcrRequest& request) {
  QSignalSpy spy(&engine, &OcrEngine::Finished);
  const int id = engine.Start(request);
  WaitForSignal(spy);
  EXPECT_EQ(spy.first().at(0).toInt(), id);
  return spy.first().at(1).value<OcrResult>();
}

// A page whose barcode says whether it is marked: its barcodes, read once,
// are handed out, and the recognitions planned from its mark and the page
// before it are delivered to the Start() that asks for the same reading,
// without reading again and into the taker's own output file.
TEST(OcrEngineReadAhead, BarcodesAndPlannedRecognitionsAreReadOnceAndTaken) {
  testing_support::TempFolder dir;
  const QString cover = dir.file("cover.tif");
  ASSERT_EQ(QProcess::execute("zint", {"-b", "20", "--scale=2", "-d", "ACC-7", "-o", dir.file("symbol.png")}), 0);
  ASSERT_EQ(QProcess::execute("convert", {"-size", "800x600", "xc:white", dir.file("symbol.png"), "-geometry", "+60+60",
                                          "-composite", "-monochrome", cover}),
            0);
  const QString text = RenderPage(dir, "text.png", {"Plain page"});
  CountingRecognition counting;
  OcrEngine engine(counting.Recognize(), 3);
  ASSERT_EQ(engine.workers(), 3);

  const OcrRequest whole{text, {}, OcrOutput::PlainText, std::nullopt, 0, {}};
  const OcrRequest zone{text, {}, OcrOutput::PlainText, QRect(10, 10, 100, 50), 0, {}};
  std::vector<std::pair<bool, std::optional<bool>>> plans;
  // Guards plans, since the engine may call the planning function off the test thread.
  std::mutex plansMutex;
  for (const QString& path : {cover, text}) {
    platform::ocr::PageReadAhead page;
    page.imagePath = path;
    page.barcodeSymbologies = 0;
    page.mark = [](const std::vector<platform::barcode::Barcode>& barcodes) { return !barcodes.empty(); };
    // The path is captured by value because the call can come after this pass of the loop has
    // ended.
    page.recognitions = [&, path](bool mark, std::optional<bool> previous) {
      std::lock_guard lock(plansMutex);
      plans.emplace_back(mark, previous);
      std::vector<OcrRequest> requests;
      // The cover plans no recognition, so the text page's two requests account for the whole
      // count expected below.
      if (path == text) requests = {whole, zone};
      return requests;
    };
    engine.ReadAhead(page);
  }
  const auto barcodes = engine.ReadAheadBarcodes(cover, 0);
  ASSERT_TRUE(barcodes.has_value());
  ASSERT_EQ(barcodes->size(), 1u);
  EXPECT_EQ(barcodes->front().value, "ACC-7");
  EXPECT_FALSE(engine.ReadAheadBarcodes(cover, 4).has_value()) << "read with other symbologies";
  EXPECT_FALSE(engine.ReadAheadBarcodes(dir.file("other.tif"), 0).has_value());

  // Differs from the planned request in its output path alone, which must not keep the two from
  // matching.
  OcrRequest taken = zone;
  taken.outputPath = dir.file("OCRTEMP.txt");
  EXPECT_EQ(StartAndWait(engine, taken).text, "zone of text.png");
  EXPECT_EQ(QString::fromUtf8(testing_support::ReadAll(taken.outputPath)), "zone of text.png");
  EXPECT_EQ(StartAndWait(engine, whole).text, "text of text.png");
  EXPECT_EQ(*counting.calls, 2) << "each planned recognition ran once";
  {
    std::lock_guard lock(plansMutex);
    ASSERT_EQ(plans.size(), 2u);
    // The cover was handed over first, so it has no page before it: its previous mark is empty,
    // which is different from false.
    EXPECT_EQ(plans[0], std::make_pair(true, std::optional<bool>()));
    EXPECT_EQ(plans[1], std::make_pair(false, std::optional<bool>(true))) << "the cover's mark reaches the next page";
  }
  // Taken once only: asking again reads again.
  EXPECT_EQ(StartAndWait(engine, whole).text, "text of text.png");
  // Two planned readings and this new one make 3.
  EXPECT_EQ(*counting.calls, 3);
}

// A file that changed after it was read ahead is read again, and what was
// read ahead of a dropped page is never delivered.
TEST(OcrEngineReadAhead, ChangedOrDroppedPagesAreReadAgain) {
  testing_support::TempFolder dir;
  const QString text = RenderPage(dir, "text.png", {"Plain page"});
  CountingRecognition counting;
  OcrEngine engine(counting.Recognize(), 2);
  const OcrRequest whole{text, {}, OcrOutput::PlainText, std::nullopt, 0, {}};
  // Hands the page over and waits for its barcodes, so that its planning is behind it when the
  // test goes on to change or drop the page. The ASSERT leaves just this lambda, not the test.
  const auto readAhead = [&] {
    platform::ocr::PageReadAhead page;
    page.imagePath = text;
    page.barcodeSymbologies = 0;
    page.recognitions = [&](bool, std::optional<bool>) { return std::vector<OcrRequest>{whole}; };
    engine.ReadAhead(page);
    ASSERT_TRUE(engine.ReadAheadBarcodes(text, 0).has_value()) << "planned";
  };

  readAhead();
  // Saves over the same path, so the path alone can no longer vouch for what was read ahead.
  RenderPage(dir, "text.png", {"Another page, longer than the first"});
  EXPECT_FALSE(engine.ReadAheadBarcodes(text, 0).has_value());
  EXPECT_EQ(StartAndWait(engine, whole).text, "text of text.png");
  while (*counting.calls < 2) QTest::qWait(10);  // the read-ahead's own and the new reading
  // With two workers the new reading may be delivered before the planned one has counted itself,
  // hence the wait before this exact comparison.
  EXPECT_EQ(*counting.calls, 2);

  readAhead();
  engine.DropReadAhead(text);
  EXPECT_FALSE(engine.ReadAheadBarcodes(text, 0).has_value());
  const int before = *counting.calls;
  EXPECT_EQ(StartAndWait(engine, whole).text, "text of text.png");
  // A lower bound, because the dropped page's own recognition may still run and count after
  // `before` was taken; what matters is that the request caused a reading of its own.
  EXPECT_GE(*counting.calls, before + 1);
}

// Tesseract, in the middle of its recognition, asks whether to stop: the
// first time, the test thread learns the recognition is under way, and the
// recognition is held there until the engine sets its stop flag.
std::atomic<bool> recognising{false};

void HoldUntilStopped(const std::atomic<bool>& cancel) {
  // exchange returns the old value: the first call gets false and goes on to hold, later calls get
  // true and return at once. The flag is set before the event is posted, so the woken test thread
  // finds it true.
  if (recognising.exchange(true)) return;
  QMetaObject::invokeMethod(
      QCoreApplication::instance(), [] {}, Qt::QueuedConnection);  // wakes the test thread
  while (!cancel) std::this_thread::yield();
}

// Clears the hook on every way out of the scope, an early return from a failed ASSERT included, so
// that later recognitions are not held.
struct ScopedStopCheckHook {
  explicit ScopedStopCheckHook(platform::ocr::detail::StopCheckHook hook) {
    platform::ocr::detail::SetStopCheckHook(hook);
  }
  ~ScopedStopCheckHook() { platform::ocr::detail::SetStopCheckHook(nullptr); }
};

TEST(OcrEngine, DestroyedWhileRecognisingStopsCleanly) {
  testing_support::TempFolder dir;
  const QString page = RenderPage(dir, "page.png", {"Shutdown test"});
  const QString output = dir.file("out.txt");
  // The flag is global and stays true after a run, so it is reset here for a test repeated in the
  // same process.
  recognising = false;
  const ScopedStopCheckHook hold(HoldUntilStopped);
  {
    // The inner block ends the engine's life before the hook's. Its destructor has to set the stop
    // flag, since HoldUntilStopped spins until then; without that the test would hang here.
    OcrEngine engine(1);
    QSignalSpy finished(&engine, &OcrEngine::Finished);
    engine.Start({page, output, OcrOutput::PlainText, std::nullopt, 0, {}});
    while (!recognising && finished.isEmpty()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    ASSERT_TRUE(recognising) << "the recognition ended without asking whether to stop";
  }  // destroyed with Tesseract held inside the recognition
  // Delivers whatever the engine left queued, so that a late result would have its chance to write
  // the file before the check.
  QCoreApplication::sendPostedEvents();
  QCoreApplication::processEvents();
  EXPECT_FALSE(QFile::exists(output));
}

}  // namespace
