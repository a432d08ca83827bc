// Pages appended to a TIFF and its document text rewritten where the file
// lies, with a kill or a failing system call at each call the write makes (a
// child program under the fault shim): tiffinfo reads the file after each,
// with its old pages or its old and new pages, its old text or its new one,
// and a write that returned has written everything. Many documents' texts
// set at once say for each a write that failed, never writing it another
// way unsaid.
#include <gtest/gtest.h>

#include <QFile>
#include <QRegularExpression>
#include <functional>

#include "platform/imaging/page_file.h"
#include "tests/support/fault_injection.h"
#include "tests/support/imaging_tools.h"
#include "tests/support/test_support.h"

using testing_support::Fault;
using testing_support::FaultPoints;
using testing_support::FaultRun;
using testing_support::RunWithFault;
using testing_support::TempFolder;
using testing_support::Tool;

namespace {

const QString kChild = QStringLiteral(TIFF_FAULT_CHILD);

// A black-and-white G4 page told apart from the others by its width.
QString Page(const TempFolder& dir, int width) {
  const QString path = dir.file(QStringLiteral("w%1.tif").arg(width));
  Tool("/usr/bin/convert",
       {"-size", QStringLiteral("%1x90").arg(width), "xc:white", "-fill", "black", "-draw", "rectangle 10,10 40,60",
        "-density", "200", "-units", "PixelsPerInch", "-monochrome", "-compress", "Group4", path});
  return path;
}

// What tiffinfo makes of a file: its pages' widths and first page's text,
// or what it complained of.
struct Read {
  QStringList widths;
  QString text;
  QString complaints;
  int exitCode = -1;
};

Read TiffInfo(const QString& path) {
  const testing_support::ToolResult r = testing_support::RunTool("tiffinfo", {path});
  Read read;
  read.exitCode = r.exitCode;
  read.complaints = r.err.trimmed();
  static const QRegularExpression width(QStringLiteral("Image Width: (\\d+)"));
  for (auto it = width.globalMatch(r.out); it.hasNext();) read.widths << it.next().captured(1);
  static const QRegularExpression text(QStringLiteral("ImageDescription: ([^\\n]*)"));
  const auto found = text.match(r.out);
  if (found.hasMatch()) read.text = found.captured(1);
  return read;
}

class TiffFaults : public testing::Test {
 protected:
  void SetUp() override {
    Tool("tiffcp", {Page(made_, 101), Page(made_, 102), made_.file("document.tif")});
    Tool("tiffcp", {Page(made_, 201), Page(made_, 202), made_.file("added.tif")});
    // The document as a release leaves it: its values on its first page.
    platform::imaging::SetTiffDocumentText(made_.file("document.tif"), "Smith,Invoice");
  }
  // A fresh copy of the made files in a folder of the run's own.
  void Fresh(TempFolder& run) const {
    for (const char* name : {"document.tif", "added.tif"}) ASSERT_TRUE(QFile::copy(made_.file(name), run.file(name)));
  }
  // Every call of the write killed, or failing, and checked by `check`; a
  // fault after the write that links the new part in (the last pwrite) may
  // come when the file holds it.
  using Check = std::function<void(const TempFolder&, const FaultRun&, bool linked)>;
  void Table(Fault fault, const QStringList& args, const Check& check) {
    QStringList points;
    {
      TempFolder run;
      Fresh(run);
      QStringList named = args;
      for (QString& arg : named) arg.replace("@", run.path());
      points = FaultPoints(kChild, named);
      ASSERT_FALSE(points.isEmpty());
      check(run, FaultRun{false, 0, {}}, true);
    }
    points_ = points;
    const int link = int(points.lastIndexOf(QRegularExpression(QStringLiteral("^pwrite .*")))) + 1;
    for (int at = 1; at <= points.size(); ++at) {
      SCOPED_TRACE(testing_support::FaultPlace(fault, at, points));
      TempFolder run;
      Fresh(run);
      QStringList named = args;
      for (QString& arg : named) arg.replace("@", run.path());
      failing_ = points[at - 1];
      const FaultRun result = RunWithFault(kChild, named, at, fault);
      EXPECT_EQ(result.killed, fault == Fault::Kill) << result.err.toStdString();
      check(run, result, at > link);
    }
  }

