// Save Index, Save All, Mark for Deletion and Duplicate Page in "Update" mode
// on real folders and both test databases, through the commands the window
// runs; files read back with tiffinfo, records with sqlite3 and psql.

#include "quillmark/engine/database/update_save.h"

#include <QDir>
#include <QFile>

#include "common/file_tools.h"
#include "platform/data/record_set.h"
#include "platform/imaging/page_file.h"
#include "quillmark/engine/database/data_control.h"
#include "quillmark/engine/database/refresh_db.h"
#include "quillmark/engine/driver/run_job.h"
#include "quillmark/engine/indexing/index_commands.h"
#include "tests/quillmark/engine/database/update_fixture.h"
#include "tests/quillmark/engine/driver/driver_fixture.h"
#include "tests/support/data_backends.h"
#include "tests/support/imaging_tools.h"

namespace {

using common::MsgResult;
using platform::data::Connection;
using platform::data::RecordSet;
using quillmark::Field;
using quillmark::RecordSaveOutcome;
using update_testing::Pages;
using update_testing::Widths;

// The records of a station as the data control holds them: the boxes bound to
// their columns, each move showing the record's file and values.
class StationRecords : public quillmark::UpdateRecords {
 public:
  StationRecords(quillmark::QuillmarkState& qm, Connection& db) : qm_(qm), db_(db) {}
  void Open() {
    rs_.Open(db_, QStringLiteral("SELECT * FROM Docs WHERE Rev = ? ORDER BY ImagePath"), {qm_.batch.LoginUserId});
    Show();
  }
  void Close() { rs_.Close(); }
  bool IsOpen() const override { return rs_.IsOpen(); }
  RecordSet& Records() override { return rs_; }
  void CommitBoxes() override {
    for (int k = 0; k <= qm_.MaxFieldIndex; ++k) {
      const QString column = qm_.FieldDefs[size_t(k)][Field::FieldDbColumn];
      if (!column.isEmpty() && rs_.Value(column).toString() != qm_.panel.box(k).text)
        rs_.SetValue(column, qm_.panel.box(k).text);
    }
  }
  void SetImageFileText(const QString&) override {}
  void MoveNext() override {
    rs_.MoveNext();
    Show();
  }
  void MoveOffDeleted() override { MoveNext(); }
  void MovePrevious() override {
    rs_.MovePrevious();
    Show();
  }
  void Requery() override {
    rs_.Close();
    Open();
  }

 private:
  void Show() {
    if (rs_.Bof() || rs_.Eof()) return;
    QStringList values;
    for (int k = 0; k <= qm_.MaxFieldIndex; ++k) {
      const QString column = qm_.FieldDefs[size_t(k)][Field::FieldDbColumn];
      values << (column.isEmpty() ? QString() : rs_.Value(column).toString());
      qm_.panel.box(k).text = values.last();
    }
    (*qm_.batch.IndexValues)[0] = values;
    const QString image = rs_.Value(QStringLiteral("ImagePath")).toString();
    qm_.batch.CurrentFile =
        QFile::exists(qm_.InputFolder() + image) ? qm_.InputFolder() + image : qm_.OutputFolder() + image;
  }

