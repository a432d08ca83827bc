#include "quillmark/engine/batch/clear_temp_folder.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "common/file_identity.h"
#include "common/file_tools.h"
#include "common/held_path.h"
#include "quillmark/engine/state/job_folder_hold.h"
#include "tests/support/test_support.h"

using namespace quillmark;
using testing_support::TempFolder;

namespace {

QStringList FilesIn(const QString& folder) {
  return QDir(folder).entryList(QDir::Files | QDir::Hidden, QDir::Name);
}

class ClearTempFolderTest : public ::testing::Test {
 protected:
  ClearTempFolderTest() {
    qm.services.Use(prompter);
    temp = root.file("Temp");
    QDir().mkpath(temp);
    for (const char* name : {"Scan - 0001.TIF", "Scan - 0001.TXT", ".hidden.tif"}) Put(name, name);
    QDir().mkpath(temp + "/keep");
    QFile(temp + "/keep/inner.tif").open(QIODevice::WriteOnly);
    qm.job.InputFolder = root.file("Input");
    qm.job.OutputFolder = root.file("Output");
    qm.job.LogFolder = root.file("Log");
    qm.batch.BatchStartTime = QDateTime(QDate(2005, 3, 7), QTime(14, 5, 9));
  }
  void Put(const QString& name, const QByteArray& bytes) {
    QFile f(temp + "/" + name);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
  }
  void ExpectNoBox() { EXPECT_TRUE(prompter.calls().empty()); }

  QuillmarkState qm;
  common::ScriptedPrompter prompter;
  TempFolder root;
  QString temp;
};

}  // namespace

TEST_F(ClearTempFolderTest, DeleteSettingDeletesFilesAndCreatesNothing) {
  qm.program.AbortedBatchFolder = "DELETE";
  qm.batch.CurrentBatchId = "B1";
  EXPECT_EQ(ClearTempFolder(qm, temp, false), ClearOutcome::Cleared);
  EXPECT_TRUE(FilesIn(temp).isEmpty());
  EXPECT_TRUE(QFileInfo::exists(temp + "/keep/inner.tif"));  // sub-folders are left alone
  EXPECT_EQ(QDir(root.path()).entryList(QDir::Dirs | QDir::NoDotAndDotDot), QStringList{"Temp"});
  ExpectNoBox();
}

// Only "DELETE" in that case deletes; any other spelling is a folder name,
// and one that is no full path would land wherever the program was started:
// the files go to the input folder's Kept folder instead.
TEST_F(ClearTempFolderTest, DeleteInAnotherCaseIsARelativeFolderAndGoesToTheKeptFolder) {
  qm.program.AbortedBatchFolder = "Delete";
  qm.batch.CurrentBatchId = "B1";
  const QString cwd = QDir::currentPath();
  ASSERT_TRUE(QDir::setCurrent(root.path()));
  EXPECT_EQ(ClearTempFolder(qm, temp, false), ClearOutcome::Cleared);
  QDir::setCurrent(cwd);
  EXPECT_TRUE(FilesIn(temp).isEmpty());
  EXPECT_EQ(FilesIn(root.file("Input/Kept/B1")), (QStringList{".hidden.tif", "Scan - 0001.TIF", "Scan - 0001.TXT"}));
  EXPECT_EQ(QDir(root.path()).entryList(QDir::Dirs | QDir::NoDotAndDotDot), (QStringList{"Input", "Temp"}));
  ExpectNoBox();
}

TEST_F(ClearTempFolderTest, ForcedDeletionIgnoresTheAbortedBatchFolder) {
  qm.program.AbortedBatchFolder = root.file("Aborted");
  EXPECT_EQ(ClearTempFolder(qm, temp, true), ClearOutcome::Cleared);
  EXPECT_TRUE(FilesIn(temp).isEmpty());
  EXPECT_FALSE(QFileInfo::exists(root.file("Aborted")));
  ExpectNoBox();
}

TEST_F(ClearTempFolderTest, AbortedBatchMovesIntoTheBatchIdFolder) {
  qm.program.AbortedBatchFolder = root.file("Aborted/Nested");
  qm.batch.CurrentBatchId = "20050307-ACME";
  const QString batch = root.file("Aborted/Nested/20050307-ACME");
  ASSERT_TRUE(QDir().mkpath(batch));
  QFile(batch + "/scan - 0001.tif").open(QIODevice::WriteOnly);  // taken, in another case
  QFile(batch + "/Scan - 0001 (2).TIF").open(QIODevice::WriteOnly);

  EXPECT_EQ(ClearTempFolder(qm, temp, false), ClearOutcome::Cleared);
  EXPECT_TRUE(FilesIn(temp).isEmpty());
  EXPECT_EQ(FilesIn(batch), (QStringList{".hidden.tif", "Scan - 0001 (2).TIF", "Scan - 0001 (3).TIF", "Scan - 0001.TXT",
                                         "scan - 0001.tif"}));
  EXPECT_EQ(testing_support::ReadAll(batch + "/Scan - 0001 (3).TIF"), "Scan - 0001.TIF");
  ExpectNoBox();
}

