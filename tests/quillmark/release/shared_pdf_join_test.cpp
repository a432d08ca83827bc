// PDF batch files joined into a PDF document of a folder that stations of
// several accounts write, by operators who are ordinary accounts (never
// root, which no link is refused): each station is the program itself
// ("quillmark job /q"), a child that has become its account, with a home,
// job and folders of its own; the fixtures lie where every account reaches
// them. Pages are counted by pdfinfo, links by lstat.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QRegularExpression>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "common/file_tools.h"
#include "common/text_file.h"
#include "quillmark/engine/job/job_config.h"
#include "quillmark/release/join_aside.h"
#include "quillmark/release/release_journal.h"
#include "tests/quillmark/release/release_fixture.h"
#include "tests/support/fault_injection.h"
#include "tests/support/imaging_tools.h"
#include "tests/support/test_accounts.h"
#include "tests/support/test_support.h"

using namespace quillmark;
using testing_support::Account;

namespace {

const QString kDocument = QStringLiteral("Doc.PDF");

class SharedPdfJoin : public release_testing::AccountStationsTest {
 protected:
  void SetUp() override {
    AccountStationsTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    shared = std::make_unique<testing_support::ReachableFolder>();
  }

  QString At(const QString& name) const { return shared->file(name); }
  QString Document() const { return At("out/" + kDocument); }

  static void Own(const QString& path, uid_t uid, gid_t gid, mode_t mode) {
    ASSERT_EQ(::chown(QFile::encodeName(path).constData(), uid, gid), 0) << path.toStdString();
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), mode), 0) << path.toStdString();
  }

  // A one-page PDF by libtiff's tiff2pdf, owned by `account`.
  void MakePdf(const QString& path, const Account& account, mode_t mode) {
    const QString tif = release_testing::MakePages(Dir("page.tif"));
    testing_support::Tool("tiff2pdf", {"-o", path, tif});
    QFile::remove(tif);
    Own(path, account.uid, account.gid, mode);
  }

  // The output folder every station releases into.
  void MakeOutput(uid_t owner, gid_t group, mode_t mode) {
    ASSERT_TRUE(QDir().mkpath(At("out")));
    Own(At("out"), owner, group, mode);
  }

  // A station of the account under `name`: a home, an input, temporary and
  // log folder of its own and a job that joins each input PDF into the
  // output folder's Doc.PDF; all the account's.
  void MakeStation(const QString& name, const Account& account) {
    const QString root = At(name);
    ASSERT_NO_FATAL_FAILURE(MakeStationJob(root, At("out")));
    qm.job.FileTypesToProcess = "PDF";
    qm.job.SplitMultiPageInput = false;
    qm.job.OutputFileType = "PDF";
    QString job = root + "/job.qmc";
    ASSERT_TRUE(SaveJobConfig(qm, job));
    for (const QString& entry : AllEntries(root)) Own(entry, account.uid, account.gid, 0700);
    Own(root, account.uid, account.gid, 0755);
  }
  static QStringList AllEntries(const QString& root) {
    QStringList entries;
    for (const QString& file : AllFilesUnder(root)) entries << root + '/' + file;
    for (const char* folder : {"/home", "/home/state", "/home/config", "/home/run", "/in", "/temp", "/log"})
      entries << root + folder;
    return entries;
  }

  // A batch of one PDF page in the station's input folder.
  void PutInput(const QString& station, const Account& account, const QString& name) {
    MakePdf(At(station + "/in/" + name), account, 0600);
  }

  // The station's job run to its end as its account; its exit status (128
  // + the signal when it was killed). `extra` goes into its environment.
  int Run(const QString& station, const Account& account, QString& errors,
          const QMap<QString, QString>& extra = {}) {
    return release_testing::RunStation({account, program, At(station + "/home"), At(station)},
                                       At(station + "/job.qmc"), Dir("errors.txt"), errors, extra);
  }

  static nlink_t Links(const QString& path) {
    struct stat info {};
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_nlink : 0;
  }
  // The hidden names in the output folder but the folder's lock file and
  // the register of batch seconds: nothing of a join left there.
  QStringList HiddenInOutput() const {
    QStringList hidden = QDir(At("out")).entryList({".*"}, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    hidden.removeAll(".qmlocks");
    hidden.removeAll(".quillmark-batch-second");
    return hidden;
  }

  std::unique_ptr<testing_support::ReachableFolder> shared;
};

