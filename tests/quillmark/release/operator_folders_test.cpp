// Folders the release makes in shared places are the operator's: a folder
// field's sub-folder of the output folder, and the Kept folder of the input
// folder that keeps a batch's unreleased pages. Real automatic runs
// ("quillmark job /q") of the operator, with input and output folders every
// account may write (1777, as /tmp); another account, made for the test,
// made the folder first: as a link to a folder of its own, as its folder
// every account may write, and as such a folder with the sticky bit (which
// does not keep a folder's owner from removing what is in it). Nothing of
// the operator's goes there; the documents fail once, named, and their
// pages stay where only the operator can remove them.
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <functional>
#include <memory>
#include <vector>

#include "quillmark/engine/job/job_config.h"
#include "tests/quillmark/release/release_fixture.h"
#include "tests/support/throwaway_user.h"

using namespace quillmark;

namespace {

class OperatorFolders : public release_testing::ReleaseTest {
 protected:
  void SetUp() override {
    const QString unavailable = testing_support::ThrowawayUser::Unavailable();
    if (!unavailable.isEmpty()) GTEST_SKIP() << unavailable.toStdString();
    other = std::make_unique<testing_support::ThrowawayUser>(QStringLiteral("qmfold"));
    ASSERT_TRUE(other->created());
    const struct passwd* account = ::getpwnam(other->name().toLocal8Bit().constData());
    ASSERT_NE(account, nullptr);
    otherUid = account->pw_uid;
    otherGid = account->pw_gid;
  }

  // A folder of the other account's with `mode`.
  void OthersFolder(const QString& path, mode_t mode) const {
    ASSERT_TRUE(QDir().mkpath(path));
    ASSERT_EQ(::chown(QFile::encodeName(path).constData(), otherUid, otherGid), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), mode), 0);
  }
  // A link of the other account's at `path` to a folder of its own.
  void OthersLink(const QString& path, const QString& target) const {
    OthersFolder(target, 0700);
    ASSERT_TRUE(QFile::link(target, path));
    ASSERT_EQ(::lchown(QFile::encodeName(path).constData(), otherUid, otherGid), 0);
  }
  // What another account planted: the folder field's sub-folder, or Kept.
  using Plant = std::function<void(const QString& path, const QString& others)>;
  Plant AsLink() const {
    return [this](const QString& path, const QString& others) { OthersLink(path, others); };
  }
  Plant AsFolder(mode_t mode) const {
    return [this, mode](const QString& path, const QString&) { OthersFolder(path, mode); };
  }

  // TIFF pages of every file under a folder.
  int PagesUnder(const QString& folder) {
    int pages = 0;
    for (const QString& file : AllFilesUnder(folder))
      if (file.endsWith(".tif", Qt::CaseInsensitive)) pages += TiffPages(folder + '/' + file);
    return pages;
  }

  // The job of row `row`: one page, pre-indexed, released into the folder
  // field's sub-folder ACC-10041 as Doc.TIF; input and output 1777.
  QString SaveRowJob(const QString& row) {
    NewJob();
    qm.job.InputFolder = Dir(row + "/in");
    qm.job.OutputFolder = Dir(row + "/out");
    qm.job.TempFolder = Dir(row + "/temp");
    qm.job.LogFolder = Dir(row + "/log");
    qm.job.PreIndexBatch = true;
    qm.job.OutputMultiPage = true;
    qm.job.LoggingEnabled = true;
    SetField(0, "Fixed", "ACC-10041");
    SetAttribute(0, Field::FieldFolder, "1");
    SetField(1, "Fixed", "Doc");
    SetAttribute(1, Field::FieldInFilename, "1");
    for (const char* folder : {"/in", "/out", "/temp", "/log"}) EXPECT_TRUE(QDir().mkpath(Dir(row + folder)));
    for (const char* shared : {"/in", "/out"})
      EXPECT_EQ(::chmod(QFile::encodeName(Dir(row + shared)).constData(), 01777), 0);
    EXPECT_EQ(::chmod(QFile::encodeName(Dir(row + "/temp")).constData(), 0700), 0);
    release_testing::MakePages(Dir(row + "/in/p1.tif"), 1);
    QString job = Dir(row + "/job.qmc");
    EXPECT_TRUE(SaveJobConfig(qm, job));
    return job;
  }

  std::unique_ptr<testing_support::ThrowawayUser> other;
  uid_t otherUid = 0;
  gid_t otherGid = 0;
};

