// Data1 over a real database: bound boxes show the current row, every move
// raises MoveComplete with its reason, edits reach the row when it is stored
// or left, and the record bar turns a failure into the Error event.

#include <gtest/gtest.h>

#include "platform/data/connection.h"
#include "quillmark/engine/database/data_control.h"
#include "quillmark/engine/state/quillmark_state.h"
#include "tests/support/data_backends.h"

using namespace quillmark;
using data_testing::Kind;

namespace {

// Runs each test against SQLite and PostgreSQL. The fixture's own connection creates the table and
// reads it back, while the control opens the database by connection string, so a check through
// Stored sees what reached the database and not what the control still holds.
class DataControlTest : public ::testing::TestWithParam<Kind> {
 protected:
  void SetUp() override {
    backend = data_testing::MakeBackend(GetParam());
    ASSERT_TRUE(backend);
    db.Open(backend->ConnectionString());
    db.Execute("CREATE TABLE docs (id INTEGER PRIMARY KEY, name VARCHAR(40), image VARCHAR(200))");
    db.Execute("INSERT INTO docs VALUES (1, 'alpha', 'a.tif'), (2, NULL, 'b.tif'), (3, 'gamma', NULL)");
    // Two boxes but only box 0 is bound, which leaves box 1 to show that unbound boxes stay
    // untouched.
    qm.panel.Resize(2);
    data.BindField(0, "name");
    data.BindImageFile("image");
    // The handlers are set before OpenDocs, so the move raised by opening is recorded as well.
    data.MoveComplete = [this](MoveReason reason) { reasons.push_back(reason); };
    data.Error = [this](int number) { errors.push_back(number); };
  }
  void OpenDocs(bool readOnly = false) {
    data.Open(backend->ConnectionString(), "SELECT * FROM docs ORDER BY id", {}, DataControlOptions{0, readOnly});
  }
  QString Stored(int id) {
    platform::data::RecordSet rows;
    rows.Open(db, "SELECT name FROM docs WHERE id = ?", QVariantList{id});
    return rows.Value(0).toString();
  }

  std::unique_ptr<data_testing::Backend> backend;
  platform::data::Connection db;
  QuillmarkState qm;
  // Refers into qm and so must be declared after it, as members are initialised in order of
  // declaration.
  DataControl& data = qm.Data1();
  std::vector<MoveReason> reasons;
  std::vector<int> errors;
};

TEST_P(DataControlTest, EveryMoveShowsTheRowAndRaisesMoveCompleteWithItsReason) {
  OpenDocs();
  EXPECT_EQ(qm.panel.box(0).text, "alpha");
  EXPECT_EQ(data.ImageFileBox().text, "a.tif");
  data.MoveNext();
  EXPECT_EQ(qm.panel.box(0).text, "");  // Null shows empty
  data.MoveLast();
  EXPECT_EQ(qm.panel.box(0).text, "gamma");
  EXPECT_EQ(data.ImageFileBox().text, "");
  data.MovePrevious();
  data.MoveFirst();
  data.MoveTo(3);
  // Six reasons for five calls: the first Move comes from opening the rows, the last from
  // MoveTo(3).
  EXPECT_EQ(reasons, (std::vector<MoveReason>{MoveReason::Move, MoveReason::MoveNext, MoveReason::MoveLast,
                                              MoveReason::MovePrevious, MoveReason::MoveFirst, MoveReason::Move}));
  EXPECT_EQ(data.CurrentValue("id").toInt(), 3);
  EXPECT_TRUE(qm.panel.box(1).text.isEmpty());  // an unbound box is left alone
}

TEST_P(DataControlTest, AnEditedBoxIsStoredWhenTheRowIsLeftOrUpdatedAndItsFlagCleared) {
  OpenDocs();
  qm.panel.box(0).text = "ALPHA";
  qm.panel.box(0).dataChanged = true;
  data.MoveNext();
  EXPECT_EQ(Stored(1), "ALPHA");
  // The row is now number 2, whose name was Null. The test sets no flag by hand for this edit, yet
  // Update must store it.
  qm.panel.box(0).text = "beta";
  data.Update();
  EXPECT_EQ(Stored(2), "beta");
  EXPECT_EQ(reasons.back(), MoveReason::Update);
  EXPECT_FALSE(qm.panel.box(0).dataChanged);
}

TEST_P(DataControlTest, TheBarStopsAtTheEndsAndReportsAFailureAsTheErrorEvent) {
  data.Click(RecordButton::Next);  // before any job gave it rows: nothing to open
  EXPECT_TRUE(errors.empty());
  OpenDocs(true);
  // Already on the first row, so the record stays at id 1 and no error is raised. Next on the last
  // row below behaves the same way.
  data.Click(RecordButton::Previous);
  EXPECT_EQ(data.CurrentValue("id").toInt(), 1);
  data.Click(RecordButton::Last);
  data.Click(RecordButton::Next);
  EXPECT_EQ(data.CurrentValue("id").toInt(), 3);
  EXPECT_TRUE(errors.empty());

  // Closing first makes the next click open the new source. The missing table must then arrive as
  // one Error event, not as an exception, and leave the control closed.
  data.Close();
  data.RecordSource = "SELECT * FROM nosuchtable";
  data.Click(RecordButton::First);
  EXPECT_EQ(errors, std::vector<int>{common::kTableNotFound});
  EXPECT_FALSE(data.IsOpen());
}

INSTANTIATE_TEST_SUITE_P(Backends, DataControlTest, ::testing::Values(Kind::SQLite, Kind::PostgreSQL),
                         [](const auto& info) { return data_testing::KindName(info.param); });

}  // namespace
