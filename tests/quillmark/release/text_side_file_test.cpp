// One PDF document's text side file written at once by two writers: a
// release (a real automatic run, "quillmark job /q", with text output) that
// adds a page to the document, and a record save of another station in
// "Update" mode that appends a record's PDF to the same document. The
// release is stopped by the fault shim in the middle of writing its text,
// and the record save comes then, from a thread of the test standing for
// another station. Whichever goes first, the one text file holds the
// document's own text, the release's page text and the record's text, each
// once.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "common/text_file.h"
#include "platform/data/connection.h"
#include "platform/data/record_set.h"
#include "quillmark/engine/database/data_control.h"
#include "quillmark/engine/database/update_save.h"
#include "quillmark/engine/indexing/index_commands.h"
#include "quillmark/engine/job/job_config.h"
#include "tests/quillmark/release/release_fixture.h"
#include "tests/support/data_backends.h"
#include "tests/support/fault_injection.h"
#include "tests/support/imaging_tools.h"
#include "tests/support/test_support.h"

using namespace quillmark;

namespace {

const QByteArray kOwnText = "the document's own text\r\n";
const QByteArray kReleaseText = "text of the released page";
const QByteArray kRecordText = "text of the saved record\r\n";
const QByteArray kPageBreak = "=== page end ===";

struct TextCase {
  const char* name;
  // Where the release is stopped: the first of its calls that matches.
  const char* stopAt;
  // The document has a text file before either writes.
  bool textBefore;
};

void PrintTo(const TextCase& c, std::ostream* os) {
  *os << c.name;
}

// A latch one thread opens and another waits at.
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

// The one record of the update station, its file in the station's input
// folder; the field box is bound to the Name column.
class OneRecord : public UpdateRecords {
 public:
  OneRecord(QuillmarkState& qm, platform::data::Connection& db) : qm_(qm), db_(db) {}
  void Open() {
    rs_.Open(db_, QStringLiteral("SELECT * FROM Docs WHERE Rev = ?"), {qm_.batch.LoginUserId});
    Show();
  }
  void Close() { rs_.Close(); }
  bool IsOpen() const override { return rs_.IsOpen(); }
  platform::data::RecordSet& Records() override { return rs_; }
  void CommitBoxes() override { rs_.SetValue(QStringLiteral("Name"), qm_.panel.box(0).text); }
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
    (*qm_.batch.IndexValues)[0] = QStringList{rs_.Value(QStringLiteral("Name")).toString()};
    qm_.batch.CurrentFile = qm_.Held(qm_.InputFolder() + rs_.Value(QStringLiteral("ImagePath")).toString());
  }

  QuillmarkState& qm_;
  platform::data::Connection& db_;
  platform::data::RecordSet rs_;
};

class TextSideFile : public release_testing::ReleaseTest, public ::testing::WithParamInterface<TextCase> {
 protected:
  void SetUp() override {
    // The program from a folder of the test's own, beside its own settings:
    // each page's text goes into its document's text file.
    QDir().mkpath(Dir("bin"));
    ASSERT_TRUE(QFile::copy(QM_QUILLMARK_PROGRAM, Program()));
    QFile::setPermissions(Program(), QFile::permissions(QM_QUILLMARK_PROGRAM));
    common::WriteFileBytesAtomic(Dir("bin/Quillmark.ini"),
                                 "OUTPUT_OCR_TEXT: 1\r\nOCR_FILE_TYPE: TEXT\r\nPAGE_END_STR: " + kPageBreak + "\r\n");
    for (const char* folder : {"out", "r/in", "r/temp", "r/log", "u/in"}) QDir().mkpath(Dir(folder));

    // The document: one page, and its text where the row has it.
    MakePdf(Dir("out/Smith.pdf"));
    if (GetParam().textBefore) root.Write("out/Smith.txt", kOwnText);

    // The releasing station: one page with its text, named Smith, PDF output.
    release_testing::MakePages(Dir("r/in/p001.tif"));
    root.Write("r/in/p001.TXT", kReleaseText);
    NewJob();
    qm.job.InputFolder = Dir("r/in");
    qm.job.TempFolder = Dir("r/temp");
    qm.job.LogFolder = Dir("r/log");
    qm.job.OutputFolder = Dir("out");
    qm.job.PreIndexBatch = true;
    qm.job.OutputFileType = "PDF";
    qm.job.OutputMultiPage = true;
    SetField(0, "Fixed", "Smith");
    SetAttribute(0, Field::FieldInFilename, "1");
    releaseJob = Dir("r/job.qmc");
    ASSERT_TRUE(SaveJobConfig(qm, releaseJob));

    // The updating station: its record's PDF and text, saved as Smith into
    // the same output folder.
    backend = data_testing::MakeBackend(data_testing::Kind::SQLite);
    ASSERT_TRUE(backend);
    db.Open(backend->ConnectionString());
    db.Execute(QStringLiteral("CREATE TABLE Docs (ID %1, ImagePath VARCHAR(200), Name VARCHAR(50), Rev VARCHAR(20))")
                   .arg(backend->AutoKeyType()));
    db.Insert(QStringLiteral("Docs"), {{"ImagePath", "/a.pdf"}, {"Rev", "alice"}});
    MakePdf(Dir("u/in/a.pdf"));
    root.Write("u/in/a.TXT", kRecordText);
    NewJob();
    qm.job.InputFolder = Dir("u/in");
    qm.job.OutputFolder = Dir("out");
    qm.job.OutputFileType = "PDF";
    qm.job.OutputIsPdf = true;
    qm.job.OutputMultiPage = true;
    qm.job.DbMode = QStringLiteral("Update");
    qm.job.DbTable = QStringLiteral("Docs");
    qm.job.DbImageColumn = QStringLiteral("ImagePath");
    qm.job.DbRevisionColumn = QStringLiteral("Rev");
    qm.job.DbRevisionLevel = 0;
    qm.job.DbRenameFiles = true;
    SetField(0, "Text");
    SetAttribute(0, Field::FieldInFilename, "True");
    SetAttribute(0, Field::FieldDbColumn, "Name");
    qm.batch.LoginUserId = QStringLiteral("alice");
    InstallUpdateModeRecords(qm, [this](QuillmarkState&) {
      return std::shared_ptr<UpdateRecords>(&records, [](UpdateRecords*) {});
    });
    qm.batch.JobIdle = false;
    qm.batch.CurrentFileIndex = 0;
    qm.batch.LastFileIndex = 0;
    qm.batch.IndexValues = IndexValueList(1);
    qm.panel.Resize(qm.MaxFieldIndex);
  }

