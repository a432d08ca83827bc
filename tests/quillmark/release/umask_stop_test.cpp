// Operators who are ordinary accounts run a cover-sheet batch under each
// umask a login gives (002 where every account has a group of its own and
// for group-shared folders, 007, 022, 077), each once with a group of its
// own and once with a primary group another account shares, and the run is
// stopped: Ctrl+C during intake, a kill once intake took the batch, a kill
// during the release. The next run puts the batch back or finishes its
// release, releases every page and ends 0: what a run makes for itself is
// made by an explicit mode, never by the umask's. A record an earlier run
// left with the umask's mode in the user's own state folder is used. (An
// update save killed under each umask is in the save's own kill table,
// update_files_test.cpp.)
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <memory>

#include "common/text_file.h"
#include "common/user_folders.h"
#include "quillmark/engine/job/job_config.h"
#include "tests/quillmark/release/release_fixture.h"
#include "tests/support/fault_injection.h"
#include "tests/support/test_accounts.h"
#include "tests/support/test_support.h"

using namespace quillmark;
using testing_support::Account;
using testing_support::Fault;

namespace {

struct Stop {
  const char* name;
  const char* at;  // the calls counted, as the fault shim names them
  int n;           // the one stopped before
  Fault fault;
};

const Stop kInterruptDuringIntake{"Ctrl+C during intake", "^write taken\\.log$", 3, Fault::Interrupt};
const Stop kKillAfterIntake{"a kill after intake", "^rename release$", 1, Fault::Kill};
const Stop kKillDuringRelease{"a kill during the release", "^write steps\\.log$", 4, Fault::Kill};

class UmaskStop : public release_testing::AccountStationsTest {
 protected:
  static void Own(const QString& path, const Account& account, mode_t mode) {
    ASSERT_EQ(::chown(QFile::encodeName(path).constData(), account.uid, account.gid), 0) << path.toStdString();
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), mode), 0) << path.toStdString();
  }

  // A station of `account` in a folder every account reaches: a home and
  // the job's folders of its own, and in its input folder the batch of
  // ACC-1 (its cover, then two pages) and ACC-2 (its cover, then one page),
  // released as multi-page TIFF documents. With `input` (relative to the
  // station's folder) the job takes its input from there; the batch is
  // still made in in/, for the test to move.
  void MakeStation(const Account& account, mode_t mask, const QString& input = {}) {
    base = std::make_unique<testing_support::ReachableFolder>();
    for (const char* folder : {"home/state", "home/config", "home/run", "in", "out", "temp", "log"})
      ASSERT_TRUE(QDir().mkpath(At(folder)));
    driver_testing::MakeCoverPage(At("in/p01.tif"), "ACC-1");
    release_testing::MakePages(At("in/p02.tif"), 2);
    driver_testing::MakeCoverPage(At("in/p03.tif"), "ACC-2");
    release_testing::MakePages(At("in/p04.tif"), 1);
    NewJob();
    qm.job.InputFolder = At(input.isEmpty() ? QStringLiteral("in") : input);
    qm.job.OutputFolder = At("out");
    qm.job.TempFolder = At("temp");
    qm.job.LogFolder = At("log");
    UseCoverSheetJob();
    QString job = At("job.qmc");
    ASSERT_TRUE(SaveJobConfig(qm, job));
    for (const QString& file : AllFilesUnder(base->path())) Own(At(file), account, 0644);
    for (const char* folder : {"home", "home/state", "home/config", "home/run"}) Own(At(folder), account, 0700);
    for (const char* folder : {"in", "out", "temp", "log"}) Own(At(folder), account, 0755);
    station = {account, program, At("home"), base->path(), mask};
  }

  QString At(const QString& name) const { return base->file(name); }

  int Run(QString& errors, const QMap<QString, QString>& extra = {}) const {
    return release_testing::RunStation(station, At("job.qmc"), Dir("errors.txt"), errors, extra);
  }

  // The next run ended 0 with every page released once (`lastPages`: those
  // of ACC-2), nothing left in the input (`input`, else in/) or temporary
  // folder.
  void ExpectAllReleased(int status, const QString& errors, const QString& input = {}, int lastPages = 1) const {
    EXPECT_EQ(status, 0) << errors.toStdString();
    EXPECT_EQ(FilesIn(At("out")), QStringList({"ACC-1.TIF", "ACC-2.TIF"})) << errors.toStdString();
    EXPECT_EQ(TiffPages(At("out/ACC-1.TIF")), 2);
    EXPECT_EQ(TiffPages(At("out/ACC-2.TIF")), lastPages);
    EXPECT_EQ(QDir(input.isEmpty() ? At("in") : input).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
              QStringList())
        << errors.toStdString();
    EXPECT_EQ(FilesIn(At("temp")), QStringList()) << errors.toStdString();
  }

  // The record `name` ("intake/taken.log", "intake-left") of the station's
  // temporary folder, found as the station finds it (the test process's
  // own state folder set back after).
  QString StateRecord(const QString& name) const {
    const bool wasSet = qEnvironmentVariableIsSet("XDG_STATE_HOME");
    const QByteArray was = qgetenv("XDG_STATE_HOME");
    qputenv("XDG_STATE_HOME", QFile::encodeName(At("home/state")));
    const QString record = common::JobStateFolder(QStringLiteral("Quillmark"), At("temp")) + '/' + name;
    if (wasSet)
      qputenv("XDG_STATE_HOME", was);
    else
      qunsetenv("XDG_STATE_HOME");
    return record;
  }
  QString IntakeRecord() const { return StateRecord("intake/taken.log"); }

  std::unique_ptr<testing_support::ReachableFolder> base;
  release_testing::Station station;
};

