// The Media Wizard headless: its questions and refusals, the folder it
// fills (checked with diff -r and sqlite3), the seven disc job files, and
// the window put back after a failed copy.
#include "quillmark/release/media_wizard.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>

#include "quillmark/engine/job/job_config.h"
#include "tests/quillmark/engine/driver/driver_fixture.h"
#include "tests/support/file_size_limit.h"
#include "tests/support/imaging_tools.h"
#include "tests/support/test_accounts.h"
#include "tests/support/test_support.h"

using namespace quillmark;
using testing_support::Tool;

namespace {

// Every file and folder under `folder` with its size, links not followed.
QStringList FilesUnder(const QString& folder) {
  QStringList all;
  QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
  while (it.hasNext()) {
    it.next();
    // The size beside the path lets a file that kept its name but changed its length show up when
    // two lists are compared.
    all << it.filePath() + " " + QString::number(it.fileInfo().size());
  }
  // QDirIterator promises no order, so the list is sorted before callers compare it whole.
  all.sort();
  return all;
}

// MediaRefusal also compares a row's message with this text to decide whether to put a database
// into the media folder first.
const QString kAlreadyThere = "Database file already exists!  Please select an empty folder.";

// Sets up what a successful run needs: a real SQLite file as the job's data source, an output
// folder with a file at its top and one in a subfolder, and a program folder with CDFiles. The
// tests then take away or change one of these.
class MediaWizardTest : public driver_testing::DriverTest {
 protected:
  MediaWizardTest() {
    QDir().mkpath(Dir("media"));
    QDir().mkpath(Dir("db"));
    // The single row lets a test query the copied database and so tell a whole copy from a file
    // that merely has the right name.
    Tool("sqlite3", {Dir("db/Index.mdb"), "create table docs(name text); insert into docs values('ACC-1');"});
    qm.job.DbSource = Dir("db/Index.mdb");
    QDir().mkpath(Dir("out/2026"));
    root.Write("out/ACC-1.TIF", "first document");
    root.Write("out/2026/ACC-2.TIF", "second document");
    // `cp -r` makes prog/CDFiles itself the copy only while no folder of that name exists;
    // otherwise the files would land one level deeper.
    Tool("cp", {"-r", QM_CD_FILES, Dir("prog/CDFiles")});
    window.placement = {};
  }
  // Runs the wizard, answering Yes to both questions and choosing `chosen`
  // in the Save dialog.
  void Run(const QString& chosen) {
    // Answers are used in the order queued: the first for the opening question, the second for the
    // folder size. A completed run shows a third message, for which nothing is queued.
    prompter.QueueAnswer(common::MsgResult::Yes);
    prompter.QueueAnswer(common::MsgResult::Yes);
    dialogs.nextSave = chosen;
    MediaWizard(qm);
  }
  // diff -r of a source folder against the media folder: nothing of the
  // source may be missing or differ.
  QString Differences(const QString& source) const {
    const testing_support::ToolResult diff = testing_support::RunTool("diff", {"-r", source, Dir("media")});
    // diff ends with 0 for no differences and 1 for some; anything higher means that it could not
    // compare, and its output would prove nothing.
    EXPECT_LE(diff.exitCode, 1) << diff.err.toStdString();
    const QStringList lines = diff.out.split('\n', Qt::SkipEmptyParts);
    // Lines starting "Only in" the media folder, its subfolders included, are extras such as the
    // job files or the other source's files, and are dropped. What stays is a file missing from
    // the media folder or one that differs.
    QStringList wrong;
    for (const QString& line : lines)
      if (!line.startsWith("Only in " + Dir("media"))) wrong << line;
    return wrong.join('\n');
  }
  QStringList Media() const { return FilesIn(Dir("media")); }
  // Holds after a failed run as much as after a completed one, so tests of both kinds end with it.
  void ExpectWindowPutBack() const {
    EXPECT_FALSE(window.busy);
    EXPECT_FALSE(window.progressVisible);
    EXPECT_FALSE(window.progressCaptionVisible);
    EXPECT_TRUE(window.viewerVisible);
  }
};

TEST_F(MediaWizardTest, FillsTheFolderAndWritesTheSevenDiscJobs) {
  std::vector<std::pair<QString, double>> steps;
  // The wizard yields in the middle of its work, the one point where a test can see the busy
  // window. Recording each yield also shows that every step yields exactly once.
  pump.onYield = [&](int) {
    steps.emplace_back(window.progressCaption, window.progressValue);
    EXPECT_TRUE(window.busy);
    EXPECT_FALSE(window.viewerVisible);
    EXPECT_TRUE(window.progressVisible);
    EXPECT_EQ(window.progressMax, 3);
  };
  // Only the folder of the chosen path counts: the database is found below as Quillmark.mdb, not
  // anything.mdb.
  Run(Dir("media/anything.mdb"));

  // An ASSERT, because the indexing below would run past the end of a shorter list.
  ASSERT_EQ(prompter.calls().size(), 3u) << Texts().join('\n').toStdString();
  EXPECT_EQ(Titles(), QStringList({"Media Wizard", "Verify Folder Size", "Media Wizard Complete"}));
  EXPECT_EQ(prompter.calls()[0].message.icon, common::MsgIcon::Question);
  // The two output files come to 29 bytes (14 and 15), far less than a megabyte, so only the fixed
  // 25 shows.
  EXPECT_EQ(prompter.calls()[1].message.text,
            "Selected folder is 25Mb.  Max CD capacity is 700Mb; DVD capacity is 4,400Mb.  Continue?");
  EXPECT_EQ(prompter.calls()[1].message.icon, common::MsgIcon::None);
  EXPECT_EQ(prompter.calls()[2].message.text,
            "Media wizard is complete.  Use your CD/DVD writing software and burn all the files in " + Dir("media"));
  EXPECT_EQ(prompter.calls()[2].message.icon, common::MsgIcon::Information);
  ASSERT_TRUE(dialogs.lastSave);
  EXPECT_EQ(dialogs.lastSave->title, "Browse to media temp folder and click Save");
  EXPECT_EQ(dialogs.lastSave->filter, "Access Database Files (*.mdb)|*.mdb");
  EXPECT_EQ(dialogs.lastSave->fileName, "Quillmark.mdb");

  // The progress value does not simply count finished steps: the third step already stands at 3,
  // the maximum, while its caption is first shown.
  const std::vector<std::pair<QString, double>> expected = {{"Copying database file (Step 1 of 3)", 0},
                                                            {"Copying images from Output folder (Step 2 of 3)", 1},
                                                            {"Copying startup files (Step 3 of 3)", 3}};
  EXPECT_EQ(steps, expected);
  ExpectWindowPutBack();

  EXPECT_EQ(Differences(Dir("out")), "");
  EXPECT_EQ(Differences(Dir("prog/CDFiles")), "");
  EXPECT_TRUE(Media().contains("index.html"));
  EXPECT_EQ(Tool("sqlite3", {Dir("media/Quillmark.mdb"), "select name from docs;"}).trimmed(), "ACC-1");
  for (const char* drive : {"D", "E", "F", "G", "H", "I", "J"}) {
    // A fresh state for each drive, so that values loaded from the previous job file cannot
    // satisfy the checks.
    QuillmarkState disc;
    QString path = Dir(QString("media/ZAVedev-%1.qmc").arg(drive));
    ASSERT_TRUE(LoadJobConfig(disc, path)) << drive;
    EXPECT_EQ(disc.job.DbMode, "Retrieve");
    EXPECT_EQ(disc.job.DbSource, QString("%1:\\Quillmark.mdb").arg(drive));
  }
  // The disc jobs get their own mode and data source, but none of that may reach the operator's
  // open job or mark it as changed.
  EXPECT_EQ(qm.job.DbSource, Dir("db/Index.mdb"));
  EXPECT_FALSE(qm.batch.SettingsChanged);
}

// The refusal text asks for an empty folder, but what blocks a folder is a database of the
// wizard's name; other files do not.
TEST_F(MediaWizardTest, AFolderWithOtherFilesIsAcceptedAndSameNamedFilesReplaced) {
  root.Write("media/ACC-1.TIF", "an old copy");
  root.Write("media/notes.txt", "kept");
  Run(Dir("media/Quillmark.mdb"));
  EXPECT_EQ(testing_support::ReadAll(Dir("media/ACC-1.TIF")), "first document");
  EXPECT_EQ(testing_support::ReadAll(Dir("media/notes.txt")), "kept");
  EXPECT_EQ(Titles().last(), "Media Wizard Complete");
}

TEST_F(MediaWizardTest, ASecondRunIntoTheSameFolderIsRefused) {
  Run(Dir("media/Quillmark.mdb"));
  // Drops the first run's messages. The second run then meets the Quillmark.mdb that the first one
  // left.
  prompter.Clear();
  Run(Dir("media/Quillmark.mdb"));
  EXPECT_EQ(Texts().last(), kAlreadyThere);
}

struct Refusal {
  // Becomes part of the gtest name, so it must be unique and hold only letters, digits and
  // underscores.
  const char* name;
  QString source;  // the job's data source; empty: the test's database file
  QString media;   // the folder chosen, under the test folder
  QString message;
};

class MediaRefusal : public MediaWizardTest, public ::testing::WithParamInterface<Refusal> {};

TEST_P(MediaRefusal, NothingIsCopied) {
  const Refusal& r = GetParam();
  // A leading slash marks a path under the test folder, which is not known when the rows are
  // built: "/db/Gone.mdb" becomes Dir("db/Gone.mdb"). Sources such as "Payroll" are used as they
  // stand.
  if (!r.source.isEmpty()) qm.job.DbSource = r.source.startsWith("/") ? Dir(r.source.mid(1)) : r.source;
  // Spelled in another case than Quillmark.mdb, so the check has to ignore case even where the
  // file system does not.
  if (r.message == kAlreadyThere) root.Write("media/quillmark.MDB", "someone else's");
  QDir().mkpath(Dir("prog/CDFiles/inner"));
  // The link's own path lies outside the output folder, but it leads to out/2026, so comparing the
  // paths as text would miss it. It is made for every row, before the list is taken.
  QFile::link(Dir("out/2026"), Dir("linked"));
  // Lists the whole test folder, so a stray write into the output or CDFiles folder is noticed as
  // well as one into the media folder.
  const QStringList before = FilesUnder(root.path());

  Run(Dir(r.media) + "/Quillmark.mdb");

  // The two messages are the opening question and the refusal: the size question is never reached.
  ASSERT_EQ(prompter.calls().size(), 2u) << Texts().join('\n').toStdString();
  EXPECT_EQ(prompter.calls()[1].message.text, r.message);
  EXPECT_EQ(prompter.calls()[1].message.title, "Error Creating Media");
  EXPECT_EQ(prompter.calls()[1].message.icon, common::MsgIcon::Exclamation);
  EXPECT_EQ(FilesUnder(root.path()), before);
}

// The kind of source is judged before its existence: Index.dsn is never created, yet its row
// expects this text and not "Database file not found!". The connection string is refused although
// it ends in .mdb.
const QString kNotADatabase =
    "Data Source setting must be a path to a valid MS Access database to use the Media Wizard.  ODBC and OLEDB Data "
    "Sources are not supported.";
// The Output folder itself counts as inside, as the TheOutputFolder row shows.
const QString kInside = "The media folder cannot be inside the Output folder or the CDFiles folder.";

INSTANTIATE_TEST_SUITE_P(Cases, MediaRefusal,
                         ::testing::Values(Refusal{"ConnectionString", "Driver=SQLite3;Database=/tmp/x.mdb", "media",
                                                   kNotADatabase},
                                           Refusal{"DataSourceName", "Payroll", "media", kNotADatabase},
                                           Refusal{"FileDataSource", "/db/Index.dsn", "media", kNotADatabase},
                                           Refusal{"MissingFile", "/db/Gone.mdb", "media", "Database file not found!"},
                                           Refusal{"DatabaseAlreadyThere", "", "media", kAlreadyThere},
                                           Refusal{"TheOutputFolder", "", "out", kInside},
                                           Refusal{"InsideTheOutputFolder", "", "out/2026", kInside},
                                           Refusal{"InsideThroughALink", "", "linked", kInside},
                                           Refusal{"InsideCDFiles", "", "prog/CDFiles/inner", kInside}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(MediaWizardTest, EndsQuietlyOnNoOrACancelledDialog) {
  prompter.QueueAnswer(common::MsgResult::No);
  MediaWizard(qm);
  EXPECT_FALSE(dialogs.lastSave);

  prompter.Clear();
  prompter.QueueAnswer(common::MsgResult::Yes);
  // nextSave has not been set at this point, which stands for Cancel; the assignment further down
  // must stay after this call.
  MediaWizard(qm);  // the Save dialog is cancelled
  // The one message is the opening question: cancelling brings no error.
  EXPECT_EQ(prompter.calls().size(), 1u);

  prompter.Clear();
  prompter.QueueAnswer(common::MsgResult::Yes);
  prompter.QueueAnswer(common::MsgResult::No);
  dialogs.nextSave = Dir("media/Quillmark.mdb");
  MediaWizard(qm);  // No to the size
  EXPECT_EQ(prompter.calls().size(), 2u);
  EXPECT_TRUE(Media().isEmpty());
}

TEST_F(MediaWizardTest, NotWhileABatchIsInProgress) {
  // No answer is queued, since the wizard must stop with this message before it asks its first
  // question.
  qm.batch.JobIdle = false;
  MediaWizard(qm);
  EXPECT_EQ(Texts(), QStringList({"Please finish or end current job before running the Media Wizard."}));
  EXPECT_EQ(Titles(), QStringList({"Batch In Progress"}));
  EXPECT_FALSE(dialogs.lastSave);
}

TEST(MediaSize, MegabytesPlusTwentyFiveGroupedWithCommas) {
  testing_support::TempFolder root;
  EXPECT_EQ(MediaSizeEstimate(root.path()), "25");
  QDir().mkpath(root.file("sub"));
  QFile sparse(root.file("sub/big.TIF"));
  ASSERT_TRUE(sparse.open(QIODevice::WriteOnly));
  ASSERT_TRUE(sparse.resize(1234567890));  // sparse: size without the disc space
  sparse.close();
  // 1,234,567,890 bytes are 1,234.57 megabytes of a million bytes; with 25 added that is 1,259.57,
  // shown as 1,260. Units of 1,048,576 bytes would give 1,202. The file lies in a subfolder, so
  // subfolders are counted too.
  EXPECT_EQ(MediaSizeEstimate(root.path()), "1,260");
}

TEST_F(MediaWizardTest, AFailedCopyIsReportedWithTheWindowPutBackAndTheOldFileWhole) {
  root.Write("out/ACC-1.TIF", QByteArray(200000, 'x'));
  root.Write("media/ACC-1.TIF", "an old copy");
  // The limit surrounds only the run, as the set-up itself writes 200,000 bytes. The small
  // database fits under 100,000, so the copying fails at the image, in the second step.
  testing_support::WithFileSizeLimit(100000, [&] { Run(Dir("media/Quillmark.mdb")); });

  ASSERT_EQ(prompter.calls().size(), 3u) << Texts().join('\n').toStdString();
  EXPECT_EQ(prompter.calls()[2].message.title, "Error Creating Media");
  EXPECT_EQ(prompter.calls()[2].message.icon, common::MsgIcon::Critical);
  // Copying straight over the old file would have left it cut short; it must stay until the new
  // copy is complete.
  EXPECT_EQ(testing_support::ReadAll(Dir("media/ACC-1.TIF")), "an old copy");
  EXPECT_TRUE(QFile::exists(Dir("media/Quillmark.mdb")));  // what was copied before the error stays
  EXPECT_FALSE(QFile::exists(Dir("media/ZAVedev-D.qmc")));
  ExpectWindowPutBack();
}

TEST_F(MediaWizardTest, AMissingCDFilesFolderEndsWithItsError) {
  QDir(Dir("prog/CDFiles")).removeRecursively();
  Run(Dir("media/Quillmark.mdb"));
  EXPECT_EQ(Texts().last(), "76 - Path not found");
  EXPECT_EQ(Titles().last(), "Error Creating Media");
  ExpectWindowPutBack();
}

// The output folder named through a link in a folder the operator shares
// with colleagues. The wizard judges where the link leads before it
// measures and copies, and copies that folder: pointed at the colleague's
// folder once the copying has begun, it copies nothing of the colleague's.
// A link of the colleague's where the colleague may change the folder
// holding it (a group folder, a sticky one, the colleague's own) is refused
// before anything is copied, the folder named as the job names it.
TEST_F(MediaWizardTest, TheOutputFolderCopiedIsTheOneJudgedThroughItsLink) {
  using testing_support::TestAccounts;
  // The rows need files and links of several real accounts, so the test is skipped where those
  // cannot be had.
  const QString unavailable = TestAccounts::Unavailable();
  if (!unavailable.isEmpty()) GTEST_SKIP() << unavailable.toStdString();
  const TestAccounts& accounts = TestAccounts::Get();
  const testing_support::Account& operatorAccount = accounts.operatorAccount();
  const testing_support::Account& colleague = accounts.colleague();
  using Owner = testing_support::LinkedFolder::Owner;
  struct Row {
    const char* name;
    mode_t shared;  // the folder holding the link
    Owner sharedOwner;
    Owner linkOwner;
    bool refused;
  };
  // In the modes, 02000 passes the folder's group on to new entries and 01000 is the sticky bit,
  // under which an entry can be renamed or removed only by its owner, the folder's owner or root.
  // The sticky bit does not save the colleague's link: in these rows the link's owner decides.
  const Row rows[] = {
      {"the operator's link in a group folder, pointed elsewhere once copying began", 02775, Owner::Root,
       Owner::Operator, false},
      {"the operator's own link in a sticky group folder", 03775, Owner::Root, Owner::Operator, false},
      {"the colleague's link in a sticky group folder", 03775, Owner::Root, Owner::Colleague, true},
      {"the colleague's link in a group folder", 02775, Owner::Root, Owner::Colleague, true},
      {"the colleague's link in its own sticky folder", 01777, Owner::Colleague, Owner::Colleague, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    testing_support::ReachableFolder base;
    const testing_support::LinkedFolder scene(base, "out", row.shared, row.linkOwner, row.sharedOwner);
    const QString& link = scene.link;
    const auto write = [&](const QString& file, const QByteArray& bytes, const testing_support::Account& owner) {
      QFile out(file);
      ASSERT_TRUE(out.open(QIODevice::WriteOnly));
      ASSERT_EQ(out.write(bytes), bytes.size());
      out.close();
      ASSERT_EQ(::chown(QFile::encodeName(file).constData(), owner.uid, owner.gid), 0);
      ASSERT_EQ(::chmod(QFile::encodeName(file).constData(), 0644), 0);
    };
    testing_support::GiveFolder(scene.mine + "/2026", operatorAccount.uid, accounts.sharedGroup(), 02775);
    write(scene.mine + "/ACC-1.TIF", "first document", operatorAccount);
    write(scene.mine + "/2026/ACC-2.TIF", "second document", operatorAccount);
    // Open to everyone, so that a wrong write here would succeed and show in the snapshot instead
    // of being stopped by permissions.
    testing_support::GiveFolder(scene.theirs + "/2026", colleague.uid, colleague.gid, 0777);
    write(scene.theirs + "/PLANTED.TIF", "the colleague's", colleague);
    // The same name as in the operator's folder with other bytes, so the copy's content tells
    // which folder it came from.
    write(scene.theirs + "/2026/ACC-2.TIF", "the colleague's second", colleague);
    for (const char* folder : {"media", "db"})
      testing_support::GiveFolder(base.file(folder), operatorAccount.uid, operatorAccount.gid, 0755);
    Tool("sqlite3", {base.file("db/Index.mdb"), "create table docs(name text); insert into docs values('ACC-1');"});
    testing_support::GiveFolder(base.file("prog"), 0, 0, 0755);
    Tool("cp", {"-r", QM_CD_FILES, base.file("prog/CDFiles")});
    // The tools above run as the test's own account, while the wizard runs as the operator and
    // must be able to read their files. The capital X opens folders without making plain files
    // executable.
    Tool("chmod", {"-R", "a+rX", base.file("prog"), base.file("db")});
    const auto snapshot = [&] {
      return testing_support::FolderSnapshot(base.path(), {"theirs"},
                                             QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    };
    const std::string theirs = snapshot();

    qm.job.OutputFolder = link;
    qm.job.DbSource = base.file("db/Index.mdb");
    qm.ProgramFolder = base.file("prog");
    prompter.Clear();
    // Once the copying has begun (its first step shown), a member of the
    // group points the link at the colleague's folder.
    pump.onYield = [&](int) {
      // By the first step the link has been judged and the size question answered, but the images
      // are copied only in the second. Later yields leave the link alone.
      if (window.progressCaption != "Copying database file (Step 1 of 3)") return;
      scene.PointElsewhere();
    };
    const QStringList seen = testing_support::LinesAsAccount(operatorAccount, [&] {
      Run(base.file("media/Quillmark.mdb"));
      // Titles come first, then texts. A refusal's two messages give four lines, with its title at
      // 1 and its text at 3; a completed run's three give six, with the last title at 2.
      return Titles() + Texts();
    });
    // The callback refers to this row's scene, which is gone when the loop goes round.
    pump.onYield = nullptr;
    EXPECT_EQ(snapshot(), theirs);
    if (row.refused) {
      ASSERT_EQ(seen.size(), 4) << seen.join('\n').toStdString();
      EXPECT_EQ(seen[1], "Error Creating Media");
      EXPECT_TRUE(seen[3].startsWith("The output folder " + link + " cannot be used: " + link +
                                     " is a symbolic link of " + colleague.name + "'s in " + scene.shared))
          << seen[3].toStdString();
      EXPECT_TRUE(seen[3].endsWith(": name the folder it leads to, " + scene.mine + ", instead.  Nothing was copied."))
          << seen[3].toStdString();
      EXPECT_EQ(FilesUnder(base.file("media")), QStringList());
      continue;
    }
    // Shows that the link really was moved during the run; without that, the checks below would
    // prove nothing about it.
    EXPECT_EQ(QFileInfo(link).symLinkTarget(), scene.theirs) << "pointed elsewhere while copying";
    ASSERT_EQ(seen.size(), 6) << seen.join('\n').toStdString();
    EXPECT_EQ(seen[2], "Media Wizard Complete") << seen.join('\n').toStdString();
    EXPECT_EQ(testing_support::ReadAll(base.file("media/ACC-1.TIF")), "first document");
    // Both folders have this file, so its bytes show that the subfolder too was read from the
    // folder judged at the start.
    EXPECT_EQ(testing_support::ReadAll(base.file("media/2026/ACC-2.TIF")), "second document");
    EXPECT_FALSE(QFile::exists(base.file("media/PLANTED.TIF")));
    EXPECT_EQ(Tool("sqlite3", {base.file("media/Quillmark.mdb"), "select name from docs;"}).trimmed(), "ACC-1");
  }
}

}  // namespace
