// The frontleaf program run as a process without a display.

#include <gtest/gtest.h>

#include <QProcess>
#include <QProcessEnvironment>

#include "tests/support/imaging_tools.h"
#include "tests/support/test_support.h"

namespace {

struct ProgramRun {
  int exitCode;
  QString err;
};

ProgramRun RunProgram(const QString& folder, const QStringList& args) {
  QProcess process;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.remove("DISPLAY");
  env.remove("WAYLAND_DISPLAY");
  env.remove("QT_QPA_PLATFORM");
  env.insert("FRONTLEAF_PRINT_TO", folder + "/out.pdf");
  env.insert("HOME", folder);
  env.insert("XDG_CONFIG_HOME", folder);
  process.setProcessEnvironment(env);
  process.setWorkingDirectory(folder);
  process.start(FRONTLEAF_PROGRAM, args);
  process.waitForFinished(-1);
  return {process.exitCode(), QString::fromLocal8Bit(process.readAllStandardError())};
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
}

TEST(Program, BadDefinitionEndsNonZeroWithTheParseMessage) {
  testing_support::TempFolder dir;
  const ProgramRun run = RunProgram(dir.path(), {"/print", "/11,Invoice", "/title:Batch,2024"});
  EXPECT_NE(run.exitCode, 0);
  EXPECT_TRUE(run.err.contains("There was an error parsing the following command line argument: "))
      << run.err.toStdString();
  EXPECT_TRUE(run.err.contains("/title:Batch,2024"));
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

}  // namespace
