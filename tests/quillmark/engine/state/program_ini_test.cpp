/*
 * Checks how the program's ini file turns into program settings. Each test writes a file into a
 * temporary program folder, starts the job model there and looks at the resulting state. A value
 * that cannot be used leaves the default standing, so many cases expect the same result as having
 * no file.
 */
#include "quillmark/engine/state/program_ini.h"

#include <gtest/gtest.h>

#include "quillmark/engine/state/job_defaults.h"
#include "tests/support/test_support.h"

using namespace quillmark;
using testing_support::TempFolder;

namespace {
// The folder, its build mark and the file must be in place before StartJobModel, which does the
// reading. The mark keeps the default Configs folder inside the temporary folder instead of the
// user's data folder.
QuillmarkState StartWithIni(const TempFolder& dir, const QByteArray& ini, const QString& name = "Quillmark.ini") {
  QuillmarkState qm;
  qm.ProgramFolder = dir.path();
  testing_support::MarkBuildProgramFolder(dir.path());
  // A null array means no file at all, while an empty but non-null one would still write an empty
  // file.
  if (!ini.isNull()) dir.Write(name, ini);
  StartJobModel(qm);
  return qm;
}
}  // namespace

TEST(LoadProgramIni, DefaultsWithoutFile) {
  TempFolder dir;
  const QuillmarkState qm = StartWithIni(dir, QByteArray());
  const ProgramSettings& p = qm.program;
  EXPECT_EQ(p.AbortedBatchFolder, "DELETE");
  EXPECT_EQ(p.TrimType, 28);
  EXPECT_EQ(p.OcrFileType, "TEXT");
  EXPECT_EQ(p.BlankValueText, "MISSING");
  EXPECT_EQ(p.ConfigsFolder, dir.file("Configs"));
  EXPECT_EQ(p.PageBreakText, "|--PAGE BREAK--|");
  EXPECT_TRUE(p.OutputOcrText && p.NumberFirstFile && p.EnableOcrPrompt && p.EnableFileSending);
  EXPECT_EQ(p.ScanMode, 1);
  EXPECT_EQ(p.AdminPassword, "");
}

TEST(LoadProgramIni, LinesAsTheyComeInTheFile) {
  struct Case {
    QByteArray line;
    std::function<bool(const ProgramSettings&)> check;
    const char* what;
  };
  // The key ends at the first colon, so C:\Jobs keeps its own. The one character after that colon
  // is dropped whatever it is, which turns NONE into ONE when no blank follows. The key must match
  // exactly, in case and without a blank before the colon.
  const Case cases[] = {
      {"OCR_FILE_TYPE: html", [](auto& p) { return p.OcrFileType == "HTML"; }, "upper-cased"},
      {"OCR_FILE_TYPE: PDF", [](auto& p) { return p.OcrFileType == "TEXT"; }, "unknown type"},
      {"SCAN_MODE: memory", [](auto& p) { return p.ScanMode == 2; }, "memory"},
      {"SCAN_MODE: 3", [](auto& p) { return p.ScanMode == 1; }, "other scan mode"},
      {"TRIM_TYPE: lots", [](auto& p) { return p.TrimType == 28; }, "not a number"},
      {"TRIM_TYPE: 12", [](auto& p) { return p.TrimType == 12; }, "number"},
      {"ADMIN_PASSWORD:", [](auto& p) { return p.AdminPassword.isEmpty(); }, "empty password"},
      {"ADMIN_PASSWORD: secret  ", [](auto& p) { return p.AdminPassword == "secret"; }, "trimmed"},
      {"DEFAULT: C:\\Jobs", [](auto& p) { return p.ConfigsFolder == "C:\\Jobs"; }, "value with a colon"},
      {"BLANK_FIELD_STRING:NONE", [](auto& p) { return p.BlankValueText == "ONE"; }, "first char dropped"},
      {"blank_field_string: x", [](auto& p) { return p.BlankValueText == "MISSING"; }, "keys are case-sensitive"},
      {"BLANK_FIELD_STRING : x", [](auto& p) { return p.BlankValueText == "MISSING"; }, "blank before colon"},
      {"NUMBER_FIRST_FILE: false", [](auto& p) { return !p.NumberFirstFile; }, "flag word"},
      {"OUTPUT_OCR_TEXT: 0", [](auto& p) { return !p.OutputOcrText; }, "flag number"},
      {"ENABLE_OCR_PROMPT: maybe", [](auto& p) { return p.EnableOcrPrompt; }, "bad flag"},
      {"MAX_OCR_ERR_PERCENT: 12.5", [](auto& p) { return p.MaxOcrErrPercent == 12.5f; }, "real"},
      {"ABORTED_BATCH_FOLDER: /srv/aborted", [](auto& p) { return p.AbortedBatchFolder == "/srv/aborted"; }, "folder"},
      {"INVALID_FILE_CHAR: _", [](auto& p) { return p.InvalidFileChar == "_"; }, "replacement"},
      {"no colon here", [](auto& p) { return p.BlankValueText == "MISSING"; }, "line without colon"},
  };
  for (const Case& c : cases) {
    // Each case gets its own folder, so no earlier line can supply the value being checked.
    TempFolder dir;
    // The line ends in a carriage return and newline, and neither may end up in the value.
    const QuillmarkState qm = StartWithIni(dir, c.line + "\r\n");
    EXPECT_TRUE(c.check(qm.program)) << c.what;
  }
}

TEST(LoadProgramIni, LastRepeatedKeyWinsAndJobKeysHaveNoLastingEffect) {
  TempFolder dir;
  // The unusable TRIM_TYPE line between the two strings shows that a bad value does not stop the
  // reading. The last three keys belong to the job, whose defaults are what stands once
  // StartJobModel returns.
  const QuillmarkState qm = StartWithIni(dir,
                                         "BLANK_FIELD_STRING: first\n"
                                         "TRIM_TYPE: x\n"
                                         "BLANK_FIELD_STRING: second\n"
                                         "SQL_DATE_CHAR: '\n"
                                         "SKIP_BLANK_AUTONUMBER: False\n"
                                         "OCR_TRAINING_FILE: eng.traineddata\n",
                                         "QUILLMARK.INI");
  EXPECT_EQ(qm.program.BlankValueText, "second") << "found without regard to case";
  EXPECT_EQ(qm.job.SqlDateChar, "#");
  EXPECT_TRUE(qm.job.SkipBlankAutonumber);
  EXPECT_EQ(qm.job.OcrTrainingFile, "");
}
