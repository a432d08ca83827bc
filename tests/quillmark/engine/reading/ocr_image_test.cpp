/*
 * Runs OCRImage on pages drawn on the spot and checks the text, the OCRTEMP.txt it leaves in the
 * job's temp folder, the status panel and the messages shown. The fixture registers a scripted
 * prompter and a headless window with the state, so questions raised during a recognition get
 * queued answers. Some tests shorten the watchdog interval to make it ask during a long read, and
 * the last one calls OcrWatchdogTick directly to check its countdown.
 */
#include "quillmark/engine/reading/ocr_image.h"

#include <gtest/gtest.h>

#include <QFile>

#include "common/prompter.h"
#include "quillmark/engine/ports/headless_main_window.h"
#include "tests/support/imaging_tools.h"
#include "tests/support/test_support.h"

using namespace quillmark;
using testing_support::Tool;

namespace {

const QString kHung =
    "OCR processing is taking a long time and may have encountered an error.  Do you want to keep waiting?";

// A 300 dpi page with two lines of text, drawn by ImageMagick in DejaVu Sans.
QString RenderPage(const testing_support::TempFolder& dir, const QString& name) {
  const QString path = dir.file(name);
  // At 300 dpi, 14 points are about 58 pixels (14 / 72 * 300), and the baselines stand at y 200
  // and 600. A zone can therefore hold one line without touching the other.
  Tool("convert", {"-size",
                   "1600x1000",
                   "xc:white",
                   "-units",
                   "PixelsPerInch",
                   "-density",
                   "300",
                   "-font",
                   "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
                   "-pointsize",
                   "14",
                   "-fill",
                   "black",
                   "-draw",
                   "text 100,200 'INVOICE 4711'",
                   "-draw",
                   "text 100,600 'Total due 250 EUR'",
                   "-type",
                   "Grayscale",
                   path});
  return path;
}

class OcrImageTest : public ::testing::Test {
 protected:
  // The temp folder is the test's own, so OCRTEMP.txt can be read back or found missing without
  // mixing with another run's.
  OcrImageTest() {
    qm.services.Use(prompter);
    qm.services.Use(window);
    qm.job.TempFolder = dir.path();
  }
  void Zone(int x, int y, int w, int h) {
    qm.job.OcrZoneX = x;
    qm.job.OcrZoneY = y;
    qm.job.OcrZoneWidth = w;
    qm.job.OcrZoneHeight = h;
  }
  std::vector<QString> Titles() const {
    std::vector<QString> titles;
    for (const auto& call : prompter.calls()) titles.push_back(call.message.title);
    return titles;
  }
  // Has to stay above page, whose initialiser draws into this folder; members are built in the
  // order they are declared.
  testing_support::TempFolder dir;
  QString page = RenderPage(dir, "page.png");
  QuillmarkState qm;
  common::ScriptedPrompter prompter;
  HeadlessMainWindow window;
};

TEST_F(OcrImageTest, ZoneOfARenderedPageIsReadInImagePixels) {
  // Covers x 80 to 1380 and y 480 to 640, so the second line is inside and INVOICE 4711 at y 200
  // is not.
  Zone(80, 480, 1300, 160);
  qm.program.OcrFileType = "HTML";  // a zone is plain text all the same
  const QString text = OCRImage(qm, page, false);
  EXPECT_EQ(text.simplified(), "Total due 250 EUR");
  EXPECT_EQ(window.panels[2], "1 pages.  Estimated time: 4 seconds.");
  EXPECT_TRUE(qm.form.OcrDone);
  EXPECT_EQ(QString::fromUtf8(testing_support::ReadAll(dir.file("OCRTEMP.txt"))), text);
  EXPECT_TRUE(prompter.calls().empty());
}

TEST_F(OcrImageTest, WholePageHoldsBothLines) {
  const QString raw = OCRImage(qm, page, true);
  EXPECT_EQ(raw.count("\r\n"), raw.count('\n')) << "lines end in CR LF, so text regions count columns alike";
  const QString text = raw.simplified();
  EXPECT_TRUE(text.contains("INVOICE 4711")) << text.toStdString();
  EXPECT_TRUE(text.contains("Total due 250 EUR"));
}

// "WORD" asks for a word-processor file: an RTF document, which a word
// processor (here catdoc) reads back as the page's text.
TEST_F(OcrImageTest, WholePageAsWordIsAWordProcessorDocument) {
  qm.program.OcrFileType = "WORD";
  const QString raw = OCRImage(qm, page, true);
  EXPECT_TRUE(raw.startsWith("{\\rtf1")) << raw.toStdString();
  const QString text = testing_support::Tool("catdoc", {"-d", "utf-8", dir.file("OCRTEMP.txt")}).simplified();
  EXPECT_TRUE(text.contains("INVOICE 4711")) << text.toStdString();
  EXPECT_TRUE(text.contains("Total due 250 EUR")) << text.toStdString();
  EXPECT_FALSE(text.contains("rtf1")) << text.toStdString();
}

TEST_F(OcrImageTest, EmptyZoneOrFileReadsNothing) {
  // A width of 0 is enough to make the zone empty, whatever its height.
  Zone(80, 480, 0, 160);
  qm.form.OcrDone = true;
  EXPECT_EQ(OCRImage(qm, page, false), "");
  EXPECT_EQ(OCRImage(qm, "", true), "");
  EXPECT_TRUE(qm.form.OcrDone);
  EXPECT_TRUE(window.panels[2].isEmpty()) << "no recognition was started";
}

TEST_F(OcrImageTest, ZoneOutsideThePageIsReportedAsInvalidCoordinates) {
  // The zone begins on the 1600 x 1000 page but would end at 1900 x 1300, past both edges.
  Zone(1500, 900, 400, 400);
  EXPECT_EQ(OCRImage(qm, page, false), "");
  EXPECT_EQ(Titles(), std::vector<QString>{"Invalid OCR Coordinates"});
  EXPECT_EQ(prompter.calls()[0].message.icon, common::MsgIcon::Information);
  EXPECT_TRUE(qm.form.OcrDone);
}

TEST_F(OcrImageTest, UnreadableFileShowsTheModuleError) {
  EXPECT_EQ(OCRImage(qm, dir.Write("junk.png", "no image"), true), "");
  EXPECT_EQ(Titles(), std::vector<QString>{"Quillmark Error"});
  // Only the first line is compared, because a reason from the system may follow it.
  EXPECT_TRUE(prompter.calls()[0].message.text.section('\n', 0, 0).endsWith("in module OCR Image"));
}

TEST_F(OcrImageTest, GivingUpAHungRecognitionCancelsItAndTheNextReadGetsItsOwnText) {
  // Eight pages keep the recognition running far longer than the watchdog's
  // nine ticks of a millisecond; the test waits for the questions, not a clock.
  const QString longFile = dir.file("long.tif");
  QStringList args;
  for (int i = 0; i < 8; ++i) args << page;
  Tool("convert", args << "-compress"
                       << "lzw" << longFile);
  qm.form.OcrWatchdogInterval = 1;
  // Yes keeps the wait going, so a later tick asks again and No then ends it; hence two identical
  // titles.
  prompter.QueueAnswer(common::MsgResult::Yes);
  prompter.QueueAnswer(common::MsgResult::No);

  EXPECT_EQ(OCRImage(qm, longFile, true), "");
  EXPECT_EQ(Titles(), std::vector<QString>({"OCR Hung", "OCR Hung"}));
  EXPECT_EQ(prompter.calls()[0].message.text, kHung);
  EXPECT_EQ(prompter.calls()[0].message.buttons, common::MsgButtons::YesNo);
  EXPECT_EQ(prompter.calls()[0].message.icon, common::MsgIcon::Question);
  EXPECT_TRUE(qm.form.OcrDone);
  EXPECT_FALSE(QFile::exists(dir.file("OCRTEMP.txt")));

  prompter.Clear();
  // The long interval keeps the watchdog quiet during this short read. Text left over from the
  // eight cancelled pages would show up in the comparison below.
  qm.form.OcrWatchdogInterval = 15000;
  Zone(80, 480, 1300, 160);
  EXPECT_EQ(OCRImage(qm, page, false).simplified(), "Total due 250 EUR");
  EXPECT_TRUE(prompter.calls().empty());
}

TEST_F(OcrImageTest, CancelledWaitEndsWithoutAResult) {
  qm.form.OcrWatchdogInterval = 1;
  qm.program.EnableOcrPrompt = true;
  // The first tick stands for the batch Cancel giving the wait up.
  struct : common::Prompter {
    QuillmarkState* qm = nullptr;
    common::MsgResult Message(const common::MessageRequest&) override {
      // The wait is given up while the question is still open, and the Yes returned afterwards
      // must not bring it back.
      CancelOcrWait(*qm);
      return common::MsgResult::Yes;
    }
    std::optional<QString> Input(const common::InputRequest&) override { return std::nullopt; }
  } cancelling;
  // Message dereferences this pointer, so it must be set before OCRImage can raise a question.
  cancelling.qm = &qm;
  qm.services.Use(cancelling);
  qm.form.OcrWaitTicks = 0;
  const QString longFile = dir.file("long.tif");
  Tool("convert", {page, page, page, "-compress", "lzw", longFile});
  EXPECT_EQ(OCRImage(qm, longFile, true), "");
  EXPECT_TRUE(qm.form.OcrDone);
}

struct TickCase {
  bool prompt;
  qint16 ticks;
  bool asked;
  qint16 ticksAfter;
};

TEST(OcrWatchdogTick, CountsDownAndAsksBelowZeroOnlyWithThePromptOn) {
  // A count of 1 drops to 0 in silence; 0 drops to -1 and asks, and a tick further below zero asks
  // too, as -3 to -4 shows. With the prompt off the count stays where it is.
  const TickCase cases[] = {{true, 1, false, 0}, {true, 0, true, -1}, {true, -3, true, -4}, {false, 0, false, 0}};
  for (const TickCase& c : cases) {
    QuillmarkState qm;
    common::ScriptedPrompter prompter;
    qm.services.Use(prompter);
    prompter.QueueAnswer(common::MsgResult::Yes);
    qm.program.EnableOcrPrompt = c.prompt;
    qm.form.OcrDone = false;
    qm.form.OcrWaitTicks = c.ticks;
    OcrWatchdogTick(qm);
    EXPECT_EQ(prompter.calls().size(), c.asked ? 1u : 0u) << c.ticks;
    EXPECT_EQ(qm.form.OcrWaitTicks, c.ticksAfter);
    EXPECT_FALSE(qm.form.OcrDone) << "Yes keeps waiting";
  }
  QuillmarkState qm;
  common::ScriptedPrompter prompter;
  qm.services.Use(prompter);
  prompter.QueueAnswer(common::MsgResult::No);
  qm.form.OcrDone = false;
  // From a count of 1 the question comes on the second tick, from 0 on the first, so two ticks are
  // enough for either.
  OcrWatchdogTick(qm);
  OcrWatchdogTick(qm);
  EXPECT_TRUE(qm.form.OcrDone) << "No gives up";
}

}  // namespace
