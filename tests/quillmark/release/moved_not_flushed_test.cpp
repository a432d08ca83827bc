// A file that was renamed into place, whose folder could not be flushed
// after ("moved, not flushed"), has moved: a real automatic run ("quillmark
// job /q") under the fault shim, with the flush of one folder failing right
// after one rename. The PDF stage's rename of a document aside goes on to
// the PDF, and a page taken from an input folder on another file system
// (/dev/shm) is in the batch, not left in the input folder as well.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <vector>

#include "common/text_file.h"
#include "quillmark/engine/job/job_config.h"
#include "samples/generator/sample_pages.h"
#include "tests/quillmark/release/release_fixture.h"
#include "tests/support/fault_injection.h"
#include "tests/support/test_support.h"

using namespace quillmark;
using testing_support::Fault;

namespace {

// One document of a cover sheet and two pages, made once.
const QStringList& Pages() {
  static testing_support::TempFolder folder;
  static const QStringList pages = samples::MakeBatchInput(folder.file("pages"), 1, 2);
  return pages;
}

struct FlushCase {
  const char* name;
  bool pdf;
  bool inputElsewhere;  // the input folder on /dev/shm
  QString rename;       // the rename the failing flush follows
  QString folder;       // the folder whose flush fails
};

class MovedNotFlushed : public release_testing::ReleaseTest {
 protected:
  QString SaveJob(const FlushCase& c, const QString& input) { return SaveCoverSheetJob(c.pdf ? "PDF" : "TIF", input); }
};

TEST_F(MovedNotFlushed, AFolderFlushFailingAfterARenameLeavesTheFileMoved) {
  const QString firstPage = QFileInfo(Pages().first()).fileName();
  const std::vector<FlushCase> cases = {
      {"PDF stage's rename aside", true, false, "\\..*\\.qmconvert", "out"},
      {"intake from another file system", false, true, QRegularExpression::escape(firstPage), "temp"},
  };
  const QMap<QString, QString> environment{{"QT_QPA_PLATFORM", "offscreen"}};
  for (const FlushCase& c : cases) {
    SCOPED_TRACE(c.name);
    QTemporaryDir shm(QStringLiteral("/dev/shm/qm-flush-XXXXXX"));
    ASSERT_TRUE(shm.isValid());
    for (const char* folder : {"out", "temp", "log", "in"}) QDir(Dir(folder)).removeRecursively();
    const QString input = c.inputElsewhere ? shm.filePath("in") : Dir("in");
    const auto fill = [&] {
      QDir().mkpath(input);
      for (const QString& page : Pages()) ASSERT_TRUE(QFile::copy(page, input + "/" + QFileInfo(page).fileName()));
    };
    fill();
    const QString job = SaveJob(c, input);
    const QString match = QString("^(rename %1|fsync %2)$").arg(c.rename, c.folder);
    const QStringList points = testing_support::FaultPoints(QM_QUILLMARK_PROGRAM, {job, "/q"}, match, environment);
    const qsizetype rename = points.indexOf(QRegularExpression("rename .*"));
    ASSERT_GE(rename, 0) << points.join('\n').toStdString();
    const qsizetype flush = points.indexOf("fsync " + c.folder, rename);
    ASSERT_GT(flush, rename) << points.join('\n').toStdString();

    for (const char* folder : {"out", "temp", "log"}) QDir(Dir(folder)).removeRecursively();
    QDir(input).removeRecursively();
    fill();
    const testing_support::FaultRun run = testing_support::RunWithFault(QM_QUILLMARK_PROGRAM, {job, "/q"}, match,
                                                                        int(flush) + 1, Fault::Fail, environment);
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();

    // The document holds both pages, once, under the name its line gives.
    QStringList documents = QDir(Dir("out")).entryList(QDir::Files | QDir::Hidden);
    documents.removeAll(".qmlocks");  // the folder's lock file is no document
    documents.removeAll(".quillmark-batch-second");  // nor its register of batch seconds
    ASSERT_EQ(documents.size(), 1) << documents.join(' ').toStdString();
    const QString document = documents.first();
    EXPECT_TRUE(document.endsWith(c.pdf ? ".pdf" : ".TIF", Qt::CaseInsensitive)) << document.toStdString();
    EXPECT_EQ(c.pdf ? PdfPages(Out(document)) : TiffPages(Out(document)), 2);
    const QStringList logs = QDir(Dir("log")).entryList({"*.idx"}, QDir::Files);
    ASSERT_EQ(logs.size(), 1);
    const QStringList lines = common::ReadTextLines(Dir("log/" + logs.first()));
    ASSERT_EQ(lines.size(), 1) << lines.join('\n').toStdString();
    EXPECT_TRUE(lines.first().contains("/" + document, Qt::CaseInsensitive)) << lines.first().toStdString();
    // Nothing stays behind to be taken again.
    EXPECT_EQ(QDir(input).entryList(QDir::Files | QDir::Hidden).filter(QRegularExpression("^(?!\\.qmlocks$)")),
              QStringList());
    EXPECT_FALSE(run.err.contains("not taken")) << run.err.toStdString();
  }
}

}  // namespace
