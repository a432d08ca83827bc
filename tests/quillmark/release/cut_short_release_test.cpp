// A release that a failure of its own journal cuts short, as real automatic
// runs ("quillmark job /q") under the fault shim: the journal's file fails
// from one write on, as a disk does that stays full or broken. What the
// run says names the file, the system's reason, what went in and what the
// next run does; that run, the disk mended, finishes the release.
#include <gtest/gtest.h>

#include <QDir>
#include <QRegularExpression>
#include <cerrno>

#include "samples/generator/sample_pages.h"
#include "tests/quillmark/release/release_fixture.h"
#include "tests/support/fault_injection.h"

using namespace quillmark;

namespace {

class CutShortRelease : public release_testing::ReleaseTest {
 protected:
  static QMap<QString, QString> Environment() { return {{"QT_QPA_PLATFORM", "offscreen"}}; }

  // Two documents of a cover sheet and three pages, ACC-001 and ACC-002, in
  // an input folder of their own; every other folder empty.
  QString Prepare() {
    for (const char* folder : {"in", "out", "log", "temp"}) {
      QDir(Dir(folder)).removeRecursively();
      QDir().mkpath(Dir(folder));
    }
    samples::MakeBatchInput(Dir("in"), 2, 3);
    return SaveCoverSheetJob();
  }
};

TEST_F(CutShortRelease, AJournalThatStaysUnwritableIsNamedWithWhatWentInAndTheNextRunFinishesIt) {
  const QString job = Prepare();
  // The journal's writes, and the rename that puts ACC-001 in under its
  // name once its pages are all placed, before ACC-002 is begun.
  const QStringList points = testing_support::FaultPoints(
      QM_QUILLMARK_PROGRAM, {job, "/q"}, "^(write steps\\.log|rename ACC-001\\.TIF)$", Environment());
  ASSERT_EQ(AllFilesUnder(Dir("out")), QStringList({"ACC-001.TIF", "ACC-002.TIF"}));
  ASSERT_EQ(Prepare(), job);
  // The journal fails from the first write after it on: ACC-001's pages
  // are in by then, and nothing after goes to the journal's file.
  const qsizetype rename = points.indexOf("rename ACC-001.TIF");
  ASSERT_GE(rename, 0) << points.join('\n').toStdString();
  ASSERT_EQ(points.value(rename + 1), "write steps.log") << points.join('\n').toStdString();
  const int at = int(points.mid(0, rename).count("write steps.log")) + 1;
  const QString match = "^write steps\\.log$";
  const testing_support::FaultRun run = testing_support::RunWithFault(
      QM_QUILLMARK_PROGRAM, {job, "/q"}, match, at, testing_support::Fault::FailFromThereOn, Environment(), EIO);
  const QString& errors = run.err;
  EXPECT_EQ(run.exitCode, 1) << errors.toStdString();
  const QString steps = RecordsOf(job, "release/steps.log");
  // The Part's line first, then the file with the system's reason, then
  // what went in and what the next run does.
  EXPECT_TRUE(errors.contains("Quillmark Error: 75 - Path/File access error in module Finalize Batch\n" + steps +
                              ": Input/output error\nThe pages of batch "))
      << errors.toStdString();
  EXPECT_TRUE(errors.contains(QRegularExpression(" already went into " + QRegularExpression::escape(Out("ACC-001.TIF")) +
                                                 "\\.  The next run in " + QRegularExpression::escape(Dir("temp")) +
                                                 " finishes the release from there")))
      << errors.toStdString();
  EXPECT_EQ(AllFilesUnder(Dir("out")), QStringList({"ACC-001.TIF"})) << errors.toStdString();
  EXPECT_EQ(TiffPages(Out("ACC-001.TIF")), 3) << errors.toStdString();

  const release_testing::ProgramEnd again = release_testing::RunAutomatic(QM_QUILLMARK_PROGRAM, job);
  EXPECT_EQ(again.status, 0) << again.errors.toStdString();
  EXPECT_EQ(AllFilesUnder(Dir("out")), QStringList({"ACC-001.TIF", "ACC-002.TIF"})) << again.errors.toStdString();
  EXPECT_EQ(TiffPages(Out("ACC-001.TIF")), 3);
  EXPECT_EQ(TiffPages(Out("ACC-002.TIF")), 3);
}

}  // namespace