// The whole table: 2 operators x 4 umasks x 3 stops, two runs each.
TEST_F(UmaskStop, TheNextRunReleasesEveryPageWhateverTheUmask) {
  Account sharing = accounts->operatorAccount();
  sharing.gid = accounts->sharedGroup();
  const struct {
    const char* name;
    Account account;
  } operators[] = {{"a group of its own", accounts->operatorAccount()}, {"a primary group shared", sharing}};
  for (const auto& op : operators) {
    for (const mode_t mask : {mode_t(002), mode_t(007), mode_t(022), mode_t(077)}) {
      for (const Stop& stop : {kInterruptDuringIntake, kKillAfterIntake, kKillDuringRelease}) {
        SCOPED_TRACE(std::string(op.name) + ", umask 0" + QString::number(mask, 8).toStdString() + ", " + stop.name);
        ASSERT_NO_FATAL_FAILURE(MakeStation(op.account, mask));
        QString errors;
        const int stopped = Run(errors, testing_support::FaultEnvironment(stop.at, stop.n, stop.fault));
        EXPECT_NE(stopped, 0) << errors.toStdString();
        if (stop.fault == Fault::Kill) {
          EXPECT_EQ(stopped, 128 + SIGKILL) << errors.toStdString();
        }
        const int status = Run(errors);
        ExpectAllReleased(status, errors);
      }
    }
  }
}

// A run killed once intake took the batch, whose intake record an earlier
// version left with the umask's mode (0664): the next run uses it, puts
// the batch back and releases it.
TEST_F(UmaskStop, AnIntakeRecordLeftWithTheUmasksModeIsUsed) {
  ASSERT_NO_FATAL_FAILURE(MakeStation(accounts->operatorAccount(), 002));
  QString errors;
  ASSERT_EQ(Run(errors, testing_support::FaultEnvironment(kKillAfterIntake.at, kKillAfterIntake.n, Fault::Kill)),
            128 + SIGKILL)
      << errors.toStdString();
  const QString record = IntakeRecord();
  struct stat info {};
  ASSERT_EQ(::stat(QFile::encodeName(record).constData(), &info), 0) << record.toStdString();
  EXPECT_EQ(info.st_mode & 07777, 0600u);
  ASSERT_EQ(::chmod(QFile::encodeName(record).constData(), 0664), 0);
  ExpectAllReleased(Run(errors), errors);
  EXPECT_FALSE(QFileInfo::exists(record));
}

}  // namespace

