// Save Index, Save All, Mark for Deletion and Duplicate Page in "Update" mode
// on real folders and both test databases, through the commands the window
// runs; files read back with tiffinfo, records with sqlite3 and psql.

#include "quillmark/engine/database/update_save.h"

#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>
#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QThread>
#include <condition_variable>
#include <csignal>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <thread>

#include "common/file_tools.h"
#include "platform/data/record_set.h"
#include "platform/imaging/page_file.h"
#include "platform/scan/scanner.h"
#include "platform/system/document_lock.h"
#include "platform/system/lock_file.h"
#include "platform/system/system_names.h"
#include "quillmark/engine/database/data_control.h"
#include "quillmark/engine/database/refresh_db.h"
#include "quillmark/engine/database/update_files.h"
#include "quillmark/engine/driver/run_job.h"
#include "quillmark/engine/indexing/index_commands.h"
#include "quillmark/engine/intake/scanning.h"
#include "quillmark/engine/viewer/display_rules.h"
#include "quillmark/engine/panel/field_colour.h"
#include "tests/quillmark/engine/database/update_fixture.h"
#include "tests/quillmark/engine/driver/driver_fixture.h"
#include "tests/platform/scan/scan_test_support.h"
#include "tests/support/data_backends.h"
#include "tests/support/fault_injection.h"
#include "tests/support/imaging_tools.h"
#include "tests/support/test_accounts.h"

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
    rs_.Open(db_, QStringLiteral("SELECT * FROM %1 WHERE Rev = ? ORDER BY ImagePath").arg(qm_.job.DbTable),
             {qm_.batch.LoginUserId});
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
        qm_.Held(QFile::exists(qm_.InputFolder() + image) ? qm_.InputFolder() + image : qm_.OutputFolder() + image);
  }

  quillmark::QuillmarkState& qm_;
  Connection& db_;
  RecordSet rs_;
};

// Another station on the same job, folders and database: a state of its
// own with its own services, as a second program would have.
struct OtherStation {
  explicit OtherStation(const quillmark::QuillmarkState& first) {
    qm.services.Use(prompter);
    qm.services.Use(window);
    qm.services.Use(pump);
    qm.services.Use(dialogs);
    qm.services.Use(clock);
    qm.ProgramFolder = first.ProgramFolder;
    qm.job = first.job;
    qm.program = first.program;
    qm.MaxFieldIndex = first.MaxFieldIndex;
    qm.FieldDefs = first.FieldDefs;
    qm.panel.Resize(qm.MaxFieldIndex);
    qm.batch.JobIdle = true;
    qm.batch.LoginUserId = first.batch.LoginUserId;
  }
  quillmark::QuillmarkState qm;
  common::ScriptedPrompter prompter;
  quillmark::HeadlessMainWindow window;
  common::ScriptedEventPump pump;
  common::ScriptedFileDialogs dialogs;
  common::FixedClock clock{QDateTime(QDate(2026, 3, 7), QTime(14, 5, 9))};
};

// A gate one thread opens and another waits at (a latch that may be opened
// twice).
class Gate {
 public:
  void Open() {
    const std::lock_guard<std::mutex> hold(mutex_);
    open_ = true;
    opened_.notify_all();
  }
  void Wait() {
    std::unique_lock<std::mutex> hold(mutex_);
    opened_.wait(hold, [this] { return open_; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable opened_;
  bool open_ = false;
};

// Another station holding a document's lock on a thread of its own, from
// construction until Let() (or its end).
class HeldElsewhere {
 public:
  explicit HeldElsewhere(const QString& document)
      : thread_([this, document] {
          const platform::system::DocumentLock lock(document);
          held_.Open();
          release_.Wait();
        }) {
    held_.Wait();
  }
  ~HeldElsewhere() { Join(); }
  HeldElsewhere(const HeldElsewhere&) = delete;
  HeldElsewhere& operator=(const HeldElsewhere&) = delete;
  void Let() { release_.Open(); }
  // Lets it go and waits until the other station has ended its hold.
  void Join() {
    Let();
    if (thread_.joinable()) thread_.join();
  }

 private:
  Gate held_;
  Gate release_;
  std::thread thread_;
};

// A lock file as a station on this computer that has since stopped leaves it,
// with `more` lines after its owner.
QByteArray LockOfAStoppedProcess(const QString& more = {}) {
  QProcess ended;
  ended.start("true", {});
  EXPECT_TRUE(ended.waitForStarted());
  const qint64 pid = ended.processId();
  EXPECT_TRUE(ended.waitForFinished());
  return QStringLiteral("host=%1\npid=%2\nsince=2026-03-07T14:00:00Z\ntoken=gone\n%3")
      .arg(platform::system::ComputerName())
      .arg(pid)
      .arg(more)
      .toUtf8();
}

// The hidden files in a folder: temporaries and asides a save left (the
// folder's lock file, which is never removed, and the register of batch
// seconds a release keeps in its output folder, left out).
QStringList HiddenFiles(const QString& folder) {
  QStringList files = QDir(folder).entryList({".*"}, QDir::Files | QDir::Hidden);
  files.removeAll(".qmlocks");
  files.removeAll(".quillmark-batch-second");
  return files;
}

// Where a station's save is stopped in the kill tables.
enum class SaveStop { InsideAppend, PagesPlaced, RowStored };

// One row of the kill tables of update saves.
struct StoppedSave {
  const char* name;
  SaveStop stop;
  bool newDocument;  // no Smith.TIF before alice's save
  bool bob;          // bob saves between the kill and the restart
  bool otherHome;    // alice saves from another machine first
};

struct LinkedOutput;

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
    qm.job.DbTable = QStringLiteral("Docs");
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
    // The program's own appender, as the program installs it.
    quillmark::InstallUpdateModeRecords(qm, [this](quillmark::QuillmarkState&) {
      return std::shared_ptr<quillmark::UpdateRecords>(&records_, [](quillmark::UpdateRecords*) {});
    });
    qm.seams.CloseRecordSet = [this](quillmark::QuillmarkState&, bool) { records_.Close(); };
  }
  // A record held by alice for the file "/<name>" of `pages` pages in the input folder.
  void AddRecord(const QString& file, int pages, const QString& rev = QStringLiteral("alice")) {
    AddRecordIn("in", file, pages, rev);
  }
  // The same for a file in `folder` (in or out), its pages `width` wide.
  void AddRecordIn(const QString& folder, const QString& file, int pages, const QString& rev = QStringLiteral("alice"),
                   int width = 100) {
    Pages(Dir(folder + "/" + file), pages, width);
    db_.Insert(QStringLiteral("Docs"), {{"ImagePath", "/" + file}, {"Rev", rev}, {"Batch", "B1"}});
  }
  // Every file of the input and output folders gone, hidden ones too.
  void EmptyFolders() {
    for (const char* folder : {"in", "out"}) {
      QDir dir(Dir(folder));
      for (const QString& name : dir.entryList(QDir::Files | QDir::Hidden)) dir.remove(name);
    }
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
  // The batch started, `typed` saved on its first record with `answer` to
  // "Replace" (if asked), the batch kept open at its end.
  quillmark::SaveOutcome StartAndSave(const char* typed, bool multiPage, std::optional<MsgResult> answer) {
    qm.job.OutputMultiPage = multiPage;
    prompter.Clear();
    Start();
    qm.panel.box(0).text = QString::fromUtf8(typed);
    if (answer) prompter.QueueAnswer(*answer);
    prompter.QueueAnswer(MsgResult::No);
    return Save();
  }
  // The job as the program runs it: records checked out into Data1 by the
  // database modes, saved by the program's record commands.
  void UseData1() {
    qm.job.DbSource = backend_->ConnectionString();
    qm.job.DbTable = QStringLiteral("Docs");
    SetAttribute(0, Field::FieldDbEditable, "True");
    SetAttribute(0, Field::FieldDbFilter, "");
    quillmark::InstallDatabaseModes(qm);
    quillmark::InstallUpdateModeRecords(qm);
  }

  // Alice's save of her record a.tif (two pages and its text) as "Smith",
  // stopped with its pages placed and its row not stored (a Replace of the
  // document or an Append to it), into the output folder as `folders`
  // makes it: Smith.TIF (one page, 300 wide) and its text in the folder
  // judged; the colleague's Smith.TIF and `theirPages` in the colleague's.
  void StopSaveInLinkedOutput(LinkedOutput& folders, bool replace, const QStringList& theirPages = {});

  // Alice's station, a process of its own, saving her first record as
  // "Smith" and stopped at `stop`: inside its append (nothing placed), with
  // its pages placed and the row's store under way (PostgreSQL: waiting for
  // a row lock, and the server drops the store with the session; SQLite:
  // just before the store is sent), or with the row stored and its file not
  // yet removed.
  void StopAliceSave(SaveStop stop, std::optional<MsgResult> answer = {}) {
    const bool lockKill = stop == SaveStop::PagesPlaced && GetParam() == data_testing::Kind::PostgreSQL;
  std::optional<platform::data::Transaction> hold;
  RecordSet held;
  if (lockKill) {
    hold.emplace(db_);
    held.Open(db_, QStringLiteral("SELECT * FROM Docs FOR UPDATE"));
  }
  const pid_t child = fork();
  if (child == 0) {
    OtherStation station(qm);
    Connection db;
    db.Open(backend_->ConnectionString());
    struct Stopped : StationRecords {
      using StationRecords::StationRecords;
      bool killStored = false;
      void SetImageFileText(const QString&) override {
        if (killStored) raise(SIGKILL);
      }
    } records(station.qm, db);
    records.killStored = stop == SaveStop::RowStored;
    quillmark::InstallUpdateModeRecords(
        station.qm,
        [&records](quillmark::QuillmarkState&) {
          return std::shared_ptr<quillmark::UpdateRecords>(&records, [](quillmark::UpdateRecords*) {});
        },
        [stop](quillmark::QuillmarkState& state, const QString& source, const QString& target) {
          const qint32 done = quillmark::AppendRecordImage(state, source, target);
          if (stop == SaveStop::InsideAppend) raise(SIGKILL);
          return done;
        });
    station.qm.batch.JobIdle = false;
    station.qm.batch.CurrentFileIndex = 0;
    station.qm.batch.LastFileIndex = 0;
    station.qm.batch.IndexValues = quillmark::IndexValueList(3);
    records.Open();
    // Its pages placed, the row's store is where it stops.
    if (stop == SaveStop::PagesPlaced && !lockKill) records.Records().SetWriteCheck([] { raise(SIGKILL); });
    station.qm.panel.box(0).text = QStringLiteral("Smith");
    if (answer) station.prompter.QueueAnswer(*answer);
    quillmark::cmdSetIndex_Click(station.qm, QStringLiteral("Save Index"));
    _exit(3);  // the kill should have come
  }
  ASSERT_GT(child, 0);
  if (lockKill) {
    Connection watch;
    watch.Open(backend_->ConnectionString());
    QVariant backendPid;
    for (;;) {
      RecordSet rows;
      // Only this test's database: tests running beside it wait on locks of their own.
      rows.Open(watch, QStringLiteral("SELECT pid FROM pg_stat_activity WHERE wait_event_type = 'Lock' "
                                      "AND datname = current_database()"));
      if (!rows.Bof() && !rows.Eof()) {
        backendPid = rows.Value(0);
        break;
      }
      int status = 0;
      ASSERT_EQ(waitpid(child, &status, WNOHANG), 0) << "the station ended by itself";
      QThread::msleep(20);
    }
    kill(child, SIGKILL);
    watch.Execute(QStringLiteral("SELECT pg_terminate_backend(?)"), {backendPid});
    for (bool gone = false; !gone; QThread::msleep(20)) {
      RecordSet rows;
      rows.Open(watch, QStringLiteral("SELECT COUNT(*) FROM pg_stat_activity WHERE pid = ?"), {backendPid});
      gone = rows.Value(0).toLongLong() == 0;
    }
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status));
  }

  // `user`'s station, with its own state folder `home` (another machine
  // when the user is the same), saves the first record it holds as `typed`
  // and keeps the batch open.
  void SaveAs(const char* user, const char* home, const char* typed = "Smith", std::optional<MsgResult> answer = {}) {
  const update_testing::StateFolder state(Dir(home));
  OtherStation station(qm);
  station.qm.batch.LoginUserId = QString::fromUtf8(user);
  Connection db;
  db.Open(backend_->ConnectionString());
  StationRecords records(station.qm, db);
  quillmark::InstallUpdateModeRecords(station.qm, [&records](quillmark::QuillmarkState&) {
    return std::shared_ptr<quillmark::UpdateRecords>(&records, [](quillmark::UpdateRecords*) {});
  });
  station.qm.batch.JobIdle = false;
  station.qm.batch.CurrentFileIndex = 0;
  station.qm.batch.LastFileIndex = 0;
  station.qm.batch.IndexValues = quillmark::IndexValueList(3);
  station.qm.batch.BatchStartTime = QDateTime::currentDateTime();  // begun after the kill
  records.Open();
  station.qm.panel.box(0).text = QString::fromUtf8(typed);
  if (answer) station.prompter.QueueAnswer(*answer);  // to "Replace"
  station.prompter.QueueAnswer(MsgResult::No);  // keep the batch open
  EXPECT_EQ(quillmark::cmdSetIndex_Click(station.qm, QStringLiteral("Save Index")),
            quillmark::SaveOutcome::RecordSaved)
      << user << " at " << home;
  records.Close();
  }

  // Alice's station saving as SaveAs does, in a forked child that `enter`
  // first makes another account's or another machine's (false: it could
  // not).
  void SaveAsElsewhere(const char* home, const std::function<bool()>& enter) {
    const pid_t child = fork();
    if (child == 0) {
      if (!enter()) _exit(2);
      SaveAs("alice", home);
      _exit(HasFailure() ? 1 : 0);
    }
    ASSERT_GT(child, 0);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
  }

  // `user`'s station with its own state folder `home` starts the job: what
  // stopped saves left is finished or taken back (the records themselves
  // are opened by the tests' own record set). Returns the texts it showed.
  std::vector<QString> StartJobAt(const char* user, const char* home) {
    const update_testing::StateFolder state(Dir(home));
    OtherStation station(qm);
    station.qm.batch.LoginUserId = QString::fromUtf8(user);
    Connection db;
    db.Open(backend_->ConnectionString());
    try {
      quillmark::SweepStoppedSaves(station.qm, db);
    } catch (const std::exception& e) {
      return {QString::fromUtf8(e.what())};
    }
    return {};
  }

  // `user`'s station at `home` runs Duplicate Page on the first record it
  // holds, `count` files in all.
  void DuplicateAs(const char* user, const char* home, qint16 count) {
    const update_testing::StateFolder state(Dir(home));
    OtherStation station(qm);
    station.qm.batch.LoginUserId = QString::fromUtf8(user);
    Connection db;
    db.Open(backend_->ConnectionString());
    StationRecords records(station.qm, db);
    station.qm.batch.JobIdle = false;
    station.qm.batch.CurrentFileIndex = 0;
    station.qm.batch.LastFileIndex = 0;
    station.qm.batch.IndexValues = quillmark::IndexValueList(3);
    records.Open();
    quillmark::DuplicateUpdateRecord(station.qm, records, count);
    records.Close();
  }

  // Alice's save into a document shared with bob's record, stopped at a step
  // (StopAliceSave), into that document or into a new one. Then, in turn, bob
  // (a user of his own, his own home) saves into the same document, alice on
  // another machine (another home) saves, and alice saves again at her own
  // station. Whoever comes first, every page ends once in the document its
  // record names, the text file holds each record's text once, beside its
  // pages, and no copy of the document and no note of the save stays.
  void CheckStoppedSaves(const std::vector<StoppedSave>& cases) {
    qm.job.OutputMultiPage = true;
    // The text of each record's file, by the width of its pages.
    const std::map<QString, QByteArray> texts = {
        {"300", "the document's own text\n"}, {"100", "text of a\n"}, {"200", "text of b\n"}, {"50", "text of c\n"},
        {"75", "text of d\n"}};
    for (const StoppedSave& c : cases) {
      SCOPED_TRACE(c.name);
      db_.Execute(QStringLiteral("DELETE FROM Docs"));
      EmptyFolders();
      QDir(Dir("state")).removeRecursively();
      QDir(Dir("state-2")).removeRecursively();
      QDir(Dir("state-bob")).removeRecursively();
      AddRecord("a.tif", 2);
      root.Write("in/a.TXT", texts.at("100"));
      AddRecordIn("in", "b.tif", 1, "bob", 200);
      root.Write("in/b.TXT", texts.at("200"));
      AddRecordIn("in", "c.tif", 1, "alice", 50);
      root.Write("in/c.TXT", texts.at("50"));
      AddRecordIn("in", "d.tif", 1, "alice", 75);
      root.Write("in/d.TXT", texts.at("75"));
      if (!c.newDocument) {
        Pages(Dir("out/Smith.TIF"), 1, 300);
        root.Write("out/Smith.TXT", texts.at("300"));
      }

      StopAliceSave(c.stop);
      if (c.bob) SaveAs("bob", "state-bob");
      if (c.otherHome) SaveAs("alice", "state-2");
      SaveAs("alice", "state");  // alice back at her own station

      // Every record names the document once its pages are there, or still
      // its own file, whole.
      const QString rows = update_testing::ReadBack(*backend_, "SELECT ImagePath FROM Docs ORDER BY ID");
      QStringList expected = c.newDocument ? QStringList{} : QStringList{"300"};
      QStringList stillIn;
      const QStringList files{"a.tif", "b.tif", "c.tif", "d.tif"};
      const QList<QStringList> own{{"100", "100"}, {"200"}, {"50"}, {"75"}};
      for (int r = 0; r < files.size(); ++r) {
        const QString named = rows.split(';').value(r);
        if (named == "/Smith.TIF") {
          expected += own[r];
        } else {
          EXPECT_EQ(named, "/" + files[r]);
          EXPECT_EQ(Widths(Dir("in/") + files[r]), own[r]);
          stillIn << files[r] << QString(files[r]).replace(".tif", ".TXT");
        }
      }
      EXPECT_TRUE(rows.contains("/Smith.TIF")) << rows.toStdString();
      QStringList widths = Widths(Dir("out/Smith.TIF"));
      QStringList sortedWidths = widths;
      sortedWidths.sort();
      expected.sort();
      EXPECT_EQ(sortedWidths, expected) << widths.join(' ').toStdString() << " / rows " << rows.toStdString();
      // The text file: each record's text once, in the order of its pages.
      QByteArray text;
      for (int p = 0; p < widths.size(); ++p)
        if (p == 0 || widths[p] != widths[p - 1]) text += texts.at(widths[p]);
      EXPECT_EQ(testing_support::ReadAll(Dir("out/Smith.TXT")), text);
      stillIn.sort();
      EXPECT_EQ(FilesIn(Dir("in")), stillIn);
      EXPECT_EQ(HiddenFiles(Dir("out")), QStringList{});
      EXPECT_EQ(HiddenFiles(Dir("in")), QStringList{});
      EXPECT_EQ(QDir(quillmark::OwnSaveRecordFolder(qm)).entryList({"save-*"}, QDir::Files), QStringList{});
    }
  }

  void FreshKillTableRow();

  update_testing::StateFolder state_{Dir("state")};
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
  EXPECT_EQ(qm.AsNamed(qm.batch.CurrentFile), Dir("in") + "/a.tif");
  qm.panel.box(0).text = QStringLiteral("Smith");
  EXPECT_EQ(Save(), quillmark::SaveOutcome::RecordSaved);
  EXPECT_EQ(Widths(Dir("out/Smith.TIF")), (QStringList{"100", "100"}));
  EXPECT_EQ(testing_support::ReadAll(Dir("out/Smith.TXT")), "text of a\r\n");
  EXPECT_FALSE(QFile::exists(Dir("in/a.tif")));
  EXPECT_EQ(qm.batch.LastFileIndex, 1);
  EXPECT_EQ(qm.AsNamed(qm.batch.CurrentFile), Dir("in") + "/b.tif");  // the next record is shown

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
    EXPECT_EQ(HiddenFiles(Dir("out")), QStringList{});
    EXPECT_EQ(FilesIn(Dir("out")), QStringList{});
    EXPECT_EQ(qm.batch.LastFileIndex, 0);
    EXPECT_EQ(qm.panel.box(0).text, "Smith");  // the boxes keep what was typed
    records_.Close();
  }
}

