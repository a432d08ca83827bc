// The sample job run as the program runs it ("quillmark Sample.qmc /q" without
// a display): every document of the generated input is released as a
// searchable PDF with its text file, an index log line and a database row,
// and the run ends with status 0. Checked with pdftotext, pdfinfo and sqlite3.
#include <gtest/gtest.h>

#include <QDir>
#include <QRegularExpression>
#include <memory>

#include "common/prompter.h"
#include "common/text_file.h"
#include "quillmark/engine/autofill/run_autofill.h"
#include "quillmark/engine/startup/run_program.h"
#include "quillmark/engine/state/quillmark_state.h"
#include "quillmark/release/finalize.h"
#include "samples/generator/sample_pages.h"
#include "samples/generator/sample_run.h"
#include "tests/support/imaging_tools.h"
#include "tests/support/test_support.h"

using namespace quillmark;

namespace {

struct Released {
  testing_support::TempFolder dir;
  samples::SampleRun run;
  int status = -1;
  bool errorShown = false;
};

// One run serves every test below: its OCR is the slow part.
Released& SampleRelease() {
  static const std::unique_ptr<Released> released = [] {
    auto r = std::make_unique<Released>();
    r->run = samples::MakeSampleRun(r->dir.file("run"), QM_BLANK_DB);
    QuillmarkState qm;
    common::UnattendedPrompter prompter;
    qm.services.Use(prompter);
    QDir().mkpath(r->dir.file("prog"));
    qm.ProgramFolder = r->dir.file("prog");
    InstallRelease(qm);
    qm.seams.RunAutoFill = RunAutoFill;
    // The run waits for the OCR of every page, however busy the machine; the
    // program's own "OCR Hung" watchdog would give up on a slow page.
    qm.form.OcrWatchdogInterval = 24 * 3600 * 1000;
    r->status = RunProgram(qm, {QString(), r->run.jobFile, "/q"});
    r->errorShown = prompter.errorShown();
    return r;
  }();
  return *released;
}

// The name each document is released under: its account, type and reference.
QString DocumentName(const samples::SampleDocument& d) {
  return d.account + " - " + d.type + " - " + d.reference;
}

QString Lower(const QString& text) {
  return text.toLower().simplified();
}

TEST(SampleJob, RunEndsWithStatusZeroAndEveryDocumentIsAPdfWithItsText) {
  const Released& r = SampleRelease();
  ASSERT_EQ(r.status, 0);
  EXPECT_FALSE(r.errorShown);
  EXPECT_TRUE(QDir(r.run.inputFolder).entryList(QDir::Files).isEmpty());
  // Nothing was left behind as unreleased.
  EXPECT_FALSE(QDir(r.run.folder + "/temp").exists());

  QStringList expected;
  for (const auto& d : samples::SampleDocuments()) expected << DocumentName(d) + ".PDF" << DocumentName(d) + ".txt";
  expected.sort();
  EXPECT_EQ(QDir(r.run.outputFolder).entryList(QDir::Files, QDir::Name), expected);

  for (const auto& d : samples::SampleDocuments()) {
    const QString pdf = r.run.outputFolder + "/" + DocumentName(d) + ".PDF";
    const QString info = testing_support::Tool("pdfinfo", {pdf});
    EXPECT_TRUE(info.contains(QRegularExpression(QString("Pages:\\s+%1\\n").arg(d.pages.size()))))
        << info.toStdString();
    // The cover sheet is gone; every typed page is there as its recognised text.
    const QString text = Lower(testing_support::Tool("pdftotext", {"-layout", pdf, "-"}));
    EXPECT_FALSE(text.contains("cover sheet")) << text.toStdString();
    EXPECT_TRUE(text.contains(Lower(d.sender))) << text.toStdString();
    EXPECT_TRUE(text.contains("reference " + d.reference)) << text.toStdString();
    for (const QStringList& page : d.pages) {
      const QStringList words = page.first().split(' ');
      EXPECT_TRUE(text.contains(Lower(words.mid(0, 4).join(' ')))) << words.join(' ').toStdString();
    }
    const QString side = Lower(common::ReadTextFile(r.run.outputFolder + "/" + DocumentName(d) + ".txt"));
    EXPECT_TRUE(side.contains(Lower(d.sender))) << side.toStdString();
  }
}

TEST(SampleJob, IndexLogHasOneQuotedLinePerDocumentInBatchOrder) {
  const Released& r = SampleRelease();
  ASSERT_EQ(r.status, 0);
  const QStringList logs = QDir(r.run.logFolder).entryList({"*.idx"}, QDir::Files);
  ASSERT_EQ(logs.size(), 1) << logs.join(' ').toStdString();
  const QStringList lines = common::ReadTextLines(r.run.logFolder + "/" + logs[0]);
  const auto& documents = samples::SampleDocuments();
  ASSERT_EQ(lines.size(), qsizetype(documents.size())) << lines.join('\n').toStdString();
  for (size_t i = 0; i < documents.size(); ++i) {
    const auto& d = documents[i];
    const QString start = QString(R"("%1","%2","%3",)").arg(d.account, d.type, d.reference);
    EXPECT_TRUE(lines[qsizetype(i)].startsWith(start)) << lines[qsizetype(i)].toStdString();
    EXPECT_TRUE(lines[qsizetype(i)].contains(DocumentName(d) + ".PDF\"")) << lines[qsizetype(i)].toStdString();
    EXPECT_TRUE(lines[qsizetype(i)].contains(QString(R"(,"%1",)").arg(d.pages.size())))
        << lines[qsizetype(i)].toStdString();
  }
}

TEST(SampleJob, DatabaseHoldsOneRowPerDocumentAndTheBatch) {
  const Released& r = SampleRelease();
  ASSERT_EQ(r.status, 0);
  const QStringList rows =
      testing_support::Tool("sqlite3", {"-separator", "|", r.run.database,
                                        "SELECT FIELD1, FIELD2, FIELD3, PAGES, IMAGEPATH, BATCHID FROM DOCUMENTS "
                                        "ORDER BY ID;"})
          .split('\n', Qt::SkipEmptyParts);
  const auto& documents = samples::SampleDocuments();
  ASSERT_EQ(rows.size(), qsizetype(documents.size())) << rows.join('\n').toStdString();
  for (size_t i = 0; i < documents.size(); ++i) {
    const auto& d = documents[i];
    const QStringList cells = rows[qsizetype(i)].split('|');
    ASSERT_EQ(cells.size(), 6) << rows[qsizetype(i)].toStdString();
    EXPECT_EQ(cells.mid(0, 4), QStringList({d.account, d.type, d.reference, QString::number(d.pages.size())}));
    EXPECT_TRUE(cells[4].endsWith(DocumentName(d) + ".PDF")) << cells[4].toStdString();
    EXPECT_FALSE(cells[5].isEmpty());
  }
  const QString text = Lower(
      testing_support::Tool("sqlite3", {r.run.database, "SELECT FULLTEXT FROM DOCUMENTS WHERE FIELD2 = 'CONTRACT';"}));
  EXPECT_TRUE(text.contains("meadow lane printing")) << text.toStdString();
  EXPECT_EQ(testing_support::Tool("sqlite3", {r.run.database, "SELECT count(*) FROM BATCHLOG;"}), "1\n");
}

}  // namespace