namespace {

// An input folder the operator and a colleague share through their group
// (02775), under umask 002: pages that a run could not release (here its
// output folder may not be written) are kept in Kept/BATCH there, made with
// the folder's group and the umask's mode, so the colleague lists its own
// kept page and moves it back; a later batch of the colleague's keeps its
// own pages in a Kept/BATCH of its own inside the operator's Kept/.
TEST_F(UmaskStop, InAGroupInputFolderEachAccountReachesItsKeptPages) {
  const Account& op = accounts->operatorAccount();
  const Account& colleague = accounts->colleague();
  base = std::make_unique<testing_support::ReachableFolder>();
  const auto folders = [&](const QString& station, const Account& account) {
    for (const char* folder : {"/home/state", "/home/config", "/home/run", "/temp", "/log"})
      ASSERT_TRUE(QDir().mkpath(At(station + folder)));
    for (const char* folder : {"", "/home", "/home/state", "/home/config", "/home/run", "/temp", "/log"})
      Own(At(station + folder), account, 0700);
    Own(At(station), account, 0755);
  };
  ASSERT_NO_FATAL_FAILURE(folders("op", op));
  ASSERT_NO_FATAL_FAILURE(folders("colleague", colleague));
  ASSERT_TRUE(QDir().mkpath(At("in")));
  ASSERT_TRUE(QDir().mkpath(At("out")));  // root's: no station may write it
  ASSERT_EQ(::chown(QFile::encodeName(At("in")).constData(), 0, accounts->sharedGroup()), 0);
  ASSERT_EQ(::chmod(QFile::encodeName(At("in")).constData(), 02775), 0);
  const auto job = [&](const QString& station, const Account& account) {
    NewJob();
    qm.job.InputFolder = At("in");
    qm.job.OutputFolder = At("out");
    qm.job.TempFolder = At(station + "/temp");
    qm.job.LogFolder = At(station + "/log");
    qm.job.PreIndexBatch = true;
    qm.job.OutputMultiPage = true;
    SetField(0, "Fixed", "Doc");
    SetAttribute(0, Field::FieldInFilename, "1");
    QString path = At(station + "/job.qmc");
    EXPECT_TRUE(SaveJobConfig(qm, path));
    Own(path, account, 0600);
  };
  ASSERT_NO_FATAL_FAILURE(job("op", op));
  ASSERT_NO_FATAL_FAILURE(job("colleague", colleague));
  const auto page = [&](const QString& name, const Account& account) {
    release_testing::MakePages(At("in/" + name), 1);
    Own(At("in/" + name), account, 0664);
  };
  const auto run = [&](const QString& station, const Account& account, QString& errors) {
    const release_testing::Station s{account, program, At(station + "/home"), At(station), 002};
    return release_testing::RunStation(s, At(station + "/job.qmc"), Dir("errors.txt"), errors);
  };
  const auto keptBatches = [&] {
    return QDir(At("in/Kept")).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
  };

  // The operator's run takes the colleague's page and cannot release it.
  ASSERT_NO_FATAL_FAILURE(page("theirs.tif", colleague));
  QString errors;
  EXPECT_EQ(run("op", op, errors), 1) << errors.toStdString();
  ASSERT_EQ(keptBatches().size(), 1) << errors.toStdString();
  const QString first = At("in/Kept/" + keptBatches().first());
  for (const QString& folder : {At("in/Kept"), first}) {
    struct stat info {};
    ASSERT_EQ(::lstat(QFile::encodeName(folder).constData(), &info), 0);
    EXPECT_EQ(info.st_gid, accounts->sharedGroup()) << folder.toStdString();
    EXPECT_EQ(info.st_mode & 0777, 0775u) << folder.toStdString();
  }

  // The colleague lists it and moves it back.
  const QByteArray kept = QFile::encodeName(first + "/theirs.tif");
  const QByteArray back = QFile::encodeName(At("in/theirs.tif"));
  const QString listed = first;
  EXPECT_EQ(testing_support::RunAsAccount(colleague,
                                          [&] {
                                            const QStringList names = QDir(listed).entryList(QDir::Files);
                                            if (names != QStringList{"theirs.tif"}) return 1;
                                            return ::rename(kept.constData(), back.constData()) == 0 ? 0 : 2;
                                          }),
            0);
  EXPECT_TRUE(QFileInfo::exists(At("in/theirs.tif")));

  // The colleague's own batch, which cannot be released either, is kept in
  // a batch folder of its own inside the operator's Kept/.
  QFile::remove(At("in/theirs.tif"));
  ASSERT_NO_FATAL_FAILURE(page("later.tif", colleague));
  EXPECT_EQ(run("colleague", colleague, errors), 1) << errors.toStdString();
  EXPECT_FALSE(errors.contains("None was moved")) << errors.toStdString();
  QStringList keptPages;
  for (const QString& batch : keptBatches())
    for (const QString& name : QDir(At("in/Kept/" + batch)).entryList(QDir::Files)) keptPages << name;
  EXPECT_EQ(keptPages, QStringList{"later.tif"}) << errors.toStdString();
}

}  // namespace

