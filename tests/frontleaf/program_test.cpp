// The frontleaf program run as a process without a display.

#include <gtest/gtest.h>

#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>

#include "tests/support/imaging_tools.h"
#include "tests/support/test_support.h"

namespace {

struct ProgramRun {
  int exitCode;
  QString err;
};

// Runs the program without a display; `platform` names the Qt platform
// asked for (empty: none).
ProgramRun RunProgram(const QString& folder, const QStringList& args, const QString& platform = {}) {
  QProcess process;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.remove("DISPLAY");
  env.remove("WAYLAND_DISPLAY");
  env.remove("QT_QPA_PLATFORM");
  if (!platform.isEmpty()) env.insert("QT_QPA_PLATFORM", platform);
  env.insert("FRONTLEAF_PRINT_TO", folder + "/out.pdf");
  env.insert("HOME", folder);
  env.insert("XDG_CONFIG_HOME", folder);
  process.setProcessEnvironment(env);
  process.setWorkingDirectory(folder);
  process.start(FRONTLEAF_PROGRAM, args);
  // A run that waits for an answer nobody can give never ends: the limit is
  // far above any real run, so only such a wait reaches it.
  if (!process.waitForFinished(300000)) {
    process.kill();
    process.waitForFinished(-1);
    ADD_FAILURE() << "the run did not end: " << args.join(' ').toStdString();
    return {-1, QString::fromLocal8Bit(process.readAllStandardError())};
  }
  return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
          QString::fromLocal8Bit(process.readAllStandardError())};
}

int Pages(const QString& pdf) {
  const QString info = testing_support::Tool("pdfinfo", {pdf});
  const qsizetype at = info.indexOf("Pages:");
  return at < 0 ? -1 : info.mid(at + 6).section('\n', 0, 0).trimmed().toInt();
}

TEST(Program, PrintWritesEveryPageAndExitsZero) {
  testing_support::TempFolder dir;
  const QString list = dir.Write("l.txt", "A-1\r\nA-2\r\nA-3\r\nA-4\r\n");
  const QString sheet = dir.Write("s.flf", ("1\r\nBatch\r\n2,Item,," + list + ",1,0\r\n").toUtf8());
  const ProgramRun run = RunProgram(dir.path(), {"/print", sheet});
  EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
  EXPECT_EQ(Pages(dir.file("out.pdf")), 4);
  const QString text = testing_support::Tool("pdftotext", {dir.file("out.pdf"), "-"});
  EXPECT_LT(text.indexOf("A-1"), text.indexOf("A-4"));
  // Qt's notes about a platform that draws nowhere are no message of the run.
  EXPECT_FALSE(run.err.contains("propagateSizeHints")) << run.err.toStdString();
}

TEST(Program, BadDefinitionEndsNonZeroWithTheParseMessage) {
  testing_support::TempFolder dir;
  const ProgramRun run = RunProgram(dir.path(), {"/print", "/11,Invoice", "/title:Batch,2024"});
  EXPECT_NE(run.exitCode, 0);
  EXPECT_TRUE(run.err.contains("There was an error parsing the following command line argument: "))
      << run.err.toStdString();
  EXPECT_TRUE(run.err.contains("/title:Batch,2024"));
  // A box without a title is its text alone on standard error.
  for (const QString& line : run.err.split('\n')) EXPECT_FALSE(line.startsWith(": ")) << line.toStdString();
  EXPECT_TRUE(run.err.contains(QRegularExpression("(^|\n)There was an error parsing"))) << run.err.toStdString();
}

// Without a screen the window could never be seen or closed: anything but
// "/print" ends at once with 2, whatever else the command line holds.
TEST(Program, WithoutAScreenAndWithoutPrintThereIsNothingToDo) {
  testing_support::TempFolder dir;
  const QString list = dir.Write("l.txt", "A-1\r\n");
  const QString sheet = dir.Write("s.flf", ("1\r\nBatch\r\n2,Item,," + list + ",1,0\r\n").toUtf8());
  const QStringList lines[] = {{}, {"/hide"}, {sheet}, {"/11,Invoice", "/title:T"}};
  for (const QString platform : {"", "offscreen", "minimal"}) {
    for (const QStringList& args : lines) {
      SCOPED_TRACE((platform + ": " + args.join(' ')).toStdString());
      const ProgramRun run = RunProgram(dir.path(), args, platform);
      EXPECT_EQ(run.exitCode, 2);
      EXPECT_TRUE(run.err.contains("nothing to do")) << run.err.toStdString();
      EXPECT_FALSE(QFile::exists(dir.file("out.pdf")));
    }
  }
}

TEST(Program, MissingSheetEndsNonZeroWithoutPrinting) {
  testing_support::TempFolder dir;
  const ProgramRun run = RunProgram(dir.path(), {"/print", dir.file("none.flf")});
  EXPECT_NE(run.exitCode, 0);
  EXPECT_TRUE(run.err.contains("none.flf"));
  EXPECT_FALSE(QFile::exists(dir.file("out.pdf")));
}

TEST(Program, PrintRefusesABarCodeTooLongToScanAndExitsNonZero) {
  testing_support::TempFolder dir;
  const QString list = dir.Write("l.txt", (QString(72, 'W') + "\r\nshort\r\n").toUtf8());
  const QString sheet = dir.Write("s.flf", ("1\r\nBatch\r\n13,Docs,," + list + ",1,0,0\r\n").toUtf8());
  const ProgramRun run = RunProgram(dir.path(), {"/print", sheet});
  EXPECT_NE(run.exitCode, 0);
  EXPECT_TRUE(run.err.contains("\"Docs\" is 72 characters long; at most 64 characters fit")) << run.err.toStdString();
  EXPECT_FALSE(QFile::exists(dir.file("out.pdf")));
}

// Unattended runs on every platform without a screen, with a field whose
// text file is missing and with a value too long to print in the middle of
// its text file: each ends, exits non-zero, names the cause first and prints
// nothing at all.
TEST(Program, UnattendedRunsThatCannotPrintEndWithoutAPdf) {
  for (const QString platform : {"", "offscreen", "minimal"}) {
    SCOPED_TRACE(platform.toStdString());
    {
      testing_support::TempFolder dir;
      const QString missing = dir.file("missing.txt");
      const ProgramRun run =
          RunProgram(dir.path(), {"/13,Code," + missing + ",0,0", "/title:T", "/print", "/hide"}, platform);
      EXPECT_NE(run.exitCode, 0);
      EXPECT_FALSE(QFile::exists(dir.file("out.pdf")));
      EXPECT_TRUE(run.err.contains("missing.txt")) << run.err.toStdString();
      EXPECT_LT(run.err.indexOf("missing.txt"), run.err.indexOf("Nothing printed")) << run.err.toStdString();
      EXPECT_FALSE(run.err.contains("no field populated")) << run.err.toStdString();
    }
    {
      testing_support::TempFolder dir;
      const QString list = dir.Write("l.txt", ("SHORT1\r\n" + QString(70, 'W') + "\r\nSHORT3\r\n").toUtf8());
      const ProgramRun run =
          RunProgram(dir.path(), {"/13,Code," + list + ",0,0", "/title:T", "/print", "/hide"}, platform);
      EXPECT_NE(run.exitCode, 0);
      EXPECT_FALSE(QFile::exists(dir.file("out.pdf")));
      EXPECT_TRUE(run.err.contains("\"Code\" is 70 characters long")) << run.err.toStdString();
    }
  }
}

}  // namespace
