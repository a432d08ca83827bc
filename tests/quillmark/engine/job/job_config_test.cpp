/*
 * Loads and saves job files in a temporary folder and checks what ends up in the settings, the
 * batch state, the window caption, the message boxes and the bytes on disk. The fixture connects a
 * scripted prompter, scripted file dialogs and a headless window to one QuillmarkState, which the
 * load and save functions then work on. Tests that must tell a kept setting from a replaced one
 * call SetMarkers before Load. The prompter collects its boxes, so a test that loads several files
 * clears it before each load whose boxes it counts.
 */
#include "quillmark/engine/job/job_config.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <functional>
#include <optional>

#include "common/text_file.h"
#include "quillmark/engine/ports/headless_main_window.h"
#include "quillmark/engine/state/job_defaults.h"
#include "tests/support/file_size_limit.h"
#include "tests/support/test_support.h"

using namespace quillmark;
using testing_support::ReadAll;
using testing_support::TempFolder;

namespace {

// QM_ENGINE_FIXTURES has to be defined by the build as a string literal, because it is joined to
// the slash at compile time.
QString Fixture(const QString& name) {
  return QStringLiteral(QM_ENGINE_FIXTURES "/") + name;
}

// The permission bits of a file, as the system reports them.
unsigned FileMode(const QString& path) {
  struct stat st {};
  // The failure value has bits outside 0777, so it can never equal a real result: a file that does
  // not exist fails the comparison instead of passing as some mode.
  if (::stat(QFile::encodeName(path).constData(), &st) != 0) return 07777;
  return st.st_mode & 0777;
}

// The mode the process gives a new file, by its umask.
unsigned UsualMode() {
  // The umask can only be read by setting it, so it is set to 0 and put back at once. It belongs
  // to the whole process, so no other thread should create files in between. With a mask of 022
  // the result is 0666 & ~022 = 0644.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return 0666 & ~mask;
}

QList<QByteArray> FileLines(const QString& path) {
  QList<QByteArray> lines = ReadAll(path).split('\n');
  // A file that ends in a line break splits into one empty piece too many. Only that one is
  // dropped, so a blank last line still counts.
  if (!lines.isEmpty() && lines.last().isEmpty()) lines.removeLast();
  for (QByteArray& line : lines) {
    // Just one carriage return is taken off, so a stray one inside a value still shows up in the
    // comparison.
    if (line.endsWith('\r')) line.chop(1);
  }
  return lines;
}

// googletest builds a new fixture for each test, so settings, boxes and files do not carry over.
// The services and the program folder are in place before StartJobModel runs, and the prompter is
// cleared after it so that the tests count from zero.
struct JobConfigTest : ::testing::Test {
  JobConfigTest() {
    qm.services.Use(prompter);
    qm.services.Use(window);
    qm.services.Use(dialogs);
    qm.ProgramFolder = temp.path();
    testing_support::MarkBuildProgramFolder(qm.ProgramFolder);
    StartJobModel(qm);
    prompter.Clear();
  }

  // Values that show whether a load kept a setting or gave it a fallback.
  void SetMarkers() {
    // Set before ResetJobConfig, because the failed-load test expects ten field rows, 0 to 9, to
    // survive. It also differs from the 4 that the version 42 file gives, so a load that replaces
    // the rows can be seen.
    qm.MaxFieldIndex = 9;
    ResetJobConfig(qm);
    qm.job.ImprintSeparator = "KEEP";
    qm.job.TempFolder = "/keep/temp";
    qm.job.LogFolder = "/keep/log";
    qm.job.PreProcessCommand = "pre-keep";
    qm.job.BarcodePagesToProcess = 2;
    qm.job.SplitMultiPageInput = false;
    qm.job.FileTypesToProcess = "XYZ";
    qm.job.StripCharsBefore = true;
    qm.job.StripCharsAfter = false;
    qm.job.AutofillKeyColumn2 = "K2";
    qm.job.AutofillKeyField2 = 3;
    qm.job.SkipDbInsertOnAppend = true;
    qm.job.cboAndOr = "OR";
    qm.job.mShowPrintSettings = false;
    qm.job.mShowEMailSettings = false;
    qm.job.RequireLogon = true;
    qm.job.LoginUserList = {"olduser", ""};
    qm.job.mDuplex = true;
    qm.job.DisplayFields = 8;
    qm.job.ReservedFlag63 = false;
    qm.job.IndexLogFullPath = false;
    // These three are the opposite of what a successful load leaves (its own path, no changes,
    // idle), so the same markers serve to prove both that a load took effect and that a failed one
    // did not.
    qm.batch.JobFilePath = "/jobs/before.qmc";
    qm.batch.SettingsChanged = true;
    qm.batch.JobIdle = false;
  }