// A save that replaces a document whose exchange with the new one the
// system refuses (EPERM, as for another account's document in a sticky
// folder; EXDEV), the call failed by the fault shim in this very test run
// again as a child: the message names the document and the system's own
// text, and the document stays as it was.
TEST_P(UpdateSaveTest, ARefusedReplaceNamesTheDocumentAndTheCause) {
  if (GetParam() != data_testing::Kind::SQLite) GTEST_SKIP() << "one backend shows the message";
  const QString child = qEnvironmentVariable("QM_REFUSED_SAVE_CHILD");
  if (!child.isEmpty()) {
    AddRecord("a.tif", 2);
    Pages(Dir("out/Smith.TIF"), 1, 300);
    const quillmark::SaveOutcome outcome = StartAndSave("Smith", false, MsgResult::Yes);
    if (child == "list") return;  // the calls the save makes, none refused
    EXPECT_EQ(outcome, quillmark::SaveOutcome::Failed);
    QString text;
    for (const QString& said : Texts())
      if (said.startsWith("Cannot save")) text = said;
    std::fprintf(stderr, "%s\n", qPrintable(text));
    EXPECT_TRUE(text.startsWith("Cannot save index value for image: " + Dir("in") + "/a.tif\n")) << text.toStdString();
    EXPECT_TRUE(text.contains(Dir("out/Smith.TIF") + " could not be replaced: " +
                              QString::fromLocal8Bit(std::strerror(child.toInt()))))
        << text.toStdString();
    EXPECT_EQ(Widths(Dir("out/Smith.TIF")), QStringList{"300"});
    return;
  }
  const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
  const QStringList args{QStringLiteral("--gtest_filter=%1.%2").arg(test->test_suite_name(), test->name())};
  const QString self = QCoreApplication::applicationFilePath();
  const QString exchange = QStringLiteral("^rename Smith\\.TIF$");
  const QStringList points = testing_support::FaultPoints(self, args, exchange, {{"QM_REFUSED_SAVE_CHILD", "list"}});
  // The one exchange of the document with its new form.
  ASSERT_EQ(points, QStringList{"rename Smith.TIF"});
  for (const int error : {EPERM, EXDEV}) {
    SCOPED_TRACE(std::strerror(error));
    const testing_support::FaultRun run =
        testing_support::RunWithFault(self, args, exchange, 1, testing_support::Fault::Fail,
                                      {{"QM_REFUSED_SAVE_CHILD", QString::number(error)}}, error);
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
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

// Mark for Deletion removes the record first, then its file and the file's
// text, whatever the letter case of its name (left behind, the text would
// be taken as the text of a later file of that name); a file outside the
// job's folders stops it with nothing deleted.
TEST_P(UpdateSaveTest, DeleteRemovesTheRecordThenItsFile) {
  AddRecord("a.tif", 1);
  root.Write("in/a.txt", "text of a\r\n");
  AddRecord("b.tif", 1);
  root.Write("in/b.TXT", "text of b\r\n");
  QFile::setPermissions(Dir("in/a.tif"), QFileDevice::ReadOwner);
  Start();
  prompter.QueueAnswer(MsgResult::Yes);
  quillmark::mIndexDelete_Click(qm);
  EXPECT_EQ(Rows(), "/b.tif||alice");
  EXPECT_EQ(FilesIn(Dir("in")), (QStringList{"b.TXT", "b.tif"}));
  EXPECT_EQ(qm.AsNamed(qm.batch.CurrentFile), Dir("in") + "/b.tif");

  db_.Execute(QStringLiteral("UPDATE Docs SET Rev = 'bob'"));  // taken meanwhile
  prompter.Clear();
  prompter.QueueAnswer(MsgResult::Yes);
  quillmark::mIndexDelete_Click(qm);
  EXPECT_EQ(Titles(), (QStringList{"Confirm Delete", "Error deleting image"}));
  EXPECT_EQ(Rows(), "/b.tif||bob");
  EXPECT_EQ(FilesIn(Dir("in")), (QStringList{"b.TXT", "b.tif"}));
}

// Duplicate Page: the record's file takes the 0001 name (the record the full
// path), and each copy becomes a new record with the path relative to the
// output folder and the current record's revision.
TEST_P(UpdateSaveTest, DuplicateAddsARecordPerCopy) {
  qm.job.FilenameSeparator = QStringLiteral("_");
  qm.job.OutputFolder = Dir("in");  // the copies are stored relative to it
  AddRecord("scan.tif", 1);
  root.Write("in/scan.txt", "text of the scan\n");
  Start();
  qm.panel.box(0).text = QStringLiteral("Smith");
  prompter.QueueInput(QStringLiteral("3"));
  quillmark::mIndexDuplicate_Click(qm);
  // The record's text goes with its file; the copies get none.
  EXPECT_EQ(FilesIn(Dir("in")), (QStringList{"scan_0001.TIF", "scan_0001.TXT", "scan_0002.TIF", "scan_0003.TIF"}));
  EXPECT_EQ(testing_support::ReadAll(Dir("in/scan_0001.TXT")), "text of the scan\n");
  EXPECT_EQ(Rows(),
            "/scan_0002.TIF|Smith|alice;/scan_0003.TIF|Smith|alice;" + Dir("in") + "/scan_0001.TIF|Smith|alice");
  EXPECT_EQ(window.StatusPanel(2), "Destination: " + Dir("in") + "/scan_0001.TIF");
}

// Modes as stat shows them ("name:640"), of every file in a folder.
QStringList Modes(const QString& folder) {
  QStringList modes;
  for (const QString& name : QDir(folder).entryList(QDir::Files | QDir::Hidden, QDir::Name))
    if (name != ".qmlocks")
      modes << name + u':' + testing_support::Tool("stat", {"-c", "%a", folder + u'/' + name}).trimmed();
  return modes;
}

void SetMode(const QString& path, mode_t mode) {
  ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), mode), 0) << path.toStdString();
}

// A saved document and its text file on disk and in the table: the mode of
// the file each replaces (or of the record's own file, which a rename keeps),
// one text file per document whatever the letter case of the old one, and
// every record that named the record's old file naming the new one, moved in
// the same step, unless a station holds such a record: then nothing changes.
TEST_P(UpdateSaveTest, ASavedDocumentKeepsItsModeItsOneTextFileAndEveryRecordNamingIt) {
  struct File {
    const char* path;  // "in/..." or "out/..."
    mode_t mode;
    const char* text;  // a text file's content; none for a page file
  };
  struct Case {
    const char* name;
    std::vector<File> files;  // the record's file first
    const char* sharedBy;     // the revision of a second record naming the same file; none: no such record
    const char* typed;
    bool multiPage;
    std::optional<MsgResult> answer;  // to "Replace"
    bool saved;
    QStringList out;       // "name:mode" of every file in the output folder afterwards
    const char* textFile;  // the output folder's text file
    const char* text;      // and what it holds
    QString rows;          // "ImagePath|Rev" by record
  };
  // clang-format off
  const std::vector<Case> cases = {
      {"renamed: the record's file keeps its mode and its text file goes with it",
       {{"in/a.tif", 0640, nullptr}, {"in/a.TXT", 0604, "text of a\r\n"}}, nullptr, "Smith", false, {}, true,
       {"Smith.TIF:640", "Smith.TXT:604"}, "Smith.TXT", "text of a\r\n", "/Smith.TIF|1"},
      {"appended: the document keeps its mode and its one text file",
       {{"in/a.tif", 0600, nullptr}, {"in/a.TXT", 0600, "text of a\r\n"}, {"out/Smith.TIF", 0664, nullptr},
        {"out/Smith.txt", 0660, "text of Smith\r\n"}}, nullptr, "Smith", true, {}, true,
       {"Smith.TIF:664", "Smith.txt:660"}, "Smith.txt", "text of Smith\r\ntext of a\r\n", "/Smith.TIF|1"},
      {"replaced: the replaced files' modes and names",
       {{"in/a.tif", 0640, nullptr}, {"in/a.TXT", 0600, "text of a\r\n"}, {"out/Smith.TIF", 0664, nullptr},
        {"out/Smith.txt", 0660, "text of Smith\r\n"}}, nullptr, "Smith", false, MsgResult::Yes, true,
       {"Smith.TIF:664", "Smith.txt:660"}, "Smith.txt", "text of a\r\n", "/Smith.TIF|1"},
      {"letter case only: the text file is renamed with the document, none is left",
       {{"out/acme.TIF", 0644, nullptr}, {"out/acme.txt", 0644, "text of acme\r\n"}}, nullptr, "ACME", false, {},
       true, {"ACME.TIF:644", "ACME.TXT:644"}, "ACME.TXT", "text of acme\r\n", "/ACME.TIF|1"},
      {"shared with a checked-in record: both records follow the rename",
       {{"out/Smith.TIF", 0644, nullptr}, {"out/Smith.TXT", 0644, "text of Smith\r\n"}}, "1", "Jones", false, {},
       true, {"Jones.TIF:644", "Jones.TXT:644"}, "Jones.TXT", "text of Smith\r\n", "/Jones.TIF|1;/Jones.TIF|1"},
      {"shared with a checked-in record, appended elsewhere: both records follow the pages",
       {{"in/a.tif", 0644, nullptr}, {"out/Smith.TIF", 0644, nullptr}}, "1", "Smith", true, {}, true,
       {"Smith.TIF:644"}, nullptr, nullptr, "/Smith.TIF|1;/Smith.TIF|1"},
      {"shared with a record another station holds: refused, nothing changes",
       {{"out/Smith.TIF", 0644, nullptr}, {"out/Smith.TXT", 0644, "text of Smith\r\n"}}, "bob", "Jones", false, {},
       false, {"Smith.TIF:644", "Smith.TXT:644"}, "Smith.TXT", "text of Smith\r\n",
       "/Smith.TIF|alice;/Smith.TIF|bob"},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    db_.Execute(QStringLiteral("DELETE FROM Docs"));
    EmptyFolders();
    for (const File& f : c.files) {
      if (f.text)
        root.Write(f.path, f.text);
      else
        Pages(Dir(f.path), 2, 100);
      SetMode(Dir(f.path), f.mode);
    }
    const QString recordFile = QString::fromUtf8(c.files.front().path).section('/', 1);
    db_.Insert(QStringLiteral("Docs"), {{"ImagePath", "/" + recordFile}, {"Rev", "alice"}, {"Batch", "B1"}});
    if (c.sharedBy)
      db_.Insert(QStringLiteral("Docs"), {{"ImagePath", "/" + recordFile}, {"Rev", c.sharedBy}, {"Batch", "B1"}});
    EXPECT_EQ(StartAndSave(c.typed, c.multiPage, c.answer),
              c.saved ? quillmark::SaveOutcome::RecordSaved : quillmark::SaveOutcome::Failed);

    EXPECT_EQ(Modes(Dir("out")), c.out);
    EXPECT_EQ(FilesIn(Dir("in")), QStringList{});
    if (c.textFile) {
      EXPECT_EQ(testing_support::ReadAll(Dir("out/") + c.textFile), c.text);
    }
    EXPECT_EQ(update_testing::ReadBack(*backend_, "SELECT ImagePath || '|' || Rev FROM Docs ORDER BY ID"), c.rows);
    // Every record names a file that is there.
    for (const QString& row : c.rows.split(u';'))
      EXPECT_TRUE(QFile::exists(Dir("out") + row.section(u'|', 0, 0))) << row.toStdString();
    if (!c.saved) {
      EXPECT_EQ(Titles(), QStringList{"Error saving index"});
      EXPECT_TRUE(Texts().value(0).contains("which bob holds")) << Texts().value(0).toStdString();
    }
    records_.Close();
  }
}

// Mark for Deletion and Duplicate Page on a file that another record also
// names: the record goes but the file and its text stay; the duplicate is
// refused naming that record.
TEST_P(UpdateSaveTest, DeleteAndDuplicateLeaveAFileAnotherRecordNames) {
  qm.job.FilenameSeparator = QStringLiteral("_");
  qm.job.OutputFolder = Dir("in");
  AddRecord("a.tif", 1);
  root.Write("in/a.TXT", "text of a\r\n");
  db_.Insert(QStringLiteral("Docs"), {{"ImagePath", "/a.tif"}, {"Rev", "1"}, {"Batch", "B1"}});
  AddRecord("b.tif", 1);
  Start();
  prompter.QueueInput(QStringLiteral("2"));
  quillmark::mIndexDuplicate_Click(qm);
  EXPECT_EQ(FilesIn(Dir("in")), (QStringList{"a.TXT", "a.tif", "b.tif"}));
  EXPECT_TRUE(Texts().last().contains("is also named by the record")) << Texts().last().toStdString();
  const QString byId = QStringLiteral("SELECT ImagePath || '|' || Rev FROM Docs ORDER BY ID");
  EXPECT_EQ(update_testing::ReadBack(*backend_, byId), "/a.tif|alice;/a.tif|1;/b.tif|alice");

  prompter.Clear();
  prompter.QueueAnswer(MsgResult::Yes);
  quillmark::mIndexDelete_Click(qm);
  EXPECT_EQ(Titles(), QStringList{"Confirm Delete"}) << Texts().join(u'|').toStdString();
  EXPECT_EQ(update_testing::ReadBack(*backend_, byId), "/a.tif|1;/b.tif|alice");
  EXPECT_EQ(Widths(Dir("in/a.tif")), QStringList{"100"});
  EXPECT_EQ(testing_support::ReadAll(Dir("in/a.TXT")), "text of a\r\n");
}

// Mark for Deletion, on another machine, of a record whose save stopped
// with its pages placed and its row not stored: the record and its file go,
// and so do exactly the pages that save left in the document, with their
// text; the document's own page and text stay.
TEST_P(UpdateSaveTest, DeletingARecordRemovesThePagesOfAStoppedSaveOfIt) {
  qm.job.OutputMultiPage = true;
  AddRecord("a.tif", 2);
  root.Write("in/a.TXT", "text of a\n");
  Pages(Dir("out/Smith.TIF"), 1, 300);
  root.Write("out/Smith.TXT", "the document's own text\n");
  StopAliceSave(SaveStop::PagesPlaced);
  ASSERT_EQ(Widths(Dir("out/Smith.TIF")), (QStringList{"300", "100", "100"}));
  const update_testing::StateFolder otherMachine(Dir("state-2"));
  Start();
  ASSERT_EQ(qm.AsNamed(qm.batch.CurrentFile), Dir("in") + "/a.tif");
  prompter.QueueAnswer(MsgResult::Yes);
  quillmark::mIndexDelete_Click(qm);
  EXPECT_EQ(Rows(), "");
  EXPECT_EQ(Widths(Dir("out/Smith.TIF")), QStringList{"300"});
  EXPECT_EQ(testing_support::ReadAll(Dir("out/Smith.TXT")), "the document's own text\n");
  EXPECT_FALSE(QFile::exists(Dir("in/a.tif")));
  EXPECT_EQ(HiddenFiles(Dir("in")), QStringList{});
  EXPECT_EQ(HiddenFiles(Dir("out")), QStringList{});
}

// Mark for Deletion and Duplicate Page wait for the lock a save to the
// record's file holds (here another thread's, as another station's) and
// touch neither file nor record before they have it.
TEST_P(UpdateSaveTest, DeleteAndDuplicateWaitForTheFilesLock) {
  qm.job.FilenameSeparator = QStringLiteral("_");
  qm.job.OutputFolder = Dir("in");  // the copies are stored relative to it
  for (const bool deleting : {true, false}) {
    SCOPED_TRACE(deleting ? "Mark for Deletion" : "Duplicate Page");
    db_.Execute(QStringLiteral("DELETE FROM Docs"));
    EmptyFolders();
    AddRecord("a.tif", 1);
    AddRecord("b.tif", 1);
    Start();
    const QString file = Dir("in/a.tif");
    HeldElsewhere holder(file);
    // The first yield while the other holder still has the lock: what the
    // command had done by then.
    std::optional<QString> whileHeld;
    pump.onYield = [&](int) {
      if (whileHeld) return;
      whileHeld = FilesIn(Dir("in")).join(u',') + u' ' + Rows();
      holder.Let();
    };
    prompter.Clear();
    if (deleting) {
      prompter.QueueAnswer(MsgResult::Yes);
      quillmark::mIndexDelete_Click(qm);
    } else {
      prompter.QueueInput(QStringLiteral("2"));
      quillmark::mIndexDuplicate_Click(qm);
    }
    holder.Join();  // in case the command never waited
    pump.onYield = nullptr;
    EXPECT_EQ(whileHeld.value_or("never waited"), "a.tif,b.tif /a.tif||alice;/b.tif||alice");
    EXPECT_EQ(FilesIn(Dir("in")), deleting ? QStringList{"b.tif"} : (QStringList{"a_0001.TIF", "a_0002.TIF", "b.tif"}));
    EXPECT_EQ(Rows(), deleting ? QStringLiteral("/b.tif||alice")
                               : "/a_0002.TIF||alice;/b.tif||alice;" + Dir("in") + "/a_0001.TIF||alice");
    EXPECT_EQ(Titles().filter("Error"), QStringList{});
    records_.Close();
  }
}