TEST_F(ClearTempFolderTest, AbortedBatchFolderNames) {
  qm.program.AbortedBatchFolder = root.file("Aborted");
  EXPECT_EQ(AbortedBatchSubfolder(qm), "2005-03-07@140509");
  // A batch ID from a database column cannot leave the aborted-batch folder.
  qm.batch.CurrentBatchId = "../../etc";
  EXPECT_EQ(AbortedBatchSubfolder(qm), "....etc");
  qm.batch.CurrentBatchId = "..";
  EXPECT_EQ(AbortedBatchSubfolder(qm), "MISSING");

  qm.batch.CurrentBatchId.clear();
  EXPECT_EQ(ClearTempFolder(qm, temp, false), ClearOutcome::Cleared);
  EXPECT_EQ(FilesIn(root.file("Aborted/2005-03-07@140509")).size(), 3);
}

TEST_F(ClearTempFolderTest, CarriesOnPastAFileItCannotDeleteAndReportsOnce) {
  qm.program.AbortedBatchFolder = "DELETE";
  Put("locked-a.tif", "a");
  Put("locked-b.tif", "b");
  QFile::setPermissions(temp + "/locked-a.tif", QFileDevice::ReadOwner);
  QFile::setPermissions(temp + "/locked-b.tif", QFileDevice::ReadOwner);
  EXPECT_EQ(ClearTempFolder(qm, temp, true), ClearOutcome::Incomplete);
  EXPECT_EQ(FilesIn(temp), (QStringList{"locked-a.tif", "locked-b.tif"}));
  ASSERT_EQ(prompter.calls().size(), 1u);
  EXPECT_EQ(prompter.calls()[0].message.text.section('\n', 0, 0), "70 - Permission denied in module Clear Temp Folder");
  EXPECT_EQ(prompter.calls()[0].message.title, "Quillmark Error");
}

TEST_F(ClearTempFolderTest, AbortedFolderThatCannotBeMadeLeavesFilesAndReportsOnce) {
  const QString blocker = root.Write("blocker", "a file, not a folder");
  qm.program.AbortedBatchFolder = blocker + "/Aborted";
  qm.batch.CurrentBatchId = "B1";
  EXPECT_EQ(ClearTempFolder(qm, temp, false), ClearOutcome::Incomplete);
  EXPECT_EQ(FilesIn(temp).size(), 3);
  ASSERT_EQ(prompter.calls().size(), 1u);
  EXPECT_EQ(prompter.calls()[0].message.text.section('\n', 0, 0), "76 - Path not found in module Clear Temp Folder");
}

TEST_F(ClearTempFolderTest, MissingOrEmptyFolderIsNothingToDo) {
  qm.program.AbortedBatchFolder = root.file("Aborted");
  EXPECT_EQ(ClearTempFolder(qm, root.file("NoSuchFolder"), false), ClearOutcome::Cleared);
  QDir().mkpath(root.file("Empty"));
  EXPECT_EQ(ClearTempFolder(qm, root.file("Empty"), false), ClearOutcome::Cleared);
  EXPECT_FALSE(QFileInfo::exists(root.file("Aborted")));
  ExpectNoBox();
}