  bool Load(const QString& path) {
    // LoadJobConfig can write the chosen path back into its argument, as the Dialogs test shows,
    // so it gets a local copy and the caller's string stays as it was.
    QString p = path;
    return LoadJobConfig(qm, p);
  }
  bool Save(const QString& path) {
    QString p = path;
    return SaveJobConfig(qm, p);
  }
  QString Copy(const QString& fixture) {
    const QString path = temp.file(fixture);
    // QFile::copy refuses to overwrite, so an earlier copy has to go first.
    QFile::remove(path);
    EXPECT_TRUE(QFile::copy(Fixture(fixture), path));
    return path;
  }
  QStringList Row(int k) const {
    // at() throws when the row does not exist, which fails the test instead of reading past the
    // end.
    const FieldRow& row = qm.FieldDefs.at(size_t(k));
    return QStringList(row.begin(), row.end());
  }

  TempFolder temp;
  QuillmarkState qm;
  common::ScriptedPrompter prompter;
  HeadlessMainWindow window;
  common::ScriptedFileDialogs dialogs;
};

// The 21 attributes of a field row the file leaves unused. Their order is the order of the lines
// in the file, so position 2 here is the third line of a row.
const QStringList kUnusedRowFallbacks{"Unused", "",  "",  "",      "", "",  "",  "",      "", "True", "0",
                                      "0",      "0", "0", "False", "", "0", "0", "False", "", ""};

TEST_F(JobConfigTest, Version42RoundTripsByteForByte) {
  SetMarkers();
  const QString path = Copy("version42.qmc");
  ASSERT_TRUE(Load(path));
  EXPECT_TRUE(prompter.calls().empty());
  EXPECT_EQ(window.caption, "Quillmark: version42");
  EXPECT_EQ(qm.batch.JobFilePath, path);
  EXPECT_FALSE(qm.batch.SettingsChanged);
  EXPECT_TRUE(qm.batch.JobIdle);
  EXPECT_TRUE(qm.batch.HasAutonumberField);
  EXPECT_EQ(qm.MaxFieldIndex, 4);
  EXPECT_EQ(qm.job.ImprintText, "Geprüft");
  EXPECT_EQ(qm.job.ImprintSeparator, " - ");
  EXPECT_EQ(qm.job.ImprintY, -40);
  EXPECT_EQ(qm.job.PreProcessCommand, "/usr/local/bin/pre %BATCHID%");
  EXPECT_EQ(qm.job.FileTypesToProcess, "TIF,PDF");
  EXPECT_EQ(qm.job.AutofillKeyColumn2, "REGION|String");
  EXPECT_EQ(qm.job.DbMode, "Insert");
  EXPECT_FALSE(qm.job.DisableZoomLocking);
  EXPECT_TRUE(qm.job.mEnableFieldZoom);
  EXPECT_EQ(qm.job.cboAndOr, "OR");
  // The loaded list carries an empty entry after the last user. The writer skips empty entries, so
  // the file still comes out with two user lines and the byte comparison below holds.
  EXPECT_EQ(qm.job.LoginUserList, (QStringList{"alice", "bob", ""}));
  // Attributes stay as the text in the file: 1 and True stand side by side and neither is turned
  // into the other. Any tidying on load would break the round trip.
  EXPECT_EQ(Row(0), (QStringList{"Text", "Invoice",      "INV-####", "1",   "0",   "1",    "INVOICE",
                                 "True", "INV%",         "1",        "100", "200", "300",  "40",
                                 "1",    "invoices.dic", "2",        "1",   "1",   "True", "0"}));

  window.placement = WindowPlacement{2, -120, 45, 15360, 11520};
  const QString copy = temp.file("again.qmc");
  ASSERT_TRUE(Save(copy));
  // Comparing raw bytes also covers the line ends and the encoding of the umlaut in the imprint
  // text.
  EXPECT_EQ(ReadAll(copy), ReadAll(Fixture("version42.qmc")));
  EXPECT_EQ(FileMode(copy), UsualMode());  // no password in it: other operators may share it
  EXPECT_EQ(qm.batch.JobFilePath, copy);
}

// Each older fixture is loaded over the same settings, so a setting its
// version lacks shows whether it kept its value or took the fallback.
TEST_F(JobConfigTest, OlderVersionsLoadWithTheirFallbacks) {
  // The checks take the fixture as a parameter because a lambda in this table captures nothing. An
  // ASSERT inside one leaves only that lambda, and the loop goes on with the next file.
  struct Case {
    QString fixture;
    std::function<void(JobConfigTest&)> check;
  };
  const Case cases[] = {
      {"version01.qmc",
       [](JobConfigTest& t) {
         const JobSettings& j = t.qm.job;
         EXPECT_TRUE(j.ImprintEnabled);
         EXPECT_EQ(j.ImprintText, "Approved");
         EXPECT_TRUE(j.ImprintPageNumbers);
         EXPECT_EQ(j.ImprintX, 120);
         EXPECT_EQ(j.ImprintPageNumberLength, 3);
         EXPECT_EQ(j.ImprintSeparator, "KEEP");
         EXPECT_EQ(j.BarcodeTypeMask, 17);
         EXPECT_EQ(j.BarcodeTypeSelection, "Code 39");
         EXPECT_EQ(j.InputFolder, "C:\\Scans\\In");
         EXPECT_EQ(j.OutputFolder, "C:\\Scans\\Out");
         EXPECT_EQ(j.TempFolder, "/keep/temp");
         EXPECT_TRUE(j.KeepOriginals);
         EXPECT_FALSE(j.ScanBeforeProcessing);
         EXPECT_EQ(j.BlankPageMaxBytes, 1500);
         // The markers were false and XYZ, so these two settings do not keep their earlier value
         // when a version 1 file is loaded, unlike ImprintSeparator and TempFolder above.
         EXPECT_TRUE(j.SplitMultiPageInput);
         EXPECT_EQ(j.FileTypesToProcess, "TIF,PDF,JPG,DOC,XLS,PPT,VSD,DWG,GIF,BMP");
         EXPECT_EQ(j.OcrZoneTemplate, "###-####");
         EXPECT_EQ(j.OcrZoneHeight, 40);
         EXPECT_TRUE(j.OcrStripSpaces);
         EXPECT_EQ(j.ReservedText62, "old62");
         // Lines 63, 65 and 66 of a version 1 file are there but not read.
         EXPECT_FALSE(j.ReservedFlag63);
         EXPECT_FALSE(j.IndexLogFullPath);
         EXPECT_FALSE(j.ReservedFlag66);
         EXPECT_EQ(t.qm.MaxFieldIndex, 4);
         // The first nine attributes describe this field; the other twelve, from position 9 on,
         // are the same as in kUnusedRowFallbacks.
         EXPECT_EQ(t.Row(0),
                   (QStringList{"Text", "Customer", "",  "True",  "False", "True", "CUST", "True",  "", "True", "0",
                                "0",    "0",        "0", "False", "",      "0",    "0",    "False", "", ""}));
         EXPECT_EQ(t.Row(4), kUnusedRowFallbacks);
         EXPECT_EQ(j.OutputFileType, "TIF");
         EXPECT_EQ(j.DisplayFields, 5);
         EXPECT_EQ(j.DbMode, "Retrieve");
         EXPECT_EQ(j.DbSource, "C:\\db\\old.mdb");
         EXPECT_EQ(j.DbRevisionLevel, 2);
         // A file of version 7 or lower ends there: the rest keeps its value.
         EXPECT_TRUE(j.RequireLogon);
         EXPECT_EQ(j.LoginUserList, (QStringList{"olduser", ""}));
         EXPECT_TRUE(j.mDuplex);
         EXPECT_EQ(j.cboAndOr, "OR");
         EXPECT_TRUE(j.DisplayWhileProcessing);  // pre-indexed with imprint
       }},
      {"version05.qmc",
       [](JobConfigTest& t) {
         const JobSettings& j = t.qm.job;
         EXPECT_TRUE(j.ImprintFromBottomRight);
         EXPECT_TRUE(j.ReservedFlag23);
         EXPECT_EQ(j.TempFolder, "/srv/temp");
         // Still the marker, although the temp folder beside it now comes from the file. The
         // version 15 case is the first here to bring its own log folder.
         EXPECT_EQ(j.LogFolder, "/keep/log");
         EXPECT_TRUE(j.ProcessSubfolders);
         EXPECT_TRUE(j.OutputIsPdf);
         EXPECT_TRUE(j.Despeckle);
         EXPECT_TRUE(j.OcrEnabled);
         EXPECT_TRUE(j.ReservedFlag57);
         EXPECT_TRUE(j.OcrZoneFromBottomRight);
         EXPECT_FALSE(j.LoggingEnabled);
         EXPECT_TRUE(j.ReservedFlag63);
         EXPECT_TRUE(j.IndexLogFullPath);
         EXPECT_EQ(j.IndexLogIdField, 2);
         EXPECT_EQ(t.Row(0).mid(0, 10),
                   (QStringList{"Date", "Received", "MM/DD/YYYY", "1", "0", "1", "RECV", "0", "", "True"}));
         EXPECT_EQ(j.OutputFileType, "PDF");
         EXPECT_EQ(j.DbMode, "Disabled");  // "insert" is not a mode
         EXPECT_EQ(j.DbTable, "T1");
         EXPECT_EQ(j.DbRevisionColumn, "");
         EXPECT_EQ(j.DbRevisionLevel, -1);
         EXPECT_TRUE(j.DbRenameFiles);
         EXPECT_EQ(j.LoginUserList, (QStringList{"olduser", ""}));
         EXPECT_FALSE(j.DisplayWhileProcessing);
       }},
      {"version15.qmc",
       [](JobConfigTest& t) {
         const JobSettings& j = t.qm.job;
         EXPECT_EQ(j.ImprintText, "PAID");
         EXPECT_EQ(j.ImprintSeparator, "KEEP");
         EXPECT_EQ(j.LogFolder, "/v15/log");
         EXPECT_EQ(j.PreProcessCommand, "pre-keep");
         EXPECT_TRUE(j.ResaveConfigAfterBatch);
         EXPECT_EQ(j.MaxPagesPerOutputFile, 25);
         EXPECT_EQ(j.MaxFilesPerJob, 100);
         EXPECT_EQ(j.RotateEvenPages, 90);
         EXPECT_EQ(j.RotateOddPages, 270);
         EXPECT_TRUE(j.FullPageOcr);
         EXPECT_TRUE(j.ReservedFlag64);
         EXPECT_EQ(j.IndexLogInterval, 3);
         EXPECT_EQ(j.BatchLogIdField, 1);
         EXPECT_EQ(j.BatchLogInterval, 2);
         EXPECT_EQ(j.BatchLogSource, "Both");
         EXPECT_EQ(j.IndexLogSource, "UserID");
         EXPECT_TRUE(j.LogQuotes);  // kept from before the load
         EXPECT_EQ(t.qm.MaxFieldIndex, 4);
         for (int k = 0; k <= 4; ++k) EXPECT_EQ(t.Row(k)[Field::FieldCarryForward], "True");
         EXPECT_EQ(t.Row(1).mid(0, 9), (QStringList{"List", "Dept", "depts.txt", "0", "0", "0", "", "0", ""}));
         EXPECT_EQ(j.AuditField, 1);
         EXPECT_EQ(j.DefaultField, 1);
         EXPECT_EQ(j.DbMode, "Match");
         EXPECT_EQ(j.DbBatchIdColumn, "BatchCol");
         EXPECT_EQ(j.DbBatchLogTable, "BatchLog");
         EXPECT_TRUE(j.mDuplex);
         EXPECT_FALSE(j.mSettings);
         EXPECT_TRUE(j.mScanMore);
         EXPECT_TRUE(j.RequireLogon);
         EXPECT_EQ(j.LoginUserList, (QStringList{"alice", "bob", ""}));
       }},
      {"version27.qmc",
       [](JobConfigTest& t) {
         const JobSettings& j = t.qm.job;
         // This guards the index on the next line: without a box, calls()[0] would read past the
         // end.
         ASSERT_EQ(t.prompter.calls().size(), 1u);
         const auto& box = t.prompter.calls()[0].message;
         EXPECT_EQ(box.text,
                   "Index matching configuration has changed in this version.  Please check index matching options "
                   "for this job.");
         EXPECT_EQ(box.title, "Index Matching");
         EXPECT_EQ(box.buttons, common::MsgButtons::OKCancel);
         EXPECT_EQ(box.icon, common::MsgIcon::Information);
         EXPECT_EQ(j.ImprintSeparator, "_");
         EXPECT_TRUE(j.ImprintDate);
         EXPECT_EQ(j.PostProcessCommand, "post.sh %1");
         EXPECT_EQ(j.PreProcessCommand, "pre-keep");
         EXPECT_TRUE(j.LogReverseFieldOrder);
         EXPECT_EQ(t.Row(0)[Field::FieldType], "Text");
         EXPECT_EQ(t.Row(1)[Field::FieldType], "Autofill");
         EXPECT_EQ(j.AutofillKeyColumn, "ACCTNO");
         EXPECT_EQ(j.AutofillKeyField, 0);
         EXPECT_EQ(j.AutofillKeyColumn2, "K2");
         EXPECT_EQ(j.AutofillSource, "Lookup.mdb");
         // Attributes 19 and 20 take the strip flags held before the load.
         EXPECT_EQ(t.Row(0).mid(9),
                   (QStringList{"False", "10", "20", "30", "40", "False", "", "0", "0", "False", "True", "False"}));
         EXPECT_TRUE(t.qm.batch.HasAutonumberField);
         EXPECT_EQ(j.FilenameSeparator, "_");
         EXPECT_EQ(j.DisplayFields, 6);
         EXPECT_EQ(j.DbMode, "Update");
         EXPECT_TRUE(j.mScanMore == false);
         EXPECT_FALSE(j.RequireLogon);
         // A file without users still replaces the list: the earlier user is gone and just the
         // closing empty entry is left.
         EXPECT_EQ(j.LoginUserList, QStringList{""});
       }},
      {"version34.qmc",
       [](JobConfigTest& t) {
         const JobSettings& j = t.qm.job;
         EXPECT_EQ(j.ImprintSeparator, " | ");
         EXPECT_TRUE(j.BarcodeWhileScanning);
         // The value equals the marker, as does PreProcessCommand on the next line, while
         // SplitMultiPageInput and FileTypesToProcess below move away from theirs.
         EXPECT_EQ(j.BarcodePagesToProcess, 2);
         EXPECT_EQ(j.PreProcessCommand, "pre-keep");
         EXPECT_EQ(j.PostProcessCommand, "/usr/bin/post");
         EXPECT_TRUE(j.SplitMultiPageInput);
         EXPECT_EQ(j.FileTypesToProcess, "TIF,PDF,JPG,DOC,XLS,PPT,VSD,DWG,GIF,BMP");
         EXPECT_EQ(j.OcrZoneX, 1);
         EXPECT_EQ(j.IndexLogSource, "Ops");
         EXPECT_EQ(t.Row(0),
                   (QStringList{"Barcode", "Box", "BX######", "1", "1", "1", "BOX", "0",     "",     "0",    "100",
                                "200",     "300", "50",       "1", "",  "2", "1",   "False", "True", "False"}));
         EXPECT_EQ(t.Row(1)[Field::ZoneCaseFixing], "3");
         EXPECT_EQ(j.AutofillKeyColumn, "KeyCol|Text");
         EXPECT_EQ(j.AutofillKeyField, 1);
         EXPECT_EQ(j.AutofillKeyColumn2, "K2");
         EXPECT_EQ(j.AutofillKeyField2, 3);
         EXPECT_EQ(j.DbMode, "Retrieve");
         EXPECT_EQ(j.DbSource, "/data/v34.db");
         EXPECT_TRUE(j.DisplayWhileProcessing);
         EXPECT_TRUE(j.ForceValuesInList);
         EXPECT_FALSE(j.SkipBlankAutonumber);
         EXPECT_FALSE(j.StripCharsBefore);
         EXPECT_TRUE(j.StripCharsAfter);
         EXPECT_EQ(j.OcrTrainingFile, "train.dat");
         EXPECT_FALSE(j.IgnoreCommasInList);
         EXPECT_EQ(j.SqlDateChar, "'");
         // The two zoom settings are opposites: locking disabled goes with the menu check off, and
         // the version 42 file shows the reverse pair.
         EXPECT_TRUE(j.DisableZoomLocking);
         EXPECT_FALSE(j.mEnableFieldZoom);
         // This and the next three equal the markers, so loading version 34 leaves them alone; the
         // logon flag and the user list after them do change.
         EXPECT_TRUE(j.SkipDbInsertOnAppend);
         EXPECT_EQ(j.cboAndOr, "OR");
         EXPECT_FALSE(j.mShowPrintSettings);
         EXPECT_FALSE(j.mShowEMailSettings);
         EXPECT_FALSE(j.RequireLogon);
         EXPECT_EQ(j.LoginUserList, (QStringList{"carol", ""}));
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fixture.toStdString());
    // Each pass starts from the same markers, otherwise a setting that one file brought in would
    // look like a kept value in the next.
    SetMarkers();
    prompter.Clear();
    ASSERT_TRUE(Load(Fixture(c.fixture)));
    EXPECT_EQ(qm.batch.JobFilePath, Fixture(c.fixture));
    EXPECT_FALSE(qm.batch.SettingsChanged);
    EXPECT_TRUE(qm.batch.JobIdle);
    // The markers had ten rows, so this also proves that the old rows are replaced and not just
    // overwritten from the front.
    EXPECT_EQ(qm.FieldDefs.size(), size_t(qm.MaxFieldIndex + 1));
    c.check(*this);
    if (c.fixture != "version27.qmc") {
      EXPECT_TRUE(prompter.calls().empty());
    }
  }
}

TEST_F(JobConfigTest, DbModeIsNormalised) {
  const QString path = temp.file("mode.qmc");
  QStringList lines = common::ReadTextLines(Fixture("version42.qmc"));
  // A file has 75 lines (0 to 74) before the field block, 21 lines for each field, and then lines
  // named by letters from A = 0. M is 12, so with five fields it is 75 + 105 + 12 = 192. The next
  // check stops the test if the layout moves.
  const int lineM = 75 + 5 * 21 + 12;
  ASSERT_EQ(lines[lineM], "Insert");
  // The old name Query is turned into Retrieve. The comparison is case-sensitive, and an unknown
  // or empty text gives Disabled, so a misspelt mode cannot turn on database work.
  const std::pair<QString, QString> cases[] = {{"Query", "Retrieve"}, {"insert", "Disabled"}, {"Match", "Match"},
                                               {"Update", "Update"},  {"", "Disabled"},       {"Disabled", "Disabled"}};
  for (const auto& [stored, loaded] : cases) {
    lines[lineM] = stored;
    common::WriteTextLines(path, lines);
    ASSERT_TRUE(Load(path));
    EXPECT_EQ(qm.job.DbMode, loaded) << stored.toStdString();
  }
}

TEST_F(JobConfigTest, NewerVersionChangesNothingButTheCaption) {
  SetMarkers();
  // The file has just two lines, so the version must be judged before anything else is read;
  // reading on would run past the end and give a different box.
  const QString path = temp.Write("Future Job.qmc", "43\r\n0\r\n");
  EXPECT_FALSE(Load(path));
  ASSERT_EQ(prompter.calls().size(), 1u);
  const auto& box = prompter.calls()[0].message;
  EXPECT_EQ(box.text,
            "This configuration was created in a newer version of Quillmark.  You must update to the most recent "
            "version to use this configuration.");
  EXPECT_EQ(box.title, "Incorrect Version");
  EXPECT_EQ(box.icon, common::MsgIcon::Exclamation);
  EXPECT_EQ(window.caption, "Quillmark: Future Job");
  EXPECT_EQ(qm.batch.JobFilePath, "/jobs/before.qmc");
  EXPECT_TRUE(qm.batch.SettingsChanged);
  EXPECT_FALSE(qm.batch.JobIdle);
}

TEST_F(JobConfigTest, FailedLoadLeavesTheJobAsItWas) {
  // Splitting at the line feed leaves the carriage return on each line, which is why withLines
  // adds one to a replaced line. It then joins the lines and closes the last one, so a full count
  // of 223 gives a complete file.
  const QList<QByteArray> full = ReadAll(Fixture("version42.qmc")).split('\n');
  auto withLines = [&](int count, int replaced = -1, const QByteArray& value = {}) {
    QList<QByteArray> lines = full.mid(0, count);
    if (replaced >= 0) lines[replaced] = value + "\r";
    return lines.join('\n') + '\n';
  };
  struct Case {
    QString name;
    QByteArray bytes;
    QString message;
  };
  const Case cases[] = {
      {"ends inside the field block", withLines(120), "62 - Input past end of file"},
      {"a flag that is not one", withLines(223, 6, "Yes"), "13 - Type mismatch"},
      {"a number that is not one", withLines(223, 11, "12a"), "13 - Type mismatch"},
      {"a 16-bit number too large", withLines(223, 13, "40000"), "6 - Overflow"},
      {"too many fields", withLines(223, 74, "120"), "5 - The job file gives 121 index fields; a job has 5 to 99"},
      {"too few fields", withLines(223, 74, "3"), "5 - The job file gives 4 index fields; a job has 5 to 99"},
      {"version 0", withLines(223, 0, "0"), "5 - Unknown job file version 0"},
      {"empty", "", "62 - Input past end of file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name.toStdString());
    SetMarkers();
    const JobSettings before = qm.job;
    prompter.Clear();
    const QString path = temp.Write("broken.qmc", c.bytes);
    EXPECT_FALSE(Load(path));
    ASSERT_EQ(prompter.calls().size(), 1u);
    // The error's words name no file: the file follows on its own line.
    EXPECT_EQ(prompter.calls()[0].message.text, c.message + "\n" + path);
    EXPECT_EQ(prompter.calls()[0].message.title, "Error opening configuration file");
    EXPECT_EQ(prompter.calls()[0].message.icon, common::MsgIcon::Critical);
    EXPECT_EQ(qm.job.ImprintText, before.ImprintText);
    EXPECT_EQ(qm.job.ImprintSeparator, "KEEP");
    EXPECT_EQ(qm.job.InputFolder, before.InputFolder);
    EXPECT_EQ(qm.MaxFieldIndex, 9);
    EXPECT_EQ(qm.FieldDefs.size(), 10u);
    EXPECT_EQ(qm.batch.JobFilePath, "/jobs/before.qmc");
    EXPECT_TRUE(qm.batch.SettingsChanged);
    EXPECT_FALSE(qm.batch.JobIdle);
    // The caption is the one thing a failed load does change, as with a file from a newer version.
    EXPECT_EQ(window.caption, "Quillmark: broken");
  }
  prompter.Clear();
  EXPECT_FALSE(Load(temp.file("missing.qmc")));
  EXPECT_EQ(prompter.MessageTexts(), std::vector<QString>{"53 - File not found\n" + temp.file("missing.qmc")});
}

TEST_F(JobConfigTest, WriterLayout) {
  qm.MaxFieldIndex = 9;
  qm.FieldDefs.assign(10, DefaultFieldRow());
  // A line break inside a value would push every later line down by one and spoil the file, so the
  // writer turns it into a space. A CR LF pair gives one space, not two.
  qm.FieldDefs[3][Field::FieldTemplate] = "two\r\nlines";
  qm.job.ImprintText = "first\nsecond";
  qm.job.LoginUserList = {"", "ann", "", "ben\r", ""};
  qm.job.mEnableFieldZoom = false;
  qm.job.DisableZoomLocking = false;  // the menu check decides what is written
  window.placement = WindowPlacement{0, 1, 2, 3, 4};
  const QString path = temp.file("nine.qmc");
  ASSERT_TRUE(Save(path));
  const QList<QByteArray> lines = FileLines(path);
  // 75 lines before the fields, 10 rows of 21, 41 lettered lines and one line for each user that
  // is not empty: 328 in all.
  ASSERT_EQ(lines.size(), 75 + 210 + 41 + 2);
  EXPECT_EQ(lines.mid(0, 6), (QList<QByteArray>{"42", "0", "1", "2", "3", "4"}));
  EXPECT_EQ(lines[7], "first second");
  EXPECT_EQ(lines[74], "9");
  EXPECT_EQ(lines[75 + 3 * 21 + 2], "two lines");
  EXPECT_EQ(lines[75 + 210 + 35], "True");  // line AJ
  // Of the five entries the three empty ones are skipped, and the carriage return in the last name
  // becomes a space.
  EXPECT_EQ(lines.mid(75 + 210 + 41), (QList<QByteArray>{"ann", "ben "}));
}

// A job file is owner-only exactly when a connection string in it holds a
// password; otherwise a new file gets the usual mode and a saved one keeps
// its own.
TEST_F(JobConfigTest, SaveKeepsTheModeAndHidesOnlyPasswords) {
  struct Case {
    const char* name;
    std::optional<unsigned> before;  // none: a new file
    QString dbSource;
    QString autofillSource;
    unsigned after;
  };
  const unsigned usual = UsualMode();
  // The password is found in either connection string, as PWD or as password, in any of the
  // spellings here: within a longer string, after a blank, or in braces that contain a semicolon.
  // A user name alone does not make the file private. An existing 0600 stays 0600 even without a
  // password, so a save does not open up a file.
  const Case cases[] = {
      {"new.qmc", std::nullopt, "/jobs/index.db", "", usual},
      {"shared.qmc", 0664, "/jobs/index.db", "", 0664},
      {"private.qmc", 0600, "Invoices", "", 0600},
      {"readable.qmc", 0644, "Driver={PostgreSQL Unicode};Server=db;PWD={se;cret}", "", 0600},
      {"lookup.qmc", std::nullopt, "Invoices", "DSN=Lookup; password=x", 0600},
      {"user.qmc", 0664, "DSN=Invoices;UID=ann", "", 0664},
  };
  for (const Case& c : cases) {
    const QString path = temp.file(c.name);
    if (c.before) {
      temp.Write(c.name, "old\r\n");
      // The mode is set explicitly because the one given at creation depends on the umask.
      ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), *c.before), 0);
    }
    qm.job.DbSource = c.dbSource;
    qm.job.AutofillSource = c.autofillSource;
    ASSERT_TRUE(Save(path)) << c.name;
    EXPECT_EQ(FileMode(path), c.after) << c.name;
  }
  EXPECT_TRUE(prompter.calls().empty());