// A save waiting for a document another station holds keeps its record the
// current one: meanwhile the record bar's buttons, Save Index and Mark for
// Deletion change nothing, and once the document is let go the record the
// save began on is the one stored.
TEST_P(UpdateSaveTest, WhileASaveWaitsForItsDocumentTheRecordStaysCurrent) {
  AddRecord("a.tif", 1, "0");
  AddRecord("b.tif", 1, "0");
  qm.job.OutputMultiPage = true;
  Pages(Dir("out/Smith.TIF"), 1, 300);
  UseData1();
  ASSERT_EQ(quillmark::RunJob(qm).end, quillmark::JobEnd::HandedToOperator);
  ASSERT_EQ(qm.AsNamed(qm.batch.CurrentFile), Dir("in") + "/a.tif");
  quillmark::DataControl& data = qm.Data1();
  HeldElsewhere holder(Dir("out/Smith.TIF"));
  std::optional<QString> whileHeld;
  pump.onYield = [&](int) {
    if (whileHeld) return;
    const qint32 before = data.Records().AbsolutePosition();
    for (auto button : {quillmark::RecordButton::Next, quillmark::RecordButton::Last}) data.Click(button);
    data.MoveNext();
    quillmark::mIndexDelete_Click(qm);
    whileHeld = QStringLiteral("waiting=%1 moved=%2 file=%3 rows=%4")
                    .arg(data.SaveWaiting)
                    .arg(data.Records().AbsolutePosition() - before)
                    .arg(qm.AsNamed(qm.batch.CurrentFile).section('/', -1), Rows());
    holder.Let();
  };
  qm.panel.box(0).text = QStringLiteral("Smith");
  prompter.QueueAnswer(MsgResult::Yes);  // should Mark for Deletion ask, it is answered
  EXPECT_EQ(Save(), quillmark::SaveOutcome::RecordSaved);
  holder.Join();  // in case the save never waited
  pump.onYield = nullptr;
  EXPECT_EQ(whileHeld.value_or("never waited"), "waiting=1 moved=0 file=a.tif rows=/a.tif||alice;/b.tif||alice");
  EXPECT_EQ(data.SaveWaiting, 0);
  EXPECT_EQ(Rows(), "/Smith.TIF|Smith|1;/b.tif||alice");
  EXPECT_EQ(Widths(Dir("out/Smith.TIF")), (QStringList{"300", "100"}));
  EXPECT_EQ(qm.AsNamed(qm.batch.CurrentFile), Dir("in") + "/b.tif");
  EXPECT_EQ(Titles().filter("Confirm Delete"), QStringList{});
}

// End Job in the middle of a batch of checked-out records of a job with a
// batch tracking table, with no save under way, or while Save Index waits
// for the document another program holds: the records the job claimed and
// did not save go back to the level they were taken at (the batch log's
// check-in), and none is left holding the user's ID.
TEST_P(UpdateSaveTest, EndJobReturnsTheClaimedRecordsWithOrWithoutAWaitingSave) {
  db_.Execute(QStringLiteral("CREATE TABLE BatchLog (ID %1, BatchID VARCHAR(64), Username VARCHAR(64), "
                             "BatchStart %2, BatchEnd %2, BatchTime NUMERIC(10,2), BatchPages INTEGER, "
                             "Revision VARCHAR(16))")
                  .arg(backend_->AutoKeyType(), backend_->TimestampType()));
  qm.job.DbBatchLogTable = QStringLiteral("BatchLog");
  for (const bool waiting : {false, true}) {
    SCOPED_TRACE(waiting ? "a save waiting" : "no save under way");
    db_.Execute(QStringLiteral("DELETE FROM Docs"));
    EmptyFolders();
    prompter.Clear();
    AddRecord("a.tif", 1, "0");
    AddRecord("b.tif", 1, "0");
    qm.job.OutputMultiPage = true;
    Pages(Dir("out/Smith.TIF"), 1, 300);
    UseData1();
    ASSERT_EQ(quillmark::RunJob(qm).end, quillmark::JobEnd::HandedToOperator);
    ASSERT_EQ(Rows(), "/a.tif||alice;/b.tif||alice");
    if (!waiting) {
      prompter.QueueAnswer(MsgResult::Yes);  // "Clear current batch?"
      quillmark::EndJob(qm, false);
      EXPECT_EQ(Rows(), "/a.tif||0;/b.tif||0");
      continue;
    }
    HeldElsewhere holder(Dir("out/Smith.TIF"));
    bool ended = false;
    pump.onYield = [&](int) {
      if (ended) return;
      ended = true;
      prompter.QueueAnswer(MsgResult::Yes);  // "Clear current batch?"
      quillmark::EndJob(qm, false);
      holder.Let();
    };
    qm.panel.box(0).text = QStringLiteral("Smith");
    Save();
    holder.Join();  // in case the save never waited
    pump.onYield = nullptr;
    EXPECT_TRUE(ended);
    EXPECT_EQ(update_testing::ReadBack(*backend_, "SELECT COUNT(*) FROM Docs WHERE Rev = 'alice'"), "0") << Rows().toStdString();
    // The typed value stored as End Job stores it; the save, whose batch
    // ended while it waited, moved nothing.
    EXPECT_EQ(Rows(), "/a.tif|Smith|0;/b.tif||0");
    EXPECT_EQ(Widths(Dir("out/Smith.TIF")), QStringList{"300"});
    EXPECT_EQ(Widths(Dir("in/a.tif")), QStringList{"100"});
  }
}

