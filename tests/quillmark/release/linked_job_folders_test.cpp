// The input, output and log folders a job names may be reached through a
// link in a folder the operator shares with colleagues. The run judges
// where each leads when it starts and works in that folder to its end: a
// colleague who points the link elsewhere while the batch runs makes it
// read from or write into no other folder. The records and messages name
// the folders as the job does.
#include <gtest/gtest.h>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>

#include "common/text_file.h"
#include "platform/data/connection.h"
#include "platform/data/record_set.h"
#include "quillmark/engine/job/job_config.h"
#include "quillmark/engine/state/job_folder_hold.h"
#include "quillmark/release/held_document.h"
#include "tests/quillmark/release/release_fixture.h"
#include "tests/support/imaging_tools.h"
#include "tests/support/test_accounts.h"

using namespace quillmark;

namespace {

class LinkedJobFolders : public release_testing::ReleaseTest {};

// A copy of the program in `programs`/text, every account's to run, beside
// settings of its own that turn the text output on.
QString TextOutputProgramIn(const testing_support::ReachableFolder& programs) {
  const QString textProgram = programs.file("text/quillmark");
  EXPECT_TRUE(QDir().mkpath(programs.file("text")));
  EXPECT_TRUE(QFile::copy(QM_QUILLMARK_PROGRAM, textProgram));
  EXPECT_TRUE(QFile::setPermissions(textProgram, QFile::permissions(QM_QUILLMARK_PROGRAM) | QFile::ExeOther |
                                                     QFile::ReadOther | QFile::ExeGroup | QFile::ReadGroup));
  common::WriteFileBytesAtomic(programs.file("text/Quillmark.ini"), "OUTPUT_OCR_TEXT: True\r\n");
  EXPECT_EQ(::chmod(QFile::encodeName(programs.file("text")).constData(), 0755), 0);
  EXPECT_EQ(::chmod(QFile::encodeName(programs.file("text/Quillmark.ini")).constData(), 0644), 0);
  return textProgram;
}

// The pages pdfinfo reads in `pdf`; -1 when it reads none.
int PdfInfoPages(const QString& pdf) {
  const QRegularExpressionMatch pages =
      QRegularExpression(QStringLiteral("Pages:\\s+(\\d+)")).match(testing_support::Tool("pdfinfo", {pdf}));
  return pages.hasMatch() ? pages.captured(1).toInt() : -1;
}

}  // namespace

// The page limit counts the pages a document has in the output folder the
// run holds, not in whatever folder the output folder's link leads to by
// the time the document's next page is placed.
TEST_F(LinkedJobFolders, TheDocumentsPagesForThePageLimitAreCountedInTheFolderHeld) {
  ASSERT_TRUE(QDir().mkpath(Dir("held")));
  ASSERT_TRUE(QDir().mkpath(Dir("other")));
  release_testing::MakePages(Dir("held/Doc.TIF"), 2);
  release_testing::MakePages(Dir("other/Doc.TIF"), 5);
  ASSERT_TRUE(QFile::link(Dir("held"), Dir("output")));
  QString refusal;
  ASSERT_TRUE(HoldJobFolder(qm, Dir("output"), "output", refusal)) << refusal.toStdString();
  ASSERT_TRUE(QFile::remove(Dir("output")));
  ASSERT_TRUE(QFile::link(Dir("other"), Dir("output")));
  HeldDocument held;
  const QString document = Dir("output/Doc.TIF");
  held.placedSources.push_back({document, Dir("temp/p1.tif"), 0, document, 1});

  EXPECT_EQ(held.PagesWithWaiting(qm, document), 3);
  EXPECT_EQ(held.PagesWithWaiting(qm, Dir("output/New.TIF")), 0);
}