  // The media copies follow the same rule.
  qm.job.AutofillSource.clear();
  const QString media = temp.file("media");
  QDir().mkpath(media);
  ASSERT_TRUE(SaveMediaJobConfig(qm, "D", media));
  EXPECT_EQ(FileMode(media + "/ZAVedev-D.qmc"), usual);
  // The media copy gets a database path of its own, so here the password can only come from the
  // lookup source.
  qm.job.AutofillSource = "DSN=Lookup;PWD=x";
  ASSERT_TRUE(SaveMediaJobConfig(qm, "E", media));
  EXPECT_EQ(FileMode(media + "/ZAVedev-E.qmc"), 0600u);
}

TEST_F(JobConfigTest, InterruptedSaveLeavesTheOldFile) {
  const QString path = Copy("version42.qmc");
  const QByteArray old = ReadAll(path);
  qm.batch.JobFilePath = path;
  qm.batch.SettingsChanged = true;
  // This one line is longer than the 1024-byte limit below, so the save has to fail on the way.
  qm.job.ImprintText = QString(4000, 'x');

  // Starts as true so that the test also fails if the callback never runs. The checks wait until
  // the limited call has returned.
  bool saved_ok = true;
  testing_support::WithFileSizeLimit(1024, [&] { saved_ok = Save(path); });

  EXPECT_FALSE(saved_ok);
  EXPECT_EQ(ReadAll(path), old);
  ASSERT_EQ(prompter.calls().size(), 1u);
  EXPECT_EQ(prompter.calls()[0].message.title, "Error saving configuration file");
  EXPECT_EQ(prompter.calls()[0].message.icon, common::MsgIcon::Critical);
  // The changes are still unsaved, so the flag must stay set.
  EXPECT_TRUE(qm.batch.SettingsChanged);
  // No half-written file may stay beside the old one.
  EXPECT_EQ(QDir(temp.path()).entryList(QDir::Files), QStringList{"version42.qmc"});
}