  // A one-page PDF by libtiff's tiff2pdf.
  static void MakePdf(const QString& path) {
    const QString tif = release_testing::MakePages(path + ".tif");
    testing_support::Tool("tiff2pdf", {"-o", path, tif});
    QFile::remove(tif);
  }

  QString Program() const { return Dir("bin/quillmark"); }

  std::unique_ptr<data_testing::Backend> backend;
  platform::data::Connection db;
  OneRecord records{qm, db};
  QString releaseJob;
};

TEST_P(TextSideFile, TheReleaseAndARecordSaveEachAddTheirTextOnce) {
  const TextCase& c = GetParam();
  // The record save runs once the release is stopped; the release goes on
  // once the save waits for a lock or has ended.
  Gate waitingOrDone;
  pump.onYield = [&](int) {
    if (qm.Data1().SaveWaiting > 0) waitingOrDone.Open();
  };
  SaveOutcome saved = SaveOutcome::Failed;
  std::thread station;
  const testing_support::FaultRun release = testing_support::RunStoppedAt(
      Program(), {releaseJob, "/q"}, c.stopAt, 1,
      [&] {
        station = std::thread([&] {
          records.Open();
          qm.panel.box(0).text = QStringLiteral("Smith");
          prompter.QueueAnswer(common::MsgResult::No);  // "Release this batch?": kept open
          saved = cmdSetIndex_Click(qm, QStringLiteral("Save Index"));
          records.Close();
          waitingOrDone.Open();
        });
        waitingOrDone.Wait();
      },
      {{"QT_QPA_PLATFORM", "offscreen"}});
  ASSERT_TRUE(station.joinable()) << "the release never reached " << c.stopAt << release.err.toStdString();
  station.join();
  pump.onYield = nullptr;

  // The page's own text file went with its page: nothing is kept.
  EXPECT_FALSE(release.killed) << release.err.toStdString();
  EXPECT_EQ(release.exitCode, 0) << release.err.toStdString();
  EXPECT_FALSE(release.err.contains("Error")) << release.err.toStdString();
  EXPECT_EQ(saved, SaveOutcome::RecordSaved) << Texts().join('|').toStdString();
  // Every page once in the document, which the record names; nothing of
  // the record left in its input folder.
  EXPECT_EQ(PdfPages(Dir("out/Smith.pdf")), 3);
  EXPECT_EQ(data_testing::ColumnValues(db, "SELECT ImagePath FROM Docs"), QStringList{"/Smith.pdf"});
  EXPECT_EQ(FilesIn(Dir("u/in")), QStringList{});
  // One text file, whatever the letter case each writer spells it in, with
  // each text once.
  const QStringList texts = QDir(Dir("out")).entryList({"*.txt"}, QDir::Files);  // names match without case
  ASSERT_EQ(texts.size(), 1) << texts.join(' ').toStdString();
  const QByteArray text = testing_support::ReadAll(Dir("out/") + texts.first());
  EXPECT_EQ(text.count(kOwnText), c.textBefore ? 1 : 0) << text.toStdString();
  EXPECT_EQ(text.count(kReleaseText), 1) << text.toStdString();
  EXPECT_EQ(text.count(kRecordText), 1) << text.toStdString();
  EXPECT_EQ(testing_support::HiddenFilesIn(Dir("out")).join(' ').toStdString(), "");
}

INSTANTIATE_TEST_SUITE_P(
    Table, TextSideFile,
    ::testing::Values(
        // The release has read the text file and is about to write it anew
        // with its page's text added.
        TextCase{"ReleaseStoppedAfterReadingTheText", "^open \\.Smith\\.txt\\.~mv.{6}$", true},
        // The release's new text file is written and about to be renamed in.
        TextCase{"ReleaseStoppedBeforeRenamingItsText", "^rename Smith\\.txt$", true},
        // No text file yet: the release makes "Smith.txt", the record save
        // would make "Smith.TXT"; one file holds both.
        TextCase{"NoTextFileBeforeReleaseStoppedBeforeRenaming", "^rename Smith\\.txt$", false}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