  // `mode` "held" adds the pages one at a time with their links held and
  // made at the end: the document still shows all of them or none.
  void Append(Fault fault, const QString& mode = "append") {
    const QByteArray added = testing_support::ReadAll(made_.file("added.tif"));
    Table(fault, {mode, "@/document.tif", "@/added.tif"},
          [&](const TempFolder& run, const FaultRun& result, bool linked) {
            const Read read = TiffInfo(run.file("document.tif"));
            EXPECT_EQ(read.exitCode, 0);
            EXPECT_EQ(read.complaints, "");
            const QString widths = read.widths.join(' ');
            EXPECT_TRUE(widths == "101 102" || widths == "101 102 201 202") << widths.toStdString();
            if (!result.killed && result.exitCode == 0) {
              EXPECT_EQ(widths, "101 102 201 202");
            }
            if (!result.killed && result.exitCode != 0 && !linked) {
              EXPECT_EQ(widths, "101 102") << "a failed append leaves the document as it was";
            }
            EXPECT_EQ(read.text, "Smith,Invoice");
            EXPECT_EQ(testing_support::ReadAll(run.file("added.tif")), added);
          });
    for (const QString needed : {"pwrite", "fdatasync", "flock"})
      EXPECT_FALSE(points_.filter(QRegularExpression("^" + needed + " ")).isEmpty())
          << points_.join('\n').toStdString();
  }

  // The rewrite of the first page's directory points the header at its new
  // place: a kill at any call leaves the header at the old directory or the
  // new one, never at none. `mode` "texts" sets it through the call for many
  // documents.
  void DocumentText(Fault fault, const QString& mode = "text") {
    const QString newer = "Jones,2024-01-05,Receipt and a longer text";
    Table(fault, {mode, "@/document.tif", newer}, [&](const TempFolder& run, const FaultRun& result, bool linked) {
      const Read read = TiffInfo(run.file("document.tif"));
      EXPECT_EQ(read.exitCode, 0);
      EXPECT_EQ(read.complaints, "");
      EXPECT_EQ(read.widths.join(' '), "101 102");
      EXPECT_TRUE(read.text == "Smith,Invoice" || read.text == newer) << read.text.toStdString();
      if (!result.killed && result.exitCode == 0) {
        EXPECT_EQ(read.text, newer);
      }
      if (!result.killed && result.exitCode != 0 && !linked) {
        EXPECT_EQ(read.text, "Smith,Invoice");
      }
      if (mode == "texts" && fault == Fault::Fail && failing_.startsWith("pwrite ")) {
        // The disk's error is the caller's to tell, not hidden by a second way.
        EXPECT_EQ(result.exitCode, 1);
        EXPECT_TRUE(result.err.contains("Input/output error")) << result.err.toStdString();
      }
      // And the program's own reader takes it, to set the text again.
      EXPECT_NO_THROW(platform::imaging::SetTiffDocumentText(run.file("document.tif"), "again"));
      EXPECT_EQ(platform::imaging::TiffDocumentText(run.file("document.tif")), "again");
    });
    EXPECT_GE(points_.filter(QRegularExpression("^pwrite ")).size(), 2) << points_.join('\n').toStdString();
  }

  TempFolder made_;
  QStringList points_;
  QString failing_;  // the call the row fails or kills
};

TEST_F(TiffFaults, AppendKilledAtEveryCall) {
  Append(Fault::Kill);
}
TEST_F(TiffFaults, AppendFailingAtEveryCall) {
  Append(Fault::Fail);
}
TEST_F(TiffFaults, HeldAppendKilledAtEveryCall) {
  Append(Fault::Kill, "held");
}
TEST_F(TiffFaults, HeldAppendFailingAtEveryCall) {
  Append(Fault::Fail, "held");
}
TEST_F(TiffFaults, DocumentTextKilledAtEveryCall) {
  DocumentText(Fault::Kill);
}
TEST_F(TiffFaults, DocumentTextFailingAtEveryCall) {
  DocumentText(Fault::Fail);
}
TEST_F(TiffFaults, ManyDocumentTextsKilledAtEveryCall) {
  DocumentText(Fault::Kill, "texts");
}
TEST_F(TiffFaults, ManyDocumentTextsFailingAtEveryCall) {
  DocumentText(Fault::Fail, "texts");
}

}  // namespace
