// A release stopped part way is finished by the next start only in the
// very output folder it was released into. The operator's output folder is
// reached through the operator's link in a group folder (2775) that a
// colleague may change: between the stop and the next start the link is
// pointed at the colleague's open folder, or renamed away with an open
// folder of the colleague's put at its name. Nothing is done in the
// colleague's folder, the journal waits, named at every start, while the
// job's new batches run, and the release is finished once the name leads to
// its folder again. A scan a colleague added to the folder meanwhile keeps
// it the same folder. Operators are ordinary accounts under umask 002 and
// 022; the stations are the program itself, killed by the fault shim.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <memory>

#include "quillmark/engine/job/job_config.h"
#include "tests/quillmark/release/release_fixture.h"
#include "tests/support/fault_injection.h"
#include "tests/support/imaging_tools.h"
#include "tests/support/test_accounts.h"
#include "tests/support/test_support.h"

using namespace quillmark;
using testing_support::Account;
using testing_support::Fault;

namespace {

// Where the release is killed.
enum class StopAt {
  PdfStage,  // the document's TIFF renamed aside for its conversion
  Join,      // a PDF page joined into the colleague's PDF, the old one exchanged aside
};
// What happens to the output folder before the next start.
enum class FolderChange { None, ScanAdded, LinkElsewhere, RenamedAway };

class StoppedReleaseFolders : public release_testing::AccountStationsTest {
 protected:
  QString At(const QString& name) const { return base->file(name); }
  QString Output() const { return linked->mine; }

  static void Own(const QString& path, const Account& account, mode_t mode) {
    ASSERT_EQ(::chown(QFile::encodeName(path).constData(), account.uid, account.gid), 0) << path.toStdString();
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), mode), 0) << path.toStdString();
  }

  // The operator's station releasing into the link shared/out, which leads
  // to the operator's group folder `mine`; the batch in its input folder.
  void MakeStation(StopAt stop) {
    base = std::make_unique<testing_support::ReachableFolder>();
    linked = std::make_unique<testing_support::LinkedFolder>(*base, "out", 02775, testing_support::LinkedFolder::Owner::Operator);
    const Account& op = accounts->operatorAccount();
    ASSERT_NO_FATAL_FAILURE(MakeStationJob(At("station"), linked->link));
    qm.job.OutputFileType = "PDF";
    if (stop == StopAt::Join) {
      qm.job.FileTypesToProcess = "PDF";
      qm.job.SplitMultiPageInput = false;
      // The colleague's document, which the operator's page joins.
      testing_support::Tool("tiff2pdf", {"-o", Output() + "/Doc.PDF", release_testing::MakePages(Dir("page.tif"))});
      QFile::remove(Dir("page.tif"));
      Own(Output() + "/Doc.PDF", accounts->colleague(), 0664);
    }
    QString job = At("station/job.qmc");
    ASSERT_TRUE(SaveJobConfig(qm, job));
    ASSERT_NO_FATAL_FAILURE(AddInput(stop, "p1"));
    for (const QString& file : AllFilesUnder(At("station"))) Own(At("station/" + file), op, 0600);
    for (const char* folder : {"", "/home", "/home/state", "/home/config", "/home/run", "/in", "/temp", "/log"})
      Own(At("station") + folder, op, 0700);
    Own(At("station"), op, 0755);
  }

  // A page of the operator's in the input folder: a TIFF of two pages, or a
  // PDF of one to be joined.
  void AddInput(StopAt stop, const QString& name) {
    const QString page = At("station/in/" + name + (stop == StopAt::Join ? ".pdf" : ".tif"));
    if (stop == StopAt::Join) {
      testing_support::Tool("tiff2pdf", {"-o", page, release_testing::MakePages(Dir(name + ".tif"))});
      QFile::remove(Dir(name + ".tif"));
    } else
      release_testing::MakePages(page, 2);
    Own(page, accounts->operatorAccount(), 0644);
  }

  int Run(mode_t mask, QString& errors, const QMap<QString, QString>& extra = {}) {
    const release_testing::Station station{accounts->operatorAccount(), program, At("station/home"), At("station"),
                                           mask};
    return release_testing::RunStation(station, At("station/job.qmc"), Dir("errors.txt"), errors, extra);
  }

  static QMap<QString, QString> KillAt(StopAt stop) {
    if (stop == StopAt::Join)
      return testing_support::FaultEnvironment("^rename \\.\\.Doc\\.PDF\\..*\\.qmreplaced\\..*\\.qmremove$", 1,
                                               Fault::Kill);
    // The first call after the TIFF went aside.
    QMap<QString, QString> kill = testing_support::FaultEnvironment(".", 1, Fault::Kill);
    kill.insert("QM_FAULT_AFTER", "^rename \\.Doc\\.TIF\\..*\\.qmconvert$");
    return kill;
  }

  // What the folder holds but the lock file and the register of batch
  // seconds, which any run of the job keeps in the folder its output
  // folder's name leads to.
  static QString WhatItHolds(const QString& folder) {
    QStringList entries = Contents(folder).split(' ', Qt::SkipEmptyParts);
    entries.removeIf([](const QString& entry) {
      return entry.startsWith(".qmlocks=") || entry.startsWith(".quillmark-batch-second=");
    });
    return entries.join(' ');
  }

  // The hidden names in `folder` but the lock file and the register of
  // batch seconds.
  static QStringList Hidden(const QString& folder) {
    QStringList hidden = QDir(folder).entryList({".*"}, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    hidden.removeAll(".qmlocks");
    hidden.removeAll(".quillmark-batch-second");
    return hidden;
  }

  // Every page of the batch once in the folder it was released into, in
  // its PDF, nothing of the release left there or in the station.
  void ExpectReleased(const QString& folder, int pages, const QString& errors) const {
    EXPECT_EQ(PdfPages(folder + "/Doc.PDF"), pages) << errors.toStdString();
    EXPECT_FALSE(QFileInfo::exists(folder + "/Doc.TIF")) << errors.toStdString();
    EXPECT_EQ(Hidden(folder), QStringList()) << errors.toStdString();
    EXPECT_EQ(QDir(At("station/in")).entryList(QDir::Files), QStringList()) << errors.toStdString();
    EXPECT_EQ(QDir(At("station/temp")).entryList(QDir::Files | QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot)
                  .filter(QRegularExpression("^(?!\\.qmlocks$)")),
              QStringList())
        << errors.toStdString();
  }

  std::unique_ptr<testing_support::ReachableFolder> base;
  std::unique_ptr<testing_support::LinkedFolder> linked;
};