namespace {

const Stop kKillDuringIntake{"a kill during intake", "^write taken\\.log$", 3, Fault::Kill};

// An input folder the operator and a colleague share through their group
// (02775), the colleague's scans in it: intake makes each page the
// operator's own as it takes it, so the batch is released like the
// operator's own pages, without a stop and after one; a batch stopped
// during intake is put back whole, the colleague's pages included, and the
// box counts what went back. The operator's own pages alike.
TEST_F(UmaskStop, WhoeverPutAPageThereItIsReleasedOrPutBack) {
  const Account& op = accounts->operatorAccount();
  const Account& colleague = accounts->colleague();
  const Stop kNoStop{"no stop", "", 0, Fault::Kill};
  for (const bool colleagues : {false, true}) {
    for (const mode_t mask : {mode_t(002), mode_t(022)}) {
      for (const Stop& stop : {kNoStop, kKillDuringIntake, kKillDuringRelease}) {
        SCOPED_TRACE(std::string(colleagues ? "the colleague's pages" : "the operator's pages") + ", umask 0" +
                     QString::number(mask, 8).toStdString() + ", " + stop.name);
        ASSERT_NO_FATAL_FAILURE(MakeStation(op, mask));
        if (colleagues) {
          ASSERT_EQ(::chown(QFile::encodeName(At("in")).constData(), op.uid, accounts->sharedGroup()), 0);
          ASSERT_EQ(::chmod(QFile::encodeName(At("in")).constData(), 02775), 0);
          for (const QString& page : FilesIn(At("in"))) {
            ASSERT_EQ(::chown(QFile::encodeName(At("in/" + page)).constData(), colleague.uid, accounts->sharedGroup()),
                      0);
            ASSERT_EQ(::chmod(QFile::encodeName(At("in/" + page)).constData(), 0666 & ~mask), 0);
          }
        }
        QString errors;
        if (stop.n == 0) {
          ExpectAllReleased(Run(errors), errors);
          EXPECT_FALSE(errors.contains("Left alone")) << errors.toStdString();
          continue;
        }
        EXPECT_EQ(Run(errors, testing_support::FaultEnvironment(stop.at, stop.n, stop.fault)), 128 + SIGKILL)
            << errors.toStdString();
        const int status = Run(errors);
        ExpectAllReleased(status, errors);
        // Killed before intake recorded its second page, the first was
        // taken: that one went back.
        if (std::string(stop.name) == kKillDuringIntake.name) {
          EXPECT_TRUE(errors.contains("Its 1 file(s) were put back into " + At("in") + ";")) << errors.toStdString();
        }
      }
    }
  }
}

// The batch of a run stopped during or after intake, its input folder
// named through the operator's link in a group folder, and before the next
// start: nothing done; a colleague's scan added to the input folder; the
// link pointed at a colleague's open folder; the link renamed away and a
// colleague's open folder made at its name. The batch goes back only into
// the folder it was taken from: where the name leads elsewhere, nothing is
// put into the colleague's folder (unchanged byte for byte), the batch is
// named with both folders and kept, and once the name leads to the folder
// again the next start puts it back and releases it whole.
TEST_F(UmaskStop, AStoppedBatchGoesBackOnlyIntoTheFolderItWasTakenFrom) {
  const Account& op = accounts->operatorAccount();
  const Account& colleague = accounts->colleague();
  enum class Meanwhile { Nothing, ScanAdded, LinkPointedElsewhere, RenamedAway };
  const struct {
    const char* name;
    Meanwhile what;
  } changes[] = {{"nothing", Meanwhile::Nothing},
                 {"a colleague's scan added", Meanwhile::ScanAdded},
                 {"the link pointed elsewhere", Meanwhile::LinkPointedElsewhere},
                 {"renamed away, an open folder at its name", Meanwhile::RenamedAway}};
  for (const Stop& stop : {kKillDuringIntake, kKillAfterIntake}) {
    for (const auto& change : changes) {
      for (const mode_t mask : {mode_t(002), mode_t(022)}) {
        SCOPED_TRACE(std::string(stop.name) + ", " + change.name + ", umask 0" +
                     QString::number(mask, 8).toStdString());
        ASSERT_NO_FATAL_FAILURE(MakeStation(op, mask, "shared/in"));
        const testing_support::LinkedFolder linked(*base, "in", 02775, testing_support::LinkedFolder::Owner::Operator);
        ASSERT_EQ(linked.link, At("shared/in"));
        for (const QString& page : FilesIn(At("in")))
          ASSERT_TRUE(QFile::rename(At("in/" + page), linked.mine + '/' + page));
        common::WriteFileBytesAtomic(linked.theirs + "/notes.odt", "the colleague's own");
        ASSERT_EQ(::chown(QFile::encodeName(linked.theirs + "/notes.odt").constData(), colleague.uid, colleague.gid),
                  0);
        QString errors;
        ASSERT_EQ(Run(errors, testing_support::FaultEnvironment(stop.at, stop.n, stop.fault)), 128 + SIGKILL)
            << errors.toStdString();
        const int taken = std::string(stop.name) == kKillDuringIntake.name ? 1 : 4;
        const QString awayLink = linked.link + ".away";
        QString elsewhere;  // the colleague's folder the name leads to now
        switch (change.what) {
          case Meanwhile::Nothing: break;
          case Meanwhile::ScanAdded:
            release_testing::MakePages(linked.mine + "/p05.tif", 1);
            ASSERT_EQ(::chown(QFile::encodeName(linked.mine + "/p05.tif").constData(), colleague.uid,
                              accounts->sharedGroup()),
                      0);
            break;
          case Meanwhile::LinkPointedElsewhere:
            ASSERT_TRUE(linked.PointElsewhere());
            elsewhere = linked.theirs;
            break;
          case Meanwhile::RenamedAway: {
            const QByteArray link = QFile::encodeName(linked.link);
            const QByteArray away = QFile::encodeName(awayLink);
            ASSERT_EQ(testing_support::RunAsAccount(colleague,
                                                    [&] {
                                                      if (::rename(link.constData(), away.constData()) != 0) return 1;
                                                      if (::mkdir(link.constData(), 0777) != 0) return 2;
                                                      return ::chmod(link.constData(), 0777) == 0 ? 0 : 3;
                                                    }),
                      0);
            common::WriteFileBytesAtomic(linked.link + "/notes.odt", "the colleague's own");
            ASSERT_EQ(::chown(QFile::encodeName(linked.link + "/notes.odt").constData(), colleague.uid, colleague.gid),
                      0);
            elsewhere = linked.link;
            break;
          }
        }
        const QString theirsBefore = elsewhere.isEmpty() ? QString() : Contents(elsewhere);
        const QString mineBefore = Contents(linked.mine);
        const int status = Run(errors);
        if (elsewhere.isEmpty()) {
          ExpectAllReleased(status, errors, linked.mine, change.what == Meanwhile::ScanAdded ? 2 : 1);
          EXPECT_FALSE(QFileInfo::exists(StateRecord("intake-left"))) << errors.toStdString();
          continue;
        }
        // Nothing went into the colleague's folder or came out of the
        // operator's; the box names the folder the batch came from, where
        // the name leads now, and the files kept.
        EXPECT_EQ(status, 1) << errors.toStdString();
        EXPECT_EQ(Contents(elsewhere), theirsBefore) << errors.toStdString();
        EXPECT_EQ(Contents(linked.mine), mineBefore) << errors.toStdString();
        EXPECT_TRUE(errors.contains(linked.link + " now leads to " + QFileInfo(elsewhere).canonicalFilePath() +
                                    ", not to the folder it was taken from (" +
                                    QFileInfo(linked.mine).canonicalFilePath() + " when it was taken"))
            << errors.toStdString();
        EXPECT_TRUE(errors.contains(QStringLiteral("Its %1 file(s) are kept in ").arg(taken))) << errors.toStdString();
        EXPECT_EQ(FilesIn(At("out")), QStringList()) << errors.toStdString();
        EXPECT_EQ(FilesIn(At("temp")), QStringList()) << errors.toStdString();
        // Named again at the next start, which runs a batch all the same.
        EXPECT_EQ(Run(errors), 1) << errors.toStdString();
        EXPECT_TRUE(errors.contains(linked.link + " now leads to ")) << errors.toStdString();
        EXPECT_EQ(Contents(elsewhere), theirsBefore) << errors.toStdString();
        // The name leads to the folder again: the batch goes back and out.
        const QByteArray link = QFile::encodeName(linked.link);
        if (change.what == Meanwhile::RenamedAway) {
          ASSERT_EQ(::rename(link.constData(), QFile::encodeName(linked.link + ".theirs").constData()), 0);
          ASSERT_EQ(::rename(QFile::encodeName(awayLink).constData(), link.constData()), 0);
        } else {
          const QByteArray back = QFile::encodeName(linked.link + ".back");
          ASSERT_TRUE(QFile::link(linked.mine, linked.link + ".back"));
          ASSERT_EQ(::lchown(back.constData(), op.uid, colleague.gid), 0);
          ASSERT_EQ(::rename(back.constData(), link.constData()), 0);
        }
        const int again = Run(errors);
        ExpectAllReleased(again, errors, linked.mine);
        EXPECT_TRUE(errors.contains(QStringLiteral("its %1 file(s) are in %2 again").arg(taken).arg(linked.link)))
            << errors.toStdString();
        EXPECT_EQ(QDir(StateRecord("intake-left")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList())
            << errors.toStdString();
      }
    }
  }
}

}  // namespace
