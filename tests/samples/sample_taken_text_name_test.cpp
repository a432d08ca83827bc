// The sample job run by the program itself ("quillmark Sample.qmc /q") as an
// ordinary operator, into an output folder every account may write (1777),
// where a stranger has put a link at one document's text name leading to
// the operator's private notes. That name stops nothing but itself: every
// document is released with its line and row, that document's text kept in
// the aborted-batch folder under the text output's name, and its row's full
// text and its PDF's text layer read from that kept copy, never through the
// link; the run ends 1 naming the link, and the next run finds nothing
// unfinished.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <vector>

#include "common/text_file.h"
#include "samples/generator/sample_pages.h"
#include "samples/generator/sample_run.h"
#include "tests/support/imaging_tools.h"
#include "tests/support/test_accounts.h"
#include "tests/support/test_support.h"

namespace {

using testing_support::Account;
using testing_support::TestAccounts;

struct OperatorRunEnd {
  int code = -1;
  QString err;
};

// The program at `program` run on the job as `account`, with `home` as its
// home (where its state folder is) and no display; standard error goes to
// a file there.
OperatorRunEnd RunAs(const Account& account, const QString& program, const QString& job, const QString& home) {
  const QByteArray binary = QFile::encodeName(program);
  const QByteArray jobFile = QFile::encodeName(job);
  const QByteArray errors = QFile::encodeName(home + "/errors.txt");
  std::vector<QByteArray> environment{"HOME=" + QFile::encodeName(home), "USER=" + account.name.toUtf8(),
                                      "LOGNAME=" + account.name.toUtf8(), "QT_QPA_PLATFORM=offscreen",
                                      "PATH=/usr/bin:/bin", "LANG=C.UTF-8"};
  std::vector<char*> envp;
  for (QByteArray& line : environment) envp.push_back(line.data());
  envp.push_back(nullptr);
  QByteArray slashQ("/q");
  char* argv[] = {const_cast<char*>(binary.constData()), const_cast<char*>(jobFile.constData()), slashQ.data(),
                  nullptr};
  const int code = testing_support::RunAsAccount(account, [&] {
    const int fd = ::open(errors.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd < 0 || ::dup2(fd, 2) < 0) return 126;
    ::execve(binary.constData(), argv, envp.data());
    return 127;
  });
  return {code, QString::fromUtf8(testing_support::ReadAll(home + "/errors.txt"))};
}

QString Simplified(const QString& text) {
  return text.toLower().simplified();
}

TEST(SampleJobWithATakenTextName, EveryRowIsStoredAndTheTextIsKeptAside) {
  if (const QString why = TestAccounts::Unavailable(); !why.isEmpty()) GTEST_SKIP() << why.toStdString();
  const TestAccounts& accounts = TestAccounts::Get();
  const Account& op = accounts.operatorAccount();
  const Account& stranger = accounts.stranger();
  const QString owner = QString("%1:%2").arg(op.uid).arg(op.gid);

  testing_support::ReachableFolder top;
  const samples::SampleRun run = samples::MakeSampleRun(top.file("run"), QStringLiteral(QM_BLANK_DB));
  // The program in a folder of the test's own, its files of an aborted
  // batch kept in the operator's folder "aborted".
  ASSERT_TRUE(QDir().mkpath(top.file("bin")));
  ASSERT_TRUE(QFile::copy(QM_QUILLMARK_PROGRAM, top.file("bin/quillmark")));
  ASSERT_TRUE(QFile::setPermissions(top.file("bin/quillmark"), QFile::permissions(QM_QUILLMARK_PROGRAM)));
  common::WriteFileBytesAtomic(top.file("bin/Quillmark.ini"),
                               "OUTPUT_OCR_TEXT: True\r\nABORTED_BATCH_FOLDER: " + QFile::encodeName(top.file("aborted")) +
                                   "\r\n");
  for (const char* folder : {"aborted", "home"}) ASSERT_TRUE(QDir().mkpath(top.file(folder)));
  common::WriteFileBytesAtomic(top.file("home/notes.txt"), "the operator's own words\r\n");
  for (const char* path : {"run", "aborted", "home"}) testing_support::Tool("chown", {"-R", owner, top.file(path)});
  testing_support::Tool("chmod", {"0700", top.file("home"), top.file("aborted")});
  testing_support::Tool("chmod", {"0600", top.file("home/notes.txt")});
  testing_support::Tool("chown", {"root:root", run.outputFolder});
  testing_support::Tool("chmod", {"1777", run.outputFolder});

  const samples::SampleDocument& contract = samples::SampleDocuments()[2];
  const QString name = contract.account + " - " + contract.type + " - " + contract.reference;
  const QString link = run.outputFolder + "/" + name + ".txt";
  const QByteArray target = QFile::encodeName(top.file("home/notes.txt"));
  const QByteArray linkName = QFile::encodeName(link);
  ASSERT_EQ(testing_support::RunAsAccount(stranger,
                                          [&] { return ::symlink(target.constData(), linkName.constData()) == 0 ? 0 : 1; }),
            0);

  const OperatorRunEnd first = RunAs(op, top.file("bin/quillmark"), run.jobFile, top.file("home"));
  EXPECT_EQ(first.code, 1) << first.err.toStdString();
  EXPECT_TRUE(first.err.contains(link + " is a symbolic link (owner " + stranger.name + ")")) << first.err.toStdString();
  EXPECT_EQ(testing_support::ReadAll(top.file("home/notes.txt")), "the operator's own words\r\n");
  EXPECT_TRUE(QFileInfo(link).isSymLink());

  // A row for every document, each with its own full text: the contract's
  // is the operator's kept text, never what the link leads to.
  const QStringList rows = testing_support::Tool("sqlite3", {"-separator", "|", run.database,
                                                             "SELECT FIELD2, FULLTEXT IS NULL, length(FULLTEXT) > 0 "
                                                             "FROM DOCUMENTS ORDER BY ID;"})
                               .split('\n', Qt::SkipEmptyParts);
  EXPECT_EQ(rows.join(' ').toStdString(), "INVOICE|0|1 STATEMENT|0|1 CONTRACT|0|1 LETTER|0|1") << first.err.toStdString();
  const QString contractText = Simplified(testing_support::Tool(
      "sqlite3", {run.database, "SELECT FULLTEXT FROM DOCUMENTS WHERE FIELD2 = 'CONTRACT';"}));
  EXPECT_TRUE(contractText.contains(Simplified(contract.sender))) << contractText.toStdString();
  EXPECT_FALSE(contractText.contains("the operator's own words")) << contractText.toStdString();

  // Every PDF carries its own document's text, none the notes behind the link.
  for (const samples::SampleDocument& d : samples::SampleDocuments()) {
    const QString pdf = run.outputFolder + "/" + d.account + " - " + d.type + " - " + d.reference + ".PDF";
    const QString text = Simplified(testing_support::Tool("pdftotext", {pdf, "-"}));
    EXPECT_TRUE(text.contains(Simplified(d.sender))) << pdf.toStdString() << "\n" << text.toStdString();
    EXPECT_FALSE(text.contains("the operator's own words")) << pdf.toStdString();
  }

  // The contract's text, each of its pages, kept under its text name.
  QStringList kept;
  for (QDirIterator it(top.file("aborted"), QDir::Files, QDirIterator::Subdirectories); it.hasNext();) {
    const QString file = it.next();
    if (QFileInfo(file).fileName() == name + ".txt") kept << file;
  }
  ASSERT_EQ(kept.size(), 1) << first.err.toStdString();
  EXPECT_TRUE(first.err.contains(kept.first())) << first.err.toStdString();
  const QString text = Simplified(common::DecodeText(testing_support::ReadAll(kept.first())));
  for (const QStringList& page : contract.pages)
    EXPECT_TRUE(text.contains(Simplified(page.first().split(' ').mid(0, 4).join(' ')))) << text.toStdString();

  // The release finished: the next run has nothing to finish.
  const OperatorRunEnd next = RunAs(op, top.file("bin/quillmark"), run.jobFile, top.file("home"));
  EXPECT_EQ(next.code, 0) << next.err.toStdString();
  EXPECT_FALSE(next.err.contains("did not finish")) << next.err.toStdString();
  EXPECT_FALSE(next.err.contains("Finished the batch")) << next.err.toStdString();
}

}  // namespace