TEST_F(StoppedReleaseFolders, AStoppedReleaseIsFinishedOnlyInTheFolderItWasReleasedInto) {
  const Account& colleague = accounts->colleague();
  for (const StopAt stop : {StopAt::PdfStage, StopAt::Join}) {
    for (const FolderChange change : {FolderChange::None, FolderChange::ScanAdded, FolderChange::LinkElsewhere, FolderChange::RenamedAway}) {
      for (const mode_t mask : {mode_t(002), mode_t(022)}) {
        SCOPED_TRACE(std::string(stop == StopAt::PdfStage ? "stopped in the PDF stage" : "stopped in the join") +
                     (change == FolderChange::None            ? ", the folder as it was"
                      : change == FolderChange::ScanAdded     ? ", a scan of the colleague's added"
                      : change == FolderChange::LinkElsewhere ? ", the link pointed at the colleague's folder"
                                                        : ", the link renamed away, the colleague's folder put there") +
                     ", umask 0" + QString::number(mask, 8).toStdString());
        ASSERT_NO_FATAL_FAILURE(MakeStation(stop));
        const int pages = 2;  // two of the TIFF, or the colleague's and the joined one
        QString errors;
        ASSERT_EQ(Run(mask, errors, KillAt(stop)), 128 + SIGKILL) << errors.toStdString();
        ASSERT_FALSE(Hidden(Output()).isEmpty()) << "the stop left nothing aside";

        QString theirs;  // the colleague's folder at the name now
        if (change == FolderChange::ScanAdded) {
          release_testing::MakePages(Output() + "/scan.tif", 1);
          Own(Output() + "/scan.tif", colleague, 0664);
        } else if (change == FolderChange::LinkElsewhere) {
          ASSERT_TRUE(linked->PointElsewhere());
          theirs = linked->theirs;
        } else if (change == FolderChange::RenamedAway) {
          ASSERT_TRUE(QFile::rename(linked->link, linked->link + ".moved"));
          testing_support::GiveFolder(linked->link, colleague.uid, colleague.gid, 0777);
          theirs = linked->link;
        }
        if (change == FolderChange::None || change == FolderChange::ScanAdded) {
          EXPECT_EQ(Run(mask, errors), 0) << errors.toStdString();
          ExpectReleased(Output(), pages, errors);
          if (change == FolderChange::ScanAdded) {
            EXPECT_EQ(TiffPages(Output() + "/scan.tif"), 1);
          }
          continue;
        }

        // The name leads elsewhere: nothing is done there, nor in the
        // folder it was released into, and the message says so, at every
        // start.
        const QString before = WhatItHolds(theirs);
        const QString mine = WhatItHolds(Output());
        for (int start = 1; start <= 2; ++start) {
          SCOPED_TRACE(start);
          EXPECT_EQ(Run(mask, errors), 1) << errors.toStdString();
          EXPECT_EQ(WhatItHolds(theirs), before) << errors.toStdString();
          EXPECT_EQ(WhatItHolds(Output()), mine) << errors.toStdString();
          EXPECT_TRUE(errors.contains("its output folder " + linked->link +
                                      (change == FolderChange::LinkElsewhere ? " now leads to " + theirs + ", another folder"
                                                                       : QString(" is another folder now"))))
              << errors.toStdString();
          EXPECT_TRUE(errors.contains("Its journal is kept in ")) << errors.toStdString();
          EXPECT_FALSE(errors.contains("was not converted to PDF")) << errors.toStdString();
        }

        // The name leads to the folder again: the next start finishes it.
        QString moved;
        if (change == FolderChange::LinkElsewhere) {
          ASSERT_TRUE(linked->PointAt(linked->mine));
          moved = theirs;
        } else {
          moved = linked->shared + "/theirs";
          ASSERT_TRUE(QFile::rename(linked->link, moved));
          ASSERT_TRUE(QFile::rename(linked->link + ".moved", linked->link));
        }
        EXPECT_EQ(Run(mask, errors), 0) << errors.toStdString();
        EXPECT_EQ(WhatItHolds(moved), before) << errors.toStdString();
        ExpectReleased(Output(), pages, errors);
        EXPECT_EQ(Run(mask, errors), 0) << errors.toStdString();
        EXPECT_FALSE(errors.contains("journal")) << errors.toStdString();
      }
    }
  }
}