TEST_F(OperatorFolders, AFolderAnotherAccountMadeNeverReceivesTheOperatorsPages) {
  struct Case {
    const char* name;
    Plant field;     // out/ACC-10041 before the run, or nothing
    Plant kept;      // in/Kept before the run, or nothing
    const char* told;  // what the run says of the refused folder (PATH: its path, OTHER: its owner)
  };
  const std::vector<Case> cases = {
      {"field folder: a link", AsLink(), {}, "PATH is a symbolic link (owner OTHER); documents are not put through it"},
      {"field folder: 0777", AsFolder(0777), {},
       "PATH belongs to OTHER (mode 0777), not to you, and every account may write it"},
      {"field folder: 1777", AsFolder(01777), {},
       "PATH belongs to OTHER (mode 1777), not to you, and every account may write it"},
      {"Kept: a link", AsFolder(01777), AsLink(), "PATH (owner OTHER) is a symbolic link; it is not followed"},
      {"Kept: 0777", AsFolder(01777), AsFolder(0777), "PATH belongs to OTHER (mode 0777), not to you: it is not trusted with your files"},
      {"Kept: 1777", AsFolder(01777), AsFolder(01777),
       "PATH belongs to OTHER (mode 1777), not to you: it is not trusted with your files"},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const QString row = QString("row%1").arg(++n);
    const QString job = SaveRowJob(row);
    const QString field = Dir(row + "/out/ACC-10041");
    const QString kept = Dir(row + "/in/Kept");
    if (c.field) c.field(field, Dir(row + "/others-docs"));
    if (c.kept) c.kept(kept, Dir(row + "/others-kept"));

    QProcess run;
    StartAutomaticRun(run, job);
    run.waitForFinished(-1);
    const QString errors = QString::fromUtf8(run.readAllStandardError());
    EXPECT_EQ(run.exitStatus() == QProcess::NormalExit ? run.exitCode() : -1, 1) << errors.toStdString();
    const QString refused = c.kept ? kept : field;
    EXPECT_TRUE(errors.contains(QString::fromLatin1(c.told).replace("PATH", refused).replace("OTHER", other->name())))
        << errors.toStdString();

    // Nothing of the operator's went into any folder of the other account.
    for (const QString& others : {Dir(row + "/others-docs"), Dir(row + "/others-kept")})
      EXPECT_EQ(AllFilesUnder(others), QStringList()) << others.toStdString();
    if (!QFileInfo(field).isSymLink()) {
      EXPECT_EQ(AllFilesUnder(field), QStringList()) << errors.toStdString();
    }
    if (c.kept && !QFileInfo(kept).isSymLink()) {
      EXPECT_EQ(AllFilesUnder(kept), QStringList()) << errors.toStdString();
    }

    // The page is kept whole: in a Kept folder the operator made, or, when
    // Kept was refused, in the operator's own temporary folder.
    const QString holder = c.kept ? Dir(row + "/temp") : kept;
    EXPECT_EQ(PagesUnder(holder), 1) << AllFilesUnder(Dir(row)).join(' ').toStdString() << errors.toStdString();
    EXPECT_EQ(PagesUnder(Dir(row + "/out")), 0) << errors.toStdString();
    // Only the operator (and root) may remove them there.
    QStringList holders{holder};
    if (!c.kept) {
      const QStringList batches = QDir(kept).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
      EXPECT_EQ(batches.size(), 1) << errors.toStdString();
      for (const QString& batch : batches) holders << kept + '/' + batch;
    }
    for (const QString& folder : holders) {
      struct stat info {};
      EXPECT_EQ(::lstat(QFile::encodeName(folder).constData(), &info), 0) << folder.toStdString();
      EXPECT_TRUE(S_ISDIR(info.st_mode)) << folder.toStdString();
      EXPECT_EQ(info.st_uid, ::geteuid()) << folder.toStdString();
      EXPECT_EQ(info.st_mode & (S_IWGRP | S_IWOTH), 0u) << folder.toStdString();
    }
  }
}

// A sub-folder of another account that the operator may write through its
// group is a folder shared as folder fields expect: the document goes in.
TEST_F(OperatorFolders, AFolderSharedThroughTheGroupIsUsed) {
  const QString job = SaveRowJob("shared");
  const QString field = Dir("shared/out/ACC-10041");
  OthersFolder(field, 02775);
  ASSERT_EQ(::chown(QFile::encodeName(field).constData(), otherUid, ::getegid()), 0);
  QProcess run;
  StartAutomaticRun(run, job);
  ASSERT_TRUE(run.waitForFinished(-1));
  const QString errors = QString::fromUtf8(run.readAllStandardError());
  EXPECT_EQ(run.exitStatus() == QProcess::NormalExit ? run.exitCode() : -1, 0) << errors.toStdString();
  EXPECT_EQ(TiffPages(field + "/Doc.TIF"), 1) << errors.toStdString();
}

}  // namespace