  quillmark::QuillmarkState& qm_;
  Connection& db_;
  RecordSet rs_;
};

class UpdateSaveTest : public driver_testing::DriverTest, public ::testing::WithParamInterface<data_testing::Kind> {
 protected:
  void SetUp() override {
    backend_ = data_testing::MakeBackend(GetParam());
    ASSERT_TRUE(backend_);
    db_.Open(backend_->ConnectionString());
    db_.Execute(QStringLiteral("CREATE TABLE Docs (ID %1, ImagePath VARCHAR(200), Name VARCHAR(50), "
                               "Rev VARCHAR(20), Batch VARCHAR(20))")
                    .arg(backend_->AutoKeyType()));
    QDir().mkpath(Dir("out"));
    qm.job.DbMode = QStringLiteral("Update");
    qm.job.DbImageColumn = QStringLiteral("ImagePath");
    qm.job.DbRevisionColumn = QStringLiteral("Rev");
    qm.job.DbRevisionLevel = 0;
    qm.job.DbRenameFiles = true;
    qm.job.OutputMultiPage = false;
    SetField(0, "Text");
    SetAttribute(0, Field::FieldName, "Name");
    SetAttribute(0, Field::FieldInFilename, "True");
    SetAttribute(0, Field::FieldDbColumn, "Name");
    SetAttribute(0, Field::FieldDbFilter, "Sm");
    qm.batch.LoginUserId = QStringLiteral("alice");
    quillmark::InstallUpdateModeRecords(
        qm,
        [this](quillmark::QuillmarkState&) {
          return std::shared_ptr<quillmark::UpdateRecords>(&records_, [](quillmark::UpdateRecords*) {});
        },
        [](quillmark::QuillmarkState&, const QString& source, const QString& target) {
          platform::imaging::AppendPages(target, source, 1, platform::imaging::PageCount(source));
          return qint32(0);
        });
    qm.seams.CloseRecordSet = [this](quillmark::QuillmarkState&, bool) { records_.Close(); };
  }
  // A record held by alice for the file "/<name>" of `pages` pages in the input folder.
  void AddRecord(const QString& file, int pages, const QString& rev = QStringLiteral("alice")) {
    Pages(Dir("in/" + file), pages, 100);
    db_.Insert(QStringLiteral("Docs"), {{"ImagePath", "/" + file}, {"Rev", rev}, {"Batch", "B1"}});
  }
  void Start() {
    qm.batch.JobIdle = false;
    qm.batch.CurrentFileIndex = 0;
    qm.batch.LastFileIndex = 0;
    qm.batch.IndexValues = quillmark::IndexValueList(3);
    records_.Open();
  }
  // Rows as "ImagePath|Name|Rev", by ImagePath.
  QString Rows() {
    return update_testing::ReadBack(
        *backend_, "SELECT ImagePath || '|' || COALESCE(Name, '') || '|' || Rev FROM Docs ORDER BY ImagePath");
  }
  quillmark::SaveOutcome Save() { return quillmark::cmdSetIndex_Click(qm, QStringLiteral("Save Index")); }