// Another account's 0644 document, which the operator may not write nor
// link. In the stations' group folder (2775), the colleague's: the
// operator joins its page in, and the document holds the pages of both,
// under one name, with one link, its mode as it was. In a folder every
// account writes (1777), the stranger's or the colleague's, which the
// sticky bit keeps from being replaced: the document fails, named with the
// cause, as it was, its page kept with the batch, and the run ends 1.
TEST_F(SharedPdfJoin, PagesJoinIntoAnotherAccountsPdfWhereItMayBeReplaced) {
  enum class Owner { Colleague, Stranger };
  struct Row {
    const char* name;
    Owner owner;
    bool sticky;  // a 1777 folder, else the group's 2775 one
    int status;
    int pages;  // Doc.PDF's
    bool stickyNamed;  // the failure says the sticky bit keeps it
  };
  const Row rows[] = {
      {"the colleague's, in a group folder", Owner::Colleague, false, 0, 2, false},
      {"the stranger's, in a sticky folder", Owner::Stranger, true, 1, 1, false},
      {"the colleague's, in a sticky folder", Owner::Colleague, true, 1, 1, true},
  };
  const Account& operatorAccount = accounts->operatorAccount();
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    shared = std::make_unique<testing_support::ReachableFolder>();
    const Account& other = row.owner == Owner::Colleague ? accounts->colleague() : accounts->stranger();
    if (row.sticky) {
      ASSERT_NO_FATAL_FAILURE(MakeOutput(0, 0, 01777));
    } else {
      ASSERT_NO_FATAL_FAILURE(MakeOutput(other.uid, accounts->sharedGroup(), 02775));
    }
    ASSERT_NO_FATAL_FAILURE(MakePdf(Document(), other, 0644));
    ASSERT_NO_FATAL_FAILURE(MakeStation("a", operatorAccount));
    ASSERT_NO_FATAL_FAILURE(PutInput("a", operatorAccount, "letter.pdf"));
    QString errors;
    EXPECT_EQ(Run("a", operatorAccount, errors), row.status) << errors.toStdString();
    EXPECT_EQ(PdfPages(Document()), row.pages) << errors.toStdString();
    EXPECT_EQ(Links(Document()), 1u);
    EXPECT_EQ(HiddenInOutput(), QStringList());
    // As the document was: readable by all, written by its owner alone.
    struct stat info {};
    ASSERT_EQ(::lstat(QFile::encodeName(Document()).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0644u);
    if (row.status != 0) {
      EXPECT_TRUE(errors.contains(Document())) << errors.toStdString();
      if (row.stickyNamed) {
        EXPECT_TRUE(errors.contains(Document() + " belongs to " + other.name +
                                    " (mode 0644), and the sticky bit of its folder keeps you from replacing it"))
            << errors.toStdString();
      }
      EXPECT_EQ(info.st_uid, other.uid);
      int kept = 0;
      for (const QString& file : AllFilesUnder(At("a/in")))
        if (file.endsWith(".pdf", Qt::CaseInsensitive)) kept += PdfPages(At("a/in/" + file));
      EXPECT_EQ(kept, 1) << AllFilesUnder(At("a")).join(' ').toStdString();
    }
  }
}