TEST_F(JobConfigTest, Dialogs) {
  qm.batch.JobFilePath = "/jobs/current.qmc";
  QString path;
  // An empty path is what brings up the dialog; with no answer scripted it counts as cancelled,
  // and the path stays empty.
  EXPECT_FALSE(SaveJobConfig(qm, path));  // cancelled: silent
  ASSERT_TRUE(dialogs.lastSave.has_value());
  EXPECT_EQ(dialogs.lastSave->title, "Save Current Quillmark Configuration");
  EXPECT_EQ(dialogs.lastSave->filter, "Quillmark Files (*.qmc)|*.qmc|Text Files (*.txt)|*.txt|All Files (*.*)|*.*");
  EXPECT_EQ(dialogs.lastSave->filterIndex, 1);
  EXPECT_EQ(dialogs.lastSave->fileName, "/jobs/current.qmc");
  EXPECT_TRUE(path.isEmpty());

  dialogs.nextSave = temp.file("chosen.qmc");
  EXPECT_TRUE(SaveJobConfig(qm, path));
  EXPECT_EQ(path, temp.file("chosen.qmc"));
  EXPECT_EQ(qm.batch.JobFilePath, path);

  QString open;
  EXPECT_FALSE(LoadJobConfig(qm, open));
  ASSERT_TRUE(dialogs.lastOpen.has_value());
  EXPECT_EQ(dialogs.lastOpen->title, "Open a Quillmark Configuration");
  EXPECT_EQ(dialogs.lastOpen->filter, dialogs.lastSave->filter);
  // The program folder is the starting point as long as no configurations folder is set. Once one
  // is set and exists, the second load below starts there.
  EXPECT_EQ(dialogs.lastOpen->initialFolder, qm.ProgramFolder);
  EXPECT_EQ(dialogs.lastOpen->fileName, "");
  qm.program.ConfigsFolder = temp.path() + "/Configs";
  QDir().mkpath(qm.program.ConfigsFolder);
  dialogs.nextOpen = temp.file("chosen.qmc");
  EXPECT_TRUE(LoadJobConfig(qm, open));
  EXPECT_EQ(dialogs.lastOpen->initialFolder, qm.program.ConfigsFolder);
  EXPECT_EQ(open, temp.file("chosen.qmc"));
  EXPECT_TRUE(prompter.calls().empty());
}

