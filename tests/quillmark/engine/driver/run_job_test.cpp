#include "quillmark/engine/driver/run_job.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "common/text_file.h"
#include "tests/quillmark/engine/driver/driver_fixture.h"

using namespace quillmark;
using namespace driver_testing;

namespace {

class RunJobTest : public DriverTest {};

// Two documents: a cover page and three text pages, a cover page and one
// text page. Barcodes split them and are carried to at most three pages;
// OCR zones are read from the pages' text, cleaned, matched against a
// template and a dictionary; the autonumber advances per document; a Fixed
// field refers to the barcode field.
TEST_F(RunJobTest, PreIndexedBatchIsSplitAtCoverPagesAndReleased) {
  MakeCoverPage(Dir("in/p01.tif"), "ACC-1");
  MakeTextPage(Dir("in/p02.tif"), {"Invoice 00042", "Customer acme"});
  MakeTextPage(Dir("in/p03.tif"), {"Invoice 0007x", "Customer globex"});
  MakeTextPage(Dir("in/p04.tif"), {"Invoice 00099", "Customer initech"});
  MakeCoverPage(Dir("in/p05.tif"), "ACC-2");
  MakeTextPage(Dir("in/p06.tif"), {"Invoice 12345", "Customer ACME"});
  common::WriteFileBytesAtomic(Dir("prog/customers.txt"), "GLOBEX\r\nACME");

  qm.job.PreIndexBatch = true;
  qm.job.BarcodeEnabled = true;
  qm.job.OcrEnabled = true;
  qm.job.MaxPagesPerOutputFile = 3;
  qm.job.AutonumberIncrement = 2;
  SetField(0, "Barcode");
  SetAttribute(0, Field::FieldCarryForward, "1");
  for (int field : {1, 2}) {
    SetField(field, "OCR");
    SetAttribute(field, Field::ZoneUseFullPageText, "True");
    SetAttribute(field, Field::ZoneStripSpaces, "True");
    SetAttribute(field, Field::ZoneCaseFixing, "1");
    SetAttribute(field, Field::ZoneX, "1");
    SetAttribute(field, Field::ZoneY, QString::number(field - 1));
    SetAttribute(field, Field::ZoneWidth, "40");
    SetAttribute(field, Field::ZoneHeight, "1");
  }
  SetAttribute(1, Field::FieldTemplate, "INVOICE#####");
  SetAttribute(1, Field::ZoneStripBefore, "True");
  SetAttribute(2, Field::ZoneDictionary, "customers.txt");
  SetField(3, "Autonumber", "DOC0001");
  SetAttribute(3, Field::FieldCarryForward, "1");
  SetField(4, "Fixed", "B-%FIELD1%");

  const JobOutcome outcome = RunJob(qm);

  EXPECT_EQ(outcome.end, JobEnd::Released) << outcome.reason.toStdString();
  ASSERT_EQ(releases, 1) << Texts().join("\n").toStdString();
  ASSERT_EQ(released.size(), 6u);
  const QList<QStringList> expected{
      {"ACC-1", "", "", "DOC0001", "B-ACC-1"},       {"ACC-1", "00042", "ACME", "DOC0001", "B-ACC-1"},
      {"ACC-1", "", "GLOBEX", "DOC0001", "B-ACC-1"}, {"", "00099", "", "DOC0001", "B-MISSING"},
      {"ACC-2", "", "", "DOC0002", "B-ACC-2"},       {"ACC-2", "12345", "ACME", "DOC0002", "B-ACC-2"},
  };
  for (size_t i = 0; i < released.size(); ++i) {
    ASSERT_TRUE(released[i].has_value()) << i;
    EXPECT_EQ(*released[i], expected[qsizetype(i)]) << "file " << i;
  }
  EXPECT_EQ(qm.FieldDefs[3][Field::FieldTemplate], "DOC0002");
  EXPECT_TRUE(qm.batch.JobIdle);
  EXPECT_EQ(FilesIn(Dir("in")), QStringList());
  EXPECT_TRUE(prompter.calls().empty()) << Texts().join("\n").toStdString();
}

TEST_F(RunJobTest, PreBatchCommandGetsEachValueAsOneLiteralArgumentAndThePasswordInItsEnvironment) {
  const QString record = Dir("args.txt");
  const QString script = Dir("record.sh");
  common::WriteFileBytesAtomic(script, ("#!/bin/sh\nfor a in \"$@\"; do printf '[%s]\\n' \"$a\" >> '" + record +
                                        "'; done\nprintf 'env=%s\\n' \"$QUILLMARK_PASSWORD\" >> '" + record + "'\n")
                                           .toUtf8());
  QFile(script).setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  qm.batch.LoginUserId = R"($(touch x); "a b")";
  qm.batch.LoginPassword = "s3cret pass";
  qm.batch.AutomaticProcessing = true;
  qm.job.PreProcessCommand = "\"" + script + "\" %USERID% --pw=%PASSWORD% \"%INPUTFOLDER%\" %USERID%%BATCHNAME%";

  EXPECT_EQ(RunJob(qm).end, JobEnd::NoFiles);

  const QString batchId = qm.batch.CurrentBatchId;
  const QStringList lines = QString::fromUtf8(common::ReadFileBytes(record)).split('\n', Qt::SkipEmptyParts);
  EXPECT_EQ(lines, QStringList({R"([$(touch x); "a b"])", "[--pw=]", "[" + Dir("in") + "]",
                                R"([$(touch x); "a b")" + batchId + "]", "env=s3cret pass"}));
  EXPECT_FALSE(QFile::exists("x"));
  EXPECT_FALSE(QFile::exists(Dir("x")));
}

// A value that would begin an argument with "-" would be an option of the
// started program: the command is not started, the batch goes on.
TEST_F(RunJobTest, AValueThatWouldBeAnOptionKeepsThePreBatchCommandFromStarting) {
  struct Case {
    const char* name;
    QString command;
    QString user;
    bool refused;
  };
  const std::vector<Case> cases = {
      {"whole word", "touch %USERID%", "-x", true},
      {"after the empty password", "touch %PASSWORD%%USERID%", "--evil", true},
      {"after two empty values", R"(touch "%PASSWORD%%PASSWORD%%USERID%")", "-x", true},
      {"the setting's own option", "touch -c%USERID%", "-x", false},
      {"after text", "touch u%PASSWORD%%USERID%", "-x", false},
      {"a hyphen later in the value", "touch %PASSWORD%%USERID%", "a-b", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    qm.job.PreProcessCommand = c.command;
    qm.batch.LoginUserId = c.user;
    QMap<QString, QString> environment;
    QString refusal;
    const QStringList args = PreBatchArguments(qm, environment, &refusal);
    EXPECT_EQ(args.isEmpty(), c.refused);
    EXPECT_EQ(refusal.contains("%USERID%"), c.refused) << refusal.toStdString();
  }

  const QString marker = Dir("ran");
  // sort would write its output to the marker.
  qm.job.PreProcessCommand = "sort %PASSWORD%%USERID% /dev/null";
  qm.batch.LoginUserId = "-o" + marker;
  qm.batch.AutomaticProcessing = true;
  EXPECT_EQ(RunJob(qm).end, JobEnd::NoFiles);
  EXPECT_FALSE(QFile::exists(marker));
  EXPECT_EQ(Titles(), QStringList{"Pre-Batch Command"});
  ASSERT_EQ(qm.RunLosses.size(), 1);
  EXPECT_TRUE(qm.RunLosses[0].startsWith("The pre-batch command was not started")) << qm.RunLosses[0].toStdString();
}

TEST_F(RunJobTest, OneCharacterCommandIsNotRun) {
  qm.job.PreProcessCommand = "x";
  QMap<QString, QString> environment;
  EXPECT_TRUE(PreBatchArguments(qm, environment).isEmpty());
}

TEST_F(RunJobTest, NoFilesEndsSilentlyWhenAutomaticAndSaysSoOtherwise) {
  for (const bool automatic : {true, false}) {
    prompter.Clear();
    qm.batch.AutomaticProcessing = automatic;
    EXPECT_EQ(RunJob(qm).end, JobEnd::NoFiles);
    EXPECT_EQ(Texts(), automatic ? QStringList() : QStringList{"No files found!"});
    EXPECT_TRUE(qm.batch.JobIdle);
    EXPECT_FALSE(qm.batch.IndexValues.has_value());
  }
}

TEST_F(RunJobTest, RunJobDuringABatchOrWithoutAJobDoesNothing) {
  qm.batch.JobIdle = false;
  EXPECT_EQ(RunJob(qm).end, JobEnd::NotStarted);
  EXPECT_TRUE(prompter.calls().empty());
  qm.batch.JobIdle = true;
  qm.job.TempFolder.clear();
  EXPECT_EQ(RunJob(qm).end, JobEnd::NotStarted);
  EXPECT_EQ(Titles(), QStringList{"Cannot Run Batch"});
  EXPECT_TRUE(window.calls.empty());
}

// A folder that cannot be made is named with the system's reason on a line
// of its own below the message (a file where a folder should be stops root
// as well as anyone).
TEST_F(RunJobTest, AFolderThatCannotBeMadeIsNamedWithTheReason) {
  QFile blocker(Dir("blocker"));
  ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
  blocker.close();
  qm.job.InputFolder = Dir("blocker/in");
  qm.job.OutputFolder = Dir("blocker/out");
  EXPECT_EQ(RunJob(qm).end, JobEnd::EndedEarly);
  const QString why = ": A file is in the way (" + Dir("blocker") + ")";
  EXPECT_EQ(Texts(), (QStringList{"Unable to create Input folder!\n" + Dir("blocker/in") + why,
                                  "Unable to create Output folder!  Batch processing cannot continue.\n" +
                                      Dir("blocker/out") + why}));
}

// The folder above the temporary folder is reached as the job spells it,
// ".." after a link taken along the real folders as every open by that name
// takes it, even where the temporary folder itself cannot be made (its name
// is longer than a name may be): nothing is made where a textual clean-up
// of the name would lead.
TEST_F(RunJobTest, TheTemporaryFolderSpeltWithDotDotAfterALinkIsTakenAlongTheRealFolders) {
  ASSERT_TRUE(QDir().mkpath(Dir("real/deep/x")));
  ASSERT_TRUE(QFile::link(Dir("real/deep/x"), Dir("link")));
  qm.job.TempFolder = Dir("link/../made/") + QString(300, QChar('t'));
  RunJob(qm);
  EXPECT_TRUE(QFileInfo(Dir("real/deep/made")).isDir());
  EXPECT_FALSE(QFileInfo::exists(Dir("made"))) << Texts().join('\n').toStdString();
}

TEST_F(RunJobTest, UnfinishedBatchIsMovedToTheAbortedBatchFolderBeforeTheNextStarts) {
  QDir().mkpath(Dir("temp"));
  MakeTextPage(Dir("temp/left.tif"), {"old"});
  qm.batch.AutomaticProcessing = true;
  EXPECT_EQ(RunJob(qm).end, JobEnd::NoFiles);
  QStringList kept;
  for (const QString& sub : QDir(Dir("aborted")).entryList(QDir::Dirs | QDir::NoDotAndDotDot))
    kept << FilesIn(Dir("aborted/" + sub));
  EXPECT_EQ(kept, QStringList({"left.TXT", "left.tif"}));
}

TEST_F(RunJobTest, UnfinishedBatchStopsTheRunWhenAbortedBatchesAreDeleted) {
  QDir().mkpath(Dir("temp"));
  MakeTextPage(Dir("temp/left.tif"), {"old"});
  MakeTextPage(Dir("in/new.tif"), {"new"});
  qm.program.AbortedBatchFolder = "DELETE";
  const JobOutcome outcome = RunJob(qm);
  EXPECT_EQ(outcome.end, JobEnd::NotStarted);
  EXPECT_EQ(Titles(), QStringList{"Cannot Run Batch"});
  EXPECT_EQ(FilesIn(Dir("temp")), QStringList({"left.TXT", "left.tif"}));
  EXPECT_EQ(FilesIn(Dir("in")), QStringList({"new.TXT", "new.tif"}));
  EXPECT_TRUE(qm.batch.JobIdle);
}

// The reader's last OCR result is no page of a batch: alone in the temporary
// folder it neither stops the run nor counts as an unfinished batch.
TEST_F(RunJobTest, LastOcrResultAloneIsNoUnfinishedBatch) {
  QDir().mkpath(Dir("temp"));
  common::WriteFileBytesAtomic(Dir("temp/OCRTEMP.txt"), "text of the last zone");
  MakeTextPage(Dir("in/new.tif"), {"new"});
  qm.program.AbortedBatchFolder = "DELETE";
  qm.batch.AutomaticProcessing = true;
  EXPECT_EQ(RunJob(qm).end, JobEnd::HandedToOperator);
  EXPECT_TRUE(Titles().isEmpty()) << Texts().join('\n').toStdString();
  EXPECT_EQ(qm.AsNamed(qm.batch.CurrentFile), Dir("temp/new.tif"));
  EXPECT_TRUE(qm.RunLosses.isEmpty());
}

TEST_F(RunJobTest, ManualIndexingStopsAtTheFirstFile) {
  MakeTextPage(Dir("in/a.tif"), {"a"});
  MakeTextPage(Dir("in/b.tif"), {"b"});
  const JobOutcome outcome = RunJob(qm);
  EXPECT_EQ(outcome.end, JobEnd::HandedToOperator);
  EXPECT_FALSE(qm.batch.JobIdle);
  EXPECT_EQ(qm.batch.CurrentFileIndex, 0);
  EXPECT_EQ(qm.AsNamed(qm.batch.CurrentFile), Dir("temp/a.tif"));
  EXPECT_EQ(releases, 0);
  EXPECT_EQ(window.calls.back(), "SetupJobInProgressScreen");
}

// Each step another subsystem owns ends the batch with a message naming it
// while that subsystem is not installed.
TEST_F(RunJobTest, MissingSeamEndsTheBatchWithAClearError) {
  struct Case {
    const char* step;
    std::function<void()> setUp;
    bool afterIntake;  // the page was taken: it is kept, and the box says where
  };
  const std::vector<Case> cases{
      {"release", [this] { qm.seams.Finalize = nullptr; }, true},
      {"audit", [this] { qm.job.AuditField = 0; }, true},
      {"login", [this] { qm.job.RequireLogon = true; }, false},
      {"database record set", [this] { qm.job.DbMode = "Retrieve"; }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.step);
    MakeTextPage(Dir("in/a.tif"), {"a"});
    NewJob();
    qm.job.PreIndexBatch = true;
    qm.batch.LoginUserId.clear();
    prompter.Clear();
    qm.program.AbortedBatchFolder = "DELETE";
    c.setUp();
    const JobOutcome outcome = RunJob(qm);
    EXPECT_EQ(outcome.end, JobEnd::EndedEarly);
    ASSERT_EQ(prompter.calls().size(), c.afterIntake ? 2u : 1u);
    EXPECT_TRUE(Texts()[0].contains(QString(": ") + c.step)) << Texts()[0].toStdString();
    if (c.afterIntake) {
      EXPECT_EQ(Titles()[1], "Files Not Released");
    }
    EXPECT_TRUE(qm.batch.JobIdle);
    EXPECT_EQ(releases, 0);
    qm.seams.Finalize = [this](QuillmarkState&) { ++releases; };
  }
}

TEST_F(RunJobTest, PreIndexedBatchWhoseAutoIndexingFailedIsNotReleased) {
  MakeTextPage(Dir("in/a.tif"), {"a"});
  qm.job.PreIndexBatch = true;
  // The look-up of the file's key cannot reach its data source: the indexer
  // stops with an error.
  SetField(0, "Filename");
  qm.job.AutofillKeyField = 0;
  qm.job.AutofillSource = "DSN=NoSuchAutofillSource";
  const JobOutcome outcome = RunJob(qm);
  EXPECT_EQ(outcome.end, JobEnd::EndedEarly);
  EXPECT_EQ(releases, 0);
  ASSERT_EQ(prompter.calls().size(), 2u);
  EXPECT_TRUE(Texts()[0].contains("Process Folder"));
  EXPECT_EQ(Titles()[1], "Files Not Released");
}

TEST_F(RunJobTest, UpdateModeCountsCheckInsFromZeroAtEveryBatch) {
  qm.job.DbMode = "Update";
  qm.seams.RefreshDB = [](QuillmarkState&) { return true; };
  qm.batch.LastFileIndex = 7;  // what an earlier batch left
  EXPECT_EQ(RunJob(qm).end, JobEnd::HandedToOperator);
  EXPECT_EQ(qm.batch.LastFileIndex, 0);
  EXPECT_EQ(qm.batch.CurrentFileIndex, 0);
  EXPECT_FALSE(qm.batch.JobIdle);
}

TEST_F(RunJobTest, NoDatabaseRecordEndsTheBatch) {
  qm.job.DbMode = "Retrieve";
  qm.seams.RefreshDB = [](QuillmarkState&) { return false; };
  EXPECT_EQ(RunJob(qm).end, JobEnd::EndedEarly);
  EXPECT_EQ(Titles(), QStringList{"Search Results"});
  EXPECT_TRUE(qm.batch.JobIdle);
}

TEST_F(RunJobTest, PdfJobRunsAsTiffAndAFolderPickedAtRunTimeServesOneBatch) {
  MakeTextPage(Dir("in/a.tif"), {"a"});
  qm.job.OutputFileType = "PDF";
  qm.job.InputFolder.clear();
  dialogs.nextOpen = Dir("in/a.tif");
  EXPECT_EQ(RunJob(qm).end, JobEnd::HandedToOperator);
  EXPECT_EQ(qm.OutputFileType(), "TIF");
  EXPECT_TRUE(qm.OutputIsPdf());
  EXPECT_EQ(qm.InputFolder(), Dir("in"));
  ASSERT_TRUE(dialogs.lastOpen.has_value());
  EXPECT_EQ(dialogs.lastOpen->title, "Browse to the Input folder and click Open");
  EXPECT_TRUE(EndJob(qm, true));
  EXPECT_EQ(qm.OutputFileType(), "PDF");
  EXPECT_EQ(qm.InputFolder(), "");
  EXPECT_EQ(qm.job.OutputFileType, "PDF");
}

}  // namespace
