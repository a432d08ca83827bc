#include "common/qm_error.h"
#include "quillmark/engine/driver/field_values.h"
#include "tests/quillmark/engine/indexing/indexing_fixture.h"

using namespace quillmark;
using namespace indexing_testing;
using common::MsgResult;

namespace {

class SaveAllTest : public IndexingTest {
 protected:
  SaveAllTest() { SetAttribute(0, Field::FieldCarryForward, "1"); }
};

// Save All from the middle of the batch: the first-page command goes to
// file 0, every file gets the current values and the release is asked once.
TEST_F(SaveAllTest, SavesEveryFileFromTheFirstAndAsksForRelease) {
  StartBatch({"a.tif", "b.tif", "c.tif"});
  qm.batch.CurrentFileIndex = 1;
  LoadIndex(qm);
  Key(0, "Same");
  Key(1, "typed");
  prompter.QueueAnswer(MsgResult::Yes);
  prompter.QueueAnswer(MsgResult::Yes);
  mIndexAll_Click(qm, viewer);
  EXPECT_EQ(Titles(), QStringList({"Save all indexes", "Batch Complete!"}));
  EXPECT_EQ(Texts().first(), "This will save all indexes with their current values.  Proceed?");
  ASSERT_EQ(releases, 1);
  for (const IndexRow& row : released) EXPECT_EQ(row->first(), "Same");
  EXPECT_TRUE(qm.form.DisplayImages);
}

// Save All goes back to file 0 first, which loads every file afresh: what
// was keyed on the current file is stored there before, and the walk finds
// it. Field 0 carries forward, field 1 does not.
TEST_F(SaveAllTest, WhatWasKeyedOnTheCurrentFileIsKept) {
  StartBatch({"a.tif", "b.tif", "c.tif"});
  Key(0, "A");
  ASSERT_EQ(Save(), SaveOutcome::NextFile);
  Key(0, "B");
  ASSERT_EQ(Save(), SaveOutcome::NextFile);
  ASSERT_EQ(qm.batch.CurrentFileIndex, 2);
  Key(0, "C");
  Key(1, "typed");
  prompter.QueueAnswer(MsgResult::Yes);
  prompter.QueueAnswer(MsgResult::Yes);
  mIndexAll_Click(qm, viewer);
  ASSERT_EQ(releases, 1);
  ASSERT_EQ(released.size(), 3u);
  EXPECT_EQ(released[0]->mid(0, 2), QStringList({"A", ""}));
  EXPECT_EQ(released[1]->mid(0, 2), QStringList({"B", ""}));
  EXPECT_EQ(released[2]->mid(0, 2), QStringList({"C", "typed"}));
}

// No to the question saves nothing; a box already red stops Save All before
// anything is asked or saved, with the value shown as it is.
TEST_F(SaveAllTest, NoAndARedBoxSaveNothing) {
  StartBatch({"a.tif", "b.tif"});
  Key(0, "X");
  prompter.QueueAnswer(MsgResult::No);
  mIndexAll_Click(qm, viewer);
  EXPECT_EQ(qm.batch.CurrentFileIndex, 0);
  EXPECT_NE(Values(0).value(0), "X");

  prompter.Clear();
  Key(0, "");
  qm.panel.box(0).colour = BoxColour::Red;
  mIndexAll_Click(qm, viewer);
  EXPECT_EQ(Titles(), QStringList{"Index validation failed"});
  EXPECT_EQ(Texts(),
            QStringList{"Value '' is invalid for field: 'Name'.  You must correct this problem before saving."});
  EXPECT_EQ(qm.batch.CurrentFileIndex, 0);
  EXPECT_TRUE(qm.form.DisplayImages);
}

// Save All always ends: at the first refused file (which it then shows),
// at a failed store, and after one completion check under
// AutomaticProcessing even when that check keeps the batch open.
TEST_F(SaveAllTest, EndsOnRefusalFailureAndAnOpenBatch) {
  enum Kind { Refused, StoreFails, PageSaveFails, AuditCancelled };
  for (const Kind kind : {Refused, StoreFails, PageSaveFails, AuditCancelled}) {
    SCOPED_TRACE(int(kind));
    Restart();
    int audits = 0;
    qm.job.AuditField = kind == AuditCancelled ? 5 : -1;
    qm.seams.ShowAudit = [&](QuillmarkState&) { return ++audits, false; };
    SetAttribute(0, Field::FieldCarryForward, kind == Refused ? "0" : "1");
    StartBatch({"a.tif", "b.tif", "c.tif"});
    Key(0, "V");
    // Save All starts by loading file 0 again: its stored value is what it saves.
    if (kind == Refused) (*qm.batch.IndexValues)[0] = QStringList{"V", "", "", "", ""};
    if (kind == StoreFails)
      qm.seams.CommitRecord = [this](QuillmarkState&) {
        if (qm.batch.CurrentFileIndex == 1) throw common::QmError(common::kDiskFull, "Disk full");
      };
    PageSaveRefused refusing;
    if (kind == PageSaveFails) qm.services.Use(refusing);
    qm.batch.AutomaticProcessing = kind == AuditCancelled;
    if (kind != AuditCancelled) prompter.QueueAnswer(MsgResult::Yes);
    mIndexAll_Click(qm, viewer);
    qm.services.Use(window);
    qm.seams.CommitRecord = nullptr;
    EXPECT_EQ(releases, 0);
    EXPECT_FALSE(qm.batch.JobIdle);
    EXPECT_TRUE(qm.form.DisplayImages);
    if (kind == Refused) {
      EXPECT_EQ(qm.batch.CurrentFileIndex, 1);
      EXPECT_TRUE(qm.form.ValidationFailed);
      EXPECT_EQ(window.currentFile, qm.batch.CurrentFile);
      EXPECT_EQ(Titles(), QStringList({"Save all indexes", "Index validation failed"}));
    } else if (kind == StoreFails) {
      EXPECT_EQ(qm.batch.CurrentFileIndex, 1);
      EXPECT_EQ(Titles(), QStringList({"Save all indexes", "Quillmark Error"}));
    } else if (kind == PageSaveFails) {
      EXPECT_EQ(qm.batch.CurrentFileIndex, 0);
      EXPECT_EQ(Titles(), QStringList({"Save all indexes", "Error saving index"}));
    } else {
      EXPECT_EQ(audits, 1);
      EXPECT_EQ(qm.batch.CurrentFileIndex, 2);
      EXPECT_EQ(Titles(), QStringList{"Batch Incomplete"});
    }
  }
}

// "Clear" ends the job without the Clear Batch question.
TEST_F(SaveAllTest, ClearEndsTheJob) {
  StartBatch({"a.tif"});
  cmdSetAll_Click(qm, "Clear", viewer);
  EXPECT_TRUE(qm.batch.JobIdle);
  EXPECT_FALSE(qm.batch.BatchFiles.has_value());
  // Ended without the "Clear Batch" question: the page is kept, and the box
  // says where.
  EXPECT_EQ(Titles(), QStringList{"Files Not Released"});
}

}  // namespace
