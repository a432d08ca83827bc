/*
 * Runs EndJob on a batch set up by hand and checks what it leaves. A table of cases crosses the
 * database mode, batch state, force flag and operator's answer, then compares the return value,
 * the boxes shown, the temporary folder and the batch fields. Three single tests cover the wording
 * of the question, the autonumber box and a prompter that answers by itself.
 */
#include <QDir>

#include "quillmark/engine/driver/run_job.h"
#include "tests/quillmark/engine/driver/driver_fixture.h"

using namespace quillmark;
using namespace driver_testing;

namespace {

// The fields up to aborted set up the call and the last three are what must follow. A row may
// expect a box and still have no answer: "Files Not Released" is shown without one queued.
struct EndCase {
  const char* name;
  QString mode;
  bool inProgress;
  bool force;
  std::optional<common::MsgResult> answer;  // the question's answer, when one is asked
  QString aborted;                          // AbortedBatchFolder ("" = the test's folder)
  bool ended;
  QStringList titles;
  bool tempEmptied;
};

class EndJobMatrix : public DriverTest, public ::testing::WithParamInterface<EndCase> {};

TEST_P(EndJobMatrix, AsksAndClearsPerDatabaseMode) {
  const EndCase& c = GetParam();
  qm.job.DbMode = c.mode;
  // "DELETE" is a setting, not a path: a confirmed end then deletes the images, while a forced one
  // still keeps them.
  if (!c.aborted.isEmpty()) qm.program.AbortedBatchFolder = c.aborted;
  QDir().mkpath(Dir("temp"));
  // The page brings its side file along, so both must be gone before the folder counts as emptied.
  MakeTextPage(Dir("temp/page.tif"), {"x"});
  qm.batch.JobIdle = !c.inProgress;
  // One entry in each list matches LastFileIndex 0 and lets the checks tell a reset list from one
  // left alone.
  qm.batch.BatchFiles.emplace(1);
  qm.batch.IndexValues.emplace(1);
  qm.batch.LastFileIndex = 0;
  qm.batch.CurrentFileIndex = 0;
  qm.batch.CurrentBatchId = "B1";
  if (c.answer) prompter.QueueAnswer(*c.answer);

  EXPECT_EQ(EndJob(qm, c.force), c.ended);

  EXPECT_EQ(Titles(), c.titles);
  // This sees only that the folder is empty; whether the files were moved or deleted shows in the
  // box titles.
  EXPECT_EQ(FilesIn(Dir("temp")).isEmpty(), c.tempEmptied);
  if (c.ended) {
    EXPECT_TRUE(qm.batch.JobIdle);
    EXPECT_FALSE(qm.batch.BatchFiles.has_value());
    EXPECT_FALSE(qm.batch.IndexValues.has_value());
    EXPECT_EQ(qm.batch.LastFileIndex, -1);
    EXPECT_EQ(qm.batch.CurrentFileIndex, -1);
  } else {
    // A declined end must leave the batch as it was, down to making no call on the window, so the
    // operator can carry on.
    EXPECT_EQ(qm.batch.JobIdle, !c.inProgress);
    EXPECT_TRUE(qm.batch.BatchFiles.has_value());
    EXPECT_EQ(qm.batch.LastFileIndex, 0);
    EXPECT_TRUE(window.calls.empty());
  }
}

using common::MsgResult;
// The first member becomes part of the test's name, so it must be unique and hold only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Modes, EndJobMatrix,
    ::testing::Values(
        EndCase{"RetrieveNeverAsksNorClears", "Retrieve", true, false, {}, {}, true, {}, false},
        EndCase{"UpdateDeclined", "Update", true, false, MsgResult::No, {}, false, {"End Job"}, false},
        EndCase{"UpdateIdle", "Update", false, false, {}, {}, true, {}, false},
        EndCase{"DisabledDeclined", "Disabled", true, false, MsgResult::No, {}, false, {"Clear Batch"}, false},
        EndCase{"DisabledConfirmed", "Disabled", true, false, MsgResult::Yes, {}, true, {"Clear Batch"}, true},
        EndCase{"DisabledIdleStillClears", "Disabled", false, false, {}, {}, true, {}, true},
        // Nobody confirmed: the files are kept (moved), never deleted, and the box says where.
        EndCase{"InsertForced", "Insert", true, true, {}, {}, true, {"Files Not Released"}, true},
        EndCase{"InsertForcedDeleting", "Insert", true, true, {}, "DELETE", true, {"Files Not Released"}, true},
        EndCase{"MatchDeletingConfirmed", "Match", true, false, MsgResult::Yes, "DELETE", true, {"Clear Batch"}, true},
        // Outside a batch the files there are an unfinished batch: not deleted unasked.
        EndCase{"IdleKeepsAnUnfinishedBatchFromDeletion", "Disabled", false, true, {}, "DELETE", true, {}, false}),
    [](const auto& info) { return std::string(info.param.name); });

// The target is the aborted-batch folder, a backslash and the batch id, here ending in \B7.
TEST_F(DriverTest, ClearBatchQuestionNamesWhereTheImagesGo) {
  qm.batch.JobIdle = false;
  qm.batch.CurrentBatchId = "B7";
  prompter.QueueAnswer(common::MsgResult::No);
  EXPECT_FALSE(EndJob(qm, false));
  EXPECT_EQ(Texts(),
            QStringList{"This operation will abort the current job.  All indexes will be lost; images will be moved "
                        "to " +
                        Dir("aborted") + "\\B7.  Are you sure you want to do this?"});
}

// The end is forced, so no "Clear Batch" question comes first, and no page is put in the temporary
// folder that would bring up "Files Not Released".
TEST_F(DriverTest, CancelledBatchWithAnAutonumberOffersToReloadTheJob) {
  qm.batch.JobIdle = false;
  qm.batch.HasAutonumberField = true;
  EXPECT_TRUE(EndJob(qm, true));
  EXPECT_EQ(Titles(), QStringList{"Autonumber Detected"});
}

// The job file named here is not created by the test, so the end must succeed even if the reload
// is accepted and finds nothing.
TEST_F(DriverTest, UnattendedPrompterAnswersEveryQuestionOfAnEarlyEnd) {
  common::UnattendedPrompter unattended;
  qm.services.Use(unattended);
  qm.batch.JobIdle = false;
  qm.batch.HasAutonumberField = true;
  qm.batch.AutomaticProcessing = true;
  qm.batch.JobFilePath = Dir("missing.qmc");
  EXPECT_TRUE(EndJob(qm, true));
  EXPECT_TRUE(qm.batch.JobIdle);
}

}  // namespace