namespace {

// Each of the three folders is named through a link in a folder the link's
// owner shares: root's group folder without a sticky bit (where the
// operator's own pre-batch command points the link at the colleague's
// folder once the run has started, as a member of the group may), a sticky
// group folder, the colleague's own sticky folder and the operator's own
// folder. The colleague's folder is open to the operator, so nothing but
// the run's own judgment keeps the batch out. Where the colleague may
// change the folder holding the link, a link of the colleague's may lead
// anywhere, the operator's private folder included: the run does not
// start and takes nothing from there.
TEST_F(LinkedJobFolders, AFolderReachedThroughALinkIsTheOneJudgedWhenTheRunStarted) {
  using testing_support::TestAccounts;
  const QString unavailable = TestAccounts::Unavailable();
  if (!unavailable.isEmpty()) GTEST_SKIP() << unavailable.toStdString();
  const TestAccounts& accounts = TestAccounts::Get();
  const testing_support::Account& operatorAccount = accounts.operatorAccount();
  const testing_support::Account& colleague = accounts.colleague();
  const testing_support::ReachableFolder programs;
  const QString program = testing_support::ProgramReachableBy(operatorAccount, QM_QUILLMARK_PROGRAM, programs);
  ASSERT_FALSE(program.isEmpty());
  // What the release makes of the operator's page, beside its text output
  // where it has one: a TIFF document; a searchable PDF, new or added to
  // the operator's older PDF; a PDF page joined onto that older PDF; a
  // TIFF document with its text output; a TIFF document stamped with the
  // job's imprint.
  enum class Made { Tiff, Pdf, PdfOntoOlder, PdfJoined, TiffAndText, TiffImprinted };
  // The text output is a program setting: those rows run a copy of the
  // program beside settings of its own.
  const QString textProgram = TextOutputProgramIn(programs);
  ASSERT_FALSE(HasFailure());
  const testing_support::ReachableFolder pdfs;
  const QString olderPdf = release_testing::OnePagePdfOf(pdfs.file("older.tif"));
  const QString pagePdf = release_testing::OnePagePdfOf(pdfs.file("p1.tif"));
  enum class Holder { OpenGroup, StickyGroup, ColleaguesSticky, Own };
  enum class LinkOwner { Operator, Root, Colleague };
  struct Row {
    const char* folder;  // in, out or log
    Holder holder;
    LinkOwner owner;
    bool flipped;  // pointed at the colleague's folder after the run started
    bool refused;
    Made made = Made::Tiff;
  };
  const Row rows[] = {
      {"in", Holder::OpenGroup, LinkOwner::Operator, true, false},
      {"out", Holder::OpenGroup, LinkOwner::Operator, true, false},
      {"log", Holder::OpenGroup, LinkOwner::Operator, true, false},
      {"out", Holder::OpenGroup, LinkOwner::Operator, true, false, Made::Pdf},
      {"out", Holder::OpenGroup, LinkOwner::Operator, true, false, Made::PdfOntoOlder},
      {"out", Holder::OpenGroup, LinkOwner::Operator, true, false, Made::PdfJoined},
      {"out", Holder::OpenGroup, LinkOwner::Operator, true, false, Made::TiffAndText},
      {"out", Holder::OpenGroup, LinkOwner::Operator, true, false, Made::TiffImprinted},
      // Root's link, or one of the operator's own in a sticky folder or in
      // a folder of its own, is followed as ever.
      {"in", Holder::OpenGroup, LinkOwner::Root, false, false},
      {"out", Holder::OpenGroup, LinkOwner::Root, false, false},
      {"log", Holder::OpenGroup, LinkOwner::Root, false, false},
      {"in", Holder::StickyGroup, LinkOwner::Operator, false, false},
      {"out", Holder::StickyGroup, LinkOwner::Operator, false, false},
      {"in", Holder::ColleaguesSticky, LinkOwner::Operator, false, false},
      {"out", Holder::Own, LinkOwner::Operator, false, false},
      {"log", Holder::Own, LinkOwner::Operator, false, false},
      // The colleague may put a link of its own there at any time, to any
      // folder: the run does not start.
      {"in", Holder::StickyGroup, LinkOwner::Colleague, false, true},
      {"out", Holder::StickyGroup, LinkOwner::Colleague, false, true},
      {"log", Holder::StickyGroup, LinkOwner::Colleague, false, true},
      {"in", Holder::OpenGroup, LinkOwner::Colleague, false, true},
      {"out", Holder::OpenGroup, LinkOwner::Colleague, false, true},
      {"log", Holder::OpenGroup, LinkOwner::Colleague, false, true},
      {"in", Holder::ColleaguesSticky, LinkOwner::Colleague, false, true},
      {"out", Holder::ColleaguesSticky, LinkOwner::Colleague, false, true},
      {"log", Holder::ColleaguesSticky, LinkOwner::Colleague, false, true},
  };
  for (const Row& row : rows) {
    const QString kind = QString::fromLatin1(row.folder);
    SCOPED_TRACE(kind.toStdString() +
                 (row.holder == Holder::OpenGroup          ? " in a group folder"
                  : row.holder == Holder::StickyGroup      ? " in a sticky group folder"
                  : row.holder == Holder::ColleaguesSticky ? " in the colleague's sticky folder"
                                                           : " in the operator's own folder") +
                 (row.owner == LinkOwner::Colleague ? " through the colleague's link"
                  : row.owner == LinkOwner::Root    ? " through root's link"
                                                    : " through the operator's link") +
                 (row.flipped ? ", pointed elsewhere after the start" : "") +
                 (row.made == Made::Pdf             ? ", a searchable PDF"
                  : row.made == Made::PdfOntoOlder  ? ", a searchable PDF added to an older one"
                  : row.made == Made::PdfJoined     ? ", a PDF page joined onto an older PDF"
                  : row.made == Made::TiffAndText   ? ", a TIFF with its text output"
                  : row.made == Made::TiffImprinted ? ", a TIFF stamped with the imprint"
                                                    : ""));
    testing_support::ReachableFolder base;
    const auto path = [&](const QString& name) { return base.file(name); };
    // Where the colleague's link is refused it leads to a private folder of
    // the operator's.
    for (const char* folder : {"in", "out", "log", "home", "temp", "mine", "mine/in", "mine/out", "mine/log"})
      release_testing::GiveFolder(path(folder), operatorAccount.uid, operatorAccount.gid,
                                  QString(folder) == "temp" || row.refused ? 0700 : 0755);
    for (const char* folder : {"theirs", "theirs/in", "theirs/out", "theirs/log"})
      release_testing::GiveFolder(path(folder), colleague.uid, colleague.gid, 0777);
    if (row.holder == Holder::Own)
      release_testing::GiveFolder(path("shared"), operatorAccount.uid, operatorAccount.gid, 0700);
    else if (row.holder == Holder::ColleaguesSticky)
      release_testing::GiveFolder(path("shared"), colleague.uid, colleague.gid, 01777);
    else
      release_testing::GiveFolder(path("shared"), 0, accounts.sharedGroup(),
                                  row.holder == Holder::OpenGroup ? 02775 : 03775);
    const QString link = path("shared/" + kind);
    ASSERT_TRUE(QFile::link(path("mine/" + kind), link));
    const uid_t linkUid = row.owner == LinkOwner::Colleague ? colleague.uid
                          : row.owner == LinkOwner::Root    ? 0
                                                            : operatorAccount.uid;
    ASSERT_EQ(::lchown(QFile::encodeName(link).constData(), linkUid, colleague.gid), 0);
    // The operator's page, and a page of the colleague's own that the run
    // would take as the batch's from the colleague's folder.
    const QString input = kind == "in" ? path("mine/in") : path("in");
    const QString output = kind == "out" ? path("mine/out") : path("out");
    const auto operators = [&](const QString& file) {
      ASSERT_EQ(::chown(QFile::encodeName(file).constData(), operatorAccount.uid, operatorAccount.gid), 0);
      ASSERT_EQ(::chmod(QFile::encodeName(file).constData(), 0644), 0);
    };
    const QString page = input + (row.made == Made::PdfJoined ? "/p1.pdf" : "/p1.tif");
    if (row.made == Made::PdfJoined)
      ASSERT_TRUE(QFile::copy(pagePdf, page));
    else
      release_testing::MakePages(page, 1);
    operators(page);
    const bool texts = row.made != Made::Tiff && row.made != Made::TiffImprinted;
    if (texts) {
      common::WriteFileBytesAtomic(input + "/p1.txt", "Words of the operator's page");
      operators(input + "/p1.txt");
    }
    if (row.made == Made::PdfOntoOlder || row.made == Made::PdfJoined) {
      ASSERT_TRUE(QFile::copy(olderPdf, output + "/Doc.PDF"));
      operators(output + "/Doc.PDF");
    }
    release_testing::MakePages(path("theirs/in/c1.tif"), 2);
    ASSERT_EQ(::chown(QFile::encodeName(path("theirs/in/c1.tif")).constData(), colleague.uid, colleague.gid), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(path("theirs/in/c1.tif")).constData(), 0666), 0);
    const QString theirs = Contents(path("theirs"));
    const QString mine = Contents(path("mine"));

    const QString command = path("command.sh");
    common::WriteFileBytesAtomic(
        command, (row.flipped ? "#!/bin/sh\nln -sfn '" + path("theirs/" + kind) + "' '" + link + "'\nexit 0\n"
                              : QString("#!/bin/sh\nexit 0\n"))
                     .toUtf8());
    QFile(command).setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadOther |
                                  QFile::ExeOther);
    NewJob();
    qm.job.InputFolder = kind == "in" ? link : path("in");
    qm.job.OutputFolder = kind == "out" ? link : path("out");
    qm.job.LogFolder = kind == "log" ? link : path("log");
    qm.job.TempFolder = path("temp/batch");
    qm.job.PreIndexBatch = true;
    qm.job.OutputMultiPage = true;
    qm.job.LoggingEnabled = true;
    qm.job.IndexLogFullPath = true;
    qm.job.PreProcessCommand = "\"" + command + "\"";
    qm.job.ImprintEnabled = row.made == Made::TiffImprinted;
    qm.job.ImprintText = "RECEIVED";
    const bool pdf = row.made == Made::Pdf || row.made == Made::PdfOntoOlder || row.made == Made::PdfJoined;
    qm.job.OutputFileType = pdf ? "PDF" : "TIF";
    qm.job.OutputIsPdf = pdf;
    SetField(0, "Fixed", "Doc");
    SetAttribute(0, Field::FieldInFilename, "1");
    QString job = path("job.qmc");
    ASSERT_TRUE(SaveJobConfig(qm, job));