// The whole way on the data control: the job checks the waiting records out,
// each Save Index on the shown record stores, renames and checks it in, and
// the last one ends the batch with Data1 closed.
TEST_P(UpdateSaveTest, AJobChecksOutSavesAndChecksInThroughData1) {
  AddRecord("a.tif", 1, "0");
  AddRecord("b.tif", 2, "0");
  AddRecord("c.tif", 1, "0");
  UseData1();
  ASSERT_EQ(quillmark::RunJob(qm).end, quillmark::JobEnd::HandedToOperator);
  EXPECT_EQ(Rows(), "/a.tif||alice;/b.tif||alice;/c.tif||alice");
  EXPECT_EQ(qm.AsNamed(qm.batch.CurrentFile), Dir("in") + "/a.tif");
  prompter.QueueAnswer(MsgResult::Yes);
  quillmark::mIndexDelete_Click(qm);
  EXPECT_EQ(qm.AsNamed(qm.batch.CurrentFile), Dir("in") + "/b.tif");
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

// Delete on the data control of the last record the station checked out:
// the record and its file go, and nothing says the delete failed.
TEST_P(UpdateSaveTest, DeletingTheLastCheckedOutRecordSaysNoError) {
  AddRecord("a.tif", 1, "0");
  UseData1();
  ASSERT_EQ(quillmark::RunJob(qm).end, quillmark::JobEnd::HandedToOperator);
  ASSERT_EQ(qm.AsNamed(qm.batch.CurrentFile), Dir("in") + "/a.tif");
  prompter.QueueAnswer(MsgResult::Yes);
  quillmark::mIndexDelete_Click(qm);
  EXPECT_EQ(Titles(), QStringList{"Confirm Delete"}) << Texts().join('\n').toStdString();
  EXPECT_EQ(Rows(), "");
  EXPECT_FALSE(QFile::exists(Dir("in/a.tif")));
}

// The save with the program's appender over the names a new user meets: the
// record's own file in another letter case, an existing document whose
// extension is in lower case or whose name is in another case, with each
// answer to "Replace". Every page ends in the file the record names, the
// record's old file is gone, and no hidden file is left.
TEST_P(UpdateSaveTest, EveryPageEndsInTheFileTheRecordNames) {
  struct Case {
    const char* name;
    const char* recordFile;  // the record's file, 2 pages 100 wide: "out/..." or "in/..."
    const char* existing;    // a document of 1 page 300 wide in the output folder
    const char* typed;
    bool multiPage;
    std::optional<MsgResult> answer;  // to "Replace"; none: never asked
    const char* named;                // the path the record stores
    QStringList widths;               // of the file it names
  };
  const QStringList mine = {"100", "100"};
  const QStringList appended = {"300", "100", "100"};
  const std::vector<Case> cases = {
      {"its own file, name in capitals", "out/acme.TIF", nullptr, "ACME", true, {}, "/ACME.TIF", mine},
      {"its own file, name in capitals, single-page", "out/acme.TIF", nullptr, "ACME", false, {}, "/ACME.TIF", mine},
      {"its own file, extension in lower case", "out/Smith.tif", nullptr, "Smith", true, {}, "/Smith.TIF", mine},
      {"its own file, extension in lower case, single-page",
       "out/Smith.tif",
       nullptr,
       "Smith",
       false,
       {},
       "/Smith.TIF",
       mine},
      {"a document .tif, appended", "in/a.tif", "Smith.tif", "Smith", true, {}, "/Smith.tif", appended},
      {"a document .tif, Yes", "in/a.tif", "Smith.tif", "Smith", false, MsgResult::Yes, "/Smith.tif", mine},
      {"a document .tif, No", "in/a.tif", "Smith.tif", "Smith", false, MsgResult::No, "/Smith.tif", appended},
      {"a document .tif, Cancel", "in/a.tif", "Smith.tif", "Smith", false, MsgResult::Cancel, nullptr, mine},
      {"a document in capitals, appended", "in/a.tif", "SMITH.TIF", "Smith", true, {}, "/SMITH.TIF", appended},
      {"typed in lower case, appended", "in/a.tif", "Smith.TIF", "smith", true, {}, "/Smith.TIF", appended},
      {"typed in lower case, Yes", "in/a.tif", "Smith.TIF", "smith", false, MsgResult::Yes, "/Smith.TIF", mine},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    db_.Execute(QStringLiteral("DELETE FROM Docs"));
    EmptyFolders();
    const QString recordFile = QString::fromUtf8(c.recordFile);
    AddRecordIn(recordFile.section('/', 0, 0), recordFile.section('/', 1), 2);
    if (c.existing) Pages(Dir("out/") + c.existing, 1, 300);
    EXPECT_EQ(StartAndSave(c.typed, c.multiPage, c.answer), quillmark::SaveOutcome::RecordSaved);

    const QString named = c.named ? QString::fromUtf8(c.named) : Dir(recordFile);
    EXPECT_EQ(Rows(), named + "|" + c.typed + "|1");
    EXPECT_EQ(Widths(c.named ? Dir("out") + named : named), c.widths);
    // Nothing else holds a page: the record's old file went with its move
    // (a cancelled rename leaves both documents as they were).
    QStringList files = FilesIn(Dir("out")) + FilesIn(Dir("in"));
    QStringList expected{named.section('/', -1)};
    if (!c.named) expected.prepend(c.existing);
    EXPECT_EQ(files, expected);
    EXPECT_EQ(HiddenFiles(Dir("out")), QStringList{});
    EXPECT_EQ(HiddenFiles(Dir("in")), QStringList{});
    QStringList titles;
    if (c.answer) titles << "Replace " + Dir("out/") + c.existing;
    titles << "Batch Complete!";
    EXPECT_EQ(Titles(), titles);
    records_.Close();
  }
}

// Two stations save to one document at once: station B's save comes while
// station A is inside its save (its appender holds it there). B waits for
// A's lock on the document, then appends to what A left: every page of
// both records in the document, both inputs gone, both records naming it.
TEST_P(UpdateSaveTest, TwoStationsSavingToOneDocumentKeepEveryPage) {
  qm.job.OutputMultiPage = true;
  AddRecord("a.tif", 2);
  Pages(Dir("out/Smith.TIF"), 1, 300);
  OtherStation b(qm);
  b.qm.batch.LoginUserId = QStringLiteral("bob");
  AddRecordIn("in", "b.tif", 1, "bob", 200);
  Connection bDb;
  bDb.Open(backend_->ConnectionString());
  StationRecords bRecords(b.qm, bDb);
  quillmark::InstallUpdateModeRecords(b.qm, [&bRecords](quillmark::QuillmarkState&) {
    return std::shared_ptr<quillmark::UpdateRecords>(&bRecords, [](quillmark::UpdateRecords*) {});
  });

  Gate aInside;
  Gate bWaiting;
  // B tells when it yields: it is waiting for A's lock.
  b.pump.onYield = [&](int) { bWaiting.Open(); };
  // A's appender is the program's, held inside A's save until B waits.
  quillmark::InstallUpdateModeRecords(
      qm,
      [this](quillmark::QuillmarkState&) {
        return std::shared_ptr<quillmark::UpdateRecords>(&records_, [](quillmark::UpdateRecords*) {});
      },
      [&](quillmark::QuillmarkState& state, const QString& source, const QString& target) {
        aInside.Open();
        bWaiting.Wait();
        return quillmark::AppendRecordImage(state, source, target);
      });

  Start();
  b.qm.batch.JobIdle = false;
  b.qm.batch.CurrentFileIndex = 0;
  b.qm.batch.LastFileIndex = 0;
  b.qm.batch.IndexValues = quillmark::IndexValueList(3);
  bRecords.Open();
  qm.panel.box(0).text = QStringLiteral("Smith");
  b.qm.panel.box(0).text = QStringLiteral("Smith");
  prompter.QueueAnswer(MsgResult::No);
  b.prompter.QueueAnswer(MsgResult::No);
  quillmark::SaveOutcome bOutcome = quillmark::SaveOutcome::Failed;
  std::thread stationB([&] {
    aInside.Wait();
    bOutcome = quillmark::cmdSetIndex_Click(b.qm, QStringLiteral("Save Index"));
    bWaiting.Open();  // in case B never waited: A must not wait for ever
  });
  const quillmark::SaveOutcome aOutcome = Save();
  stationB.join();
  bRecords.Close();

  EXPECT_EQ(aOutcome, quillmark::SaveOutcome::RecordSaved);
  EXPECT_EQ(bOutcome, quillmark::SaveOutcome::RecordSaved);
  EXPECT_GT(b.pump.yields, 0);  // B did wait for A
  EXPECT_EQ(Widths(Dir("out/Smith.TIF")), (QStringList{"300", "100", "100", "200"}));
  EXPECT_EQ(Rows(), "/Smith.TIF|Smith|1;/Smith.TIF|Smith|1");
  EXPECT_EQ(FilesIn(Dir("in")), QStringList{});
  EXPECT_EQ(HiddenFiles(Dir("out")), QStringList{});
  EXPECT_EQ(Titles(), QStringList{"Batch Complete!"});
}

// A save a killed station left half done: its temporaries beside the target,
// from before this batch, go with the next save there; a lock file of the
// old form naming a process that no longer runs holds nothing, and is left
// as it is.
TEST_P(UpdateSaveTest, WhatAKilledSaveLeftIsClearedByTheNextSave) {
  qm.job.OutputMultiPage = true;
  AddRecord("a.tif", 2);
  Pages(Dir("out/Smith.TIF"), 1, 300);
  root.Write("out/.smith.tif.qmlock", LockOfAStoppedProcess());
  root.Write("out/.~Smith.k1LLed.TIF", "half a copy");
  qm.batch.BatchStartTime = QDateTime::currentDateTime().addSecs(60);
  Start();
  qm.panel.box(0).text = QStringLiteral("Smith");
  prompter.QueueAnswer(MsgResult::No);
  EXPECT_EQ(Save(), quillmark::SaveOutcome::RecordSaved);
  EXPECT_EQ(Widths(Dir("out/Smith.TIF")), (QStringList{"300", "100", "100"}));
  EXPECT_EQ(HiddenFiles(Dir("out")), QStringList{".smith.tif.qmlock"});
}

// A save stopped before it wrote its own record left the new files it was
// building beside its target (this account's, hidden, named by no record):
// the next start of any station of the account removes them, and leaves
// what a save keeps aside (its own record's to judge).
TEST_P(UpdateSaveTest, WhatASaveStoppedBeforeItsRecordLeftGoesAtTheNextStart) {
  Pages(Dir("out/Smith.TIF"), 1, 300);
  root.Write("out/.~Smith.k1LLed.TIF", "half a new document");
  root.Write("out/.~Smith.k1LLed.TXT", "half a new text");
  root.Write("out/.~Smith.kept.k1LLed.TIF", "what a save keeps aside");
  for (const char* name : {".~Smith.k1LLed.TIF", ".~Smith.k1LLed.TXT", ".~Smith.kept.k1LLed.TIF"}) {
    QFile file(Dir(QStringLiteral("out/") + name));
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    ASSERT_TRUE(file.setFileTime(QDateTime::currentDateTime().addSecs(-60), QFileDevice::FileModificationTime));
  }
  EXPECT_EQ(StartJobAt("alice", "home-b"), std::vector<QString>{});
  EXPECT_EQ(HiddenFiles(Dir("out")), QStringList{".~Smith.kept.k1LLed.TIF"});
  EXPECT_EQ(Widths(Dir("out/Smith.TIF")), QStringList{"300"});
}

// A station killed between putting its file in place and storing its record
// (its record store waits on a row another connection holds). Whether the
// server then drops the store or still makes it, the record names a file
// holding its pages, and the next save of this user's job finishes or
// undoes what the killed save left, from the record the killed save kept in
// the user's own state folder, so each page is in the document once.
TEST_P(UpdateSaveTest, AStationKilledInsideItsSaveLeavesNothingLostOrTwice) {
  if (GetParam() != data_testing::Kind::PostgreSQL) GTEST_SKIP() << "SQLite makes a waiting writer fail, not wait";
  qm.job.OutputMultiPage = true;
  struct Case {
    const char* name;
    bool storeDropped;  // the server ends the killed station's session before the row is free
    QString afterKill;  // the rows then
    QString rows;       // after the next save ("Smith" on the first record still held)
    QStringList widths;
  };
  const std::vector<Case> cases = {
      {"store dropped", true, "/a.tif||alice;/b.tif||alice", "/Smith.TIF|Smith|1;/b.tif||alice", {"300", "100", "100"}},
      {"store made after the kill",
       false,
       "/Smith.TIF|Smith|1;/b.tif||alice",
       "/Smith.TIF|Smith|1;/Smith.TIF|Smith|1",
       {"300", "100", "100", "200"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    db_.Execute(QStringLiteral("DELETE FROM Docs"));
    EmptyFolders();
    AddRecord("a.tif", 2);
    AddRecordIn("in", "b.tif", 1, "alice", 200);
    Pages(Dir("out/Smith.TIF"), 1, 300);
    {
      platform::data::Transaction hold(db_);
      RecordSet held;
      held.Open(db_, QStringLiteral("SELECT * FROM Docs FOR UPDATE"));
      const pid_t child = fork();
      if (child == 0) {
        // The other station: a state and connection of its own.
        OtherStation station(qm);
        Connection db;
        db.Open(backend_->ConnectionString());
        StationRecords records(station.qm, db);
        quillmark::InstallUpdateModeRecords(station.qm, [&records](quillmark::QuillmarkState&) {
          return std::shared_ptr<quillmark::UpdateRecords>(&records, [](quillmark::UpdateRecords*) {});
        });
        station.qm.batch.JobIdle = false;
        station.qm.batch.CurrentFileIndex = 0;
        station.qm.batch.LastFileIndex = 0;
        station.qm.batch.IndexValues = quillmark::IndexValueList(3);
        records.Open();
        station.qm.panel.box(0).text = QStringLiteral("Smith");
        quillmark::cmdSetIndex_Click(station.qm, QStringLiteral("Save Index"));
        _exit(3);  // the store should have waited until the kill
      }
      ASSERT_GT(child, 0);
      // Until the station's record store waits for the held row.
      Connection watch;
      watch.Open(backend_->ConnectionString());
      const QString waiting = QStringLiteral(
          "SELECT pid FROM pg_stat_activity WHERE wait_event_type = 'Lock' AND datname = current_database()");
      QVariant backendPid;
      for (;;) {
        RecordSet rows;
        rows.Open(watch, waiting);
        if (!rows.Bof() && !rows.Eof()) {
          backendPid = rows.Value(0);
          break;
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, WNOHANG), 0) << "the station ended by itself";
        QThread::msleep(20);
      }
      kill(child, SIGKILL);
      int status = 0;
      ASSERT_EQ(waitpid(child, &status, 0), child);
      ASSERT_TRUE(WIFSIGNALED(status));
      if (c.storeDropped) {
        watch.Execute(QStringLiteral("SELECT pg_terminate_backend(?)"), {backendPid});
        for (bool gone = false; !gone; QThread::msleep(20)) {
          RecordSet rows;
          rows.Open(watch, QStringLiteral("SELECT COUNT(*) FROM pg_stat_activity WHERE pid = ?"), {backendPid});
          gone = rows.Value(0).toLongLong() == 0;
        }
      }
    }
    // Whether the row was stored after the kill: its session may still be
    // finishing the statement the row was waiting for.
    if (!c.storeDropped)
      for (bool stored = false; !stored; QThread::msleep(20)) stored = Rows() == c.afterKill;
    // What the kill left: the killed station's file whole, its pages also in
    // the document, and no copy of the document kept aside.
    EXPECT_EQ(Rows(), c.afterKill);
    EXPECT_EQ(Widths(Dir("in/a.tif")), (QStringList{"100", "100"}));
    EXPECT_EQ(Widths(Dir("out/Smith.TIF")), (QStringList{"300", "100", "100"}));
    EXPECT_EQ(HiddenFiles(Dir("out")), QStringList{});
    EXPECT_EQ(QDir(quillmark::OwnSaveRecordFolder(qm)).entryList({"save-*"}, QDir::Files).size(), 1);

    prompter.Clear();
    Start();
    qm.panel.box(0).text = QStringLiteral("Smith");
    prompter.QueueAnswer(MsgResult::No);
    EXPECT_EQ(Save(), quillmark::SaveOutcome::RecordSaved);
    EXPECT_EQ(Rows(), c.rows);
    EXPECT_EQ(Widths(Dir("out/Smith.TIF")), c.widths);
    EXPECT_EQ(FilesIn(Dir("in")), c.storeDropped ? QStringList{"b.tif"} : QStringList{});
    EXPECT_EQ(HiddenFiles(Dir("out")), QStringList{});
    records_.Close();
  }
}

// A save stopped with its pages placed and its row not stored: no old copy
// of the document may be put back then, as others may have written it.
TEST_P(UpdateSaveTest, AStoppedSaveIsFinishedOrItsPagesRemovedWhoeverSavesNext) {
  CheckStoppedSaves({
      {"pages placed, bob next", SaveStop::PagesPlaced, false, true, false},
      {"pages placed, bob next, new document", SaveStop::PagesPlaced, true, true, false},
      {"pages placed, from another machine", SaveStop::PagesPlaced, false, false, true},
      {"pages placed, from another machine, new document", SaveStop::PagesPlaced, true, false, true},
      {"pages placed, bob next, then another machine", SaveStop::PagesPlaced, false, true, true},
  });
}

// The same table for a save stopped before anything is placed or after its
// row is stored: nothing to remove, or only its own old file to finish.
TEST_P(UpdateSaveTest, ASaveStoppedBeforeItsPagesOrAfterItsRowLeavesEveryPageOnce) {
  CheckStoppedSaves({
      {"inside the append, bob next", SaveStop::InsideAppend, false, true, false},
      {"inside the append, from another machine", SaveStop::InsideAppend, false, false, true},
      {"row stored, bob next", SaveStop::RowStored, false, true, false},
      {"row stored, bob next, new document", SaveStop::RowStored, true, true, false},
      {"row stored, from another machine", SaveStop::RowStored, false, false, true},
  });
}

// Alice's save of her record stopped with its pages placed and its row not
// stored; the record goes back to the level (as her job's check-in returns
// it) and bob's job claims it. The claim removes exactly the pages alice's
// save left, so the document holds its own page and text alone again, and
// bob saves the record whole under another name. Alice's next save, at her
// own station, finds nothing of that save left to finish.
TEST_P(UpdateSaveTest, ClaimingARecordRemovesThePagesOfASaveOfItNoRowTook) {
  qm.job.OutputMultiPage = true;
  AddRecord("a.tif", 2);
  root.Write("in/a.TXT", "text of a\n");
  AddRecordIn("in", "c.tif", 1, "alice", 50);
  root.Write("in/c.TXT", "text of c\n");
  Pages(Dir("out/Smith.TIF"), 1, 300);
  root.Write("out/Smith.TXT", "the document's own text\n");
  UseData1();  // one job, its data source named, for every station
  StopAliceSave(SaveStop::PagesPlaced);
  ASSERT_EQ(Widths(Dir("out/Smith.TIF")), (QStringList{"300", "100", "100"}));
  db_.Execute(QStringLiteral("UPDATE Docs SET Rev = '0' WHERE ImagePath = '/a.tif'"));

  {
    const update_testing::StateFolder bobsHome(Dir("state-bob"));
    qm.batch.LoginUserId = QStringLiteral("bob");
    ASSERT_EQ(quillmark::RunJob(qm).end, quillmark::JobEnd::HandedToOperator);
    EXPECT_EQ(Widths(Dir("out/Smith.TIF")), QStringList{"300"});
    EXPECT_EQ(testing_support::ReadAll(Dir("out/Smith.TXT")), "the document's own text\n");
    EXPECT_EQ(qm.AsNamed(qm.batch.CurrentFile), Dir("in") + "/a.tif");
    qm.panel.box(0).text = QStringLiteral("Jones");
    prompter.QueueAnswer(MsgResult::No);  // keep the batch open
    EXPECT_EQ(Save(), quillmark::SaveOutcome::RecordSaved);
    EXPECT_EQ(Widths(Dir("out/Jones.TIF")), (QStringList{"100", "100"}));
    EXPECT_EQ(testing_support::ReadAll(Dir("out/Jones.TXT")), "text of a\n");
  }

  qm.batch.LoginUserId = QStringLiteral("alice");
  SaveAs("alice", "state");
  EXPECT_EQ(Widths(Dir("out/Smith.TIF")), (QStringList{"300", "50"}));
  EXPECT_EQ(testing_support::ReadAll(Dir("out/Smith.TXT")), "the document's own text\ntext of c\n");
  EXPECT_EQ(Rows(), "/Jones.TIF|Jones|1;/Smith.TIF|Smith|1");
  EXPECT_EQ(FilesIn(Dir("in")), QStringList{});
  EXPECT_EQ(HiddenFiles(Dir("in")), QStringList{});
  EXPECT_EQ(HiddenFiles(Dir("out")), QStringList{});
  EXPECT_EQ(QDir(quillmark::OwnSaveRecordFolder(qm)).entryList({"save-*"}, QDir::Files), QStringList{});
}

// The same kill just after the record was stored, before the old file went:
// the record names the document, and the next save there removes the old
// file and what was kept aside, whatever it saves itself.
TEST_P(UpdateSaveTest, AStationStoppedAfterItsRecordWasStoredIsFinishedByTheNextSave) {
  qm.job.OutputMultiPage = true;
  AddRecord("a.tif", 2);
  AddRecord("b.tif", 1);
  Pages(Dir("out/Smith.TIF"), 3, 300);  // 300 + a's two pages, as placed
  Pages(Dir("out/.~Smith.AsIdE1.TIF"), 1, 300);
  db_.Execute(QStringLiteral("UPDATE Docs SET ImagePath = '/Smith.TIF', Rev = '1' WHERE ImagePath = '/a.tif'"));
  {
    // The stopped save's own record, as it left it.
    const quillmark::OwnSaveRecord stopped(
        qm, Dir("out/Smith.TIF"),
        {"source=" + Dir("in/a.tif"), "placement=" + Dir("out/Smith.TIF") + "|" + Dir("out/.~Smith.AsIdE1.TIF"),
         "image=/a.tif"});
  }
  Start();
  ASSERT_EQ(qm.AsNamed(qm.batch.CurrentFile), Dir("in") + "/b.tif");
  qm.panel.box(0).text = QStringLiteral("Smith");
  prompter.QueueAnswer(MsgResult::No);
  EXPECT_EQ(Save(), quillmark::SaveOutcome::RecordSaved);
  EXPECT_EQ(update_testing::ReadBack(*backend_,
                                     "SELECT ImagePath || '|' || COALESCE(Name, '') || '|' || Rev FROM Docs "
                                     "ORDER BY ImagePath, COALESCE(Name, '')"),
            "/Smith.TIF||1;/Smith.TIF|Smith|1");
  EXPECT_EQ(Widths(Dir("out/Smith.TIF")), (QStringList{"300", "300", "300", "100"}));
  EXPECT_EQ(FilesIn(Dir("in")), QStringList{});
  EXPECT_EQ(HiddenFiles(Dir("out")), QStringList{});
}

// A stopped save's record outlives a repair that fails (here the query
// whether a record still names the old file): the record stays as it was,
// what it kept aside stays, and this save stops with nothing changed. The
// next save, once the query works, finishes the stopped save and makes its
// own.
TEST_P(UpdateSaveTest, AFailedRepairKeepsTheStoppedSavesRecord) {
  qm.job.OutputMultiPage = true;
  AddRecord("a.tif", 2);
  AddRecord("b.tif", 1);
  Pages(Dir("out/Smith.TIF"), 3, 300);  // 300 + a's two pages, as placed
  Pages(Dir("out/.~Smith.kept.AsIdE1.TIF"), 1, 300);
  db_.Execute(QStringLiteral("UPDATE Docs SET ImagePath = '/Smith.TIF', Rev = '1' WHERE ImagePath = '/a.tif'"));
  {
    const quillmark::OwnSaveRecord stopped(
        qm, Dir("out/Smith.TIF"),
        {"source=" + Dir("in/a.tif"), "placement=" + Dir("out/Smith.TIF") + "|" + Dir("out/.~Smith.kept.AsIdE1.TIF"),
         "image=/a.tif"});
  }
  const QStringList records = QDir(quillmark::OwnSaveRecordFolder(qm)).entryList({"save-*"}, QDir::Files);
  ASSERT_EQ(records.size(), 1);
  const QString record = quillmark::OwnSaveRecordFolder(qm) + "/" + records[0];
  const QByteArray stopped = testing_support::ReadAll(record);
  Start();
  qm.panel.box(0).text = QStringLiteral("Smith");
  qm.job.DbTable = QStringLiteral("NoSuchTable");
  EXPECT_EQ(Save(), quillmark::SaveOutcome::Failed);
  EXPECT_EQ(Titles(), QStringList{"Error saving index"});
  EXPECT_EQ(testing_support::ReadAll(record), stopped);
  EXPECT_EQ(HiddenFiles(Dir("out")), QStringList{".~Smith.kept.AsIdE1.TIF"});
  EXPECT_EQ(FilesIn(Dir("in")), (QStringList{"a.tif", "b.tif"}));
  EXPECT_EQ(Widths(Dir("out/Smith.TIF")), (QStringList{"300", "300", "300"}));

  qm.job.DbTable = QStringLiteral("Docs");
  prompter.Clear();
  prompter.QueueAnswer(MsgResult::No);
  EXPECT_EQ(Save(), quillmark::SaveOutcome::RecordSaved);
  EXPECT_EQ(Widths(Dir("out/Smith.TIF")), (QStringList{"300", "300", "300", "100"}));
  EXPECT_EQ(FilesIn(Dir("in")), QStringList{});
  EXPECT_EQ(HiddenFiles(Dir("out")), QStringList{});
  EXPECT_FALSE(QFile::exists(record));
}

// Another account that can write the shared output folder (the operator's
// own, sticky and open to all) leaves a lock file of the old form beside
// the operator's document: stale, naming this computer and a process that
// ended, with a journal that asks to put back "what was kept aside", and
// its own file under the name the program gives what it keeps aside. The
// operator's save obeys none of it: the document gets the operator's pages
// and stays the operator's file, and the other account's files stay as
// they were.
TEST_P(UpdateSaveTest, FilesAnotherAccountPlantedInTheOutputFolderAreNotActedOn) {
  const uid_t other = 65534;
  qm.job.OutputMultiPage = true;
  AddRecord("a.tif", 2);
  Pages(Dir("out/Smith.TIF"), 1, 300);
  ASSERT_EQ(::chmod(QFile::encodeName(Dir("out")).constData(), 01777), 0);
  const QString aside = Pages(Dir("out/.~Smith.kept.AbCdEf.TIF"), 1, 999);
  const QByteArray planted = LockOfAStoppedProcess(
      QStringLiteral("source=%1\nplacement=%2|%3\nimage=/a.tif\n").arg(Dir("in/a.tif"), Dir("out/Smith.TIF"), aside));
  const QString lock = root.Write("out/.smith.tif.qmlock", planted);
  for (const QString& file : {aside, lock}) ASSERT_EQ(::chown(QFile::encodeName(file).constData(), other, other), 0);
  const QByteArray asideBytes = testing_support::ReadAll(aside);
  Start();
  qm.panel.box(0).text = QStringLiteral("Smith");
  prompter.QueueAnswer(MsgResult::No);
  EXPECT_EQ(Save(), quillmark::SaveOutcome::RecordSaved) << Texts().join('\n').toStdString();
  EXPECT_EQ(Widths(Dir("out/Smith.TIF")), (QStringList{"300", "100", "100"}));
  EXPECT_EQ(QFileInfo(Dir("out/Smith.TIF")).ownerId(), ::geteuid());
  EXPECT_EQ(Rows(), "/Smith.TIF|Smith|1");
  EXPECT_EQ(testing_support::ReadAll(lock), planted);
  EXPECT_EQ(testing_support::ReadAll(aside), asideBytes);
  for (const QString& file : {aside, lock}) EXPECT_EQ(QFileInfo(file).ownerId(), other);
  EXPECT_EQ(HiddenFiles(Dir("out")), (QStringList{".smith.tif.qmlock", ".~Smith.kept.AbCdEf.TIF"}));
  EXPECT_EQ(Titles(), QStringList{"Batch Complete!"});
}

// Ending the job in "Update" mode, each way the operator can: the value
// typed into the shown record is stored in it.
TEST_P(UpdateSaveTest, EndingTheJobStoresTheTypedValue) {
  struct Case {
    const char* name;
    std::function<void(quillmark::QuillmarkState&)> end;
  };
  const std::vector<Case> cases = {
      {"End Job", [](quillmark::QuillmarkState& state) { quillmark::EndJob(state, false); }},
      {"Clear",
       [](quillmark::QuillmarkState& state) { quillmark::cmdSetAll_Click(state, QStringLiteral("Clear"), {}); }},
  };
  UseData1();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    db_.Execute(QStringLiteral("DELETE FROM Docs"));
    AddRecord("a.tif", 1, "0");
    ASSERT_EQ(quillmark::RunJob(qm).end, quillmark::JobEnd::HandedToOperator);
    qm.panel.box(0).text = QStringLiteral("Typed");
    prompter.Clear();
    prompter.QueueAnswer(MsgResult::Yes);  // Clear current batch?
    c.end(qm);
    EXPECT_EQ(Titles(), QStringList{"End Job"});
    EXPECT_TRUE(qm.batch.JobIdle);
    EXPECT_EQ(Rows(), "/a.tif|Typed|alice");
  }
}

// Two stations logged in under one user ID: the second is told at job start
// that the ID's records are in use and opens none of them; once the first
// ends, the next start resumes them. A lock left by a station that stopped
// does not hold them.
TEST_P(UpdateSaveTest, TwoStationsUnderOneUserIdNeverShareRecords) {
  UseData1();
  for (const char* f : {"a.tif", "b.tif", "c.tif", "d.tif"}) AddRecord(f, 1, "0");
  qm.job.MaxFilesPerJob = 2;
  ASSERT_EQ(quillmark::RunJob(qm).end, quillmark::JobEnd::HandedToOperator);
  EXPECT_EQ(qm.Data1().Records().RecordCount(), 2);

  OtherStation b(qm);
  b.qm.job.TempFolder = Dir("temp-b");  // a station of its own, not a second run in A's folder
  quillmark::InstallDatabaseModes(b.qm);
  quillmark::InstallUpdateModeRecords(b.qm);
  EXPECT_NE(quillmark::RunJob(b.qm).end, quillmark::JobEnd::HandedToOperator);
  EXPECT_FALSE(b.qm.Data1().IsOpen());
  const std::vector<QString> told = b.prompter.MessageTexts();
  ASSERT_EQ(told.size(), 1u);  // that, and no search result
  EXPECT_TRUE(told.front().contains("The records of user ID alice are in use at another station: "))
      << told.front().toStdString();
  EXPECT_EQ(Rows(), "/a.tif||alice;/b.tif||alice;/c.tif||0;/d.tif||0");

  // A saves one record and ends; B then resumes the one A still held.
  qm.panel.box(0).text = QStringLiteral("Smith");
  prompter.QueueAnswer(MsgResult::Yes);  // Replace? (none) / Batch Complete? (not reached)
  Save();
  prompter.Clear();
  prompter.QueueAnswer(MsgResult::Yes);
  quillmark::EndJob(qm, false);
  b.prompter.Clear();
  ASSERT_EQ(quillmark::RunJob(b.qm).end, quillmark::JobEnd::HandedToOperator);
  EXPECT_EQ(b.qm.Data1().Records().RecordCount(), 1);
  EXPECT_EQ(b.qm.AsNamed(b.qm.batch.CurrentFile), Dir("in") + "/b.tif");
  quillmark::EndJob(b.qm, true);

  // A lock file of the old form, as a station that stopped left it, holds
  // nothing and is left as it is.
  root.Write("out/.qmuser.alice.lock", LockOfAStoppedProcess());
  ASSERT_EQ(quillmark::RunJob(b.qm).end, quillmark::JobEnd::HandedToOperator);
  quillmark::EndJob(b.qm, true);
  EXPECT_EQ(HiddenFiles(Dir("out")), QStringList{".qmuser.alice.lock"});
}

// A station whose connection to the database ended (the server ended its
// session, and with it the user ID's advisory lock) finds another station
// under that ID working on the records: it stores nothing more, moves no
// file and checks nothing in, and says why; the other station's saves go on.
// A kernel lock beside a file database ends only with its process.
TEST_P(UpdateSaveTest, AStationThatLostItsUserLockWritesNothingMore) {
  if (GetParam() != data_testing::Kind::PostgreSQL) GTEST_SKIP() << "a kernel lock ends only with its holder";
  UseData1();
  db_.Execute(QStringLiteral("CREATE TABLE BatchLog (ID %1, BatchID VARCHAR(64), Username VARCHAR(64), "
                             "BatchStart %2, BatchEnd %2, BatchTime NUMERIC(10,2), BatchPages INTEGER, "
                             "Revision VARCHAR(16))")
                  .arg(backend_->AutoKeyType(), backend_->TimestampType()));
  qm.job.DbBatchLogTable = QStringLiteral("BatchLog");
  for (const char* f : {"a.tif", "b.tif"}) AddRecord(f, 1, "0");
  ASSERT_EQ(quillmark::RunJob(qm).end, quillmark::JobEnd::HandedToOperator);
  {
    // The server ends the session that holds the user ID's lock.
    RecordSet holders;
    holders.Open(db_, QStringLiteral("SELECT pid FROM pg_locks WHERE locktype = 'advisory' AND granted AND "
                                     "database = (SELECT oid FROM pg_database WHERE datname = current_database())"));
    ASSERT_FALSE(holders.Eof());
    const QVariant holder = holders.Value(0);
    holders.Close();
    db_.Execute(QStringLiteral("SELECT pg_terminate_backend(?)"), {holder});
    for (bool gone = false; !gone; QThread::msleep(20)) {
      RecordSet rows;
      rows.Open(db_, QStringLiteral("SELECT COUNT(*) FROM pg_stat_activity WHERE pid = ?"), {holder});
      gone = rows.Value(0).toLongLong() == 0;
    }
  }
  OtherStation b(qm);
  b.qm.job.TempFolder = Dir("temp-b");
  quillmark::InstallDatabaseModes(b.qm);
  quillmark::InstallUpdateModeRecords(b.qm);
  ASSERT_EQ(quillmark::RunJob(b.qm).end, quillmark::JobEnd::HandedToOperator)
      << b.prompter.MessageTexts().front().toStdString();
  EXPECT_EQ(b.qm.Data1().Records().RecordCount(), 2);

  // Save Index, then End Job: the record keeps its value, the file its place.
  prompter.Clear();
  qm.panel.box(0).text = QStringLiteral("Smith");
  EXPECT_EQ(Save(), quillmark::SaveOutcome::Failed);
  const QString whose = QStringLiteral(
      "The records of user ID alice are no longer this station's: its connection to the database, which held "
      "their lock, ended");
  ASSERT_EQ(Titles(), QStringList{"Error saving index"});
  EXPECT_TRUE(Texts().front().contains(whose)) << Texts().front().toStdString();
  EXPECT_TRUE(Texts().front().contains("Nothing was stored")) << Texts().front().toStdString();
  prompter.Clear();
  prompter.QueueAnswer(MsgResult::Yes);  // Clear current batch?
  EXPECT_TRUE(quillmark::EndJob(qm, false));
  EXPECT_EQ(Titles(), (QStringList{"End Job", "Quillmark Error", "Records Not Checked In"}));
  EXPECT_TRUE(Texts().last().contains(whose)) << Texts().last().toStdString();
  EXPECT_EQ(Rows(), "/a.tif||alice;/b.tif||alice");
  EXPECT_EQ(FilesIn(Dir("in")), (QStringList{"a.tif", "b.tif"}));
  EXPECT_EQ(FilesIn(Dir("out")), QStringList{});

  // The station that has them saves and hands them on.
  b.qm.panel.box(0).text = QStringLiteral("Smith");
  EXPECT_EQ(quillmark::cmdSetIndex_Click(b.qm, QStringLiteral("Save Index")), quillmark::SaveOutcome::RecordSaved)
      << b.prompter.MessageTexts().back().toStdString();
  EXPECT_EQ(Rows(), "/Smith.TIF|Smith|1;/b.tif||alice");
  b.prompter.QueueAnswer(MsgResult::Yes);
  EXPECT_TRUE(quillmark::EndJob(b.qm, false));
  EXPECT_EQ(Rows(), "/Smith.TIF|Smith|1;/b.tif|Smith|0");  // carried into the next record, as ever
  EXPECT_EQ(HiddenFiles(Dir("out")), QStringList{});
}

// Past the last record there is no record: the boxes are black, as with a
// record that cannot be read, not blue as for a record still held.
TEST_P(UpdateSaveTest, PastTheLastRecordTheBoxesAreBlack) {
  UseData1();
  AddRecord("a.tif", 1, "0");
  ASSERT_EQ(quillmark::RunJob(qm).end, quillmark::JobEnd::HandedToOperator);
  EXPECT_EQ(quillmark::ColourFor(qm, 0), quillmark::BoxColour::Blue);  // held, not yet saved
  qm.Data1().Records().MoveNext();
  ASSERT_TRUE(qm.Data1().Records().Eof());
  EXPECT_EQ(quillmark::ColourFor(qm, 0), quillmark::BoxColour::Black);
  quillmark::EndJob(qm, true);
}

// This user's note beside a record's file in the input folder.
QString NoteBeside(const QString& file) {
  return QFileInfo(file).absolutePath() + "/.~" + QFileInfo(file).fileName() + "." + QString::number(::geteuid()) +
         ".qmsaves";
}

// A record's file and its text, the document Smith.TIF (one page 300 wide)
// with its text, for the rows of the kill table below.
void UpdateSaveTest::FreshKillTableRow() {
  db_.Execute(QStringLiteral("DELETE FROM Docs"));
  EmptyFolders();
  for (const char* home : {"state", "state-2", "state-bob"}) QDir(Dir(home)).removeRecursively();
  root.Write("in/a.TXT", "text of a\n");
  Pages(Dir("out/Smith.TIF"), 1, 300);
  root.Write("out/Smith.TXT", "the document's own text\n");
}

// A "Replace" stopped after placing and before its row: the file alice
// placed carries her mark on every page, and the document it replaced is
// kept aside under her save's own name. Whoever comes next (her own
// station, her job started from another home, bob saving into that name,
// her job at another home saving the record itself with "No" to append, or
// a station of another job appending to what she placed), the replaced
// document comes back whole, with its text, and no copy of it stays; where
// a station of another job appended to the name since, it comes back with
// that job's page after it (and the old text with what that job added to
// the text). The same when the document and its text belong to another
// account, as in a shared folder they usually do.
TEST_P(UpdateSaveTest, AStoppedReplaceGivesBackTheDocumentItReplaced) {
  enum class Next { OwnStation, OtherHome, BobSavesThere, OtherHomeAppends, OtherJobAppends };
  struct Case {
    const char* name;
    Next next;
    bool othersDocument;  // Smith.TIF and its text belong to another account
    QStringList widths;
    QByteArray text;  // Smith.TXT at the end
    bool stored;      // alice's record names Smith.TIF at the end
  };
  const QByteArray own = "the document's own text\n";
  const std::vector<Case> cases = {
      {"her own station's next job start", Next::OwnStation, false, {"300"}, own, false},
      {"her job started from another home", Next::OtherHome, false, {"300"}, own, false},
      {"bob's save into that name (appended)", Next::BobSavesThere, false, {"300", "200"}, own, false},
      {"another account's document, her own station's next job start", Next::OwnStation, true, {"300"}, own, false},
      {"another account's document, her job at another home appends the record",
       Next::OtherHomeAppends,
       true,
       {"300", "100", "100"},
       own + "text of a\n",
       true},
      {"another account's document, a station of another job appends",
       Next::OtherJobAppends,
       true,
       {"300", "200"},
       own,
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FreshKillTableRow();
    db_.Execute(QStringLiteral("DROP TABLE IF EXISTS Docs2"));
    for (const char* file : {"out/Smith.TIF", "out/Smith.TXT"}) {
      if (c.othersDocument) {
        ASSERT_EQ(::chown(QFile::encodeName(Dir(file)).constData(), 65534, 65534), 0);
      }
    }
    qm.job.OutputMultiPage = false;
    AddRecord("a.tif", 2);
    AddRecordIn("in", "b.tif", 1, "bob", 200);
    db_.Insert(QStringLiteral("Docs"), {{"ImagePath", "/Smith.TIF"}, {"Name", "Smith"}, {"Rev", "1"}});
    StopAliceSave(SaveStop::PagesPlaced, MsgResult::Yes);
    ASSERT_EQ(Widths(Dir("out/Smith.TIF")), (QStringList{"100", "100"}));

    if (c.next == Next::OwnStation) {
      EXPECT_EQ(StartJobAt("alice", "state"), std::vector<QString>{});
    } else if (c.next == Next::OtherHome) {
      EXPECT_EQ(StartJobAt("alice", "state-2"), std::vector<QString>{});
    } else if (c.next == Next::BobSavesThere) {
      SaveAs("bob", "state-bob", "Smith", MsgResult::No);
    } else if (c.next == Next::OtherHomeAppends) {
      SaveAs("alice", "state-2", "Smith", MsgResult::No);
    } else {
      // Another job: another table, whose station judges no mark of hers.
      db_.Execute(QStringLiteral("CREATE TABLE Docs2 (ID %1, ImagePath VARCHAR(200), Name VARCHAR(50), "
                                 "Rev VARCHAR(20), Batch VARCHAR(20))")
                      .arg(backend_->AutoKeyType()));
      db_.Insert(QStringLiteral("Docs2"), {{"ImagePath", "/b.tif"}, {"Rev", "bob"}});
      qm.job.DbTable = QStringLiteral("Docs2");
      SaveAs("bob", "state-bob", "Smith", MsgResult::No);
      qm.job.DbTable = QStringLiteral("Docs");
      ASSERT_EQ(Widths(Dir("out/Smith.TIF")), (QStringList{"100", "100", "200"}));
      // Her own station takes her pages back; what she replaced comes back
      // with the other job's page after it.
      EXPECT_EQ(StartJobAt("alice", "state"), std::vector<QString>{});
    }
    EXPECT_EQ(Widths(Dir("out/Smith.TIF")), c.widths);
    EXPECT_EQ(testing_support::ReadAll(Dir("out/Smith.TXT")), c.text);
    EXPECT_EQ(HiddenFiles(Dir("out")), QStringList{});
    EXPECT_EQ(Widths(Dir("in/a.tif")), c.stored ? QStringList{} : (QStringList{"100", "100"}));
    if (!c.stored) {
      EXPECT_EQ(testing_support::ReadAll(Dir("in/a.TXT")), "text of a\n");
    }
    // Her own station finds nothing more to do, and keeps no record.
    EXPECT_EQ(StartJobAt("alice", "state"), std::vector<QString>{});
    EXPECT_EQ(Widths(Dir("out/Smith.TIF")), c.widths);
    EXPECT_EQ(HiddenFiles(Dir("out")), QStringList{});
    EXPECT_EQ(HiddenFiles(Dir("in")), QStringList{});
    EXPECT_EQ(QDir(quillmark::OwnSaveRecordFolder(qm)).entryList({"save-*"}, QDir::Files), QStringList{});
    EXPECT_EQ(update_testing::ReadBack(*backend_, "SELECT ImagePath FROM Docs WHERE Rev = 'alice'"),
              c.stored ? "" : "/a.tif");
  }
  db_.Execute(QStringLiteral("DROP TABLE IF EXISTS Docs2"));
}

// Records whose files cannot carry a mark as they are: a JPG appended into
// a TIFF document goes in as a marked TIFF page, so a stopped append of it
// is taken back exactly even after bob's save into the document; a JPG
// moved as it is (single-page output, no document of that name) is judged
// by the file its save placed. Then alice saves again: every page once.
TEST_P(UpdateSaveTest, AStoppedSaveOfAJpgRecordIsTakenBackExactly) {
  struct Case {
    const char* name;
    bool multiPage;
    bool document;  // Smith.TIF there before
  };
  for (const Case& c : std::vector<Case>{{"appended into a TIFF", true, true}, {"moved as it is", false, false}}) {
    SCOPED_TRACE(c.name);
    FreshKillTableRow();
    if (!c.document) {
      QFile::remove(Dir("out/Smith.TIF"));
      QFile::remove(Dir("out/Smith.TXT"));
    }
    qm.job.OutputMultiPage = c.multiPage;
    QImage page(100, 40, QImage::Format_RGB32);
    page.fill(Qt::white);
    ASSERT_TRUE(page.save(Dir("in/a.jpg"), "JPG"));
    const QByteArray jpg = testing_support::ReadAll(Dir("in/a.jpg"));
    db_.Insert(QStringLiteral("Docs"), {{"ImagePath", "/a.jpg"}, {"Rev", "alice"}, {"Batch", "B1"}});
    AddRecordIn("in", "b.tif", 1, "bob", 200);
    root.Write("in/b.TXT", "text of b\n");
    StopAliceSave(SaveStop::PagesPlaced);
    if (c.multiPage) {
      ASSERT_EQ(Widths(Dir("out/Smith.TIF")), (QStringList{"300", "100"}));
      SaveAs("bob", "state-bob");  // into the document, stored
    }
    EXPECT_EQ(StartJobAt("alice", "state"), std::vector<QString>{});
    if (!c.multiPage) {
      EXPECT_FALSE(QFile::exists(Dir("out/Smith.TIF")));
      EXPECT_FALSE(QFile::exists(Dir("out/Smith.TXT")));
    }
    SaveAs("alice", "state");
    if (c.multiPage) {
      EXPECT_EQ(Widths(Dir("out/Smith.TIF")), (QStringList{"300", "200", "100"}));
      EXPECT_EQ(testing_support::ReadAll(Dir("out/Smith.TXT")),
                "the document's own text\ntext of b\ntext of a\n");
    } else {
      EXPECT_EQ(testing_support::ReadAll(Dir("out/Smith.TIF")), jpg);
      EXPECT_EQ(testing_support::ReadAll(Dir("out/Smith.TXT")), "text of a\n");
    }
    EXPECT_EQ(update_testing::ReadBack(*backend_, "SELECT ImagePath FROM Docs WHERE Rev = '1' ORDER BY ID"),
              c.multiPage ? "/Smith.TIF;/Smith.TIF" : "/Smith.TIF");
    EXPECT_EQ(FilesIn(Dir("in")), c.multiPage ? QStringList{} : (QStringList{"b.TXT", "b.tif"}));
    EXPECT_EQ(HiddenFiles(Dir("out")), QStringList{});
    EXPECT_EQ(HiddenFiles(Dir("in")), QStringList{});
  }
}

// Two jobs, each with its own table and input folder, and a record of ID 1
// naming "/scan1.tif" in each, save into one document. Job 1's save is
// stored; job 2's save judges no mark of job 1: every page stays.
TEST_P(UpdateSaveTest, AMarkIsJudgedOnlyByAStationOfTheJobThatMadeIt) {
  qm.job.OutputMultiPage = true;
  db_.Execute(QStringLiteral("CREATE TABLE Docs2 (ID %1, ImagePath VARCHAR(200), Name VARCHAR(50), "
                             "Rev VARCHAR(20), Batch VARCHAR(20))")
                  .arg(backend_->AutoKeyType()));
  Pages(Dir("out/Smith.TIF"), 1, 300);
  AddRecord("scan1.tif", 2);
  QDir().mkpath(Dir("in2"));
  Pages(Dir("in2/scan1.tif"), 1, 200);
  db_.Insert(QStringLiteral("Docs2"), {{"ImagePath", "/scan1.tif"}, {"Rev", "alice"}, {"Batch", "B1"}});
  ASSERT_EQ(update_testing::ReadBack(*backend_, "SELECT ID FROM Docs UNION ALL SELECT ID FROM Docs2"), "1;1");
  EXPECT_EQ(StartAndSave("Smith", true, {}), quillmark::SaveOutcome::RecordSaved);
  records_.Close();
  ASSERT_EQ(Widths(Dir("out/Smith.TIF")), (QStringList{"300", "100", "100"}));

  OtherStation job2(qm);
  job2.qm.job.DbTable = QStringLiteral("Docs2");
  job2.qm.job.InputFolder = Dir("in2");
  Connection db;
  db.Open(backend_->ConnectionString());
  StationRecords records(job2.qm, db);
  quillmark::InstallUpdateModeRecords(job2.qm, [&records](quillmark::QuillmarkState&) {
    return std::shared_ptr<quillmark::UpdateRecords>(&records, [](quillmark::UpdateRecords*) {});
  });
  job2.qm.batch.JobIdle = false;
  job2.qm.batch.CurrentFileIndex = 0;
  job2.qm.batch.LastFileIndex = 0;
  job2.qm.batch.IndexValues = quillmark::IndexValueList(3);
  records.Open();
  job2.qm.panel.box(0).text = QStringLiteral("Smith");
  job2.prompter.QueueAnswer(MsgResult::No);
  EXPECT_EQ(quillmark::cmdSetIndex_Click(job2.qm, QStringLiteral("Save Index")), quillmark::SaveOutcome::RecordSaved);
  records.Close();
  EXPECT_EQ(Widths(Dir("out/Smith.TIF")), (QStringList{"300", "100", "100", "200"}));
  EXPECT_EQ(update_testing::ReadBack(*backend_, "SELECT ImagePath FROM Docs UNION ALL SELECT ImagePath FROM Docs2"),
            "/Smith.TIF;/Smith.TIF");
}

// Alice's append stopped after placing into Smith.TIF, bob's record's own
// file. Bob re-indexes that record, or runs Duplicate Page on it, before
// alice starts again: alice's pages stay behind, neither moved nor copied
// with the document, and after her next save each of them is once in the
// document her record names.
TEST_P(UpdateSaveTest, AStoppedSavesPagesNeverTravelWithADocumentMovedOrCopied) {
  enum class Between { Reindex, Duplicate };
  struct Case {
    const char* name;
    Between between;
    std::map<QString, QStringList> documents;  // file in the output folder: widths
  };
  const std::vector<Case> cases = {
      {"re-indexed", Between::Reindex, {{"Jones.TIF", {"300"}}, {"Smith.TIF", {"100", "100"}}}},
      {"duplicated",
       Between::Duplicate,
       {{"Smith - 0001.TIF", {"300"}}, {"Smith - 0002.TIF", {"300"}}, {"Smith.TIF", {"100", "100"}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FreshKillTableRow();
    qm.job.OutputMultiPage = true;
    AddRecord("a.tif", 2);
    db_.Insert(QStringLiteral("Docs"), {{"ImagePath", "/Smith.TIF"}, {"Name", "Smith"}, {"Rev", "bob"}});
    StopAliceSave(SaveStop::PagesPlaced);
    ASSERT_EQ(Widths(Dir("out/Smith.TIF")), (QStringList{"300", "100", "100"}));
    if (c.between == Between::Reindex) SaveAs("bob", "state-bob", "Jones");
    if (c.between == Between::Duplicate) DuplicateAs("bob", "state-bob", 2);
    EXPECT_EQ(StartJobAt("alice", "state"), std::vector<QString>{});
    SaveAs("alice", "state");
    for (const auto& [file, widths] : c.documents) EXPECT_EQ(Widths(Dir("out/") + file), widths) << file.toStdString();
    EXPECT_EQ(testing_support::ReadAll(Dir("out/Smith.TXT")), "text of a\n");
    EXPECT_EQ(FilesIn(Dir("in")), QStringList{});
    EXPECT_EQ(HiddenFiles(Dir("out")), QStringList{});
    EXPECT_EQ(HiddenFiles(Dir("in")), QStringList{});
  }
}

// The note of alice's stopped save made unreadable (emptied, cut short,
// naming another document), then alice saves the record elsewhere from
// another home. The note leads to no removal; her own station's next job
// start takes her pages back out of Smith.TIF from her save's own record,
// text and all, and no note stays.
TEST_P(UpdateSaveTest, ANoteThatCannotBeReadLeavesNoPagesForEver) {
  struct Case {
    const char* name;
    std::function<QByteArray(const QByteArray&)> spoil;
  };
  const std::vector<Case> cases = {
      {"emptied", [](const QByteArray&) { return QByteArray(); }},
      {"cut short", [](const QByteArray& note) { return note.left(note.size() - 4); }},
      {"naming another document",
       [this](const QByteArray& note) { return note.left(17) + Dir("out/Other.TIF").toUtf8() + '\n'; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FreshKillTableRow();
    qm.job.OutputMultiPage = true;
    AddRecord("a.tif", 2);
    StopAliceSave(SaveStop::PagesPlaced);
    const QString note = NoteBeside(Dir("in/a.tif"));
    ASSERT_TRUE(QFile::exists(note));
    root.Write("in/" + QFileInfo(note).fileName(), c.spoil(testing_support::ReadAll(note)));
    SaveAs("alice", "state-2", "Jones");
    EXPECT_EQ(Widths(Dir("out/Jones.TIF")), (QStringList{"100", "100"}));
    EXPECT_EQ(StartJobAt("alice", "state"), std::vector<QString>{});
    EXPECT_EQ(Widths(Dir("out/Smith.TIF")), QStringList{"300"});
    EXPECT_EQ(testing_support::ReadAll(Dir("out/Smith.TXT")), "the document's own text\n");
    EXPECT_EQ(testing_support::ReadAll(Dir("out/Jones.TXT")), "text of a\n");
    EXPECT_EQ(FilesIn(Dir("in")), QStringList{});
    EXPECT_EQ(HiddenFiles(Dir("in")), QStringList{});
    EXPECT_EQ(HiddenFiles(Dir("out")), QStringList{});
  }
}

// Another account's notes beside the record's file in a sticky input
// folder (its station stopped mid-save, or a note planted): read, never
// written over, and no save is refused for them.
TEST_P(UpdateSaveTest, AnotherAccountsNoteNeverBlocksASave) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to give a file to another account";
  const uid_t other = 65534;
  qm.job.OutputMultiPage = true;
  AddRecord("a.tif", 2);
  Pages(Dir("out/Smith.TIF"), 1, 300);
  ASSERT_EQ(::chmod(QFile::encodeName(Dir("in")).constData(), 01777), 0);
  const QStringList notes = {root.Write("in/.~a.tif.qmsaves", Dir("out/Smith.TIF").toUtf8() + '\n'),
                             root.Write("in/.~a.tif.65534.qmsaves", "not a note")};
  for (const QString& note : notes) ASSERT_EQ(::chown(QFile::encodeName(note).constData(), other, other), 0);
  EXPECT_EQ(StartAndSave("Smith", true, {}), quillmark::SaveOutcome::RecordSaved) << Texts().join('\n').toStdString();
  EXPECT_EQ(Widths(Dir("out/Smith.TIF")), (QStringList{"300", "100", "100"}));
  EXPECT_EQ(Rows(), "/Smith.TIF|Smith|1");
  for (const QString& note : notes) EXPECT_EQ(QFileInfo(note).ownerId(), other);
  EXPECT_EQ(testing_support::ReadAll(notes[1]), "not a note");
  EXPECT_EQ(Titles(), QStringList{"Batch Complete!"});
}

// A save stopped after its row was stored, before its old file, text and
// note went: the next job start finishes it, at the same home (from the
// save's own record) or at another (from the note).
TEST_P(UpdateSaveTest, ASaveStoppedAfterItsRowIsFinishedAtTheNextJobStart) {
  for (const char* home : {"state", "state-2"}) {
    SCOPED_TRACE(home);
    FreshKillTableRow();
    qm.job.OutputMultiPage = true;
    AddRecord("a.tif", 2);
    StopAliceSave(SaveStop::RowStored);
    ASSERT_EQ(Rows(), "/Smith.TIF|Smith|1");
    ASSERT_TRUE(QFile::exists(Dir("in/a.tif")));
    EXPECT_EQ(StartJobAt("alice", home), std::vector<QString>{});
    EXPECT_EQ(Widths(Dir("out/Smith.TIF")), (QStringList{"300", "100", "100"}));
    EXPECT_EQ(testing_support::ReadAll(Dir("out/Smith.TXT")), "the document's own text\ntext of a\n");
    EXPECT_EQ(FilesIn(Dir("in")), QStringList{});
    EXPECT_EQ(HiddenFiles(Dir("in")), QStringList{});
    EXPECT_EQ(HiddenFiles(Dir("out")), QStringList{});
    if (QString(home) == "state") {
      EXPECT_EQ(QDir(quillmark::OwnSaveRecordFolder(qm)).entryList({"save-*"}, QDir::Files), QStringList{});
    }
  }
}

// A save stopped after its row was stored, and then, before the next job
// start, a new page put under the record's old name (a scan not yet
// indexed), or a new text under its text's: the job start, at the same home
// (from the save's own record) or at another (from the note), finishes the
// save but removes only the files it read. The new file stays as it was and
// is named.
TEST_P(UpdateSaveTest, AStoppedSavesRepairLeavesANewFileUnderTheRecordsOldName) {
  struct Case {
    const char* name;
    const char* home;
    const char* replaced;  // the file of the input folder put there anew
    QStringList stays;     // what the input folder holds after the job start
  };
  const std::vector<Case> cases = {
      {"a new page, own home", "state", "a.tif", {"a.tif"}},
      {"a new page, another home", "state-2", "a.tif", {"a.tif"}},
      {"a new text, own home", "state", "a.TXT", {"a.TXT"}},
      {"a new text, another home", "state-2", "a.TXT", {"a.TXT"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FreshKillTableRow();
    qm.job.OutputMultiPage = true;
    AddRecord("a.tif", 2);
    StopAliceSave(SaveStop::RowStored);
    ASSERT_EQ(Rows(), "/Smith.TIF|Smith|1");
    // The new file arrives as an input does: written beside, renamed in.
    const QString fresh = QString(c.replaced) == "a.tif" ? Pages(Dir("in/new.tif"), 1, 77)
                                                         : root.Write("in/new.TXT", "a new page's text\n");
    const QString replaced = Dir("in/") + c.replaced;
    ASSERT_EQ(::rename(QFile::encodeName(fresh).constData(), QFile::encodeName(replaced).constData()), 0);
    const QByteArray bytes = testing_support::ReadAll(replaced);

    const std::vector<QString> shown = StartJobAt("alice", c.home);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_TRUE(shown[0].contains(replaced)) << shown[0].toStdString();
    EXPECT_EQ(FilesIn(Dir("in")), c.stays);
    EXPECT_EQ(testing_support::ReadAll(replaced), bytes);
    EXPECT_EQ(Widths(Dir("out/Smith.TIF")), (QStringList{"300", "100", "100"}));
    EXPECT_EQ(testing_support::ReadAll(Dir("out/Smith.TXT")), "the document's own text\ntext of a\n");
    EXPECT_EQ(Rows(), "/Smith.TIF|Smith|1");
    EXPECT_EQ(HiddenFiles(Dir("out")), QStringList{});
  }
}

// A save begun by the program's previous version, which marked no page,
// stopped with its pages placed and a copy of the document kept aside; bob
// then appends his record. The next job start finishes that save as it
// meant to (no copy is put back over bob's page): every page once, in the
// document each record names, and no copy kept.
TEST_P(UpdateSaveTest, ASaveOfThePreviousVersionIsFinishedNotPutBack) {
  qm.job.OutputMultiPage = true;
  AddRecord("a.tif", 2);
  AddRecordIn("in", "b.tif", 1, "bob", 200);
  Pages(Dir("out/Smith.TIF"), 1, 300);
  Pages(Dir("out/.~Smith.kept.AbCdEf.TIF"), 1, 300);
  platform::imaging::AppendPages(Dir("out/Smith.TIF"), Dir("in/a.tif"), 1, 2);
  const QString id = update_testing::ReadBack(*backend_, "SELECT ID FROM Docs WHERE ImagePath = '/a.tif'");
  {
    const quillmark::OwnSaveRecord stopped(
        qm, Dir("out/Smith.TIF"),
        {"source=" + Dir("in/a.tif"), "placement=" + Dir("out/Smith.TIF") + "|" + Dir("out/.~Smith.kept.AbCdEf.TIF"),
         "image=/a.tif", "key.ID=" + id, "was.ImagePath=%2Fa.tif", "was.Rev=alice", "set.ImagePath=%2FSmith.TIF",
         "set.Rev=1", "set.Name=Smith"});
  }
  SaveAs("bob", "state-bob");
  ASSERT_EQ(Widths(Dir("out/Smith.TIF")), (QStringList{"300", "100", "100", "200"}));
  EXPECT_EQ(StartJobAt("alice", "state"), std::vector<QString>{});
  EXPECT_EQ(Widths(Dir("out/Smith.TIF")), (QStringList{"300", "100", "100", "200"}));
  EXPECT_EQ(Rows(), "/Smith.TIF|Smith|1;/Smith.TIF|Smith|1");
  EXPECT_EQ(FilesIn(Dir("in")), QStringList{});
  EXPECT_EQ(HiddenFiles(Dir("out")), QStringList{});
  EXPECT_EQ(QDir(quillmark::OwnSaveRecordFolder(qm)).entryList({"save-*"}, QDir::Files), QStringList{});
}

// One database whose source two stations spell differently is one job:
// alice's save stopped with its pages placed, her record saved again from
// another home with the source spelled otherwise, then her own station's
// job start. Her stopped save's pages go, and every page is once in the
// document her record names.
TEST_P(UpdateSaveTest, ADatabaseSpelledOtherwiseIsTheSameJob) {
  const QString source = backend_->ConnectionString();
  struct Row {
    const char* name;
    QString other;
  };
  std::vector<Row> rows;
  if (GetParam() == data_testing::Kind::SQLite) {
    const qsizetype slash = source.lastIndexOf('/');
    rows.push_back({"a doubled slash", source.left(slash) + "//" + source.mid(slash + 1)});
    rows.push_back({"a dot folder", source.left(slash) + "/./" + source.mid(slash + 1)});
  } else {
    rows.push_back({"keys in capitals, a trailing ;", QString(source)
                                                         .replace("Server=", "SERVER=")
                                                         .replace("Database=", "DATABASE=") +
                                                         ";"});
  }
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    FreshKillTableRow();
    qm.job.OutputMultiPage = true;
    AddRecord("a.tif", 2);
    root.Write("in/a.TXT", "text of a\n");
    qm.job.DbSource = source;
    StopAliceSave(SaveStop::PagesPlaced);
    ASSERT_EQ(Widths(Dir("out/Smith.TIF")), (QStringList{"300", "100", "100"}));
    qm.job.DbSource = row.other;
    SaveAs("alice", "state-2");
    qm.job.DbSource = source;
    EXPECT_EQ(StartJobAt("alice", "state"), std::vector<QString>{});
    EXPECT_EQ(Rows(), "/Smith.TIF|Smith|1");
    EXPECT_EQ(Widths(Dir("out/Smith.TIF")), (QStringList{"300", "100", "100"}));
    EXPECT_EQ(testing_support::ReadAll(Dir("out/Smith.TXT")), "the document's own text\ntext of a\n");
    EXPECT_EQ(FilesIn(Dir("in")), QStringList{});
    EXPECT_EQ(HiddenFiles(Dir("out")).join(' '), "");
    EXPECT_EQ(HiddenFiles(Dir("in")).join(' '), "");
  }
}

// Two accounts of one machine on one database (the SQLite file, the local
// PostgreSQL server) are one job: alice's append into Smith.TIF stopped with
// its pages placed and its row not stored; then her job at the same machine
// under another account (nobody, a forked child) saves the record. The
// other account's station takes the stopped save's pages out first, on the
// word of their mark, so every page is in the document once; her own
// station's next start finds the row stored and nothing more to do.
TEST_P(UpdateSaveTest, TwoAccountsOfOneMachineAreOneJob) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to run a station as another account";
  const uid_t other = 65534;
  qm.job.OutputMultiPage = true;
  qm.job.DbSource = backend_->ConnectionString();
  // The other account reaches the folders, the database file and its own
  // state folder.
  ASSERT_EQ(::chmod(QFile::encodeName(root.path()).constData(), 0755), 0);
  for (const char* folder : {"in", "out"}) {
    QDir().mkpath(Dir(folder));
    ASSERT_EQ(::chmod(QFile::encodeName(Dir(folder)).constData(), 0777), 0);
  }
  if (GetParam() == data_testing::Kind::SQLite) {
    const QString database = qm.job.DbSource.section('=', -1);
    ASSERT_EQ(::chmod(QFile::encodeName(QFileInfo(database).path()).constData(), 0777), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(database).constData(), 0666), 0);
  }
  QDir().mkpath(Dir("state-nobody"));
  ASSERT_EQ(::chown(QFile::encodeName(Dir("state-nobody")).constData(), other, other), 0);
  Pages(Dir("out/Smith.TIF"), 1, 300);
  AddRecord("a.tif", 2);
  StopAliceSave(SaveStop::PagesPlaced);
  ASSERT_EQ(Widths(Dir("out/Smith.TIF")), (QStringList{"300", "100", "100"}));
  ASSERT_EQ(Rows(), "/a.tif||alice");

  SaveAsElsewhere("state-nobody", [other] {
    return ::setgroups(0, nullptr) == 0 && ::setgid(other) == 0 && ::setuid(other) == 0;
  });
  EXPECT_EQ(Rows(), "/Smith.TIF|Smith|1");
  EXPECT_EQ(Widths(Dir("out/Smith.TIF")), (QStringList{"300", "100", "100"}));
  EXPECT_EQ(StartJobAt("alice", "state"), std::vector<QString>{});
  EXPECT_EQ(Widths(Dir("out/Smith.TIF")), (QStringList{"300", "100", "100"}));
  EXPECT_EQ(FilesIn(Dir("in")), QStringList{});
  EXPECT_EQ(HiddenFiles(Dir("out")), QStringList{});
  EXPECT_EQ(QDir(quillmark::OwnSaveRecordFolder(qm)).entryList({"save-*"}, QDir::Files), QStringList{});
}

// One source text naming two databases, as a path on each machine's own
// disk does: alice's save of her record 1 into Smith.TIF is stored; then a
// station of another machine (a process with its own machine ID, home and
// mount, whose database at the same path holds a record 1 of its own)
// saves its record into Smith.TIF. Alice's stored pages stay: each
// database's record finds its pages in the document it names.
TEST_P(UpdateSaveTest, OneSourceTextOnTwoMachinesIsTwoJobs) {
  if (GetParam() != data_testing::Kind::SQLite)
    GTEST_SKIP() << "a second machine's database under the same name is modelled by a mount of a file database";
  if (::geteuid() != 0) GTEST_SKIP() << "needs root for a mount namespace";
  qm.job.OutputMultiPage = true;
  const QString source = backend_->ConnectionString();
  const QString database = source.section('=', -1);
  qm.job.DbSource = source;
  Pages(Dir("out/Smith.TIF"), 1, 300);
  AddRecord("a.tif", 2);
  Pages(Dir("in/b.tif"), 1, 200);
  // The other machine's database: its record 1 names b.tif.
  QDir().mkpath(Dir("machine-b/db"));
  ASSERT_TRUE(QFile::copy(database, Dir("machine-b/db/") + QFileInfo(database).fileName()));
  {
    Connection other;
    other.Open("Driver={SQLite3};Database=" + Dir("machine-b/db/") + QFileInfo(database).fileName());
    other.Execute(QStringLiteral("UPDATE Docs SET ImagePath = '/b.tif'"));
  }
  root.Write("machine-b/machine-id", "0123456789abcdef0123456789abcdef\n");
  EXPECT_EQ(StartAndSave("Smith", true, {}), quillmark::SaveOutcome::RecordSaved);
  records_.Close();
  ASSERT_EQ(Rows(), "/Smith.TIF|Smith|1");
  ASSERT_EQ(Widths(Dir("out/Smith.TIF")), (QStringList{"300", "100", "100"}));
  ASSERT_FALSE(HasFailure());

  SaveAsElsewhere("state-b", [&] {
    const QByteArray folder = QFile::encodeName(QFileInfo(database).path());
    return ::unshare(CLONE_NEWNS) == 0 && ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
           ::mount(QFile::encodeName(Dir("machine-b/db")).constData(), folder.constData(), nullptr, MS_BIND,
                   nullptr) == 0 &&
           ::mount(QFile::encodeName(Dir("machine-b/machine-id")).constData(), "/etc/machine-id", nullptr, MS_BIND,
                   nullptr) == 0;
  });
  EXPECT_EQ(Rows(), "/Smith.TIF|Smith|1");
  Connection other;
  other.Open("Driver={SQLite3};Database=" + Dir("machine-b/db/") + QFileInfo(database).fileName());
  EXPECT_EQ(data_testing::ColumnValues(other, "SELECT ImagePath FROM Docs").join(';'), "/Smith.TIF");
  EXPECT_EQ(Widths(Dir("out/Smith.TIF")), (QStringList{"300", "100", "100", "200"}));
  EXPECT_EQ(FilesIn(Dir("in")), QStringList{});
}

// Job starts in shared input and output folders (open to all, sticky)
// where another account (nobody) planted evidence beside the operator's
// new scan v.tif and its text, which no record names: notes of its own
// naming a document whose marks, of this job, say that a row took a save
// of v.tif (the record of the mark's key names that document), or that the
// operator's document Jones.TIF is all a stopped save's pages; a pipe and a
// link at the operator's own note's name; a cut-short note. Nothing of the
// operator's is removed: v.tif, its text, Jones.TIF and the record's own
// file stay whole, and another account's note is never named as the
// operator's save's leftover.
TEST_P(UpdateSaveTest, AnotherAccountsEvidenceRemovesNothingOfTheOperators) {
  const uid_t other = 65534;
  struct Row {
    const char* name;
    std::function<void(const QString& job)> plant;
    bool named;  // the job start names what it left
  };
  const auto giveAway = [&](const QString& path) {
    ASSERT_EQ(::lchown(QFile::encodeName(path).constData(), other, other), 0);
  };
  const QString theirNote = Dir("in/.~v.tif.65534.qmsaves");
  const QString ownNote = NoteBeside(Dir("in/v.tif"));
  const auto evil = [&](const QString& job) {
    // Their record's document, its pages marked as a save of v.tif that the
    // row of their record (ID 2) took.
    Pages(Dir("out/Evil.TIF"), 2, 60);
    platform::imaging::SetPageMarks(Dir("out/Evil.TIF"), quillmark::NewSaveMark(job, {"2"}, "/v.tif"));
    giveAway(Dir("out/Evil.TIF"));
  };
  const std::vector<Row> rows = {
      {"their note: a row took a save of v.tif",
       [&](const QString& job) {
         evil(job);
         giveAway(root.Write("in/.~v.tif.65534.qmsaves", (job + " " + Dir("out/Evil.TIF") + "\n").toUtf8()));
       },
       false},
      {"their note under the operator's note's name",
       [&](const QString& job) {
         evil(job);
         giveAway(root.Write("in/" + QFileInfo(ownNote).fileName(), (job + " " + Dir("out/Evil.TIF") + "\n").toUtf8()));
       },
       false},
      {"their note: the operator's document all a stopped save's",
       [&](const QString& job) {
         platform::imaging::SetPageMarks(Dir("out/Jones.TIF"), quillmark::NewSaveMark(job, {"1"}, "/v.tif"));
         giveAway(root.Write("in/.~v.tif.65534.qmsaves", (job + " " + Dir("out/Jones.TIF") + "\n").toUtf8()));
       },
       true},
      {"a pipe at the operator's note's name",
       [&](const QString&) {
         ASSERT_EQ(::mkfifo(QFile::encodeName(ownNote).constData(), 0666), 0);
         giveAway(ownNote);
       },
       true},
      {"a link at the operator's note's name",
       [&](const QString& job) {
         platform::imaging::SetPageMarks(Dir("out/Jones.TIF"), quillmark::NewSaveMark(job, {"1"}, "/v.tif"));
         const QString elsewhere = root.Write("elsewhere", (job + " " + Dir("out/Jones.TIF") + "\n").toUtf8());
         ASSERT_TRUE(QFile::link(elsewhere, ownNote));
       },
       true},
      {"their note cut short",
       [&](const QString& job) {
         platform::imaging::SetPageMarks(Dir("out/Jones.TIF"), quillmark::NewSaveMark(job, {"1"}, "/v.tif"));
         giveAway(root.Write("in/.~v.tif.65534.qmsaves", (job + " " + Dir("out/Jones.TIF")).toUtf8()));
       },
       true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    db_.Execute(QStringLiteral("DELETE FROM Docs"));
    EmptyFolders();
    for (const QString& planted : {Dir("elsewhere"), ownNote, theirNote}) ::unlink(QFile::encodeName(planted).constData());
    for (const char* folder : {"in", "out"})
      ASSERT_EQ(::chmod(QFile::encodeName(Dir(folder)).constData(), 01777), 0);
    AddRecord("a.tif", 2);
    db_.Insert(QStringLiteral("Docs"), {{"ImagePath", "/Evil.TIF"}, {"Rev", "nobody"}});
    Pages(Dir("in/v.tif"), 1, 77);
    root.Write("in/v.TXT", "the new scan's text\n");
    Pages(Dir("out/Jones.TIF"), 2, 90);
    ASSERT_EQ(update_testing::ReadBack(*backend_, "SELECT ID FROM Docs ORDER BY ID").section(';', 0, 0),
              update_testing::ReadBack(*backend_, "SELECT ID FROM Docs WHERE ImagePath = '/a.tif'"));
    qm.job.DbSource = backend_->ConnectionString();
    // Record IDs as the marks name them.
    const QStringList ids = update_testing::ReadBack(*backend_, "SELECT ID FROM Docs ORDER BY ID").split(';');
    db_.Execute(QStringLiteral("UPDATE Docs SET ID = 1 WHERE ID = ?"), {ids[0]});
    db_.Execute(QStringLiteral("UPDATE Docs SET ID = 2 WHERE ID = ?"), {ids[1]});
    row.plant(quillmark::SaveJobIdentity(qm));

    const std::vector<QString> shown = StartJobAt("alice", "state");
    EXPECT_EQ(!shown.empty(), row.named) << (shown.empty() ? std::string() : shown[0].toStdString());
    EXPECT_EQ(Widths(Dir("in/v.tif")), QStringList{"77"});
    EXPECT_EQ(testing_support::ReadAll(Dir("in/v.TXT")), "the new scan's text\n");
    EXPECT_EQ(Widths(Dir("in/a.tif")), (QStringList{"100", "100"}));
    EXPECT_EQ(Widths(Dir("out/Jones.TIF")), (QStringList{"90", "90"}));
    if (QFile::exists(Dir("out/Evil.TIF"))) {
      EXPECT_EQ(Widths(Dir("out/Evil.TIF")), (QStringList{"60", "60"}));
    }
    EXPECT_EQ(Rows(), "/Evil.TIF||nobody;/a.tif||alice");
  }
}

// The output folder as root's link in the group's 2775 folder (root's),
// leading to the operator's 2775 folder of the group, and the colleague's
// own 0777 folder a member of the group may point the link at. The batch
// runs as root here: only root's link is followed in a folder others may
// change.
// Make() builds them once the test accounts are known to be there.
struct LinkedOutput {
  void Make() {
    colleague = testing_support::TestAccounts::Get().colleague();
    const testing_support::LinkedFolder& made =
        scene.emplace(base, QStringLiteral("out"), 02775, testing_support::LinkedFolder::Owner::Root);
    judged = made.mine;
    theirs = made.theirs;
    link = made.link;
  }
  // A page file of the colleague's in its folder, `width` wide.
  void TheirPage(const QString& name, int width) {
    const QString page = theirs + "/" + name;
    Pages(page, 1, width);
    ASSERT_EQ(::chown(QFile::encodeName(page).constData(), colleague.uid, colleague.gid), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(page).constData(), 0644), 0);
  }
  // A member of the group points the link at the colleague's folder.
  void PointElsewhere() { ASSERT_TRUE(scene->PointElsewhere()); }
  // Every entry of the colleague's folder, each with its bytes.
  QString Theirs() const {
    QStringList entries;
    for (const QString& entry : Below(theirs))
      entries << entry + "=" +
                     QString::fromLatin1(QCryptographicHash::hash(testing_support::ReadAll(theirs + "/" + entry),
                                                                  QCryptographicHash::Sha256)
                                             .toHex());
    return entries.join(", ");
  }
  // The entries of the judged folder and its sub-folders, the folder's lock
  // file and register of batch seconds left out.
  QString Judged() const {
    QStringList entries = Below(judged);
    entries.removeIf([](const QString& entry) {
      return entry.endsWith(".qmlocks") || entry.endsWith(".quillmark-batch-second");
    });
    return entries.join(", ");
  }
  // The entries in and below `folder`, hidden ones too, named from it.
  static QStringList Below(const QString& folder) {
    QStringList entries;
    QDirIterator files(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                       QDirIterator::Subdirectories);
    while (files.hasNext()) entries << files.next().mid(folder.size() + 1);
    entries.sort();
    return entries;
  }

  testing_support::ReachableFolder base;
  std::optional<testing_support::LinkedFolder> scene;
  testing_support::Account colleague;
  QString judged;
  QString theirs;
  QString link;
};

void UpdateSaveTest::StopSaveInLinkedOutput(LinkedOutput& folders, bool replace, const QStringList& theirPages) {
  db_.Execute(QStringLiteral("DELETE FROM Docs"));
  EmptyFolders();
  QDir(Dir("state")).removeRecursively();
  ASSERT_NO_FATAL_FAILURE(folders.Make());
  for (const QString& page : theirPages) ASSERT_NO_FATAL_FAILURE(folders.TheirPage(page, 70));
  ASSERT_NO_FATAL_FAILURE(folders.TheirPage("Smith.TIF", 70));
  qm.job.OutputFolder = folders.link;
  qm.job.OutputMultiPage = !replace;
  AddRecord("a.tif", 2);
  root.Write("in/a.TXT", "text of a\n");
  Pages(folders.judged + "/Smith.TIF", 1, 300);
  common::WriteFileBytesAtomic(folders.judged + "/Smith.TXT", "the document's own text\n");
  StopAliceSave(SaveStop::PagesPlaced, replace ? std::optional<MsgResult>(MsgResult::Yes) : std::nullopt);
  ASSERT_EQ(Widths(folders.judged + "/Smith.TIF"),
            replace ? (QStringList{"100", "100"}) : (QStringList{"300", "100", "100"}));
}

// The link pointed at the colleague's folder while the operator types, the
// save still writes the document in the folder judged when the batch
// started, nothing in the colleague's, and the row, the save's record and
// the note beside the record's file name the document as the job does.
TEST_P(UpdateSaveTest, ASaveWritesInTheOutputFolderTheBatchHeldWhenTheLinkIsPointedElsewhere) {
  if (const QString why = testing_support::TestAccounts::Unavailable(); !why.isEmpty())
    GTEST_SKIP() << why.toStdString();
  LinkedOutput folders;
  ASSERT_NO_FATAL_FAILURE(folders.Make());
  const QString& judged = folders.judged;
  const QString& link = folders.link;
  folders.TheirPage("theirs.tif", 70);
  const QString theirsBefore = folders.Theirs();

  AddRecord("a.tif", 1);
  UseData1();
  qm.job.OutputFolder = link;
  qm.job.IndexLogFullPath = true;
  ASSERT_EQ(quillmark::RunJob(qm).end, quillmark::JobEnd::HandedToOperator);
  ASSERT_NO_FATAL_FAILURE(folders.PointElsewhere());

  qm.panel.box(0).text = QStringLiteral("Smith");
  prompter.QueueAnswer(MsgResult::No);  // keep the batch open
  EXPECT_EQ(Save(), quillmark::SaveOutcome::RecordSaved);
  EXPECT_EQ(Titles().filter("Error"), QStringList{});

  EXPECT_EQ(Widths(judged + "/Smith.TIF"), QStringList{"100"});
  EXPECT_FALSE(QFile::exists(Dir("in/a.tif")));
  EXPECT_EQ(folders.Theirs(), theirsBefore);
  EXPECT_EQ(Rows(), link + "/Smith.TIF|Smith|1");
  // What the save wrote of itself (its record, the note beside the record's
  // file) never names the folder by the way this process held it.
  for (const QString& folder : {Dir("in"), judged}) {
    QDirIterator files(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (files.hasNext()) {
      const QString file = files.next();
      EXPECT_FALSE(testing_support::ReadAll(file).contains("/proc/self/fd/")) << file.toStdString();
    }
  }
}

// The rest of the record commands, and the sweep of what stopped saves left
// at the batch's start, work in the output folder the batch judged when it
// started, though the colleague points the link at its own folder, holding
// files of the same names, before the records are read: the operator's
// files are deleted, duplicated and swept there; the colleague's folder is
// left as it was.
TEST_P(UpdateSaveTest, RecordCommandsWorkInTheOutputFolderTheBatchHeldWhenTheLinkIsPointedElsewhere) {
  if (const QString why = testing_support::TestAccounts::Unavailable(); !why.isEmpty())
    GTEST_SKIP() << why.toStdString();
  using Command = std::function<void(quillmark::QuillmarkState&)>;
  struct Case {
    const char* name;
    Command command;
    const char* judged;  // what the judged output folder holds after
    const char* rows;    // with "<out>" for the link
  };
  const QString temporary = ".~a.AbCdEf.TIF";  // what a stopped save left
  const std::vector<Case> cases = {
      {"delete",
       [](quillmark::QuillmarkState& state) {
         state.seams.UpdateModeRecords(state, quillmark::RecordCommand::DeleteRecord, 0);
       },
       "", ""},
      {"duplicate",
       [](quillmark::QuillmarkState& state) {
         state.seams.UpdateModeRecords(state, quillmark::RecordCommand::DuplicateRecord, 2);
       },
       "a - 0001.TIF, a - 0002.TIF", "/a - 0002.TIF||alice;<out>/a - 0001.TIF||alice"},
      {"the batch's start alone", [](quillmark::QuillmarkState&) {}, "a.tif", "/a.tif||alice"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LinkedOutput folders;
    ASSERT_NO_FATAL_FAILURE(folders.Make());
    // The operator's record file and an old temporary of its own in the
    // judged folder; files of the same names in the colleague's (the
    // temporary the operator's too, left there when the link led there).
    Pages(folders.judged + "/a.tif", 1, 100);
    folders.TheirPage("a.tif", 70);
    for (const QString& folder : {folders.judged, folders.theirs}) {
      QFile made(folder + "/" + temporary);
      ASSERT_TRUE(made.open(QIODevice::WriteOnly));
      made.write("partial");
      made.flush();
      ASSERT_TRUE(made.setFileTime(QDateTime::currentDateTime().addDays(-1), QFileDevice::FileModificationTime));
      made.close();
    }
    const QString theirsBefore = folders.Theirs();
    db_.Execute(QStringLiteral("DELETE FROM Docs"));
    db_.Insert(QStringLiteral("Docs"), {{"ImagePath", "/a.tif"}, {"Rev", "alice"}, {"Batch", "B1"}});
    UseData1();
    qm.job.OutputFolder = folders.link;
    // The colleague turns the link once the folders are judged, before the
    // records are read.
    const std::function<bool(quillmark::QuillmarkState&)> refresh = qm.seams.RefreshDB;
    qm.seams.RefreshDB = [&folders, refresh](quillmark::QuillmarkState& state) {
      folders.PointElsewhere();
      return refresh(state);
    };
    prompter.Clear();
    ASSERT_EQ(quillmark::RunJob(qm).end, quillmark::JobEnd::HandedToOperator);
    c.command(qm);
    EXPECT_EQ(Titles().filter("Error"), QStringList{});
    EXPECT_EQ(folders.Judged(), QString::fromUtf8(c.judged));
    EXPECT_EQ(folders.Theirs(), theirsBefore);
    EXPECT_EQ(Rows(), QString::fromUtf8(c.rows).replace("<out>", folders.link));
    quillmark::EndJob(qm, false);
  }
}

// The input folder as the colleague's link, pointed at the colleague's own
// folder holding a file of the record's name before the records are read:
// the record's file is the operator's in the output folder, shown and saved
// from there, never the colleague's.
TEST_P(UpdateSaveTest, ARecordsFileIsLookedForInTheInputFolderTheBatchJudged) {
  if (const QString why = testing_support::TestAccounts::Unavailable(); !why.isEmpty())
    GTEST_SKIP() << why.toStdString();
  LinkedOutput folders;
  ASSERT_NO_FATAL_FAILURE(folders.Make());
  folders.TheirPage("a.tif", 70);
  const QString theirsBefore = folders.Theirs();
  AddRecordIn("out", "a.tif", 1);
  UseData1();
  qm.job.InputFolder = folders.link;
  const std::function<bool(quillmark::QuillmarkState&)> refresh = qm.seams.RefreshDB;
  qm.seams.RefreshDB = [&folders, refresh](quillmark::QuillmarkState& state) {
    folders.PointElsewhere();
    return refresh(state);
  };
  ASSERT_EQ(quillmark::RunJob(qm).end, quillmark::JobEnd::HandedToOperator);
  EXPECT_EQ(qm.AsNamed(qm.batch.CurrentFile), Dir("out") + "/a.tif");

  qm.panel.box(0).text = QStringLiteral("Smith");
  prompter.QueueAnswer(MsgResult::No);  // keep the batch open
  EXPECT_EQ(Save(), quillmark::SaveOutcome::RecordSaved);
  EXPECT_EQ(Widths(Dir("out/Smith.TIF")), QStringList{"100"});
  EXPECT_FALSE(QFile::exists(Dir("out/a.tif")));
  EXPECT_EQ(folders.Theirs(), theirsBefore);
  EXPECT_EQ(Rows(), "/Smith.TIF|Smith|1");
}

// A database without a file of its own keeps the user ID's lock in the
// output folder: the folder judged when the batch started, even when the
// colleague points the link at its own folder before the lock is taken.
TEST_P(UpdateSaveTest, TheUserLockGoesInTheOutputFolderTheBatchJudged) {
  if (GetParam() != data_testing::Kind::SQLite)
    GTEST_SKIP() << "only a database without a file of its own keeps the lock in the output folder";
  if (const QString why = testing_support::TestAccounts::Unavailable(); !why.isEmpty())
    GTEST_SKIP() << why.toStdString();
  LinkedOutput folders;
  ASSERT_NO_FATAL_FAILURE(folders.Make());
  AddRecord("a.tif", 1);
  UseData1();
  qm.job.DbSource = QStringLiteral("Driver={SQLite3};Database=:memory:");
  qm.job.OutputFolder = folders.link;
  // Once the batch holds its folders, before it asks for the records.
  const auto hold = qm.seams.HoldBatchUserRecords;
  qm.seams.HoldBatchUserRecords = [&folders, hold](quillmark::QuillmarkState& state) {
    if (QFileInfo(folders.link).symLinkTarget() == folders.judged) folders.PointElsewhere();
    hold(state);
  };
  quillmark::RunJob(qm);
  EXPECT_EQ(QFileInfo(folders.link).symLinkTarget(), folders.theirs);
  EXPECT_TRUE(QFileInfo::exists(folders.judged + "/.qmlocks"));
  EXPECT_EQ(folders.Theirs(), "");
}

// After a save the page shown is the file the save placed in the output
// folder the batch holds: the colleague points the link at its own folder,
// which holds a page of the document's name, and Rescan scans into the
// operator's document, never the colleague's; the window names the page as
// the job does.
TEST_P(UpdateSaveTest, ARescanAfterASaveScansIntoTheFileTheSavePlaced) {
  if (const QString why = testing_support::TestAccounts::Unavailable(); !why.isEmpty())
    GTEST_SKIP() << why.toStdString();
  LinkedOutput folders;
  ASSERT_NO_FATAL_FAILURE(folders.Make());
  folders.TheirPage("Smith.TIF", 70);
  const QString theirsBefore = folders.Theirs();
  AddRecord("a.tif", 1);
  UseData1();
  qm.job.OutputFolder = folders.link;
  ASSERT_EQ(quillmark::RunJob(qm).end, quillmark::JobEnd::HandedToOperator);
  qm.panel.box(0).text = QStringLiteral("Smith");
  prompter.QueueAnswer(MsgResult::No);  // keep the batch open
  ASSERT_EQ(Save(), quillmark::SaveOutcome::RecordSaved);
  ASSERT_EQ(Widths(folders.judged + "/Smith.TIF"), QStringList{"100"});
  ASSERT_NO_FATAL_FAILURE(folders.PointElsewhere());

  scan_testing::OpenTestScanner(qm.services.scanner());
  qm.services.scanner().Close();
  prompter.Clear();
  quillmark::RescanPage(qm);
  EXPECT_EQ(Titles(), QStringList{});
  const QStringList rescanned = Widths(folders.judged + "/Smith.TIF");
  EXPECT_EQ(rescanned.size(), 1);
  EXPECT_NE(rescanned, QStringList{"100"});
  EXPECT_EQ(folders.Theirs(), theirsBefore);
  EXPECT_EQ(qm.AsNamed(qm.batch.CurrentFile), folders.link + "/Smith.TIF");
  // Another program is handed no name that leads to the colleague's file.
  const quillmark::PathForAnotherProcess outside = quillmark::PathForAnotherProcessOf(qm, qm.batch.CurrentFile);
  EXPECT_EQ(outside.path, QString());
  EXPECT_TRUE(outside.refused.contains(folders.link + "/Smith.TIF")) << outside.refused.toStdString();
  quillmark::EndJob(qm, false);
}

// After a save the page is the file the save placed, reached through the
// output folder the batch holds; a Rescan that fails then (no scanner
// there) names the page as the job does, never by this process's own
// descriptor.
TEST_P(UpdateSaveTest, ARescanThatFailsAfterASaveNamesThePageAsTheJobDoes) {
  AddRecord("a.tif", 1);
  UseData1();
  ASSERT_EQ(quillmark::RunJob(qm).end, quillmark::JobEnd::HandedToOperator);
  qm.panel.box(0).text = QStringLiteral("Smith");
  prompter.QueueAnswer(MsgResult::No);  // keep the batch open
  ASSERT_EQ(Save(), quillmark::SaveOutcome::RecordSaved);
  ASSERT_TRUE(qm.batch.CurrentFile.ToOpen().startsWith("/proc/self/fd/"))
      << qm.batch.CurrentFile.ToOpen().toStdString();
  const QByteArray before = testing_support::ReadAll(Dir("out/Smith.TIF"));

  scan_testing::OpenTestScanner(qm.services.scanner());
  qm.services.scanner().Close();
  qm.services.scanner().SelectDevice("test:none");
  prompter.Clear();
  quillmark::RescanPage(qm);
  ASSERT_EQ(prompter.calls().size(), 1u);
  EXPECT_EQ(prompter.calls()[0].message.title, "Error during rescan");
  EXPECT_EQ(prompter.calls()[0].message.text,
            "Cannot rescan file: " + Dir("out") + "/Smith.TIF.  Check scanner settings and file validity.");
  EXPECT_EQ(testing_support::ReadAll(Dir("out/Smith.TIF")), before);
  quillmark::EndJob(qm, false);
}

// The record's file is reached through the input folder the batch holds; a
// Duplicate whose 0001 name is taken, and a Delete of a record another user
// took meanwhile, name the file as the job does, never by this process's
// own descriptor.
TEST_P(UpdateSaveTest, ARefusedPageCommandNamesTheFileAsTheJobDoes) {
  qm.job.FilenameSeparator = QStringLiteral("_");
  AddRecord("a.tif", 1);
  UseData1();
  ASSERT_EQ(quillmark::RunJob(qm).end, quillmark::JobEnd::HandedToOperator);
  ASSERT_TRUE(qm.Held(Dir("in") + "/a.tif").ToOpen().startsWith("/proc/self/fd/"));
  root.Write("in/a_0001.TIF", "taken");
  prompter.Clear();
  prompter.QueueInput(QStringLiteral("2"));
  quillmark::mIndexDuplicate_Click(qm);
  ASSERT_EQ(Titles().size(), 2) << Texts().join('|').toStdString();
  EXPECT_EQ(Titles().value(1), "Error during duplication");
  EXPECT_EQ(Texts().value(1), "58 - File already exists: " + Dir("in") + "/a.tif");

  db_.Execute(QStringLiteral("UPDATE Docs SET Rev = 'bob'"));  // taken meanwhile
  prompter.Clear();
  prompter.QueueAnswer(MsgResult::Yes);
  quillmark::mIndexDelete_Click(qm);
  ASSERT_EQ(Titles(), (QStringList{"Confirm Delete", "Error deleting image"}));
  EXPECT_TRUE(Texts().value(1).endsWith("Unable to delete file: " + Dir("in") + "/a.tif"))
      << Texts().value(1).toStdString();
  EXPECT_EQ(FilesIn(Dir("in")), (QStringList{"a.tif", "a_0001.TIF"}));
  quillmark::EndJob(qm, false);
}

// A save stopped with its pages placed and its row not stored (Replace and
// Append), its output folder's link then pointed at the colleague's folder:
// the next start does nothing in either folder, keeps the save's record and
// names the folder; once the link leads to the operator's folder again, the
// start after finishes the save from its record (the Replace taken back
// whole, the Append stored as it meant to, every page it marked being
// there). The colleague's folder holds a file of the document's name, which
// the note beside the record's file names: no lock file goes there either.
// Under umask 002 and 022.
TEST_P(UpdateSaveTest, AStoppedSaveIsRepairedOnlyInTheFolderItWasMadeIn) {
  if (const QString why = testing_support::TestAccounts::Unavailable(); !why.isEmpty())
    GTEST_SKIP() << why.toStdString();
  struct Case {
    const char* name;
    bool replace;
    mode_t umask;
  };
  const std::vector<Case> cases = {
      {"replace, umask 002", true, 002},
      {"replace, umask 022", true, 022},
      {"append, umask 002", false, 002},
      {"append, umask 022", false, 022},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const mode_t saved = ::umask(c.umask);
    LinkedOutput folders;
    ASSERT_NO_FATAL_FAILURE(StopSaveInLinkedOutput(folders, c.replace, {"theirs.tif"}));
    const QString judgedAfterStop = folders.Judged();
    const QStringList records = QDir(quillmark::OwnSaveRecordFolder(qm)).entryList({"save-*"}, QDir::Files);
    ASSERT_EQ(records.size(), 1);
    const QByteArray record = testing_support::ReadAll(quillmark::OwnSaveRecordFolder(qm) + "/" + records[0]);
    ASSERT_NO_FATAL_FAILURE(folders.PointElsewhere());
    const QString theirsBefore = folders.Theirs();

    for (int start = 0; start < 2; ++start) {
      const std::vector<QString> shown = StartJobAt("alice", "state");
      ASSERT_EQ(shown.size(), 1u);
      EXPECT_TRUE(shown[0].contains(folders.link)) << shown[0].toStdString();
      EXPECT_TRUE(shown[0].contains(folders.theirs)) << shown[0].toStdString();
      EXPECT_EQ(testing_support::ReadAll(quillmark::OwnSaveRecordFolder(qm) + "/" + records[0]), record);
      EXPECT_EQ(folders.Theirs(), theirsBefore);
      EXPECT_EQ(folders.Judged(), judgedAfterStop);
    }

    // The link leads to the operator's folder again.
    ASSERT_TRUE(QFile::remove(folders.link));
    ASSERT_TRUE(QFile::link(folders.judged, folders.link));
    EXPECT_EQ(StartJobAt("alice", "state"), std::vector<QString>{});
    if (c.replace) {
      EXPECT_EQ(Widths(folders.judged + "/Smith.TIF"), QStringList{"300"});
      EXPECT_EQ(testing_support::ReadAll(folders.judged + "/Smith.TXT"), "the document's own text\n");
      EXPECT_EQ(Widths(Dir("in/a.tif")), (QStringList{"100", "100"}));
      EXPECT_EQ(testing_support::ReadAll(Dir("in/a.TXT")), "text of a\n");
      EXPECT_EQ(Rows(), "/a.tif||alice");
    } else {
      EXPECT_EQ(Widths(folders.judged + "/Smith.TIF"), (QStringList{"300", "100", "100"}));
      EXPECT_EQ(testing_support::ReadAll(folders.judged + "/Smith.TXT"), "the document's own text\ntext of a\n");
      EXPECT_EQ(FilesIn(Dir("in")), QStringList{});
      EXPECT_EQ(Rows(), "/Smith.TIF|Smith|1");
    }
    EXPECT_EQ(HiddenFiles(folders.judged), QStringList{});
    EXPECT_EQ(HiddenFiles(Dir("in")), QStringList{});
    EXPECT_EQ(QDir(quillmark::OwnSaveRecordFolder(qm)).entryList({"save-*"}, QDir::Files), QStringList{});
    EXPECT_EQ(folders.Theirs(), theirsBefore);
    ::umask(saved);
  }
}

// A Replace and an Append stopped with their pages placed and their rows
// not stored; their repair then checks the output folder and, before it
// acts, the operator's folder is renamed away and the colleague's folder
// (with a Smith.TIF of its own) is put at its name. The repair finishes in
// the folder it checked (the save taken back whole there), leaves the
// colleague's folder as it was, byte for byte, and names nothing through
// this process's descriptors.
TEST_P(UpdateSaveTest, AStoppedSavesRepairActsInTheFolderItChecked) {
  if (const QString why = testing_support::TestAccounts::Unavailable(); !why.isEmpty())
    GTEST_SKIP() << why.toStdString();
  for (const bool replace : {true, false}) {
    SCOPED_TRACE(replace ? "replace" : "append");
    LinkedOutput folders;
    ASSERT_NO_FATAL_FAILURE(StopSaveInLinkedOutput(folders, replace));
    const QStringList records = QDir(quillmark::OwnSaveRecordFolder(qm)).entryList({"save-*"}, QDir::Files);
    ASSERT_EQ(records.size(), 1);
    const QString recordPath = quillmark::OwnSaveRecordFolder(qm) + "/" + records[0];
    const QByteArray record = testing_support::ReadAll(recordPath);
    QString target;
    for (const QByteArray& line : record.split('\n'))
      if (line.startsWith("target=")) target = QString::fromUtf8(line.mid(7));
    ASSERT_EQ(target, folders.link + "/Smith.TIF");
    const QString theirsBefore = folders.Theirs();

    // The operator's folder goes away under its name, the colleague's comes
    // in its place, once the repair has checked the folders.
    const QString mine = folders.judged;
    const QString moved = mine + ".moved";
    bool swapped = false;
    const auto named = [&](const QString& image) {
      if (!swapped) {
        swapped = true;
        EXPECT_EQ(::rename(QFile::encodeName(mine).constData(), QFile::encodeName(moved).constData()), 0);
        EXPECT_EQ(::rename(QFile::encodeName(folders.theirs).constData(), QFile::encodeName(mine).constData()), 0);
      }
      // Whether a row's image column holds the text.
      for (const QString& row : Rows().split(';'))
        if (row.section('|', 0, 0) == image) return true;
      return false;
    };
    QStringList left;
    quillmark::RepairInterruptedSave(
        qm, target, record, named, {}, {}, &left, 0,
        [&recordPath](const QByteArray& bytes) { common::WriteFileBytesAtomic(recordPath, bytes); });
    ASSERT_TRUE(swapped);
    folders.judged = moved;
    folders.theirs = mine;
    EXPECT_EQ(folders.Theirs(), theirsBefore);
    EXPECT_EQ(Widths(moved + "/Smith.TIF"), QStringList{"300"});
    EXPECT_EQ(testing_support::ReadAll(moved + "/Smith.TXT"), "the document's own text\n");
    EXPECT_EQ(HiddenFiles(moved), QStringList{});
    EXPECT_EQ(Widths(Dir("in/a.tif")), (QStringList{"100", "100"}));
    EXPECT_EQ(testing_support::ReadAll(Dir("in/a.TXT")), "text of a\n");
    EXPECT_EQ(Rows(), "/a.tif||alice");
    EXPECT_FALSE(left.join(' ').contains("/proc/self/fd")) << left.join(' ').toStdString();
    ::rename(QFile::encodeName(mine).constData(), QFile::encodeName(folders.scene->theirs).constData());
    ::rename(QFile::encodeName(moved).constData(), QFile::encodeName(mine).constData());
  }
}

// The link of the output folder pointed at the colleague's folder while the
// operator types, where a second name of the record's own file stands under
// the document's name: the save still takes the lock of the record's file
// it moves (it waits while another station holds it), as the batch holds
// the two, whatever their names lead to now.
TEST_P(UpdateSaveTest, ASaveTakesTheRecordsFileLockWhereverTheLinkLeadsNow) {
  if (const QString why = testing_support::TestAccounts::Unavailable(); !why.isEmpty())
    GTEST_SKIP() << why.toStdString();
  LinkedOutput folders;
  ASSERT_NO_FATAL_FAILURE(folders.Make());
  AddRecord("a.tif", 1);
  UseData1();
  qm.job.OutputFolder = folders.link;
  qm.job.IndexLogFullPath = true;
  ASSERT_EQ(quillmark::RunJob(qm).end, quillmark::JobEnd::HandedToOperator);
  ASSERT_NO_FATAL_FAILURE(folders.PointElsewhere());
  ASSERT_EQ(::link(QFile::encodeName(Dir("in/a.tif")).constData(),
                   QFile::encodeName(folders.theirs + "/Smith.TIF").constData()),
            0);

  HeldElsewhere holder(Dir("in/a.tif"));
  std::optional<QString> whileHeld;
  pump.onYield = [&](int) {
    if (whileHeld) return;
    whileHeld = Rows();
    holder.Let();
  };
  qm.panel.box(0).text = QStringLiteral("Smith");
  prompter.QueueAnswer(MsgResult::No);  // keep the batch open
  quillmark::SaveOutcome saved = Save();
  holder.Join();  // in case the save never waited
  pump.onYield = nullptr;
  EXPECT_EQ(whileHeld.value_or("never waited"), "/a.tif||alice");
  EXPECT_EQ(saved, quillmark::SaveOutcome::RecordSaved);
  EXPECT_EQ(Widths(folders.judged + "/Smith.TIF"), QStringList{"100"});
}

INSTANTIATE_TEST_SUITE_P(Backends, UpdateSaveTest,
                         ::testing::Values(data_testing::Kind::SQLite, data_testing::Kind::PostgreSQL),
                         [](const auto& info) { return data_testing::KindName(info.param); });

}  // namespace
