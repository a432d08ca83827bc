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
// to, as a release of the operator's own adds to its text. The PDF pages'
// text layer and the row's full text come from the text the release wrote,
// never from a file another account put at another spelling of its name;
// a text file the release made is added to whatever the umask.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <memory>

#include "common/text_file.h"
#include "platform/data/connection.h"
#include "platform/data/record_set.h"
#include "quillmark/engine/job/job_config.h"
#include "tests/quillmark/release/release_fixture.h"
#include "tests/support/imaging_tools.h"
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
  void MakeStation(const QString& outputType = "TIF") {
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
    qm.job.OutputFileType = outputType;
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

  // The operator's job run to its end as the operator, under `mask`; its
  // exit status.
  int Run(QString& errors, mode_t mask = 022) {
    return release_testing::RunStation(
        {accounts->operatorAccount(), At("bin/quillmark"), At("op/home"), At("op"), mask}, At("op/job.qmc"),
        Dir("errors.txt"), errors, {{"ODBCSYSINI", At("bin")}});
  }

  // Pages for the operator's next release, each with its words beside it
  // where `words` gives any.
  void PutPages(const QStringList& words) {
    const Account& op = accounts->operatorAccount();
    for (qsizetype k = 0; k < words.size(); ++k) {
      const QString page = At(QString("op/in/p%1.tif").arg(k + 1));
      QFile::remove(page);
      release_testing::MakePages(page);
      ASSERT_NO_FATAL_FAILURE(Own(page, op.uid, op.gid, 0600));
      if (words[k].isEmpty()) continue;
      const QString text = At(QString("op/in/p%1.txt").arg(k + 1));
      common::WriteFileBytesAtomic(text, words[k].toUtf8() + "\r\n");
      ASSERT_NO_FATAL_FAILURE(Own(text, op.uid, op.gid, 0600));
    }
  }

  // The words pdftotext reads on each page of the PDF.
  static QStringList PageWords(const QString& pdf) {
    QStringList pages;
    for (int page = 1; page <= PdfPages(pdf); ++page)
      pages << testing_support::Tool("pdftotext", {"-f", QString::number(page), "-l", QString::number(page), pdf, "-"})
                   .simplified();
    return pages;
  }

  // The files under the operator's own folders that hold `words`.
  QStringList OperatorFilesHolding(const QString& words) const {
    QStringList files;
    for (const QString& file : AllFilesUnder(At("op")))
      if (testing_support::ReadAll(At("op/" + file)).contains(words.toUtf8())) files << file;
    return files;
  }

  // The full-text column of every row, in the order they were written.
  QStringList FullTexts() const {
    platform::data::Connection connection;
    connection.Open("Driver={SQLite3};Database=" + At("op/db/docs.db"));
    platform::data::RecordSet records;
    records.Open(connection, "SELECT \"FULLTEXT\" FROM \"DOCS\" ORDER BY \"ID\"");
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
    const char* said = "";     // the reason, right after the text's name
  };
  const Row rows[] = {
      {"the stranger's 0644 file in a 1777 folder", false, 0644, false},
      {"the colleague's 0666 file in a 2775 folder", true, 0666, false, false, " may be written by every account"},
      {"the colleague's 0664 file the stranger may write in a 2775 folder", true, 0664, false, true,
       " may be written by "},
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
    EXPECT_TRUE(errors.contains(text + row.said)) << errors.toStdString();
    EXPECT_FALSE(errors.contains("left empty")) << errors.toStdString();
    // The row is stored, without anything of the other account's file.
    EXPECT_EQ(fullTexts.size(), 1) << errors.toStdString();
    for (const QString& stored : fullTexts) EXPECT_FALSE(stored.contains("another account")) << stored.toStdString();
  }
}

