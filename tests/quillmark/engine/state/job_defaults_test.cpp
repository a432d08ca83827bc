#include "quillmark/engine/state/job_defaults.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <type_traits>

#include "quillmark/engine/ports/headless_main_window.h"
#include "quillmark/engine/state/program_ini.h"
#include "quillmark/engine/state/quillmark_state.h"
#include "tests/support/stand_in_path.h"
#include "tests/support/test_support.h"

using namespace quillmark;

// The batch's current page is the file the run reaches, shown and recorded
// only through the job's spelling of it.
static_assert(std::is_same_v<decltype(BatchState::CurrentFile), common::HeldFile>);

namespace {
// Records what the window's RefreshIndex saw of the job.
class RecordingWindow : public HeadlessMainWindow {
 public:
  explicit RecordingWindow(QuillmarkState& qm) : qm_(qm) {}
  void RefreshIndex() override {
    HeadlessMainWindow::RefreshIndex();
    seenDisplayFields = qm_.job.DisplayFields;
    seenRows = int(qm_.FieldDefs.size());
  }
  int seenDisplayFields = -1;
  int seenRows = -1;

 private:
  QuillmarkState& qm_;
};
}  // namespace

// Only a build's own program folder (marked by the build) that the user may
// write keeps a new job's folders, as a build or a private copy always did;
// an installed one sends them to the user's own data folder, whether the
// user may write it (an install into ~/.local) or not (here one that is not
// there at all, which holds for root too).
TEST(ResetJobConfig, PutsANewJobsFoldersWhereTheUserMayWrite) {
  testing_support::TempFolder build, installed, data;
  testing_support::MarkBuildProgramFolder(build.path());
  const testing_support::ScopedEnvironment dataHome("XDG_DATA_HOME", data.path());
  struct Case {
    QString programFolder;
    QString base;
  };
  for (const Case& c : {Case{build.path(), build.path()}, Case{installed.path(), data.file("Quillmark")},
                        Case{"/opt/qm-not-there", data.file("Quillmark")}}) {
    SCOPED_TRACE(c.programFolder.toStdString());
    QuillmarkState qm;
    qm.ProgramFolder = c.programFolder;
    StartJobModel(qm);
    EXPECT_EQ(qm.job.InputFolder, c.base + "/Input");
    EXPECT_EQ(qm.job.OutputFolder, c.base + "/Output");
    EXPECT_EQ(qm.job.TempFolder, c.base + "/Temp");
    EXPECT_EQ(qm.job.LogFolder, c.base + "/Log");
    EXPECT_EQ(qm.program.ConfigsFolder, c.base + "/Configs");
    // The job dialogs start in the user's own Configs folder, made for
    // them; a build's program folder's is never made unasked.
    EXPECT_EQ(JobDialogFolder(qm), c.base == build.path() ? build.path() : c.base + "/Configs");
  }
  EXPECT_TRUE(QFileInfo(data.file("Quillmark/Configs")).isDir());
  EXPECT_FALSE(QFileInfo::exists(build.file("Configs")));
  EXPECT_EQ(QDir(installed.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList());
}

TEST(ResetJobConfig, GivesEveryDefault) {
  QuillmarkState qm;
  testing_support::TempFolder program;
  testing_support::MarkBuildProgramFolder(program.path());
  qm.ProgramFolder = program.path();
  StartJobModel(qm);
  const JobSettings& j = qm.job;
  EXPECT_EQ(j.InputFolder, program.file("Input"));
  EXPECT_EQ(j.OutputFolder, program.file("Output"));
  EXPECT_EQ(j.TempFolder, program.file("Temp"));
  EXPECT_EQ(j.LogFolder, program.file("Log"));
  EXPECT_EQ(j.ImprintSeparator, " - ");
  EXPECT_EQ(j.ImprintField, -1);
  EXPECT_TRUE(j.ScanBeforeProcessing && j.OutputMultiPage && j.SplitMultiPageInput && j.LoggingEnabled && j.LogQuotes);
  EXPECT_EQ(j.FileTypesToProcess, "TIF,PDF,JPG,DOC,XLS,PPT,VSD,DWG,GIF,BMP");
  EXPECT_EQ(j.OutputFileType, "TIF");
  EXPECT_EQ(j.AuditField, -1);
  EXPECT_EQ(j.AutofillKeyField, -1);
  EXPECT_EQ(j.AutofillKeyField2, -1);
  EXPECT_EQ(j.DbMode, "Disabled");
  EXPECT_EQ(j.DbRevisionLevel, -1);
  EXPECT_EQ(j.SqlDateChar, "#");
  EXPECT_TRUE(j.IgnoreCommasInList && j.SkipBlankAutonumber);
  EXPECT_FALSE(j.DisableZoomLocking);
  EXPECT_TRUE(j.mEnableFieldZoom);
  EXPECT_FALSE(j.mDuplex);
  EXPECT_TRUE(j.mSettings && j.mScanMore);
  EXPECT_EQ(j.LoginUserList, QStringList{QString()}) << "exactly one empty entry";
  EXPECT_EQ(qm.MaxFieldIndex, 4);
  ASSERT_EQ(qm.FieldDefs.size(), 5u);
  for (const FieldRow& row : qm.FieldDefs) EXPECT_EQ(row, DefaultFieldRow());
  EXPECT_TRUE(qm.batch.JobIdle);
  EXPECT_FALSE(qm.batch.HasAutonumberField);
}

TEST(ResetJobConfig, NewJobKeepsFieldCountAndLeavesTheRestAlone) {
  QuillmarkState qm;
  RecordingWindow window(qm);
  qm.services.Use(window);
  StartJobModel(qm);

  qm.MaxFieldIndex = 11;
  qm.FieldDefs.assign(12, DefaultFieldRow());
  qm.FieldDefs[3][Field::FieldType] = "Autonumber";
  qm.job.DisplayFields = 9;
  qm.job.mShowPrintSettings = false;
  qm.job.mShowEMailSettings = false;
  qm.job.cboAndOr = "OR";
  qm.job.mDuplex = true;
  qm.job.DbMode = "Update";
  qm.batch.JobFilePath = "/jobs/a.qmc";
  qm.batch.SettingsChanged = true;
  qm.batch.JobIdle = false;
  qm.program.BlankValueText = "NONE GIVEN";

  ResetJobConfig(qm);

  ASSERT_EQ(qm.FieldDefs.size(), 12u);
  EXPECT_EQ(qm.FieldDefs[3][Field::FieldType], "Unused");
  EXPECT_EQ(window.seenRows, 12);
  EXPECT_EQ(window.seenDisplayFields, 9) << "the panel is rebuilt before the row count is reset";
  EXPECT_EQ(qm.job.DisplayFields, 5);
  EXPECT_FALSE(qm.job.mShowPrintSettings);
  EXPECT_FALSE(qm.job.mShowEMailSettings);
  EXPECT_EQ(qm.job.cboAndOr, "OR");
  EXPECT_FALSE(qm.job.mDuplex);
  EXPECT_EQ(qm.job.DbMode, "Disabled");
  EXPECT_EQ(qm.batch.JobFilePath, "/jobs/a.qmc");
  EXPECT_TRUE(qm.batch.SettingsChanged);
  EXPECT_TRUE(qm.batch.JobIdle);
  EXPECT_EQ(qm.program.BlankValueText, "NONE GIVEN");
  EXPECT_EQ(qm.panel.boxes.size(), 12u);
}

TEST(UpdateAutonumberFlag, ExactTypeNameOnly) {
  QuillmarkState qm;
  StartJobModel(qm);
  qm.FieldDefs[2][Field::FieldType] = "autonumber";
  UpdateAutonumberFlag(qm);
  EXPECT_FALSE(qm.batch.HasAutonumberField);
  qm.FieldDefs[4][Field::FieldType] = "Autonumber";
  UpdateAutonumberFlag(qm);
  EXPECT_TRUE(qm.batch.HasAutonumberField);
}

TEST(BatchOverrides, NeverReachTheJobsOwnSettings) {
  QuillmarkState qm;
  StartJobModel(qm);
  qm.job.OutputFileType = "PDF";
  qm.job.OutputIsPdf = true;
  qm.overrides.OutputFileType = "TIF";
  qm.overrides.OutputFolder = "/cmd/out";
  EXPECT_EQ(qm.OutputFileType(), "TIF");
  EXPECT_EQ(qm.OutputFolder(), "/cmd/out");
  EXPECT_TRUE(qm.OutputIsPdf());
  EXPECT_EQ(qm.job.OutputFileType, "PDF");
  EXPECT_NE(qm.job.OutputFolder, "/cmd/out");
}