  std::unique_ptr<data_testing::Backend> backend_;
  Connection db_;
  StationRecords records_{qm, db_};
};

// Two records saved in turn: each file renamed after its value into the
// output folder, each record storing the path relative to it and handed on
// to the next level; then the batch finishes.
TEST_P(UpdateSaveTest, RecordsAreSavedRenamedCheckedInAndTheBatchFinishes) {
  AddRecord("a.tif", 2);
  AddRecord("b.tif", 1);
  root.Write("in/a.TXT", "text of a\r\n");
  Start();
  EXPECT_EQ(qm.batch.CurrentFile, Dir("in") + "/a.tif");
  qm.panel.box(0).text = QStringLiteral("Smith");
  EXPECT_EQ(Save(), quillmark::SaveOutcome::RecordSaved);
  EXPECT_EQ(Widths(Dir("out/Smith.TIF")), (QStringList{"100", "100"}));
  EXPECT_EQ(testing_support::ReadAll(Dir("out/Smith.TXT")), "text of a\r\n");
  EXPECT_FALSE(QFile::exists(Dir("in/a.tif")));
  EXPECT_EQ(qm.batch.LastFileIndex, 1);
  EXPECT_EQ(qm.batch.CurrentFile, Dir("in") + "/b.tif");  // the next record is shown

  qm.panel.box(0).text = QStringLiteral("Jones");
  prompter.QueueAnswer(MsgResult::Yes);
  EXPECT_EQ(Save(), quillmark::SaveOutcome::RecordSaved);
  EXPECT_EQ(Rows(), "/Jones.TIF|Jones|1;/Smith.TIF|Smith|1");
  EXPECT_EQ(Titles(), QStringList{"Batch Complete!"});
  EXPECT_TRUE(qm.batch.JobIdle);
  EXPECT_FALSE(records_.IsOpen());
  EXPECT_EQ(qm.panel.box(0).text, "Sm");  // back to the search value
  EXPECT_EQ(FilesIn(Dir("in")), QStringList{});
}

// The target exists: appended (multi-page output, or No), replaced (Yes), or
// left alone (Cancel), where the record keeps its path.
TEST_P(UpdateSaveTest, AnExistingTargetIsAppendedReplacedOrLeft) {
  struct Case {
    const char* name;
    bool multiPage;
    std::optional<MsgResult> answer;
    QStringList widths;  // of out/Smith.TIF afterwards
    QString rows;
  };
  const std::vector<Case> cases = {
      {"multi-page output appends", true, std::nullopt, {"300", "100", "100"}, "/Smith.TIF|Smith|1"},
      {"Yes replaces", false, MsgResult::Yes, {"100", "100"}, "/Smith.TIF|Smith|1"},
      {"No appends", false, MsgResult::No, {"300", "100", "100"}, "/Smith.TIF|Smith|1"},
      {"Cancel leaves the file", false, MsgResult::Cancel, {"300"}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    db_.Execute(QStringLiteral("DELETE FROM Docs"));
    QFile::remove(Dir("in/a.tif"));
    AddRecord("a.tif", 2);
    Pages(Dir("out/Smith.TIF"), 1, 300);
    qm.job.OutputMultiPage = c.multiPage;
    prompter.Clear();
    Start();
    qm.panel.box(0).text = QStringLiteral("Smith");
    if (c.answer) prompter.QueueAnswer(*c.answer);
    prompter.QueueAnswer(MsgResult::No);  // keep the batch open
    EXPECT_EQ(Save(), quillmark::SaveOutcome::RecordSaved);
    EXPECT_EQ(Widths(Dir("out/Smith.TIF")), c.widths);
    const bool cancelled = c.answer == MsgResult::Cancel;
    EXPECT_EQ(Widths(Dir("in/a.tif")), cancelled ? (QStringList{"100", "100"}) : QStringList{});
    // Cancelled, the record keeps naming its file, in the input folder.
    EXPECT_EQ(Rows(), cancelled ? Dir("in") + "/a.tif|Smith|1" : c.rows);
    QStringList titles = Titles();
    if (c.answer) {
      EXPECT_EQ(titles.value(0), "Replace " + Dir("out/Smith.TIF"));
    }
    EXPECT_EQ(titles.last(), "Batch Complete!");
    EXPECT_FALSE(qm.batch.JobIdle);  // No keeps the last record shown
    records_.Close();
  }
}

// A save that fails at any step leaves file and record both as they were,
// every page present, and says why.
TEST_P(UpdateSaveTest, AFailedSaveLeavesFileAndRecordAsTheyWere) {
  enum class Fault { RevisionTaken, ReadOnlyTarget, OutsideTheJobFolders, ConnectionLost };
  // The lost connection comes last: the station's connection stays dead.
  for (Fault fault :
       {Fault::RevisionTaken, Fault::ReadOnlyTarget, Fault::OutsideTheJobFolders, Fault::ConnectionLost}) {
    SCOPED_TRACE(int(fault));
    if (fault == Fault::ConnectionLost && GetParam() != data_testing::Kind::PostgreSQL) continue;
    db_.Execute(QStringLiteral("DELETE FROM Docs"));
    AddRecord("a.tif", 2);
    Start();
    qm.panel.box(0).text = QStringLiteral("Smith");
    if (fault == Fault::RevisionTaken) db_.Execute(QStringLiteral("UPDATE Docs SET Rev = 'bob'"));
    if (fault == Fault::ReadOnlyTarget) qm.job.OutputFolder = update_testing::ReadOnlyFolder(Dir("out"));
    if (fault == Fault::OutsideTheJobFolders) qm.job.InputFolder = Dir("elsewhere");
    if (fault == Fault::ConnectionLost) {
      RecordSet pid;
      pid.Open(db_, QStringLiteral("SELECT pg_backend_pid()"));
      Connection admin;
      admin.Open(backend_->ConnectionString());
      admin.Execute(QStringLiteral("SELECT pg_terminate_backend(?)"), {pid.Value(0)});
    }
    prompter.Clear();
    EXPECT_EQ(Save(), quillmark::SaveOutcome::Failed);
    update_testing::Writable(Dir("out"));
    qm.job.InputFolder = Dir("in");
    qm.job.OutputFolder = Dir("out");
    EXPECT_EQ(Titles(), QStringList{"Error saving index"});
    EXPECT_TRUE(Texts().value(0).startsWith("Cannot save index value for image: " + Dir("in") + "/a.tif\n"));
    EXPECT_EQ(Rows(), fault == Fault::RevisionTaken ? "/a.tif||bob" : "/a.tif||alice");
    EXPECT_EQ(Widths(Dir("in/a.tif")), (QStringList{"100", "100"}));
    EXPECT_EQ(QDir(Dir("out")).entryList(QDir::Files | QDir::Hidden), QStringList{});
    EXPECT_EQ(qm.batch.LastFileIndex, 0);
    EXPECT_EQ(qm.panel.box(0).text, "Smith");  // the boxes keep what was typed
    records_.Close();
  }
}

// A record another user holds is written but keeps its revision and is not
// counted; without renaming, no file moves.
TEST_P(UpdateSaveTest, OnlyRecordsOfThisUserAreCheckedInAndCounted) {
  AddRecord("a.tif", 1);
  qm.job.DbRenameFiles = false;
  Start();
  qm.panel.box(0).text = QStringLiteral("Smith");
  prompter.QueueAnswer(MsgResult::No);
  Save();
  EXPECT_EQ(Rows(), "/a.tif|Smith|1");
  EXPECT_EQ(qm.batch.LastFileIndex, 1);
  EXPECT_TRUE(QFile::exists(Dir("in/a.tif")));
  records_.Close();

  db_.Execute(QStringLiteral("UPDATE Docs SET Rev = 'carol'"));
  qm.batch.LoginUserId = QStringLiteral("carol");
  Start();
  qm.batch.LoginUserId = QStringLiteral("alice");  // carol's record, saved by alice
  qm.panel.box(0).text = QStringLiteral("Jones");
  prompter.QueueAnswer(MsgResult::No);
  Save();
  EXPECT_EQ(Rows(), "/a.tif|Jones|carol");
  EXPECT_EQ(qm.batch.LastFileIndex, 0);
  records_.Close();
}

// Save All saves record after record and stops at No, at a failed save, or
// finishes the batch unasked under automatic processing.
TEST_P(UpdateSaveTest, SaveAllEndsAfterNoAFailedSaveOrTheLastRecord) {
  struct Case {
    const char* name;
    bool automatic;
    bool failSecond;
    QString rows;
    bool idle;
  };
  const std::vector<Case> cases = {
      {"No at the release question", false, false, "/a.tif|A|1;/b.tif|A|1;/c.tif|A|1", false},
      {"a failed save", false, true, "/a.tif|A|1;/b.tif|A|bob;/c.tif|A|alice", false},
      {"automatic processing", true, false, "/a.tif|A|1;/b.tif|A|1;/c.tif|A|1", true},
  };
  qm.job.DbRenameFiles = false;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    db_.Execute(QStringLiteral("DELETE FROM Docs"));
    for (const char* f : {"a.tif", "b.tif", "c.tif"}) AddRecord(f, 1);
    db_.Execute(QStringLiteral("UPDATE Docs SET Name = 'A'"));
    qm.batch.AutomaticProcessing = c.automatic;
    Start();
    if (c.failSecond) db_.Execute(QStringLiteral("UPDATE Docs SET Rev = 'bob' WHERE ImagePath = '/b.tif'"));
    prompter.Clear();
    if (!c.automatic) prompter.QueueAnswer(MsgResult::Yes);  // Proceed?
    prompter.QueueAnswer(MsgResult::No);                     // Release this batch?
    quillmark::mIndexAll_Click(qm, {});
    EXPECT_EQ(Rows(), c.rows);
    EXPECT_EQ(qm.batch.JobIdle, c.idle);
    QStringList expected;
    if (!c.automatic) expected << "Save all indexes";
    if (c.failSecond) expected << "Error saving index";
    if (!c.automatic && !c.failSecond) expected << "Batch Complete!";
    EXPECT_EQ(Titles(), expected);
    records_.Close();
    qm.batch.AutomaticProcessing = false;
  }
}

// Mark for Deletion removes the record first, then its file; a file outside
// the job's folders stops it with nothing deleted.
TEST_P(UpdateSaveTest, DeleteRemovesTheRecordThenItsFile) {
  AddRecord("a.tif", 1);
  AddRecord("b.tif", 1);
  QFile::setPermissions(Dir("in/a.tif"), QFileDevice::ReadOwner);
  Start();
  prompter.QueueAnswer(MsgResult::Yes);
  quillmark::mIndexDelete_Click(qm);
  EXPECT_EQ(Rows(), "/b.tif||alice");
  EXPECT_EQ(FilesIn(Dir("in")), QStringList{"b.tif"});
  EXPECT_EQ(qm.batch.CurrentFile, Dir("in") + "/b.tif");

  db_.Execute(QStringLiteral("UPDATE Docs SET Rev = 'bob'"));  // taken meanwhile
  prompter.Clear();
  prompter.QueueAnswer(MsgResult::Yes);
  quillmark::mIndexDelete_Click(qm);
  EXPECT_EQ(Titles(), (QStringList{"Confirm Delete", "Error deleting image"}));
  EXPECT_EQ(Rows(), "/b.tif||bob");
  EXPECT_EQ(FilesIn(Dir("in")), QStringList{"b.tif"});
}

// Duplicate Page: the record's file takes the 0001 name (the record the full
// path), and each copy becomes a new record with the path relative to the
// output folder and the current record's revision.
TEST_P(UpdateSaveTest, DuplicateAddsARecordPerCopy) {
  qm.job.FilenameSeparator = QStringLiteral("_");
  qm.job.OutputFolder = Dir("in");  // the copies are stored relative to it
  AddRecord("scan.tif", 1);
  Start();
  qm.panel.box(0).text = QStringLiteral("Smith");
  prompter.QueueInput(QStringLiteral("3"));
  quillmark::mIndexDuplicate_Click(qm);
  EXPECT_EQ(FilesIn(Dir("in")), (QStringList{"scan_0001.TIF", "scan_0002.TIF", "scan_0003.TIF"}));
  EXPECT_EQ(Rows(),
            "/scan_0002.TIF|Smith|alice;/scan_0003.TIF|Smith|alice;" + Dir("in") + "/scan_0001.TIF|Smith|alice");
  EXPECT_EQ(window.StatusPanel(2), "Destination: " + Dir("in") + "/scan_0001.TIF");
}

// The whole way on the data control: the job checks the waiting records out,
// each Save Index on the shown record stores, renames and checks it in, and
// the last one ends the batch with Data1 closed.
TEST_P(UpdateSaveTest, AJobChecksOutSavesAndChecksInThroughData1) {
  AddRecord("a.tif", 1, "0");
  AddRecord("b.tif", 2, "0");
  AddRecord("c.tif", 1, "0");
  qm.job.DbSource = backend_->ConnectionString();
  qm.job.DbTable = QStringLiteral("Docs");
  SetAttribute(0, Field::FieldDbEditable, "True");
  SetAttribute(0, Field::FieldDbFilter, "");
  quillmark::InstallDatabaseModes(qm);
  quillmark::InstallUpdateModeRecords(qm, [](quillmark::QuillmarkState&, const QString& source, const QString& target) {
    platform::imaging::AppendPages(target, source, 1, platform::imaging::PageCount(source));
    return qint32(0);
  });
  ASSERT_EQ(quillmark::RunJob(qm).end, quillmark::JobEnd::HandedToOperator);
  EXPECT_EQ(Rows(), "/a.tif||alice;/b.tif||alice;/c.tif||alice");
  EXPECT_EQ(qm.batch.CurrentFile, Dir("in") + "/a.tif");
  prompter.QueueAnswer(MsgResult::Yes);
  quillmark::mIndexDelete_Click(qm);
  EXPECT_EQ(qm.batch.CurrentFile, Dir("in") + "/b.tif");
  EXPECT_FALSE(QFile::exists(Dir("in/a.tif")));
  const QStringList names = {"Smith", "Jones"};
  for (const QString& name : names) {
    qm.panel.box(0).text = name;
    prompter.QueueAnswer(MsgResult::Yes);
    EXPECT_EQ(Save(), quillmark::SaveOutcome::RecordSaved);
  }
  EXPECT_EQ(Rows(), "/Jones.TIF|Jones|1;/Smith.TIF|Smith|1");
  EXPECT_EQ(Widths(Dir("out/Smith.TIF")), (QStringList{"100", "100"}));
  EXPECT_EQ(Widths(Dir("out/Jones.TIF")), QStringList{"100"});
  EXPECT_TRUE(qm.batch.JobIdle);
  EXPECT_FALSE(qm.Data1().IsOpen());
  EXPECT_EQ(Titles(), (QStringList{"Confirm Delete", "Batch Complete!"}));
}

INSTANTIATE_TEST_SUITE_P(Backends, UpdateSaveTest,
                         ::testing::Values(data_testing::Kind::SQLite, data_testing::Kind::PostgreSQL),
                         [](const auto& info) { return data_testing::KindName(info.param); });

}  // namespace