    const release_testing::ProgramEnd end =
        release_testing::RunAutomaticAs(operatorAccount, texts ? textProgram : program, job, path("home"));
    const QString& errors = end.errors;
    EXPECT_EQ(end.status, row.refused ? 1 : 0) << errors.toStdString();
    EXPECT_EQ(Contents(path("theirs")), theirs) << errors.toStdString();
    if (row.flipped) {
      QFileInfo now(link);
      EXPECT_EQ(now.symLinkTarget(), path("theirs/" + kind));
    }
    const QString logs = kind == "log" ? path("mine/log") : path("log");
    if (row.refused) {
      // The link, its owner and the real folder to name instead.
      EXPECT_TRUE(errors.contains(link + " is a symbolic link of " + colleague.name + "'s in " + path("shared")))
          << errors.toStdString();
      EXPECT_TRUE(errors.contains(": name the folder it leads to, " + path("mine/" + kind) + ", instead."))
          << errors.toStdString();
      EXPECT_EQ(Contents(path("mine")), mine);
      EXPECT_TRUE(QFileInfo::exists(input + "/p1.tif"));
      EXPECT_FALSE(QFileInfo::exists(output + "/Doc.TIF"));
      continue;
    }
    EXPECT_FALSE(QFileInfo::exists(page)) << errors.toStdString();
    const QString document = pdf ? "Doc.PDF" : "Doc.TIF";
    if (pdf) {
      EXPECT_FALSE(QFileInfo::exists(output + "/Doc.TIF")) << errors.toStdString();
      EXPECT_EQ(PdfInfoPages(output + "/Doc.PDF"), row.made == Made::Pdf ? 1 : 2) << errors.toStdString();
    } else {
      EXPECT_EQ(TiffPages(output + "/Doc.TIF"), 1) << errors.toStdString();
    }
    // The page's words are in the text output the run judged, and in the
    // PDF's text layer.
    if (row.made == Made::Pdf || row.made == Made::PdfOntoOlder) {
      EXPECT_TRUE(testing_support::Tool("pdftotext", {output + "/Doc.PDF", "-"}).contains("Words of the operator"))
          << errors.toStdString();
    }
    if (row.made == Made::TiffAndText || row.made == Made::Pdf) {
      const bool there = QFileInfo::exists(output + "/Doc.txt");
      EXPECT_TRUE(there) << errors.toStdString();
      if (there) {
        EXPECT_TRUE(QString::fromUtf8(common::ReadFileBytes(output + "/Doc.txt")).contains("Words of the operator's page"));
      }
    }
    // The index log is in the log folder the run judged, and names the
    // document in the output folder as the job names it.
    QString logged;
    for (const QString& name : QDir(logs).entryList(QDir::Files))
      logged += QString::fromUtf8(common::ReadFileBytes(logs + '/' + name));
    EXPECT_TRUE(logged.contains(qm.job.OutputFolder + "/" + document)) << logged.toStdString();
  }
}