// The guard is tested in the moving mode with an aborted-batch folder that
// cannot be created, so that even a broken guard would move nothing.
TEST_F(ClearTempFolderTest, RefusesFoldersThatAreNotTheBatchsOwn) {
  const QString blocker = root.Write("blocker", "x");
  qm.program.AbortedBatchFolder = blocker + "/Aborted";
  const QString home = root.file("Home");
  QDir().mkpath(home);
  struct HomeFor {
    explicit HomeFor(const QString& home) : saved(qgetenv("HOME")) { qputenv("HOME", home.toUtf8()); }
    ~HomeFor() { qputenv("HOME", saved); }
    QByteArray saved;
  } homeForThisTest(home);
  QFile::link("/", root.file("root-link"));
  qm.program.ConfigsFolder = root.file("Configs");

  struct Row {
    QString folder;
    QString reason;
  } rows[] = {
      {"", "no temporary folder is set"},
      {"  ", "no temporary folder is set"},
      {root.file("root-link"), "it is the root folder"},
      {home, "it is the home folder"},
      {root.file("Input"), "it is the input folder"},
      {root.file("Input/"), "it is the input folder"},
      {root.file("Output"), "it is the output folder"},
      {root.file("Log"), "it is the log folder"},
      {root.file("Configs"), "it is the configuration folder"},
      {root.path(), "it holds the input folder"},
  };
  for (const auto& row : rows) {
    prompter.Clear();
    EXPECT_EQ(ClearTempFolder(qm, row.folder, false), ClearOutcome::Refused) << row.folder.toStdString();
    ASSERT_EQ(prompter.calls().size(), 1u);
    EXPECT_EQ(prompter.calls()[0].message.title, "Cannot Run Batch");
    EXPECT_EQ(prompter.calls()[0].message.text,
              QString("The temporary folder \"%1\" cannot be cleared: %2.").arg(row.folder, row.reason));
  }
  // An input override of the running batch is guarded too.
  qm.overrides.InputFolder = temp;
  EXPECT_EQ(ClearTempFolder(qm, temp, false), ClearOutcome::Refused);
  qm.overrides.InputFolder.reset();
  // A temporary folder inside the input folder is fine.
  qm.program.AbortedBatchFolder = "DELETE";
  qm.job.InputFolder = root.path();
  EXPECT_EQ(ClearTempFolder(qm, temp, false), ClearOutcome::Cleared);
}

// The kept folder is checked through descriptors and then entered through
// the descriptor so checked: a link put in place of it, or of the folder
// that holds it, after the check (another account may write the input
// folder that holds Kept) is never followed, and the kept file lands in the
// folder that was checked, wherever it was moved.
TEST_F(ClearTempFolderTest, AKeptFileGoesIntoTheFolderCheckedNotALinkSwappedIn) {
  struct Row {
    const char* name;
    const char* swapped;  // under Input, the folder replaced by a link after the check
    const char* target;   // under the test's folder, where the link leads
    const char* landed;   // under the test's folder, where the checked folder is then
  };
  for (const Row& row : {Row{"the batch's own folder", "Kept/B1", "Elsewhere/B1", "Input/Kept/Moved"},
                         Row{"the folder that holds it", "Kept", "Elsewhere", "Input/Moved/B1"}}) {
    SCOPED_TRACE(row.name);
    QDir(root.file("Input")).removeRecursively();
    QDir(root.file("Elsewhere")).removeRecursively();
    ASSERT_TRUE(QDir().mkpath(root.file("Elsewhere/B1")));
    Put("page.tif", "the page");
    const KeptFolder kept(root.file("Input/Kept/B1"));
    ASSERT_EQ(kept.refused(), "");
    const QString swapped = root.file(QStringLiteral("Input/") + row.swapped);
    ASSERT_TRUE(QDir().rename(swapped, common::JoinPath(common::GetFolderPart(swapped), "Moved")));
    ASSERT_TRUE(QFile::link(root.file(row.target), swapped));
    EXPECT_EQ(kept.MoveIn(common::HeldFile(temp + "/page.tif"), "page.tif"), root.file("Input/Kept/B1/page.tif"));
    EXPECT_EQ(testing_support::ReadAll(root.file(QString::fromUtf8(row.landed) + "/page.tif")), "the page");
    EXPECT_EQ(FilesIn(root.file("Elsewhere/B1")), QStringList{});
    EXPECT_FALSE(QFileInfo::exists(temp + "/page.tif"));
  }
}

