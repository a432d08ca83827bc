// The sample job run by the program itself ("quillmark Sample.qmc /q", a
// child process, as at or cron would start it) twice over the same input
// folder: the first time on the generated pages alone, the second time on
// them again with one hostile file among them. The second run releases every
// good page (each document twice as long, its index log line and database
// row written again), keeps the hostile file in the input folder as it was,
// and exits non-zero naming it on standard error.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QtEndian>
#include <functional>

#include "common/text_file.h"
#include "samples/generator/sample_pages.h"
#include "samples/generator/sample_run.h"
#include "tests/samples/headless_program.h"
#include "tests/support/imaging_tools.h"
#include "tests/support/test_support.h"

namespace {

struct Exit {
  int code = -1;
  QString err;
};

Exit RunQuillmark(const QString& jobFile) {
  QProcess process;
  process.setProcessEnvironment(sample_testing::HeadlessEnvironment());
  process.start(QStringLiteral(QM_QUILLMARK_PROGRAM), {jobFile, QStringLiteral("/q")});
  EXPECT_TRUE(process.waitForStarted(-1)) << process.errorString().toStdString();
  process.waitForFinished(-1);
  EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
  return {process.exitCode(), QString::fromUtf8(process.readAllStandardError())};
}

// Pages of a PDF as pdfinfo counts them.
int PdfPages(const QString& pdf) {
  const QString info = testing_support::Tool(QStringLiteral("pdfinfo"), {pdf});
  const QRegularExpressionMatch pages = QRegularExpression(QStringLiteral("Pages:\\s+(\\d+)")).match(info);
  return pages.hasMatch() ? pages.captured(1).toInt() : -1;
}

// The name each document is released under.
QString DocumentName(const samples::SampleDocument& d) {
  return d.account + " - " + d.type + " - " + d.reference + ".PDF";
}

// The input page (1-based, in batch order) that ends the first document.
int LastPageOfFirstDocument() {
  return 1 + int(samples::SampleDocuments().front().pages.size());
}

QString PageName(int n, const QString& suffix = {}) {
  return QStringLiteral("page-%1%2.tif").arg(n, 3, 10, QLatin1Char('0')).arg(suffix);
}

QByteArray Bytes(const QString& path) {
  return testing_support::ReadAll(path);
}

// A copy of a good page cut to half its length: its directory is gone.
QByteArray Truncated(const QString& page) {
  const QByteArray whole = Bytes(page);
  return whole.left(whole.size() / 2);
}

// Three good pages in one file whose last page's directory is cut off.
QByteArray ChainCut(const QStringList& pages, const QString& scratch) {
  testing_support::Tool(QStringLiteral("tiffcp"), {pages[1], pages[2], pages[3], scratch});
  const QByteArray whole = Bytes(scratch);
  const bool little = whole.startsWith("II");
  const auto u32 = [&](qsizetype at) {
    return little ? qFromLittleEndian<quint32>(whole.constData() + at)
                  : qFromBigEndian<quint32>(whole.constData() + at);
  };
  const auto u16 = [&](qsizetype at) {
    return little ? qFromLittleEndian<quint16>(whole.constData() + at)
                  : qFromBigEndian<quint16>(whole.constData() + at);
  };
  quint32 last = 0;
  for (quint32 at = u32(4); at != 0; at = u32(at + 2 + 12 * u16(at))) last = at;
  return whole.left(last);
}

// A good page that says it is 30000 x 30000 pixels: over the pixel limit.
QByteArray Oversize(const QString& page, const QString& scratch) {
  QFile::copy(page, scratch);
  testing_support::Tool(QStringLiteral("tiffset"),
                        {QStringLiteral("-s"), QStringLiteral("256"), QStringLiteral("30000"), scratch});
  testing_support::Tool(QStringLiteral("tiffset"),
                        {QStringLiteral("-s"), QStringLiteral("257"), QStringLiteral("30000"), scratch});
  return Bytes(scratch);
}

struct Hostile {
  const char* name;
  // The file's name in the input folder (bytes) and as standard error names it.
  std::function<QByteArray()> fileName;
  std::function<QString()> shownName;
  // Its content, from the generated pages (in batch order) and a scratch path.
  std::function<QByteArray(const QStringList& pages, const QString& scratch)> content;
};

class SampleJobWithAHostileFile : public ::testing::TestWithParam<Hostile> {};

TEST_P(SampleJobWithAHostileFile, SecondRunReleasesEveryGoodPageAndNamesTheBadFile) {
  const Hostile& h = GetParam();
  testing_support::TempFolder dir;
  const samples::SampleRun run = samples::MakeSampleRun(dir.file("run"), QStringLiteral(QM_BLANK_DB));
  const auto& documents = samples::SampleDocuments();
  int contentPages = 0;
  for (const auto& d : documents) contentPages += int(d.pages.size());

  const Exit first = RunQuillmark(run.jobFile);
  ASSERT_EQ(first.code, 0) << first.err.toStdString();
  ASSERT_TRUE(QDir(run.inputFolder).entryList(QDir::Files).isEmpty());

  // The same pages again, and the hostile file among them.
  const QStringList pages = samples::MakeSampleInput(run.inputFolder);
  const QByteArray bad = QFile::encodeName(run.inputFolder) + '/' + h.fileName();
  const QByteArray content = h.content(pages, dir.file("scratch.tif"));
  ASSERT_FALSE(content.isEmpty());
  {
    const int fd = ::open(bad.constData(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, content.constData(), size_t(content.size())), content.size());
    ::close(fd);
  }

  const Exit second = RunQuillmark(run.jobFile);
  EXPECT_NE(second.code, 0);
  const QString shown = run.inputFolder + "/" + h.shownName();
  EXPECT_TRUE(second.err.contains("quillmark: " + shown + " was not taken into the batch")) << second.err.toStdString();

  // The hostile file stays as it was, and nothing else stays behind.
  struct stat info;
  ASSERT_EQ(::stat(bad.constData(), &info), 0);
  EXPECT_EQ(qint64(info.st_size), content.size());
  EXPECT_EQ(QDir(run.inputFolder).entryList(QDir::Files).size(), h.shownName().contains("\\x") ? 0 : 1)
      << QDir(run.inputFolder).entryList(QDir::Files).join(',').toStdString();
  EXPECT_FALSE(QDir(run.folder + "/temp").exists());

  // Every good page released: each document now holds its pages twice.
  int released = 0;
  for (const auto& d : documents) {
    const int n = PdfPages(run.outputFolder + "/" + DocumentName(d));
    EXPECT_EQ(n, 2 * int(d.pages.size())) << DocumentName(d).toStdString();
    released += n;
  }
  EXPECT_EQ(released, 2 * contentPages);

  // Each run wrote a line and a row for every document, the first document's too.
  QStringList lines;
  for (const QString& log : QDir(run.logFolder).entryList({"*.idx"}, QDir::Files))
    lines << common::ReadTextLines(run.logFolder + "/" + log);
  EXPECT_EQ(lines.size(), 2 * qsizetype(documents.size())) << lines.join('\n').toStdString();
  for (const auto& d : documents)
    EXPECT_EQ(lines.filter(DocumentName(d) + "\"").size(), 2) << DocumentName(d).toStdString();
  const QStringList rows =
      testing_support::Tool("sqlite3", {run.database, "SELECT IMAGEPATH FROM DOCUMENTS ORDER BY ID;"})
          .split('\n', Qt::SkipEmptyParts);
  EXPECT_EQ(rows.size(), 2 * qsizetype(documents.size()));
  for (const auto& d : documents) EXPECT_EQ(rows.filter(DocumentName(d)).size(), 2) << DocumentName(d).toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Files, SampleJobWithAHostileFile,
    ::testing::Values(
        Hostile{"TruncatedFirstByName", [] { return QByteArray("page-000.tif"); },
                [] { return QStringLiteral("page-000.tif"); },
                [](const QStringList& pages, const QString&) { return Truncated(pages[2]); }},
        Hostile{"TruncatedMidBatch", [] { return PageName(3, "b").toUtf8(); }, [] { return PageName(3, "b"); },
                [](const QStringList& pages, const QString&) { return Truncated(pages[2]); }},
        Hostile{"TruncatedMultiPage", [] { return PageName(4, "b").toUtf8(); }, [] { return PageName(4, "b"); },
                [](const QStringList& pages, const QString& scratch) { return ChainCut(pages, scratch); }},
        Hostile{"OversizeAsADocumentsLastPage", [] { return PageName(LastPageOfFirstDocument(), "b").toUtf8(); },
                [] { return PageName(LastPageOfFirstDocument(), "b"); },
                [](const QStringList& pages, const QString& scratch) { return Oversize(pages[2], scratch); }},
        Hostile{"NameNotUtf8", [] { return QByteArray("page-005-caf\xe9.tif"); },
                [] { return QStringLiteral("page-005-caf\\xE9.tif"); },
                [](const QStringList& pages, const QString&) { return Bytes(pages[5]); }}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
