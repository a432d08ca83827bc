#include <QDir>
#include <QFile>

#include "common/qm_error.h"
#include "common/text_file.h"
#include "quillmark/engine/driver/field_values.h"
#include "tests/quillmark/engine/indexing/indexing_fixture.h"
#include "tests/support/imaging_tools.h"

using namespace quillmark;
using namespace indexing_testing;
using common::MsgResult;

namespace {

class SaveIndexTest : public IndexingTest {};

const QString kInvalid = "Value '%1' is invalid for field: '%2'.  You must correct this problem before saving.";

// The operator's round: each file keyed and saved, the release question
// answered Yes, and release receives what was keyed.
TEST_F(SaveIndexTest, KeyedFileByFileAndReleasedOnYes) {
  StartBatch({"a.tif", "b.tif", "c.tif"});
  const QStringList names{"Ann", "Bob", "Cy"};
  for (int i = 0; i < 3; ++i) {
    Key(0, names[i]);
    Key(1, "note " + names[i]);
    if (i == 2) prompter.QueueAnswer(MsgResult::Yes);
    EXPECT_EQ(Save(), i < 2 ? SaveOutcome::NextFile : SaveOutcome::BatchChecked);
    if (i < 2) {
      EXPECT_EQ(qm.batch.CurrentFileIndex, i + 1);
    }
  }
  ASSERT_EQ(releases, 1) << Texts().join("\n").toStdString();
  EXPECT_EQ(Titles(), QStringList{"Batch Complete!"});
  EXPECT_EQ(Texts(), QStringList{"All files have been indexed.  Release this batch?"});
  for (int i = 0; i < 3; ++i) EXPECT_EQ(released[size_t(i)]->mid(0, 2), QStringList({names[i], "note " + names[i]}));
  EXPECT_EQ(qm.batch.CurrentFileIndex, -1);
  EXPECT_EQ(qm.batch.LastFileIndex, -1);
  EXPECT_TRUE(qm.batch.CurrentFile.IsEmpty());
  EXPECT_EQ(window.calls.back(), "SetupJobEndScreen");
}

// A box that fails its checks refuses the save: the message names the field
// (an empty value shown as two double quotes), nothing is stored, the file
// stays; with AutomaticProcessing there is no message.
TEST_F(SaveIndexTest, RefusedSaveStoresNothingAndStays) {
  struct Case {
    QString text;
    bool red;
    bool automatic;
    QString shown;
  };
  const Case cases[] = {{"", false, false, "\"\""}, {"12x", true, false, "12x"}, {"", false, true, {}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text.toStdString());
    Restart();
    StartBatch({"a.tif", "b.tif"});
    Key(0, c.text);
    qm.panel.box(0).colour = c.red ? BoxColour::Red : BoxColour::Black;
    Key(1, "kept out");
    qm.batch.AutomaticProcessing = c.automatic;
    const QStringList before = Values(0);
    EXPECT_EQ(Save(), SaveOutcome::Refused);
    EXPECT_TRUE(qm.form.ValidationFailed);
    EXPECT_EQ(qm.batch.CurrentFileIndex, 0);
    EXPECT_EQ(Values(0), before);
    if (c.automatic) {
      EXPECT_TRUE(Titles().isEmpty());
    } else {
      EXPECT_EQ(Titles(), QStringList{"Index validation failed"});
      EXPECT_EQ(Texts(), QStringList{kInvalid.arg(c.shown, "Name")});
    }
  }
}

// A file marked for deletion is saved without the checks.
TEST_F(SaveIndexTest, MarkedFileSkipsTheChecks) {
  StartBatch({"a.tif", "b.tif"});
  (*qm.batch.BatchFiles)[0][BatchFile::Mark] = "1";
  Key(0, "");
  EXPECT_EQ(Save(), SaveOutcome::NextFile);
  EXPECT_TRUE(prompter.calls().empty());
}

// No to the release question leaves the batch open on its last file with
// every value stored; Save Index there asks again.
TEST_F(SaveIndexTest, NoKeepsTheBatchOpenAndTheNextSaveAsksAgain) {
  StartBatch({"a.tif", "b.tif"});
  Key(0, "A");
  Save();
  Key(0, "B");
  prompter.QueueAnswer(MsgResult::No);
  EXPECT_EQ(Save(), SaveOutcome::BatchChecked);
  EXPECT_EQ(releases, 0);
  EXPECT_EQ(qm.batch.CurrentFileIndex, 1);
  EXPECT_FALSE(qm.batch.JobIdle);
  EXPECT_EQ(Values(1).first(), "B");
  EXPECT_EQ(window.currentFile, qm.batch.CurrentFile);
  prompter.QueueAnswer(MsgResult::Yes);
  EXPECT_EQ(Save(), SaveOutcome::BatchChecked);
  EXPECT_EQ(releases, 1);
  EXPECT_EQ(Titles(), QStringList({"Batch Complete!", "Batch Complete!"}));
}

// The completion check reads the stored values of every file: a required
// value missing on a file never visited blocks the release, unless that file
// is marked for deletion.
TEST_F(SaveIndexTest, MissingStoredValueGivesBatchIncompleteUnlessMarked) {
  for (const bool marked : {false, true}) {
    SCOPED_TRACE(marked);
    Restart();
    StartBatch({"a.tif", "b.tif", "c.tif"});
    (*qm.batch.IndexValues)[0] = QStringList{"A", "", "", "", ""};
    (*qm.batch.IndexValues)[1] = QStringList{"", "", "", "", ""};
    if (marked) (*qm.batch.BatchFiles)[1][BatchFile::Mark] = "1";
    qm.batch.CurrentFileIndex = 2;
    LoadIndex(qm);
    Key(0, "C");
    prompter.QueueAnswer(MsgResult::Yes);
    EXPECT_EQ(Save(), SaveOutcome::BatchChecked);
    if (marked) {
      EXPECT_EQ(releases, 1);
    } else {
      EXPECT_EQ(releases, 0);
      EXPECT_EQ(Titles(), QStringList{"Batch Incomplete"});
      EXPECT_EQ(Texts(), QStringList{"One or more required index fields has not been saved."});
      EXPECT_EQ(qm.batch.CurrentFileIndex, 2);
      EXPECT_EQ(qm.panel.box(0).text, "C");
    }
  }
}

// The audit step: the pseudo-field "Batch" and a List field open the audit,
// any other type is refused; a cancelled audit or the refusal leaves the
// batch open with "Batch Incomplete", a finished audit releases it; with
// AutomaticProcessing and no audit field nothing is asked.
TEST_F(SaveIndexTest, AuditStepAndAutomaticRelease) {
  struct Case {
    int auditField;
    QString auditType;
    bool finish;
    bool automatic;
    int audits;
    QStringList titles;
    int releases;
  };
  const Case cases[] = {
      {5, "", true, false, 1, {}, 1},
      {5, "", false, false, 1, {"Batch Incomplete"}, 0},
      {1, "List", true, false, 1, {}, 1},
      {1, "Text", true, false, 0, {"Error Completing Batch", "Batch Incomplete"}, 0},
      {-1, "", false, true, 0, {}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.auditField);
    Restart();
    int audits = 0;
    qm.job.AuditField = qint16(c.auditField);
    SetField(1, c.auditType.isEmpty() ? "Text" : c.auditType);
    qm.seams.ShowAudit = [&](QuillmarkState& state) {
      ++audits;
      state.batch.JobIdle = c.finish;
      return c.finish;
    };
    StartBatch({"a.tif"});
    qm.batch.AutomaticProcessing = c.automatic;
    Key(0, "A");
    EXPECT_EQ(Save(), SaveOutcome::BatchChecked);
    EXPECT_EQ(audits, c.audits);
    EXPECT_EQ(Titles(), c.titles);
    EXPECT_EQ(releases, c.releases);
    if (c.titles.contains("Error Completing Batch")) {
      EXPECT_EQ(Texts().first(), "Audit field is not of type List.  Cannot complete batch auditing.");
    }
  }
}

// Save Index goes on only when the row was stored; a page that cannot be
// saved, and in "Update" mode the record save that is not there yet, are
// shown under "Error saving index" naming the file. The file stays current,
// its page file as it was, and nothing is stored.
TEST_F(SaveIndexTest, FailuresStayOnTheFile) {
  enum Kind { StoreFails, PageSaveFails, UpdateMode };
  for (const Kind kind : {StoreFails, PageSaveFails, UpdateMode}) {
    SCOPED_TRACE(int(kind));
    Restart();
    StartBatch({"a.tif", "b.tif"});
    const QString first = qm.AsNamed(qm.batch.CurrentFile);
    const QByteArray bytes = common::ReadFileBytes(first);
    PageSaveRefused refusing;
    if (kind == PageSaveFails) qm.services.Use(refusing);
    if (kind == StoreFails)
      qm.seams.CommitRecord = [](QuillmarkState&) { throw common::QmError(common::kDiskFull, "Disk full"); };
    if (kind == UpdateMode) qm.job.DbMode = "Update";
    Key(0, "A");
    EXPECT_EQ(Save(), SaveOutcome::Failed);
    qm.services.Use(window);
    qm.seams.CommitRecord = nullptr;
    qm.job.DbMode = "Disabled";
    EXPECT_EQ(qm.batch.CurrentFileIndex, 0);
    EXPECT_EQ(qm.AsNamed(qm.batch.CurrentFile), first);
    EXPECT_NE(Values(0).value(0), "A");
    EXPECT_EQ(common::ReadFileBytes(first), bytes);
    ASSERT_EQ(Titles().size(), 1);
    if (kind == StoreFails) continue;  // SaveIndex shows its own error
    EXPECT_EQ(Titles(), QStringList{"Error saving index"});
    const QString description = kind == PageSaveFails ? "Permission denied" : "";
    EXPECT_TRUE(Texts().first().startsWith("Cannot save index value for image: " + first + "\n" + description))
        << Texts().first().toStdString();
  }
}

// The button starts the job when it reads "Search", or "Save && Run" for a
// pre-indexed job with no batch in progress.
TEST_F(SaveIndexTest, SearchAndSaveAndRunStartTheJob) {
  testing_support::Tool("convert", {"-size", "120x80", "xc:white", "-monochrome", Dir("in/a.tif")});
  qm.job.PreIndexBatch = true;
  EXPECT_EQ(cmdSetIndex_Click(qm, "Save && Run"), SaveOutcome::JobStarted);
  EXPECT_EQ(releases, 1);
  qm.job.PreIndexBatch = false;
  EXPECT_EQ(cmdSetIndex_Click(qm, "Save Index"), SaveOutcome::Ignored);
}

// A press that arrives while Save Index waits (here inside the next file's
// load) is ignored: file 1 never receives file 0's boxes.
TEST_F(SaveIndexTest, PressDuringAYieldChangesNothing) {
  StartBatch({"a.tif", "b.tif", "c.tif"});
  std::vector<SaveOutcome> nested;
  pump.onYield = [&](int) { nested.push_back(Save()); };
  Key(0, "A");
  EXPECT_EQ(Save(), SaveOutcome::NextFile);
  pump.onYield = nullptr;
  ASSERT_FALSE(nested.empty());
  for (const SaveOutcome outcome : nested) EXPECT_EQ(outcome, SaveOutcome::Ignored);
  EXPECT_EQ(qm.batch.CurrentFileIndex, 1);
  EXPECT_NE(Values(1).value(0), "A");
}

}  // namespace