// However the job spells its input folder, the folder the run holds is the
// one its Kept folder goes into (here the held folder was renamed away and
// another made at its name), one hold serves every spelling, and the lines
// name the kept page as the job spells the folder. A ".." after a link leads
// back from the link's target, where the walk resolves it, never to the
// folder the spelling names with the link taken out.
TEST_F(ClearTempFolderTest, KeptPagesGoIntoTheHeldInputFolderHoweverTheJobSpellsIt) {
  ASSERT_TRUE(QDir().mkpath(root.file("real/x")));
  ASSERT_TRUE(QFile::link(root.file("real/x"), root.file("link")));
  const QString kept = "Kept/2005-03-07@140509/page.tif";
  struct Row {
    const char* spelling;  // under the test's folder; each leads to real/in
    const char* other;     // another spelling of the same folder
  };
  for (const Row& row : {Row{"real/in", "real/in/"}, Row{"real//in/", "real/./in"}, Row{"real/./in", "real//in"},
                         Row{"link/../in", "link/.././in/"}}) {
    SCOPED_TRACE(row.spelling);
    for (const char* folder : {"real/in", "real/moved", "in"}) QDir(root.file(folder)).removeRecursively();
    for (const QString& name : FilesIn(temp)) QFile::remove(temp + "/" + name);
    ASSERT_TRUE(QDir().mkpath(root.file("real/in")));
    Put("page.tif", "the page");
    qm.RunLosses.clear();
    qm.batch.JobFoldersHeld.clear();
    qm.job.InputFolder = root.path() + "/" + row.spelling;
    QString refusal;
    ASSERT_TRUE(HoldJobFolder(qm, qm.job.InputFolder, "input", refusal)) << refusal.toStdString();
    EXPECT_FALSE(HoldJobFolder(qm, root.path() + "/" + row.other, "input", refusal));
    EXPECT_EQ(qm.batch.JobFoldersHeld.size(), 1u);
    EXPECT_GE(qm.HeldFolder(root.path() + "/" + row.other), 0);
    ASSERT_TRUE(QDir().rename(root.file("real/in"), root.file("real/moved")));
    ASSERT_TRUE(QDir().mkpath(root.file("real/in")));

    EXPECT_EQ(KeepBatchFiles(qm, temp), AbortedBatchDestination(qm));

    EXPECT_EQ(testing_support::ReadAll(root.file("real/moved/" + kept)), "the page");
    EXPECT_EQ(QDir(root.file("real/in")).entryList(QDir::NoDotAndDotDot | QDir::AllEntries), QStringList{});
    EXPECT_FALSE(QFileInfo::exists(root.file("in")));
    const QString named = common::CleanSpelling(qm.job.InputFolder) + "/" + kept;
    EXPECT_TRUE(qm.RunLosses.join('\n').contains("it is kept as " + named)) << qm.RunLosses.join('\n').toStdString();
  }
}

// The folder that holds Kept is reached by the one walk from /: a link
// another account owns, in a folder every account may write that only its
// sticky bit guards, may be pointed elsewhere by that account at any time
// and is not followed; a link of this account's there is.
TEST_F(ClearTempFolderTest, AnInputFolderThroughAnotherAccountsLinkInAStickyFolderKeepsNothing) {
  if (::geteuid() != 0) GTEST_SKIP() << "another account's link is made with lchown, which needs root";
  constexpr uid_t kNobody = 65534;
  ASSERT_TRUE(QDir().mkpath(root.file("Input")));
  ASSERT_TRUE(QDir().mkpath(root.file("sticky")));
  ASSERT_EQ(::chmod(QFile::encodeName(root.file("sticky")).constData(), 01777), 0);
  for (const uid_t owner : {kNobody, ::geteuid()}) {
    SCOPED_TRACE(owner);
    const QString link = root.file("sticky/in");
    QFile::remove(link);
    ASSERT_TRUE(QFile::link(root.file("Input"), link));
    ASSERT_EQ(::lchown(QFile::encodeName(link).constData(), owner, kNobody), 0);
    const KeptFolder kept(link + "/Kept/B1");
    if (owner == kNobody) {
      EXPECT_TRUE(kept.refused().startsWith(link + " is a symbolic link of " + common::AccountName(kNobody) + "'s in " +
                                            root.file("sticky")))
          << kept.refused().toStdString();
    } else {
      EXPECT_EQ(kept.refused(), "");
    }
    EXPECT_EQ(QFileInfo::exists(root.file("Input/Kept/B1")), owner != kNobody);
  }
}

// A name taken in the folder gets the first free " (n)" suffix, the name
// whole: a "%2" in it is part of the name, never a place for the number.
TEST_F(ClearTempFolderTest, AFreeNameKeepsTheTakenNameWhole) {
  const struct {
    const char* taken;  // files already there
    const char* name;
    const char* free;
  } rows[] = {
      {"", "page.tif", "page.tif"},
      {"page.tif", "page.tif", "page (2).tif"},
      {"of%2x.tif", "of%2x.tif", "of%2x (2).tif"},
      {"of%3x%1.tif,of%3x%1 (2).tif", "of%3x%1.tif", "of%3x%1 (3).tif"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const QString folder = root.file("Free");
    QDir(folder).removeRecursively();
    ASSERT_TRUE(QDir().mkpath(folder));
    for (const QString& name : QString::fromUtf8(row.taken).split(',', Qt::SkipEmptyParts))
      QFile(folder + "/" + name).open(QIODevice::WriteOnly);
    EXPECT_EQ(FreeName(common::HeldFile(folder), row.name).toStdString(), row.free);
  }
}
