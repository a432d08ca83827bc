// A document's text output in an output folder that stations of several
// accounts write, released by an operator who is an ordinary account: the
// program itself ("quillmark job /q"), a child that has become the operator,
// from a program folder of the test's own whose settings turn the text
// output on, with a home, job, database and folders of its own where every
// account reaches them. What holds the text's name that the operator may
// not write in place (another account's file the operator may not write, a
// file every account may write) is neither written nor read: the page's text
// is kept under the text's name where the batch's unreleased files go, the
// run ends 1, and the full-text column of the document's row holds nothing
// of that file. A colleague's text in the stations' group folder is added
// to, as a release of the operator's own adds to its text.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <memory>

#include "common/text_file.h"
#include "platform/data/connection.h"
#include "platform/data/record_set.h"
#include "quillmark/engine/job/job_config.h"
#include "tests/quillmark/release/release_fixture.h"
#include "tests/support/test_accounts.h"
#include "tests/support/test_support.h"

using namespace quillmark;
using testing_support::Account;

namespace {

const QByteArray kOthersLines = "lines of another account\r\n";
const QByteArray kOperatorsWords = "the operator's own words";

class SharedTextOutput : public release_testing::ReleaseTest {
 protected:
  void SetUp() override {
    const QString unavailable = testing_support::TestAccounts::Unavailable();
    if (!unavailable.isEmpty()) GTEST_SKIP() << unavailable.toStdString();
    if (qgetenv("ODBCSYSINI").isEmpty()) GTEST_FAIL() << "ODBCSYSINI is not set: run the tests through scripts/test";
    accounts = &testing_support::TestAccounts::Get();
  }

  QString At(const QString& name) const { return shared->file(name); }

  static void Own(const QString& path, uid_t uid, gid_t gid, mode_t mode) {
    ASSERT_EQ(::chown(QFile::encodeName(path).constData(), uid, gid), 0) << path.toStdString();
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), mode), 0) << path.toStdString();
  }

  // The program in a folder of the test's own with the text output turned
  // on, the SQLite driver's registration, and the operator's station: its
  // home, input (one page with its text), temporary and log folders, a
  // database with a full-text column, and a job that releases the page as
  // Doc.TIF into out/ with its text beside it as Doc.txt.
  void MakeStation() {
    const Account& op = accounts->operatorAccount();
    ASSERT_TRUE(QDir().mkpath(At("bin")));
    ASSERT_TRUE(QFile::copy(QM_QUILLMARK_PROGRAM, At("bin/quillmark")));
    ASSERT_TRUE(QFile::setPermissions(At("bin/quillmark"), QFile::permissions(QM_QUILLMARK_PROGRAM)));
    common::WriteFileBytesAtomic(At("bin/Quillmark.ini"), "OUTPUT_OCR_TEXT: True\r\nOCR_FILE_TYPE: TEXT\r\n");
    ASSERT_TRUE(QFile::copy(QString::fromLocal8Bit(qgetenv("ODBCSYSINI")) + "/odbcinst.ini", At("bin/odbcinst.ini")));
    ASSERT_EQ(::chmod(QFile::encodeName(At("bin/odbcinst.ini")).constData(), 0644), 0);
    const QString root = At("op");
    ASSERT_NO_FATAL_FAILURE(MakeStationJob(root, At("out")));
    ASSERT_TRUE(QDir().mkpath(root + "/db"));
    release_testing::MakePages(root + "/in/p1.tif");
    common::WriteFileBytesAtomic(root + "/in/p1.txt", kOperatorsWords + "\r\n");
    const QString database = "Driver={SQLite3};Database=" + root + "/db/docs.db";
    {
      platform::data::Connection connection;
      connection.Open(database);
      connection.Execute("CREATE TABLE \"DOCS\" (\"ID\" INTEGER PRIMARY KEY AUTOINCREMENT, \"IMAGEPATH\" "
                         "varchar(400), \"PAGES\" varchar(10), \"BATCHID\" varchar(60), \"FULLTEXT\" varchar(4000))");
    }
    qm.job.OutputFileType = "TIF";
    UseDocsTable(database);
    qm.job.OcrEnabled = true;
    qm.job.DbFullTextColumn = "FULLTEXT";
    QString job = root + "/job.qmc";
    ASSERT_TRUE(SaveJobConfig(qm, job));
    QStringList entries{root + "/home", root + "/db"};
    for (const QString& file : AllFilesUnder(root)) entries << root + '/' + file;
    for (const char* folder : {"/home/state", "/home/config", "/home/run", "/in", "/temp", "/log"})
      entries << root + folder;
    for (const QString& entry : entries) ASSERT_NO_FATAL_FAILURE(Own(entry, op.uid, op.gid, 0700));
    ASSERT_NO_FATAL_FAILURE(Own(root, op.uid, op.gid, 0755));
  }

  // The operator's job run to its end as the operator; its exit status.
  int Run(QString& errors) {
    return RunStation(accounts->operatorAccount(), At("bin/quillmark"), At("op"), errors, {{"ODBCSYSINI", At("bin")}});
  }

  // The full-text column of every row.
  QStringList FullTexts() const {
    platform::data::Connection connection;
    connection.Open("Driver={SQLite3};Database=" + At("op/db/docs.db"));
    platform::data::RecordSet records;
    records.Open(connection, "SELECT \"FULLTEXT\" FROM \"DOCS\"");
    QStringList texts;
    for (; !records.Eof(); records.MoveNext()) texts << records.Value(0).toString();
    return texts;
  }

  const testing_support::TestAccounts* accounts = nullptr;
  std::unique_ptr<testing_support::ReachableFolder> shared;
};