// The operator's document in a folder every account writes (1777): the
// join's commit killed or failing (EIO), the run killed after it, as the
// old document it kept aside was about to go, or the journal's line of the
// commit failing after it (ENOSPC: the home folder full while the output
// folder has room; EIO), which ends the run 1 with the page in. Then another station of the
// account releases into it, and the operator's station runs again (the
// stopped release finished, or a batch of its own after the failed one):
// each ends 0, and the document holds the pages of every run that put
// them in, under one name with one link, nothing hidden beside it.
TEST_F(SharedPdfJoin, AStoppedJoinLeavesTheDocumentWithOneLinkForEveryStation) {
  struct Row {
    const char* name;
    const char* at;  // the call faulted, as the fault shim names it
    testing_support::Fault fault;
    bool otherStationFirst;
    // Counted only after the join's act (the exchange): the journal's line
    // of it failing with `err`, the act standing and the page in.
    bool afterTheAct = false;
    int err = EIO;
  };
  const char* commit = "^rename Doc\\.PDF$";
  const char* journalLine = "^write steps\\.log$";
  const char* drop = "^rename \\.\\.Doc\\.PDF\\..*\\.qmreplaced\\..*\\.qmremove$";
  // Doc.PDF ends with the first run's page, the stopped run's (finished by
  // its restart; where the run failed, its page stays with its batch and
  // the restart is a batch of its own) and the other station's.
  const Row rows[] = {
      {"killed, restarted first", commit, testing_support::Fault::Kill, false},
      {"killed, the other station first", commit, testing_support::Fault::Kill, true},
      {"killed after it, the other station first", drop, testing_support::Fault::Kill, true},
      {"failing", commit, testing_support::Fault::Fail, false},
      {"its journal line failing after it (ENOSPC), restarted first", journalLine, testing_support::Fault::Fail, false,
       true, ENOSPC},
      {"its journal line failing after it (EIO), the other station first", journalLine, testing_support::Fault::Fail,
       true, true, EIO},
  };
  const Account& operatorAccount = accounts->operatorAccount();
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    shared = std::make_unique<testing_support::ReachableFolder>();
    ASSERT_NO_FATAL_FAILURE(MakeOutput(0, 0, 01777));
    ASSERT_NO_FATAL_FAILURE(MakeStation("a", operatorAccount));
    ASSERT_NO_FATAL_FAILURE(MakeStation("b", operatorAccount));
    QString errors;
    ASSERT_NO_FATAL_FAILURE(PutInput("a", operatorAccount, "first.pdf"));
    ASSERT_EQ(Run("a", operatorAccount, errors), 0) << errors.toStdString();
    ASSERT_EQ(PdfPages(Document()), 1);

    ASSERT_NO_FATAL_FAILURE(PutInput("a", operatorAccount, "second.pdf"));
    QMap<QString, QString> faults = testing_support::FaultEnvironment(row.at, 1, row.fault, row.err);
    if (row.afterTheAct) faults.insert("QM_FAULT_AFTER", commit);
    const int stopped = Run("a", operatorAccount, errors, faults);
    EXPECT_EQ(stopped, row.fault == testing_support::Fault::Kill ? 128 + SIGKILL : 1) << errors.toStdString();
    EXPECT_EQ(Links(Document()), 1u);
    if (row.afterTheAct) {
      // Named with its journal's file and the system's reason; the page in.
      EXPECT_TRUE(errors.contains("steps.log") && errors.contains(QString::fromLocal8Bit(std::strerror(row.err))))
          << errors.toStdString();
      EXPECT_EQ(PdfPages(Document()), 2) << errors.toStdString();
    }

    const auto other = [&] {
      ASSERT_NO_FATAL_FAILURE(PutInput("b", operatorAccount, "other.pdf"));
      EXPECT_EQ(Run("b", operatorAccount, errors), 0) << errors.toStdString();
    };
    if (row.otherStationFirst) other();
    if (row.fault != testing_support::Fault::Kill) {
      ASSERT_NO_FATAL_FAILURE(PutInput("a", operatorAccount, "third.pdf"));
    }
    EXPECT_EQ(Run("a", operatorAccount, errors), 0) << errors.toStdString();
    if (!row.otherStationFirst) other();

    // A page whose journal line failed after it went in is there once.
    EXPECT_EQ(PdfPages(Document()), row.afterTheAct ? 4 : 3) << errors.toStdString();
    EXPECT_EQ(Links(Document()), 1u);
    EXPECT_EQ(HiddenInOutput(), QStringList()) << errors.toStdString();
    EXPECT_TRUE(testing_support::Tool("qpdf", {"--check", Document()}).contains("No syntax or stream encoding errors"));
  }
}

}  // namespace

