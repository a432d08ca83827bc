// The manual as a reader gets it (the PDF beside the program, read back by
// pdftotext) says what the program does where the two once differed.

#include <gtest/gtest.h>

#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>

#include "ferrywing/engine/transfer_run.h"
#include "ferrywing/protocols/silence_watch.h"
#include "tests/ferrywing/ferrywing_fixture.h"

namespace {

QString ManualText() {
  const QString pdf = QFileInfo(QStringLiteral(FERRYWING_EXE)).absolutePath() + QStringLiteral("/FWManual.pdf");
  QProcess process;
  process.start(QStringLiteral("pdftotext"), {pdf, QStringLiteral("-")});
  if (!process.waitForFinished(-1) || process.exitCode() != 0) {
    ADD_FAILURE() << "pdftotext could not read " << pdf.toStdString() << ": "
                  << process.readAllStandardError().toStdString();
    return {};
  }
  // A page's number at its foot is no word of a sentence that runs on.
  return QString::fromUtf8(process.readAllStandardOutput())
      .replace(QRegularExpression(QStringLiteral("\\n\\d+\\n+\\f")), QStringLiteral("\n"))
      .simplified();
}

TEST(Manual, SaysWhatTheTransfersDo) {
  static_assert(ferrywing::kMinimumRate == 1024);
  ferrywing_test::FerrywingFixture f;
  ferrywing::frmTransferStatus status;
  EXPECT_EQ(ferrywing::TransferRun(f.app, status).clientTimeOut, 30);
  const QString text = ManualText();
  const struct {
    const char* name;
    QString said;
    int times;
  } cases[] = {
      // The WebDAV client asks HEAD first and PROPFIND only when HEAD gives
      // no length; the FTP client SIZE, then MLST.
      {"the size questions in the clients' order", "(FTP SIZE, else MLST; WebDAV HEAD, else PROPFIND)", 1},
      {"only the answer about the file sent", "believes only an answer about the file it sent", 1},
      // The one rule, stated once, with the run's time-out and floor.
      {"the deadline", "fails when, over the last 30 seconds, fewer than 1,024 bytes a second moved", 1},
      {"the deadline only once", "over the last", 1},
      {"the doubt under the success line", "is followed by one that says it may not have arrived whole", 1},
      // An href on another host or scheme counts as no answer: the reader
      // whose server sits behind a proxy learns why the files stay.
      {"a PROPFIND answer naming another server", "A WebDAV server behind a proxy may answer PROPFIND with addresses", 1},
      // An href's path is its bytes, dot segments resolved; a query is
      // another resource.
      {"an href's path byte for byte", "the segments must be the file's byte for byte", 1},
      {"an href with a query", "An href with a query (?v=2, or ? alone) or with an empty segment (//)", 1},
      // The walk starts where another account may change the real path,
      // not at the folder a pattern names.
      {"where the walk starts", "The walk starts at the first real folder on the way that another account may change", 1},
      {"whose index log is read", "is read only when every account that may write it is you, root or a member of a group you are in", 1},
      {"a removal's own cause", "it could not be removed (the system's reason", 1},
      // A name is its bytes, and the log shows what is no text escaped.
      {"names as bytes", "is listed, sent and removed under its own bytes", 1},
      {"a gathering failure's cause", "followed by where and why", 1},
      // A Quillmark index log names its documents from the output folder
      // unless the job writes full paths: the reader learns the prefix.
      {"an index log without full paths", "A Quillmark index log written without full paths", 1},
      {"the output folder after the log", "give that folder after a comma, /idx:LOG,OUTPUT-FOLDER", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(text.count(c.said), c.times) << text.toStdString();
  }
}

}  // namespace
