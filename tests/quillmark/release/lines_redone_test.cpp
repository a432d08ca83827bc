// A release whose index log line of a document failed gives it on the run
// that finishes the release, judged by where the line was to go; a line
// that went in is not written twice. Real automatic runs ("quillmark job
// /q") of a document of image pages and PDF files (a TIFF part converted to
// PDF and PDF files joined to the PDF), under the fault shim: the disk stays
// full from the document's line on, then there is room again.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QPainter>
#include <QPdfWriter>
#include <QRegularExpression>
#include <cerrno>
#include <memory>

#include "common/text_file.h"
#include "platform/data/connection.h"
#include "quillmark/engine/job/job_config.h"
#include "samples/generator/sample_pages.h"
#include "tests/quillmark/release/release_fixture.h"
#include "tests/support/data_backends.h"
#include "tests/support/fault_injection.h"
#include "tests/support/test_support.h"

using namespace quillmark;
using testing_support::Fault;

namespace {

constexpr int kTypedPages = 3;  // after the cover sheet

const QStringList& MixedPages() {
  static testing_support::TempFolder folder;
  static const QStringList pages = samples::MakeBatchInput(folder.file("pages"), 1, kTypedPages);
  return pages;
}

class LinesRedone : public release_testing::ReleaseTest {
 protected:
  void SetUp() override {
    backend = data_testing::MakeBackend(data_testing::Kind::SQLite);
    ASSERT_TRUE(backend);
    connection.Open(backend->ConnectionString());
    connection.Execute(
        "CREATE TABLE \"DOCS\" (\"IMAGEPATH\" varchar(400), \"PAGES\" varchar(10), \"BATCHID\" varchar(40))");
    job = SaveCoverSheetJob("PDF", Dir("in"));
    UseDocsTable(backend->ConnectionString());
    qm.job.DeleteBarcodePage = false;
    qm.job.SplitMultiPageInput = false;
    ASSERT_TRUE(SaveJobConfig(qm, job));
  }

  // The cover sheet and the first typed page as images, the later pages as
  // PDF files.
  void Fresh() {
    for (const char* folder : {"in", "temp", "log", "out"}) QDir(Dir(folder)).removeRecursively();
    QDir().mkpath(Dir("in"));
    QDir().mkpath(Dir("out"));
    for (qsizetype p = 0; p <= kTypedPages; ++p) {
      const QString page = p > 1 ? release_testing::OnePagePdfOf(MixedPages()[p]) : MixedPages()[p];
      ASSERT_TRUE(QFile::copy(page, Dir("in/" + QFileInfo(page).fileName())));
    }
    connection.Execute("DELETE FROM \"DOCS\"");
  }

  // The index log's lines, by the file each names.
  QMap<QString, int> LinesByFile() const {
    QMap<QString, int> lines;
    for (const QString& log : QDir(Dir("log")).entryList({"*.idx"}, QDir::Files))
      for (const QString& line : common::ReadTextLines(Dir("log/" + log))) {
        const QStringList fields = line.split("\",\"");
        if (fields.size() >= 3) ++lines[QFileInfo(fields[fields.size() - 3]).fileName()];
      }
    return lines;
  }

  QStringList Rows() { return data_testing::ColumnValues(connection, "SELECT \"IMAGEPATH\" FROM \"DOCS\""); }

  static QMap<QString, QString> Environment() { return {{"QT_QPA_PLATFORM", "offscreen"}}; }

  std::unique_ptr<data_testing::Backend> backend;
  platform::data::Connection connection;
  QString job;
};

struct RedoneCase {
  const char* name;
  const char* match;  // the calls counted, as the fault shim lists them
  Fault fault;        // made at the first write of the index log (the PDF part's line) or the flush after it
  bool atFlush;
  int error;
  const char* said;  // what the first run says
};

// The first run ends 1 having said that the line was not written; the next
// run finishes the release and ends 0. Then the log holds one line per
// tally entry of the document (its PDF part and its TIFF part, both naming
// the PDF), and the table one row each.
TEST_F(LinesRedone, EveryTallyEntryHasOneLineAfterTheRunThatFinishesTheRelease) {
  const char* const kNotWritten = "the index log line of /ACC-001.PDF of batch ";
  const RedoneCase cases[] = {
      // The log folder's disk is full from the document's first line on, the
      // journal (in the user's own folder) elsewhere: neither line goes in.
      {"the log's disk stays full", "^p?write .*\\.idx$", Fault::FailFromThereOn, false, ENOSPC, kNotWritten},
      // Every write fails from there on: the journal's too, which stops the
      // release there.
      {"every disk stays full", "^(p?write|f(data)?sync) .*$", Fault::FailFromThereOn, false, ENOSPC,
       "61 - Disk full"},
      // The line went in, its flush failed: it is not written again.
      {"the line's flush fails", "^(p?write|fsync) .*\\.idx$", Fault::Fail, true, EIO, kNotWritten},
  };
  for (const RedoneCase& c : cases) {
    SCOPED_TRACE(c.name);
    Fresh();
    const QStringList points =
        testing_support::FaultPoints(QM_QUILLMARK_PROGRAM, {job, "/q"}, c.match, Environment());
    ASSERT_EQ(LinesByFile(), (QMap<QString, int>{{"ACC-001.PDF", 2}})) << points.join('\n').toStdString();
    const qsizetype line = points.indexOf(QRegularExpression("p?write .*\\.idx"));
    const qsizetype at = c.atFlush ? points.indexOf(QRegularExpression("fsync .*\\.idx"), line) : line;
    ASSERT_GE(line, 0) << points.join('\n').toStdString();
    ASSERT_GE(at, line) << points.join('\n').toStdString();
    Fresh();

    const testing_support::FaultRun full = testing_support::RunWithFault(QM_QUILLMARK_PROGRAM, {job, "/q"}, c.match,
                                                                         int(at) + 1, c.fault, Environment(), c.error);
    EXPECT_EQ(full.exitCode, 1) << full.err.toStdString();
    EXPECT_TRUE(full.err.contains(c.said)) << full.err.toStdString();
    const release_testing::ProgramEnd again = release_testing::RunAutomatic(QM_QUILLMARK_PROGRAM, job);
    const std::string said = full.err.toStdString() + "\nthen:\n" + again.errors.toStdString();
    EXPECT_EQ(again.status, 0) << said;
    EXPECT_EQ(LinesByFile(), (QMap<QString, int>{{"ACC-001.PDF", 2}})) << said;
    EXPECT_EQ(Rows(), QStringList({"/ACC-001.PDF", "/ACC-001.PDF"})) << said;
    EXPECT_EQ(PdfPages(Out("ACC-001.PDF")), kTypedPages + 1) << said;
    EXPECT_FALSE(QFileInfo::exists(Dir("out/ACC-001.TIF"))) << said;
    EXPECT_EQ(testing_support::HiddenFilesIn(Dir("out")), QStringList{}) << said;
    // Nothing is left to finish.
    const release_testing::ProgramEnd third = release_testing::RunAutomatic(QM_QUILLMARK_PROGRAM, job);
    EXPECT_FALSE(third.errors.contains("left unfinished")) << third.errors.toStdString();
    EXPECT_EQ(LinesByFile(), (QMap<QString, int>{{"ACC-001.PDF", 2}})) << third.errors.toStdString();
  }
}

}  // namespace
