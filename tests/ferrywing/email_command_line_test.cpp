// Quillmark's e-mail command line end to end: the ferrywing program, copied
// into a program folder of the test's own, gets the argument list Quillmark's
// main window passes and mails the document through the test SMTP sink, or
// with "/nosend" writes it as a draft.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>

#include "ferrywing/engine/startup.h"
#include "tests/ferrywing/run_fixture.h"

namespace {

using namespace ferrywing_test;
using mail_test::ParsedMail;
using mail_test::Sha256Hex;

const QString kName = QStringLiteral("Quillmark E-Document");

// The body Quillmark builds from its index boxes: field 0 empty, so an empty
// line follows "Keywords: "; each break is LF then CR.
const QString kBody = QStringLiteral("Keywords: \n\r\n\rCustomer - Ann Lee\n\rInvoice No - 7/2026");

// The arguments as the main window passes them.
QStringList QuillmarkArguments(const QString& document, const QString& recipients) {
  return {"/FS:" + kName, "/file:" + document,
          "/EMAIL:",      "/fs:" + kName + "," + recipients + "," + kName + "," + kBody,
          "/run",         "/hide"};
}

// The same line as one text, pieced together as Quillmark writes it for a
// process start, after the program's own path.
QString QuillmarkLine(const QString& document, const QString& recipients) {
  const QString q = QStringLiteral("\"");
  return "/FS:" + q + kName + q + " /file:" + q + document + q + " /EMAIL: /fs:" + q + kName + q + "," + recipients +
         "," + q + kName + q + "," + q + kBody + q + " /run /hide";
}

struct ProgramFolder {
  ProgramFolder() {
    QDir().mkpath(folder.file("program"));
    exe = folder.file("program/ferrywing");
    EXPECT_TRUE(QFile::copy(FERRYWING_EXE, exe));
    testing_support::MarkBuildProgramFolder(folder.file("program"));
  }
  // Runs the program with Ferrywing's settings and data below the folder and
  // no display; returns its exit status.
  int Run(const QStringList& args) {
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("HOME", folder.file("home"));
    env.insert("XDG_CONFIG_HOME", folder.file("config"));
    env.insert("XDG_DATA_HOME", folder.file("data"));
    env.remove("DISPLAY");
    env.remove("WAYLAND_DISPLAY");
    env.remove("FERRYWING_SMTP_PASSWORD");
    process.setProcessEnvironment(env);
    process.start(exe, args);
    EXPECT_TRUE(process.waitForFinished(-1));
    stdErr = QString::fromUtf8(process.readAllStandardError());
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
  }
  QString Log() const { return QString::fromUtf8(testing_support::ReadAll(folder.file("program/temp.log"))); }

  testing_support::TempFolder folder;
  QString exe;
  QString stdErr;
};

TEST(EmailCommandLine, QuillmarksLineSplitsIntoTheArgumentList) {
  const QString document = "/data/Quillmark Out/0001.tif";
  EXPECT_EQ(ferrywing::SplitCommandLine(QuillmarkLine(document, "a@x.test;b@y.test")),
            Args(QuillmarkArguments(document, "a@x.test;b@y.test")));
}

TEST(EmailCommandLine, MailsTheDocumentToBothRecipients) {
  mail_test::TestSmtp sink;
  ASSERT_SMTP_RUNNING(sink);
  ProgramFolder program;
  const QString settingsFile = UseSettings(program.folder.file("config"), SinkSettings(sink));
  const QByteArray bytes(20000, '\x2a');
  const QString document = program.folder.Write("Quillmark Out 0001.tif", bytes);
  const QString to1 = Recipient(), to2 = Recipient();

  ASSERT_EQ(program.Run(QuillmarkArguments(document, to1 + ";" + to2)), 0) << program.stdErr.toStdString();
  EXPECT_EQ(program.Log(), "EmailTransfer1\r\n" + kName + "  \r\n    Transfer of " + document + " succeeded.\r\n");
  const std::vector<ParsedMail> got = sink.Delivered(to1);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].to, to1 + ", " + to2);
  EXPECT_EQ(got[0].subject, kName);
  EXPECT_EQ(got[0].body, "Keywords: \r\n\r\nCustomer - Ann Lee\r\nInvoice No - 7/2026\r\n");
  ASSERT_EQ(got[0].attachments.size(), 1u);
  EXPECT_EQ(got[0].attachments[0].fileName, "Quillmark Out 0001.tif");
  EXPECT_EQ(got[0].attachments[0].sha256, Sha256Hex(bytes));
  // The password it holds leaves the settings file to its owner.
  EXPECT_EQ(QFile::permissions(settingsFile) & 0x0077, QFileDevice::Permissions());
}

TEST(EmailCommandLine, WithNoSendItWritesOneDraftAndSendsNothing) {
  mail_test::TestSmtp sink;
  ASSERT_SMTP_RUNNING(sink);
  ProgramFolder program;
  UseSettings(program.folder.file("config"), SinkSettings(sink));
  const QByteArray bytes("II*\0 a page", 11);
  const QString document = program.folder.Write("0002.tif", bytes);
  const QString to1 = Recipient(), to2 = Recipient();
  QStringList args = QuillmarkArguments(document, to1 + ";" + to2);
  args.insert(4, "/nosend");

  ASSERT_EQ(program.Run(args), 0) << program.stdErr.toStdString();
  EXPECT_TRUE(sink.Delivered(to1).empty());
  EXPECT_TRUE(sink.Delivered(to2).empty());
  // By default drafts lie in the user's data folder.
  const QString drafts = program.folder.file("data/Ferrywing/drafts");
  const QStringList files = QDir(drafts).entryList(QDir::Files);
  ASSERT_EQ(files.size(), 1) << files.join(' ').toStdString();
  ASSERT_TRUE(files[0].endsWith(".eml"));
  const std::vector<ParsedMail> got = mail_test::ParseMails(drafts + "/" + files[0]);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].to, to1 + ", " + to2);
  EXPECT_EQ(got[0].subject, kName);
  ASSERT_EQ(got[0].attachments.size(), 1u);
  EXPECT_EQ(got[0].attachments[0].fileName, "0002.tif");
  EXPECT_EQ(got[0].attachments[0].sha256, Sha256Hex(bytes));
}

}  // namespace