// An output folder deeper than the system takes a path whole is reached
// level by level when the run makes its folders: one that is there is
// taken as it is, one that is missing is made, the operator's own. Every
// step of the release then works in it as in any other: the document, its
// text output, the PDF stage, and the index log and batch logs of a log
// folder as deep.
TEST_F(LinkedJobFolders, AnOutputFolderBeyondPathMaxIsReachedOrMade) {
  using testing_support::TestAccounts;
  const QString unavailable = TestAccounts::Unavailable();
  if (!unavailable.isEmpty()) GTEST_SKIP() << unavailable.toStdString();
  const testing_support::Account& operatorAccount = TestAccounts::Get().operatorAccount();
  const testing_support::ReachableFolder programs;
  const QString program = testing_support::ProgramReachableBy(operatorAccount, QM_QUILLMARK_PROGRAM, programs);
  ASSERT_FALSE(program.isEmpty());
  // The text output is a program setting: those rows run a copy of the
  // program beside settings of its own.
  const QString textProgram = TextOutputProgramIn(programs);
  ASSERT_FALSE(HasFailure());
  // Those rows export to a database too, through the SQLite driver's
  // registration beside that program.
  ASSERT_TRUE(QFile::copy(QString::fromLocal8Bit(qgetenv("ODBCSYSINI")) + "/odbcinst.ini",
                          programs.file("text/odbcinst.ini")));
  ASSERT_EQ(::chmod(QFile::encodeName(programs.file("text/odbcinst.ini")).constData(), 0644), 0);
  QStringList names;
  for (int level = 0; level < 24; ++level) names << QString(200, QChar('a' + level));
  const testing_support::ReachableFolder pdfs;
  const QString olderPdf = release_testing::OnePagePdfOf(pdfs.file("older.tif"));
  enum class Made { Tiff, TiffImprinted, TiffAndText, Pdf, PdfOntoOlder };
  struct Row {
    bool there;  // the deep folders are there before the run
    Made made;
  };
  const Row rows[] = {{true, Made::Tiff}, {false, Made::Tiff},         {true, Made::TiffImprinted},
                      {true, Made::Pdf},  {false, Made::Pdf},          {true, Made::PdfOntoOlder},
                      {true, Made::TiffAndText}};
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.there ? "folders that are there" : "missing folders") +
                 (row.made == Made::Pdf             ? ", a searchable PDF"
                  : row.made == Made::PdfOntoOlder  ? ", a searchable PDF added to an older one"
                  : row.made == Made::TiffAndText   ? ", a TIFF with its text output"
                  : row.made == Made::TiffImprinted ? ", a TIFF stamped with the imprint"
                                                    : ", a TIFF"));
    const bool texts = row.made != Made::Tiff && row.made != Made::TiffImprinted;
    const bool pdf = row.made == Made::Pdf || row.made == Made::PdfOntoOlder;
    testing_support::ReachableFolder base;
    const auto path = [&](const QString& name) { return base.file(name); };
    for (const char* folder : {"in", "home", "temp", "deep", "deeplog", "db"})
      release_testing::GiveFolder(path(folder), operatorAccount.uid, operatorAccount.gid,
                                  QString(folder) == "temp" ? 0700 : 0755);
    const QString output = path("deep/" + names.join('/'));
    ASSERT_GT(QFile::encodeName(output).size(), PATH_MAX);
    // The deepest level below `top`, each level opened in the one above it;
    // made on the way where `make`. -1 where a level is missing.
    const auto down = [&](const QString& top, bool make) {
      int fd = ::open(QFile::encodeName(path(top)).constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
      for (const QString& name : names) {
        const QByteArray bytes = QFile::encodeName(name);
        if (make) {
          EXPECT_EQ(::mkdirat(fd, bytes.constData(), 0755), 0);
          EXPECT_EQ(::fchownat(fd, bytes.constData(), operatorAccount.uid, operatorAccount.gid, 0), 0);
        }
        const int next = fd < 0 ? -1 : ::openat(fd, bytes.constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        if (fd >= 0) ::close(fd);
        fd = next;
      }
      return fd;
    };
    // The names and contents of the files in the folder held at `fd`.
    const auto files = [](int fd) {
      QMap<QString, QByteArray> found;
      DIR* listing = ::fdopendir(::openat(fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
      if (!listing) return found;
      while (const dirent* entry = ::readdir(listing)) {
        if (entry->d_name[0] == '.') continue;
        QFile file;
        const int opened = ::openat(fd, entry->d_name, O_RDONLY | O_CLOEXEC);
        if (opened >= 0 && file.open(opened, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle))
          found[QFile::decodeName(entry->d_name)] = file.readAll();
        else if (opened >= 0)
          ::close(opened);
      }
      ::closedir(listing);
      return found;
    };
    if (row.there) {
      for (const char* top : {"deep", "deeplog"}) {
        const int fd = down(top, true);
        ASSERT_GE(fd, 0);
        if (row.made == Made::PdfOntoOlder && QString(top) == "deep") {
          const int older = ::openat(fd, "Doc.PDF", O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
          const QByteArray bytes = common::ReadFileBytes(olderPdf);
          EXPECT_EQ(::write(older, bytes.constData(), bytes.size()), bytes.size());
          EXPECT_EQ(::fchown(older, operatorAccount.uid, operatorAccount.gid), 0);
          ::close(older);
        }
        ::close(fd);
      }
    }
    release_testing::MakePages(path("in/p1.tif"), 1);
    ASSERT_EQ(::chown(QFile::encodeName(path("in/p1.tif")).constData(), operatorAccount.uid, operatorAccount.gid), 0);
    if (texts) {
      common::WriteFileBytesAtomic(path("in/p1.txt"), "Words of the operator's page");
      ASSERT_EQ(::chown(QFile::encodeName(path("in/p1.txt")).constData(), operatorAccount.uid, operatorAccount.gid),
                0);
    }
    NewJob();
    qm.job.InputFolder = path("in");
    qm.job.OutputFolder = output;
    qm.job.LogFolder = path("deeplog/" + names.join('/'));
    qm.job.TempFolder = path("temp/batch");
    qm.job.PreIndexBatch = true;
    qm.job.OutputMultiPage = true;
    qm.job.LoggingEnabled = true;
    qm.job.IndexLogFullPath = true;
    qm.job.ImprintEnabled = row.made == Made::TiffImprinted;
    qm.job.ImprintText = "RECEIVED";
    qm.job.OutputFileType = pdf ? "PDF" : "TIF";
    qm.job.OutputIsPdf = pdf;
    SetField(0, "Fixed", "Doc");
    SetAttribute(0, Field::FieldInFilename, "1");
    const QString database = "Driver={SQLite3};Database=" + path("db/docs.db");
    if (texts) {
      {
        platform::data::Connection connection;
        connection.Open(database);
        connection.Execute("CREATE TABLE \"DOCS\" (\"IMAGEPATH\" varchar(8000), \"PAGES\" varchar(10), "
                           "\"BATCHID\" varchar(60), \"FULLTEXT\" varchar(4000))");
      }
      ASSERT_EQ(::chown(QFile::encodeName(path("db/docs.db")).constData(), operatorAccount.uid, operatorAccount.gid),
                0);
      UseDocsTable(database);
      qm.job.OcrEnabled = true;
      qm.job.DbFullTextColumn = "FULLTEXT";
    }
    QString job = path("job.qmc");
    ASSERT_TRUE(SaveJobConfig(qm, job));

    QString run;
    const int status = release_testing::RunStation(
        {operatorAccount, texts ? textProgram : program, path("home"), base.path()}, job, path("errors.txt"), run,
        {{"ODBCSYSINI", programs.file("text")}});
    const std::string errors = run.toStdString();
    EXPECT_FALSE(run.contains("Unable to create Output folder")) << errors;
    EXPECT_EQ(status, 0) << errors;
    EXPECT_TRUE(QDir(path("in")).entryList(QDir::Files).isEmpty()) << errors;
    const int fd = down("deep", false);
    ASSERT_GE(fd, 0) << errors;
    struct stat made {};
    ASSERT_EQ(::fstat(fd, &made), 0);
    EXPECT_EQ(made.st_uid, operatorAccount.uid);
    // What the release put there, listed and read through the folder's
    // descriptor, and read back by real readers working in it, since no
    // path to it fits in PATH_MAX.
    const QString document = pdf ? "Doc.PDF" : "Doc.TIF";
    const QMap<QString, QByteArray> released = files(fd);
    EXPECT_EQ(released.keys(), texts ? QStringList({document, "Doc.txt"}) : QStringList{document}) << errors;
    if (texts) {
      EXPECT_TRUE(released.value("Doc.txt").contains("Words of the operator's page")) << errors;
    }
    const auto readInFolder = [fd](const QString& tool, const QStringList& arguments) {
      QProcess reader;
      reader.setChildProcessModifier([fd] {
        if (::fchdir(fd) != 0) ::_exit(125);
      });
      reader.start(tool, arguments);
      reader.waitForFinished(-1);
      EXPECT_EQ(reader.exitCode(), 0) << reader.readAllStandardError().toStdString();
      return QString::fromUtf8(reader.readAllStandardOutput());
    };
    if (pdf) {
      EXPECT_TRUE(readInFolder("pdfinfo", {document})
                      .contains(QRegularExpression(row.made == Made::Pdf ? "Pages:\\s+1\\b" : "Pages:\\s+2\\b")))
          << errors;
      EXPECT_TRUE(readInFolder("pdftotext", {document, "-"}).contains("Words of the operator")) << errors;
    } else {
      EXPECT_EQ(readInFolder("tiffinfo", {document}).count("TIFF Directory"), 1) << errors;
    }
    ::close(fd);
    // The index log is in the deep log folder and names the document as the
    // job names it.
    const int logs = down("deeplog", false);
    ASSERT_GE(logs, 0) << errors;
    QString logged;
    for (const QByteArray& content : files(logs)) logged += QString::fromUtf8(content);
    ::close(logs);
    EXPECT_TRUE(logged.contains(output + "/" + document)) << errors;
    // The row names it so too, with the page's words.
    if (texts) {
      platform::data::Connection connection;
      connection.Open(database);
      platform::data::RecordSet records;
      records.Open(connection, "SELECT \"IMAGEPATH\", \"FULLTEXT\" FROM \"DOCS\"");
      ASSERT_FALSE(records.Eof()) << errors;
      EXPECT_EQ(records.Value(0).toString(), output + "/" + document);
      EXPECT_TRUE(records.Value(1).toString().contains("Words of the operator's page")) << errors;
      records.MoveNext();
      EXPECT_TRUE(records.Eof());
    }
    // rm takes a tree deeper than PATH_MAX apart where Qt cannot.
    QProcess::execute("rm", {"-rf", path("deep"), path("deeplog")});
  }
}

}  // namespace