TEST_F(JobConfigTest, MediaCopies) {
  ASSERT_TRUE(Load(Copy("version42.qmc")));
  qm.batch.SettingsChanged = true;
  const JobSettings before = qm.job;
  const QString jobPath = qm.batch.JobFilePath;
  const QString media = temp.file("media");
  QDir().mkpath(media);
  const int lineM = 75 + 5 * 21 + 12;
  for (const char* drive : {"D", "E", "F", "G", "H", "I", "J"}) {
    ASSERT_TRUE(SaveMediaJobConfig(qm, drive, media));
    const QList<QByteArray> lines = FileLines(media + "/ZAVedev-" + drive + ".qmc");
    ASSERT_EQ(lines.size(), 223);
    EXPECT_EQ(lines[26], QByteArray(drive) + ":");
    EXPECT_EQ(lines[27], QByteArray(drive) + ":");
    EXPECT_EQ(lines[lineM], "Retrieve");
    EXPECT_EQ(lines[lineM + 1], QByteArray(drive) + ":\\Quillmark.mdb");
    EXPECT_EQ(lines[28], "/jobs/temp");
  }
  // The copy is written with changed settings, so these have to be put back afterwards. An
  // ordinary save also takes over the path and clears the changed flag; a media copy must do
  // neither, or the user's job would seem saved.
  EXPECT_EQ(qm.job.InputFolder, before.InputFolder);
  EXPECT_EQ(qm.job.OutputFolder, before.OutputFolder);
  EXPECT_EQ(qm.job.DbSource, before.DbSource);
  EXPECT_EQ(qm.job.DbMode, before.DbMode);
  EXPECT_EQ(qm.batch.JobFilePath, jobPath);
  EXPECT_TRUE(qm.batch.SettingsChanged);

  // A media folder that cannot be written: the save's own box, and the
  // settings are put back all the same.
  EXPECT_FALSE(SaveMediaJobConfig(qm, "D", temp.file("no/such/folder")));
  // The boxes were not cleared in this test, so a count of one also shows that the load and the
  // seven copies before it were silent.
  ASSERT_EQ(prompter.calls().size(), 1u);
  EXPECT_EQ(prompter.calls()[0].message.title, "Error saving configuration file");
  EXPECT_EQ(qm.job.InputFolder, before.InputFolder);
  EXPECT_EQ(qm.job.DbMode, before.DbMode);
  EXPECT_EQ(qm.batch.JobFilePath, jobPath);
}

}  // namespace