// While a stopped release waits for its folder, the job's next batch runs
// and is released where the name leads now (another folder of the
// operator's own); the stopped one is finished once the link points back.
TEST_F(StoppedReleaseFolders, ANewBatchRunsWhileAStoppedReleaseWaits) {
  const Account& op = accounts->operatorAccount();
  for (const StopAt stop : {StopAt::PdfStage, StopAt::Join}) {
    SCOPED_TRACE(stop == StopAt::PdfStage ? "stopped in the PDF stage" : "stopped in the join");
    ASSERT_NO_FATAL_FAILURE(MakeStation(stop));
    const QString other = At("other");
    testing_support::GiveFolder(other, op.uid, op.gid, 0755);
    if (stop == StopAt::Join) {
      ASSERT_TRUE(QFile::copy(Output() + "/Doc.PDF", other + "/Doc.PDF"));
      Own(other + "/Doc.PDF", op, 0644);
    }
    QString errors;
    ASSERT_EQ(Run(022, errors, KillAt(stop)), 128 + SIGKILL) << errors.toStdString();
    ASSERT_TRUE(linked->PointAt(other));
    ASSERT_NO_FATAL_FAILURE(AddInput(stop, "p2"));
    EXPECT_EQ(Run(022, errors), 1) << errors.toStdString();
    EXPECT_TRUE(errors.contains("now leads to " + other)) << errors.toStdString();
    // The new batch went where the job's output folder leads now.
    EXPECT_EQ(PdfPages(other + "/Doc.PDF"), 2) << errors.toStdString();
    EXPECT_EQ(Hidden(other), QStringList()) << errors.toStdString();

    ASSERT_TRUE(linked->PointAt(linked->mine));
    EXPECT_EQ(Run(022, errors), 0) << errors.toStdString();
    ExpectReleased(Output(), 2, errors);
    EXPECT_EQ(PdfPages(other + "/Doc.PDF"), 2) << errors.toStdString();
  }
}

}  // namespace