// Another account's file at Doc.txt: in a folder every account writes
// (1777) the stranger's 0644 file, which the operator may not write; in the
// stations' group folder (2775) the colleague's file that every account
// may write (0666), and its 0664 file that an access-control list entry
// lets the stranger write too; the colleague's 0664 file there. All but the last are
// left as they are and the page's text is kept; the last gets the text.
TEST_F(SharedTextOutput, ATextNameTheOperatorMayNotWriteInPlaceIsRefused) {
  struct Row {
    const char* name;
    bool group;   // the stations' group folder, else one every account writes
    mode_t mode;  // of the file planted at Doc.txt
    bool added;   // the operator's text goes into it
    bool strangerToo = false;  // an access-control list entry lets the stranger write it
  };
  const Row rows[] = {
      {"the stranger's 0644 file in a 1777 folder", false, 0644, false},
      {"the colleague's 0666 file in a 2775 folder", true, 0666, false},
      {"the colleague's 0664 file the stranger may write in a 2775 folder", true, 0664, false, true},
      {"the colleague's 0664 file in a 2775 folder", true, 0664, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    shared = std::make_unique<testing_support::ReachableFolder>();
    ASSERT_NO_FATAL_FAILURE(MakeStation());
    ASSERT_TRUE(QDir().mkpath(At("out")));
    const Account& other = row.group ? accounts->colleague() : accounts->stranger();
    if (row.group) {
      ASSERT_NO_FATAL_FAILURE(Own(At("out"), 0, accounts->sharedGroup(), 02775));
    } else {
      ASSERT_NO_FATAL_FAILURE(Own(At("out"), 0, 0, 01777));
    }
    const QString text = At("out/Doc.txt");
    common::WriteFileBytesAtomic(text, kOthersLines);
    ASSERT_NO_FATAL_FAILURE(Own(text, other.uid, row.group ? accounts->sharedGroup() : other.gid, row.mode));
    if (row.strangerToo) {
      ASSERT_EQ(QProcess::execute("setfacl", {"-m", "u:" + accounts->stranger().name + ":rw", text}), 0);
    }

    QString errors;
    const int status = Run(errors);
    EXPECT_EQ(TiffPages(At("out/Doc.TIF")), 1) << errors.toStdString();
    const QByteArray after = testing_support::ReadAll(text);
    struct stat info {};
    ASSERT_EQ(::lstat(QFile::encodeName(text).constData(), &info), 0);
    // The page's text kept under the text's name, outside the output folder.
    QStringList kept;
    for (const QString& file : AllFilesUnder(At("op")))
      if (file.endsWith("/Doc.txt") && testing_support::ReadAll(At("op/" + file)).contains(kOperatorsWords))
        kept << file;
    const QStringList fullTexts = FullTexts();
    if (row.added) {
      EXPECT_EQ(status, 0) << errors.toStdString();
      EXPECT_TRUE(after.startsWith(kOthersLines)) << after.toStdString();
      EXPECT_TRUE(after.contains(kOperatorsWords)) << after.toStdString();
      EXPECT_EQ(info.st_mode & 07777, row.mode);
      EXPECT_EQ(kept, QStringList()) << errors.toStdString();
      EXPECT_EQ(fullTexts.size(), 1);
      continue;
    }
    EXPECT_EQ(status, 1) << errors.toStdString();
    EXPECT_EQ(after, kOthersLines);
    EXPECT_EQ(info.st_uid, other.uid);
    EXPECT_EQ(info.st_mode & 07777, row.mode);
    EXPECT_EQ(kept.size(), 1) << AllFilesUnder(At("op")).join(' ').toStdString() << errors.toStdString();
    EXPECT_TRUE(errors.contains(text)) << errors.toStdString();
    EXPECT_FALSE(errors.contains("left empty")) << errors.toStdString();
    // The row is stored, without anything of the other account's file.
    EXPECT_EQ(fullTexts.size(), 1) << errors.toStdString();
    for (const QString& stored : fullTexts) EXPECT_FALSE(stored.contains("another account")) << stored.toStdString();
  }
}

}  // namespace