// Another account (in none of the operator's groups) puts a file of its own
// at the document's text name in a folder every account writes (1777),
// before the first release or between two releases into the same PDF, under
// another letter case than the one the text output writes or under that
// one. The PDF's pages carry the operator's words, never the other
// account's, and so does every row's full text: where the operator's text
// went into its own file, from that file; where the name was refused, from
// the text the release kept outside the output folder. A name the
// operator's text holds cannot be taken in a sticky folder: where the other
// account takes the text output's own spelling between the releases, the
// first release's page had no text.
TEST_F(SharedTextOutput, ThePdfAndTheRowTakeTheTextTheReleaseWrote) {
  enum class When { BeforeTheFirstRelease, BetweenTheReleases };
  struct Row {
    When when;
    const char* name;  // where the other account's file goes
    mode_t mode;
  };
  const QString first = "alphaword";
  const QString second = "bravoword";
  // A section for each page, as a text output holds them.
  const QByteArray planted = QByteArray("plantedword\r\n|--PAGE BREAK--|\r\n").repeated(2);
  for (const When when : {When::BeforeTheFirstRelease, When::BetweenTheReleases})
    for (const char* name : {"DOC.TXT", "Doc.txt"})
      for (const mode_t mode : {mode_t(0644), mode_t(0666)}) {
        SCOPED_TRACE(QString("%1 %2 %3")
                         .arg(when == When::BeforeTheFirstRelease ? "before" : "between", name)
                         .arg(mode, 4, 8, QChar('0'))
                         .toStdString());
        shared = std::make_unique<testing_support::ReachableFolder>();
        ASSERT_NO_FATAL_FAILURE(MakeStation("PDF"));
        ASSERT_TRUE(QDir().mkpath(At("out")));
        ASSERT_NO_FATAL_FAILURE(Own(At("out"), 0, 0, 01777));
        const bool ownSpelling = QString(name) == "Doc.txt";
        const QString plantedText = At(QString("out/") + name);
        const auto plant = [&] {
          common::WriteFileBytesAtomic(plantedText, planted);
          Own(plantedText, accounts->stranger().uid, accounts->stranger().gid, mode);
        };
        QFile::remove(At("op/in/p1.txt"));
        const bool firstHasText = !(when == When::BetweenTheReleases && ownSpelling);
        ASSERT_NO_FATAL_FAILURE(PutPages({firstHasText ? first : QString()}));
        if (when == When::BeforeTheFirstRelease) {
          ASSERT_NO_FATAL_FAILURE(plant());
        }
        QString errors;
        Run(errors);
        if (when == When::BetweenTheReleases) {
          ASSERT_NO_FATAL_FAILURE(plant());
        }
        ASSERT_NO_FATAL_FAILURE(PutPages({second}));
        const int status = Run(errors);

        // Only the operator's own spelling, written by the first release
        // and added to by the second, holds its words in the output folder.
        const bool inPlace = when == When::BetweenTheReleases && !ownSpelling;
        const QStringList pages = PageWords(At("out/Doc.PDF"));
        ASSERT_EQ(pages.size(), 2) << errors.toStdString();
        for (const QString& page : pages) EXPECT_FALSE(page.contains("plantedword")) << page.toStdString();
        EXPECT_EQ(pages[0], firstHasText ? first : QString()) << errors.toStdString();
        EXPECT_EQ(pages[1], second) << errors.toStdString();
        EXPECT_EQ(testing_support::ReadAll(plantedText), planted);
        const QStringList fullTexts = FullTexts();
        ASSERT_EQ(fullTexts.size(), 2) << errors.toStdString();
        for (const QString& text : fullTexts) EXPECT_FALSE(text.contains("plantedword")) << text.toStdString();
        EXPECT_EQ(fullTexts[0].contains(first), firstHasText) << fullTexts[0].toStdString();
        EXPECT_TRUE(fullTexts[1].contains(second)) << fullTexts[1].toStdString();
        if (inPlace) {
          EXPECT_EQ(status, 0) << errors.toStdString();
          EXPECT_TRUE(fullTexts[1].contains(first)) << fullTexts[1].toStdString();
          continue;
        }
        // The operator's words are kept outside the output folder; the
        // refusal is named, and nothing says the row lacks its text.
        EXPECT_EQ(status, 1) << errors.toStdString();
        EXPECT_TRUE(errors.contains(plantedText)) << errors.toStdString();
        EXPECT_FALSE(errors.contains(" is not read")) << errors.toStdString();
        EXPECT_EQ(OperatorFilesHolding(second).filter(QRegularExpression("/Doc\\.txt$")).size(), 1)
            << AllFilesUnder(At("op")).join(' ').toStdString();
      }
}

// The operator's release of four pages with their words under each usual
// umask, 000 included: the text file the release makes with the first
// page's words (0666 less the umask) takes every later page's, the PDF's
// pages carry them and the row holds them all.
TEST_F(SharedTextOutput, ATextFileTheReleaseMadeTakesEveryPageWhateverTheUmask) {
  const QStringList words = {"alphaword", "bravoword", "charlieword", "deltaword"};
  for (const mode_t mask : {mode_t(000), mode_t(002), mode_t(022)}) {
    SCOPED_TRACE(QString::number(mask, 8).toStdString());
    shared = std::make_unique<testing_support::ReachableFolder>();
    ASSERT_NO_FATAL_FAILURE(MakeStation("PDF"));
    QFile::remove(At("op/in/p1.txt"));
    ASSERT_NO_FATAL_FAILURE(PutPages(words));
    ASSERT_TRUE(QDir().mkpath(At("out")));
    ASSERT_NO_FATAL_FAILURE(Own(At("out"), accounts->operatorAccount().uid, accounts->operatorAccount().gid, 0755));

    QString errors;
    EXPECT_EQ(Run(errors, mask), 0) << errors.toStdString();
    const QString text = At("out/Doc.txt");
    struct stat info {};
    ASSERT_EQ(::lstat(QFile::encodeName(text).constData(), &info), 0) << errors.toStdString();
    EXPECT_EQ(info.st_mode & 0777, 0666 & ~mask);
    const QByteArray written = testing_support::ReadAll(text);
    QStringList missing;
    for (const QString& word : words)
      if (!written.contains(word.toUtf8())) missing << word;
    EXPECT_EQ(missing, QStringList()) << written.toStdString() << errors.toStdString();
    EXPECT_EQ(PageWords(At("out/Doc.PDF")), words) << errors.toStdString();
    const QStringList fullTexts = FullTexts();
    ASSERT_EQ(fullTexts.size(), 1) << errors.toStdString();
    for (const QString& word : words) EXPECT_TRUE(fullTexts[0].contains(word)) << fullTexts[0].toStdString();
  }
}

}  // namespace