namespace {

// The same join by the test's own account, in folders of its own: a file
// system without an exchange, or one refusing it, as the fault shim makes
// the exchange fail; and a stopped join journaled the way earlier versions
// kept the old document aside, under a second name made by a link.
class PdfJoinAside : public release_testing::ReleaseTest {
 protected:
  void SetUp() override {
    NewJob();
    for (const char* folder : {"in", "out", "temp", "log"}) ASSERT_TRUE(QDir().mkpath(Dir(folder)));
    qm.job.PreIndexBatch = true;
    qm.job.FileTypesToProcess = "PDF";
    qm.job.SplitMultiPageInput = false;
    qm.job.OutputFileType = "PDF";
    qm.job.OutputMultiPage = true;
    SetField(0, "Fixed", "Doc");
    SetAttribute(0, Field::FieldInFilename, "1");
    job = Dir("job.qmc");
    ASSERT_TRUE(SaveJobConfig(qm, job));
  }

  void PutInput(const QString& name) {
    const QString tif = release_testing::MakePages(Dir("page.tif"));
    testing_support::Tool("tiff2pdf", {"-o", Dir("in/" + name), tif});
    QFile::remove(tif);
  }
  QString Document() const { return Out(kDocument); }
  static nlink_t Links(const QString& path) {
    struct stat info {};
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_nlink : 0;
  }
  QStringList HiddenInOutput() const {
    QStringList hidden = QDir(Out("")).entryList({".*"}, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    hidden.removeAll(".qmlocks");
    hidden.removeAll(".quillmark-batch-second");
    return hidden;
  }
  // The pages of the PDF files under the input folder: a batch's pages
  // kept there as not released.
  int PagesKeptInInput() const {
    int pages = 0;
    for (const QString& file : AllFilesUnder(Dir("in")))
      if (file.endsWith(".pdf", Qt::CaseInsensitive)) pages += PdfPages(Dir("in/" + file));
    return pages;
  }

  // The release's first run, which makes Doc.PDF, then a second input.
  void FirstRunThenSecondInput() {
    PutInput("first.pdf");
    const release_testing::ProgramEnd first = release_testing::RunAutomatic(QM_QUILLMARK_PROGRAM, job);
    ASSERT_EQ(first.status, 0) << first.errors.toStdString();
    ASSERT_EQ(PdfPages(Document()), 1);
    PutInput("second.pdf");
  }

  // Fresh input and output folders, Doc.PDF of one page, a second input.
  void StartOver() {
    for (const char* folder : {"in", "out"}) {
      common::RemoveEntry(Dir(folder));
      ASSERT_TRUE(QDir().mkpath(Dir(folder)));
    }
    ASSERT_NO_FATAL_FAILURE(FirstRunThenSecondInput());
  }
  // The job run again ends 0 and Doc.PDF holds the pages of both batches
  // once, with one link, nothing hidden beside it or kept in the input.
  void ExpectTheRerunEndsWithBothPagesOnce() const {
    const release_testing::ProgramEnd rerun = release_testing::RunAutomatic(QM_QUILLMARK_PROGRAM, job);
    EXPECT_EQ(rerun.status, 0) << rerun.errors.toStdString();
    EXPECT_EQ(PdfPages(Document()), 2) << rerun.errors.toStdString();
    EXPECT_EQ(Links(Document()), 1u);
    EXPECT_EQ(HiddenInOutput(), QStringList());
    EXPECT_EQ(PagesKeptInInput(), 0);
  }

  testing_support::FaultRun RunWithTheExchange(testing_support::Fault fault, int err = EIO) const {
    return testing_support::RunWithFault(QM_QUILLMARK_PROGRAM, {job, "/q"}, "^rename Doc\\.PDF$", 1, fault,
                                         {{"QT_QPA_PLATFORM", "offscreen"}}, err);
  }

  QString job;
};

// Where the exchange is not there (NFS and SMB shares give EINVAL, an old
// kernel ENOSYS) the join replaces the document, in for good; where it is
// refused (another account's document in a sticky folder, EPERM; EXDEV),
// the document fails, named, its page stays with the batch and the run
// ends 1. Either way the document has one link and nothing is hidden.
TEST_F(PdfJoinAside, WithoutAnExchangeTheDocumentIsReplacedOrFailsWhole) {
  struct Row {
    const char* name;
    int err;
    int status;
    int pages;  // Doc.PDF's
    int kept;   // pages kept in the input folder
  };
  const Row rows[] = {
      {"no exchange on the file system", EINVAL, 0, 2, 0},
      {"no exchange in the kernel", ENOSYS, 0, 2, 0},
      {"refused", EPERM, 1, 1, 1},
      {"across file systems", EXDEV, 1, 1, 1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    for (const char* folder : {"in", "out"}) {
      common::RemoveEntry(Dir(folder));
      ASSERT_TRUE(QDir().mkpath(Dir(folder)));
    }
    ASSERT_NO_FATAL_FAILURE(FirstRunThenSecondInput());
    const testing_support::FaultRun run = RunWithTheExchange(testing_support::Fault::Fail, row.err);
    EXPECT_EQ(run.exitCode, row.status) << run.err.toStdString();
    EXPECT_EQ(PdfPages(Document()), row.pages) << run.err.toStdString();
    EXPECT_EQ(Links(Document()), 1u);
    EXPECT_EQ(HiddenInOutput(), QStringList());
    EXPECT_EQ(PagesKeptInInput(), row.kept) << AllFilesUnder(Dir("in")).join(' ').toStdString();
    if (row.status != 0) {
      EXPECT_TRUE(run.err.contains(Document())) << run.err.toStdString();
    }
  }
}

// The journal's line of the join's act failing right after it (ENOSPC:
// the home folder, where the journal lives, full while the output folder
// has room; EIO): after the exchange, or where the file system has none
// (EINVAL) after the rename over the document. The act stands: the run ends
// 1 naming the journal's file and the system's reason, the document holds
// each page once, the batch's page is released (none kept in the input
// folder), nothing is hidden beside it, and the next run ends 0 with the
// document as it is.
TEST_F(PdfJoinAside, AJournalLineThatFailsAfterTheJoinWentInNeitherUndoesNorRepeatsIt) {
  struct Row {
    const char* name;
    int err;
    bool exchange;  // else the file system refuses it with EINVAL
  };
  const Row rows[] = {
      {"after the exchange, ENOSPC", ENOSPC, true},
      {"after the exchange, EIO", EIO, true},
      {"after the rename over, ENOSPC", ENOSPC, false},
      {"after the rename over, EIO", EIO, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ASSERT_NO_FATAL_FAILURE(StartOver());
    QMap<QString, QString> environment{{"QT_QPA_PLATFORM", "offscreen"}, {"QM_FAULT_AFTER", "^rename Doc\\.PDF$"}};
    if (!row.exchange) environment.insert("QM_FAULT_EXCHANGE_ERRNO", QString::number(EINVAL));
    const testing_support::FaultRun run =
        testing_support::RunWithFault(QM_QUILLMARK_PROGRAM, {job, "/q"}, "^write steps\\.log$", 1,
                                      testing_support::Fault::Fail, environment, row.err);
    EXPECT_EQ(run.exitCode, 1) << run.err.toStdString();
    EXPECT_TRUE(run.err.contains(RecordsOf({}, "release/steps.log"))) << run.err.toStdString();
    EXPECT_TRUE(run.err.contains(QString::fromLocal8Bit(std::strerror(row.err)))) << run.err.toStdString();
    EXPECT_EQ(PdfPages(Document()), 2) << run.err.toStdString();
    EXPECT_EQ(Links(Document()), 1u);
    EXPECT_EQ(HiddenInOutput(), QStringList());
    EXPECT_EQ(PagesKeptInInput(), 0) << AllFilesUnder(Dir("in")).join(' ').toStdString();
    ExpectTheRerunEndsWithBothPagesOnce();
  }
}

// Where the file system has no exchange (EINVAL), the join killed at each
// call of its copy aside and rename over the document (the copy's own
// temporary's window included), then run again: the document holds the
// pages of both runs once, with one link, nothing hidden beside it, and
// the rerun ends 0.
TEST_F(PdfJoinAside, AJoinWithoutAnExchangeKilledAtEachCallIsFinishedByTheRerun) {
  const QMap<QString, QString> environment{{"QT_QPA_PLATFORM", "offscreen"},
                                           {"QM_FAULT_EXCHANGE_ERRNO", QString::number(EINVAL)}};
  // The copy's temporary and its name, the rename over the document, and
  // the journal's lines between them.
  const QString match = "^(open|rename|write|unlink) (.*qmreplaced.*|Doc\\.PDF|steps\\.log)$";
  ASSERT_NO_FATAL_FAILURE(FirstRunThenSecondInput());
  const QStringList all = testing_support::FaultPoints(QM_QUILLMARK_PROGRAM, {job, "/q"}, match, environment);
  // From the journal's line of the copy on (the copy's temporary made, then
  // named) to the rename over the document and the line after it.
  const qsizetype over = all.lastIndexOf(QRegularExpression("^rename Doc\\.PDF$"));
  const qsizetype named = all.lastIndexOf(QRegularExpression("^rename .*qmreplaced$"), over);
  const qsizetype made = all.lastIndexOf(QRegularExpression("^open .*qmreplaced.*~mv.*"), named);
  const qsizetype copying = all.lastIndexOf(QRegularExpression("^write steps\\.log$"), made);
  ASSERT_TRUE(copying > 0 && made > copying && named > made && over > named) << all.join('\n').toStdString();
  for (qsizetype at = copying; at <= over + 1 && at < all.size(); ++at) {
    SCOPED_TRACE(testing_support::FaultPlace(testing_support::Fault::Kill, int(at + 1), all));
    ASSERT_NO_FATAL_FAILURE(StartOver());
    const testing_support::FaultRun run = testing_support::RunWithFault(
        QM_QUILLMARK_PROGRAM, {job, "/q"}, match, int(at + 1), testing_support::Fault::Kill, environment);
    ASSERT_TRUE(run.killed) << run.err.toStdString();
    ExpectTheRerunEndsWithBothPagesOnce();
  }
}

// A join taken back by a second exchange (a later part of its document
// failed) whose journal line of the take-back then fails: taken back all
// the same, never said to have failed. The document holds its old page,
// the joined pages lie under the join's own name, where Discard finds them
// as the pages that did not go in, and the failed line is told, naming the
// journal's file.
TEST_F(PdfJoinAside, ATakeBackWhoseJournalLineFailsIsTakenBackAllTheSame) {
  PutInput("first.pdf");
  ASSERT_TRUE(QFile::rename(Dir("in/first.pdf"), Document()));
  AddPage("p1.TIF", {"Doc"});
  ReleaseJournal journal = ReleaseJournal::Begin(qm);
  const QString steps = ReleaseJournal::FolderOf(qm) + "/steps.log";
  JoinAside aside(&journal, qm.Held(Document()));
  testing_support::Tool("qpdf", {"--empty", "--pages", Document(), Document(), "--", aside.path().ToOpen()});
  ASSERT_EQ(PdfPages(aside.path().ToOpen()), 2);
  aside.Written();
  ASSERT_TRUE(aside.SwapIn());
  ASSERT_EQ(PdfPages(Document()), 2);
  // The journal's file takes no line now: a folder is under its name.
  ASSERT_TRUE(QFile::remove(steps));
  ASSERT_TRUE(QDir().mkdir(steps));
  EXPECT_NO_THROW(aside.TakeBack());
  EXPECT_FALSE(aside.exchanged());
  EXPECT_EQ(PdfPages(Document()), 1);
  EXPECT_EQ(PdfPages(aside.path().ToOpen()), 2);
  const QStringList unrecorded = aside.TakeUnrecorded();
  ASSERT_EQ(unrecorded.size(), 1);
  EXPECT_TRUE(unrecorded.front().contains(steps)) << unrecorded.front().toStdString();
  EXPECT_EQ(aside.Discard(), QString());
  EXPECT_FALSE(common::EntryExists(aside.path().ToOpen()));
  EXPECT_EQ(Links(Document()), 1u);
  ASSERT_TRUE(QDir().rmdir(steps));
}

// A stopped join of an earlier version kept the old document under a
// second name (a hard link) that its journal names as a temporary. Its
// next run finishes it: stopped before the commit (the document and its
// second name one file), the second name goes and the pages are joined
// again; after it (the old document alone under the hidden name), the old
// file goes and the pages stay in. The document ends with one link and the
// pages of both runs.
TEST_F(PdfJoinAside, AJoinStoppedByAnEarlierVersionIsFinished) {
  for (const bool committed : {false, true}) {
    SCOPED_TRACE(committed ? "after the commit" : "before the commit");
    for (const char* folder : {"in", "out"}) {
      common::RemoveEntry(Dir(folder));
      ASSERT_TRUE(QDir().mkpath(Dir(folder)));
    }
    ASSERT_NO_FATAL_FAILURE(FirstRunThenSecondInput());
    ASSERT_TRUE(RunWithTheExchange(testing_support::Fault::Kill).killed);
    // The journal as an earlier version wrote it: no join step, and the
    // second name recorded as a temporary with the document's device and
    // inode.
    const QString steps = RecordsOf({}, "release/steps.log");
    QByteArray kept;
    QString joined;
    for (const QByteArray& line : testing_support::ReadAll(steps).split('\n')) {
      const QJsonObject o = QJsonDocument::fromJson(line).object();
      if (o.value("step").toString() == "join")
        joined = o.value("key").toString();
      else if (!line.isEmpty())
        kept += line + '\n';
    }
    ASSERT_TRUE(common::EntryExists(joined)) << joined.toStdString();
    const QString aside = Out(".Doc.PDF.0123456789abcdef0123456789abcdef.qmreplaced");
    ASSERT_EQ(::link(QFile::encodeName(Document()).constData(), QFile::encodeName(aside).constData()), 0);
    struct stat document {};
    ASSERT_EQ(::lstat(QFile::encodeName(Document()).constData(), &document), 0);
    kept += QJsonDocument(QJsonObject{{"step", "temporary"},
                                      {"key", aside},
                                      {"device", QString::number(document.st_dev)},
                                      {"inode", QString::number(document.st_ino)}})
                .toJson(QJsonDocument::Compact) +
            '\n';
    common::WriteFileBytesAtomic(steps, kept, common::FileAccess::OwnerOnly);
    if (committed)
      ASSERT_EQ(std::rename(QFile::encodeName(joined).constData(), QFile::encodeName(Document()).constData()), 0);
    else
      ASSERT_TRUE(QFile::remove(joined));

    const release_testing::ProgramEnd rerun = release_testing::RunAutomatic(QM_QUILLMARK_PROGRAM, job);
    EXPECT_EQ(rerun.status, 0) << rerun.errors.toStdString();
    EXPECT_EQ(PdfPages(Document()), 2) << rerun.errors.toStdString();
    EXPECT_EQ(Links(Document()), 1u);
    EXPECT_EQ(HiddenInOutput(), QStringList());
  }
}

}  // namespace

namespace {

// What a release cannot remove after it is done with it (its removal
// meets EIO) stays where it is, named, and the run ends 1: the old
// document a join kept aside, and the PDF step's scratch file of pages
// appended to a PDF already there. The document holds the new pages. A
// later start removes it, once it is proven the very file left there; a
// file put under its name since is not that file and stays.
TEST_F(PdfJoinAside, AnAsideOrScratchFileLeftBehindIsNamedAndTheRunEndsOne) {
  struct Row {
    const char* name;
    const char* at;     // the removal's move to its private name, or its unlink there
    const char* input;  // the second batch: a PDF joined, or a TIFF page converted
    const char* left;
    bool replacedSince = false;  // another file put under its name before the later start
  };
  const char* moved = "^rename \\.\\.Doc\\.PDF\\..*\\.qmreplaced\\..*\\.qmremove$";
  const char* unlinked = "^unlink \\.\\.Doc\\.PDF\\..*\\.qmreplaced\\..*\\.qmremove$";
  const Row rows[] = {
      {"the old document kept aside", moved, "PDF", ".qmreplaced"},
      {"the old document kept aside, its unlink failing", unlinked, "PDF", ".qmreplaced"},
      {"the old document kept aside, another file under its name since", unlinked, "PDF", ".qmreplaced", true},
      {"the PDF step's scratch file", "^rename \\.\\.Doc\\.PDF\\..*\\.qmscratch\\..*\\.qmremove$", "TIF",
       ".qmscratch"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    for (const char* folder : {"in", "out"}) {
      common::RemoveEntry(Dir(folder));
      ASSERT_TRUE(QDir().mkpath(Dir(folder)));
    }
    ASSERT_NO_FATAL_FAILURE(FirstRunThenSecondInput());
    if (QString(row.input) == "TIF") {
      ASSERT_TRUE(QFile::remove(Dir("in/second.pdf")));
      release_testing::MakePages(Dir("in/second.tif"));
      qm.job.FileTypesToProcess = "TIF";
      ASSERT_TRUE(SaveJobConfig(qm, job));
    }
    const testing_support::FaultRun run =
        testing_support::RunWithFault(QM_QUILLMARK_PROGRAM, {job, "/q"}, row.at, 1, testing_support::Fault::Fail,
                                      {{"QT_QPA_PLATFORM", "offscreen"}});
    qm.job.FileTypesToProcess = "PDF";
    ASSERT_TRUE(SaveJobConfig(qm, job));
    EXPECT_EQ(run.exitCode, 1) << run.err.toStdString();
    const QStringList hidden = HiddenInOutput();
    ASSERT_EQ(hidden.size(), 1) << hidden.join(' ').toStdString() << run.err.toStdString();
    EXPECT_TRUE(hidden.front().endsWith(row.left)) << hidden.front().toStdString();
    EXPECT_TRUE(run.err.contains(Out(hidden.front()) + " is left where it is")) << run.err.toStdString();
    EXPECT_EQ(PdfPages(Document()), 2) << run.err.toStdString();
    EXPECT_EQ(Links(Document()), 1u);

    // The scratch file is the PDF step's own, named where it is left.
    if (QString(row.left) != ".qmreplaced") continue;
    const QByteArray other = "a file of the same name put there since";
    if (row.replacedSince) {
      common::WriteFileBytesAtomic(Dir("other"), other);
      ASSERT_TRUE(common::EntryExists(Dir("other")));
      ASSERT_EQ(std::rename(QFile::encodeName(Dir("other")).constData(), QFile::encodeName(Out(hidden.front())).constData()),
                0);
    }
    for (int start = 1; start <= 2; ++start) {
      SCOPED_TRACE(start);
      const release_testing::ProgramEnd later = release_testing::RunAutomatic(QM_QUILLMARK_PROGRAM, job);
      EXPECT_EQ(later.status, 0) << later.errors.toStdString();
      EXPECT_EQ(HiddenInOutput(), row.replacedSince ? hidden : QStringList()) << later.errors.toStdString();
      EXPECT_FALSE(later.errors.contains(hidden.front())) << later.errors.toStdString();
      EXPECT_EQ(PdfPages(Document()), 2) << later.errors.toStdString();
    }
    if (row.replacedSince) {
      EXPECT_EQ(common::ReadFileBytes(Out(hidden.front())), other);
      QFile::remove(Out(hidden.front()));
    }
  }
}

}  // namespace
