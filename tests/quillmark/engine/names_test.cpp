/*
 * Checks the naming functions through their common header: page and base names, batch and log
 * names, tokens, extensions, CSV rows and field folders. The tests share a fixture that fills an
 * in-memory job with five fields, a fixed start time and a login; each test then sets field
 * definitions and index values before the call. Results are compared as text, and the recording
 * prompter shows whether an error box came up. The folder test also writes to a temporary
 * directory.
 */
#include "quillmark/engine/names.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>

#include "common/qm_error.h"
#include "platform/system/system_names.h"
#include "tests/support/test_support.h"

using namespace quillmark;

namespace {

// A job of five fields at 7 March 2005 14:05:09, user jdoe.
struct NamesTest : ::testing::Test {
  NamesTest() {
    // Messages are recorded here instead of being shown, so a test can count them and compare
    // their texts.
    qm.services.Use(prompter);
    // Default rows take no part in names, folders or CSV output until a test gives them a type.
    qm.FieldDefs.assign(5, DefaultFieldRow());
    qm.batch.BatchStartTime = QDateTime(QDate(2005, 3, 7), QTime(14, 5, 9));
    qm.batch.LoginUserId = "jdoe";
  }
  // Overwrites all three columns, so leaving out the name or template clears what an earlier call
  // had set.
  void SetField(int k, const QString& type, const QString& name = {}, const QString& fieldTemplate = {}) {
    qm.FieldDefs[size_t(k)][Field::FieldType] = type;
    qm.FieldDefs[size_t(k)][Field::FieldName] = name;
    qm.FieldDefs[size_t(k)][Field::FieldTemplate] = fieldTemplate;
  }
  // Each row is one file and each column one field. Earlier rows are discarded and the last file
  // index is set to match the new count.
  void SetValues(std::initializer_list<QStringList> rows) {
    qm.batch.IndexValues = IndexValueList{};
    for (const QStringList& row : rows) qm.batch.IndexValues->push_back(row);
    qm.batch.LastFileIndex = qint32(rows.size()) - 1;
  }
  QuillmarkState qm;
  common::ScriptedPrompter prompter;
};

TEST_F(NamesTest, PageFileNames) {
  struct Case {
    QString path;
    qint32 page;
    bool numberFirst;
    QString expected;
  };
  // "/scan/Invoice - 0002.TIF" as page 3 becomes "Invoice - 0003.TIF": the old suffix is cut
  // before the new one is added. Four digits are a minimum, so page 10000 simply takes five.
  const Case cases[] = {
      {"/scan/Invoice.tiff", 2, true, "/scan/Invoice - 0002.TIF"},
      {"C:\\Temp\\Invoice.tiff", 2, true, "C:\\Temp\\Invoice - 0002.TIF"},
      {"/scan/Invoice.tiff", 1, false, "/scan/Invoice.tiff"},
      {"/scan/invoice.Tif", 1, true, "/scan/invoice - 0001.TIF"},
      {"/scan/Invoice - 0002.TIF", 3, true, "/scan/Invoice - 0003.TIF"},
      {"/scan/Invoice.tif", 10000, true, "/scan/Invoice - 10000.TIF"},
      {"Invoice.pdf", 12, true, "Invoice - 0012.PDF"},
      // The extension is the file name's, not a dotted folder's.
      {"/tmp/tmp.X/page", 2, true, "/tmp/tmp.X/page - 0002."},
  };
  for (const Case& c : cases) {
    // With this off, the first page keeps its path exactly, including the long extension.
    qm.program.NumberFirstFile = c.numberFirst;
    EXPECT_EQ(GetFilenameNumber(qm, c.path, c.page), c.expected) << c.path.toStdString() << " page " << c.page;
  }
}

TEST_F(NamesTest, BaseNames) {
  // Both suffixes of "Invoice - 0001 - 0002.TIF" are cut. A suffix needs four decimal digits, so "
  // - 00A1" is part of the name.
  const std::pair<QString, QString> cases[] = {
      {"C:\\Temp\\Invoice - 0001 - 0002.TIF", "Invoice"},
      {"/scan/Report.final.pdf", "Report.final"},
      {"Scan.backup", "Scan.backup"},
      {"README", "README"},
      {"Invoice - 0002", "Invoice"},
      {"/scan/Invoice - 10000.TIF", "Invoice - 10000"},  // five digits are no page suffix
      {"/scan/Invoice - 00A1.TIF", "Invoice - 00A1"},
      {"/tmp/a.b/pg", "pg"},
      {"/tmp/tmp.X/page - 0003", "page"},
  };
  for (const auto& [path, base] : cases) EXPECT_EQ(GetFilenameBase(qm, path), base) << path.toStdString();
}

TEST_F(NamesTest, NextScannedFileName) {
  qm.batch.JobIdle = true;
  // No file has been scanned yet, so the name is built from the start time: 2005 03 07 14 05 09.
  EXPECT_EQ(GetFilename(qm), "20050307140509");
  qm.batch.CurrentFile = "/work/temp/ Page 7.TIF";
  EXPECT_EQ(GetFilename(qm), "Page 7.TIF");

  // A pre-indexed batch names files by the file-name fields of file 0.
  qm.batch.JobIdle = false;
  // Together with JobIdle being off, this switches the source of the name from the current file to
  // the index values.
  qm.job.PreIndexBatch = true;
  SetField(0, "Text");
  SetField(1, "Text");
  SetField(2, "Unused");
  SetField(3, "Text");
  qm.FieldDefs[0][Field::FieldInFilename] = "1";
  // An Unused field is left out in spite of its flag, so "unused" must not show up in the name.
  qm.FieldDefs[2][Field::FieldInFilename] = "1";
  qm.FieldDefs[3][Field::FieldInFilename] = "True";
  SetValues({{"ACME", "skip", "unused", "../../etc/x"}});
  EXPECT_EQ(GetFilename(qm), "ACME - ....etcx");
  SetValues({{"ACME", "", "", "\t"}});
  // The tab cleans to nothing and is replaced by MISSING, so the number of parts stays the same.
  // The empty value of field 1 has no effect, as that field isn't flagged.
  EXPECT_EQ(GetFilename(qm), "ACME - MISSING");
}

TEST_F(NamesTest, BatchIdAndLogNames) {
  const QString computer = platform::system::ComputerName();
  struct Case {
    qint16 kind;
    QString source;
    qint16 idField;
    qint16 level;
    bool file0HasValues;
    QString expected;
  };
  // Kind 11 with ID field 0 and level 4 gives the login, then the field's name "Customer" in place
  // of a value, then the time cut at the hour, 2005-03-07@14. An empty source with no ID field
  // leaves the bare file name.
  const Case cases[] = {
      {0, "", -1, 0, true, "2005-03-07@140509"},
      {0, "", 1, 0, true, "ACME - 2005-03-07@140509"},
      {0, "", 1, 0, false, "2005-03-07@140509"},  // at the start of a batch
      {1, "UserID", -1, 3, true, "jdoe - 2005-03-07 - IndexLog.idx"},
      {2, "", -1, 0, true, "BatchLog.log"},
      {2, "Both", -1, 2, true, computer + " - jdoe - 2005-03 - BatchLog.log"},
      {2, "Computer", -1, 1, true, computer + " - 2005 - BatchLog.log"},
      {3, "Dept7", -1, 0, true, "Dept7 -  - BatchAudit.aud"},
      {3, "userid", 1, 5, true, "userid - ACME - 2005-03-07@140509 - BatchAudit.aud"},
      {11, "UserID", 0, 4, false, "jdoe - Customer - 2005-03-07@14 - IndexLog.idx"},
      {10, "", 0, 0, false, "Customer - 2005-03-07@140509"},
      {12, "", -1, 0, false, "BatchLog.log"},
      {13, "Computer", 1, 3, false, computer + " - Company - 2005-03-07 - BatchAudit.aud"},
  };
  SetField(0, "Text", "Customer");
  SetField(1, "Text", "Company");
  for (const Case& c : cases) {
    // Kinds 0, 1, 10 and 11 read the index log settings and the others the batch log settings, so
    // the case must be written to the side its kind reads.
    const bool indexSide = c.kind % 10 <= 1;
    (indexSide ? qm.job.IndexLogSource : qm.job.BatchLogSource) = c.source;
    (indexSide ? qm.job.IndexLogIdField : qm.job.BatchLogIdField) = c.idField;
    (indexSide ? qm.job.IndexLogInterval : qm.job.BatchLogInterval) = c.level;
    // The empty entry stands for a file that has no values yet. Kind 0 then drops the ID part;
    // kinds from 10 up don't need values.
    if (c.file0HasValues) SetValues({{"x", "ACME", "", "", ""}});
    else qm.batch.IndexValues = IndexValueList{std::nullopt};
    EXPECT_EQ(GetBatchName(qm, c.kind), c.expected) << "kind " << c.kind << " " << c.source.toStdString();
  }
  EXPECT_TRUE(prompter.calls().empty());
}

TEST_F(NamesTest, LogNamesStayOneFileName) {
  qm.job.IndexLogSource = "UserID";
  qm.job.IndexLogIdField = 0;
  qm.job.IndexLogInterval = 0;
  qm.batch.LoginUserId = "../evil";
  SetValues({{"a/b\\c:d", "", "", "", ""}});
  // Each part is cleaned separately before joining, so neither the login nor the value can bring a
  // path separator into the name.
  EXPECT_EQ(GetBatchName(qm, kIndexLogName), "..evil - abcd -  - IndexLog.idx");
  SetValues({{"..", "", "", "", ""}});
  qm.batch.LoginUserId = "jdoe";
  // "..evil" above is an acceptable name, but ".." alone would mean the parent folder and is
  // replaced.
  EXPECT_EQ(GetBatchName(qm, kIndexLogName), "jdoe - MISSING -  - IndexLog.idx");
  // The batch ID itself takes the value as keyed.
  qm.job.IndexLogIdField = 0;
  SetValues({{"A:B", "", "", "", ""}});
  EXPECT_EQ(GetBatchName(qm, kBatchId), "A:B - 2005-03-07@140509");
}

TEST_F(NamesTest, BatchNameOfAMissingFieldIsAModuleError) {
  // Past the five fields and the five values set below, so the lookup has to fail.
  qm.job.IndexLogIdField = 7;
  SetValues({{"a", "b", "c", "d", "e"}});
  // The failure is reported in a box, and the caller receives an empty name instead of an
  // exception.
  EXPECT_EQ(GetBatchName(qm, kBatchId), "");
  ASSERT_EQ(prompter.calls().size(), 1u);
  EXPECT_EQ(prompter.calls()[0].message.text, "9 - Subscript out of range in module Get Batch Name");
  EXPECT_EQ(prompter.calls()[0].message.title, "Quillmark Error");
}

TEST_F(NamesTest, Tokens) {
  qm.batch.CurrentBatchId = "2005-03-07@140509";
  // %NOW% writes the time with dots, while %HOUR%, %MINUTE% and %SECOND% give plain numbers such
  // as 5 and 9. %FIELD1% passes through, since this function is given no field values to fill it
  // from.
  const std::pair<QString, QString> cases[] = {
      {"%USERID%", "jdoe"},
      {"%BATCHID%", "2005-03-07@140509"},
      {"%WINUSER%", platform::system::UserName()},
      {"%COMPUTER%", platform::system::ComputerName()},
      {"%TODAY%", "2005-03-07"},
      {"%NOW%", "2005-03-07 14.05.09"},
      {"%MONTH%/%DAY%/%YEAR%", "3/7/2005"},
      {"%HOUR%:%MINUTE%:%SECOND%", "14:5:9"},
      {"%today% %Year%", "%today% %Year%"},
      {"INV-%YEAR%-%FIELD1%", "INV-2005-%FIELD1%"},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(GetFixedFieldString(qm, text), expected) << text.toStdString();
  // A value put in early is expanded by the tokens after it.
  qm.batch.LoginUserId = "u%YEAR%";
  // %USERID% is replaced before %YEAR%, so the login "u%YEAR%" ends up as u2005. Reordering the
  // replacements would change this result.
  EXPECT_EQ(GetFixedFieldString(qm, "%USERID%"), "u2005");
}

TEST_F(NamesTest, FieldTokens) {
  qm.MaxFieldIndex = 9;
  qm.FieldDefs.assign(10, DefaultFieldRow());
  // Mixes tokens that match with near misses: field 11 doesn't exist, and neither lower case nor a
  // leading zero is accepted.
  SetField(4, "Fixed", "", "%FIELD1%|%FIELD10%|%FIELD2%|%FIELD11%|%field1%|%FIELD01%|%YEAR%");
  SetValues({{"a", "", "", "", "", "", "", "", "", "ten"},
             {"%FIELD10%", "", "", "", "", "", "", "", "", "X"}});
  qm.batch.CurrentFileIndex = 0;
  EXPECT_EQ(GetFixedFieldValue(qm, 4, true), "a|ten|MISSING|%FIELD11%|%field1%|%FIELD01%|2005");
  // With the flag off, field tokens stay for a later pass, but the date tokens are still replaced.
  EXPECT_EQ(GetFixedFieldValue(qm, 4, false), "%FIELD1%|%FIELD10%|%FIELD2%|%FIELD11%|%field1%|%FIELD01%|2005");
  // A token that arrives inside a value stays as it is.
  qm.batch.CurrentFileIndex = 1;
  // %FIELD1% yields the text "%FIELD10%", which must not be expanded again to X. The template's
  // own %FIELD10% does become X.
  EXPECT_EQ(GetFixedFieldValue(qm, 4, true), "%FIELD10%|X|MISSING|%FIELD11%|%field1%|%FIELD01%|2005");
  // Outside the batch's files nothing is replaced.
  qm.batch.CurrentFileIndex = -1;
  EXPECT_EQ(GetFixedFieldValue(qm, 4, true), "%FIELD1%|%FIELD10%|%FIELD2%|%FIELD11%|%field1%|%FIELD01%|2005");
}

TEST(NameText, ChangeExtensionAndLastComma) {
  // The dot is searched for after the last slash, so the one in tmp.X is ignored and the path
  // stays the same.
  const std::tuple<QString, QString, QString> cases[] = {
      {"C:\\Temp\\Invoice.tif", "TXT", "C:\\Temp\\Invoice.TXT"},
      {"/scan/a.b.tif", "pdf", "/scan/a.b.pdf"},
      {"/tmp/tmp.X/page", "TXT", "/tmp/tmp.X/page"},
      {"page", "TXT", "page"},
      {"/scan/page.", "TXT", "/scan/page.TXT"},
  };
  for (const auto& [path, ext, expected] : cases) EXPECT_EQ(ChangeExtension(path, ext), expected);
  EXPECT_EQ(TextAfterLastComma("Invoice,INV"), "INV");
  // A closing comma leaves an empty text, whereas a text with no comma comes back whole.
  EXPECT_EQ(TextAfterLastComma("a,b,"), "");
  EXPECT_EQ(TextAfterLastComma("none"), "none");
}

TEST_F(NamesTest, FieldsToCsv) {
  SetField(0, "Text");
  SetField(1, "Text");
  SetField(2, "Unused");
  SetField(3, "Text");
  // Values are matched to fields by position. "skipped" falls on the Unused field and "beyond" on
  // field 4, which still has its default row, so neither is written.
  const QStringList values{"ACME", "", "skipped", "42", "beyond"};
  // An empty value of a used field keeps its place, or later columns would shift.
  EXPECT_EQ(FieldsToCsv(qm, values, false), "ACME,,42");
  EXPECT_EQ(FieldsToCsv(qm, values, true), "\"ACME\",\"\",\"42\"");
  // One value for three used fields gives one column with no trailing commas, and without quoting
  // the text is written as it is.
  EXPECT_EQ(FieldsToCsv(qm, {"a \"q\", b"}, false), "a \"q\", b");
  qm.FieldDefs.assign(5, DefaultFieldRow());
  EXPECT_EQ(FieldsToCsv(qm, values, true), "");
}

TEST_F(NamesTest, FieldFoldersStayInsideTheOutputFolder) {
  testing_support::TempFolder temp;
  qm.job.OutputFolder = temp.file("Output");
  QDir().mkpath(qm.job.OutputFolder);
  // Field 4 stays out, and field 2 is set up below as flagged but Unused.
  for (int k : {0, 1, 3}) {
    SetField(k, "Text");
    qm.FieldDefs[size_t(k)][Field::FieldFolder] = "1";
  }
  SetField(2, "Unused");
  qm.FieldDefs[2][Field::FieldFolder] = "1";
  // Chooses the file whose values name the folders.
  qm.batch.CurrentFileIndex = 0;

  SetValues({{"ACME", "2005", "x", "May"}});
  // The returned path is relative to the output folder and starts with a slash. Levels follow
  // field order, and the Unused field's "x" adds none.
  EXPECT_EQ(CreateFieldFolders(qm), "/ACME/2005/May");
  EXPECT_TRUE(QFileInfo(qm.job.OutputFolder + "/ACME/2005/May").isDir());

  // Values that would climb out or hide a level are cleaned into one level each.
  SetValues({{"..", "../../etc", "x", " a\nb\x01 "}});
  // ".." becomes MISSING, "../../etc" loses its slashes and stays one level, and the line break,
  // control character and outer blanks drop out of the last value.
  EXPECT_EQ(CreateFieldFolders(qm), "/MISSING/....etc/ab");
  EXPECT_TRUE(QFileInfo(qm.job.OutputFolder + "/MISSING/....etc/ab").isDir());
  // Joined uncleaned below Output/MISSING, "../../etc" would lead to this folder beside Output.
  EXPECT_FALSE(QFileInfo(temp.file("etc")).exists());

  // No usable name at all is an error, never a folder elsewhere.
  qm.program.BlankValueText = "..";
  // "/" cleans to nothing, and the fallback set above is ".." and unusable as well, so no folder
  // name is left for the first level.
  SetValues({{"/", "a", "", "b"}});
  EXPECT_THROW(CreateFieldFolders(qm), common::QmError);

  qm.FieldDefs.assign(5, DefaultFieldRow());
  // With no folder fields there is nothing to create, and the unusable fallback still in place
  // isn't needed.
  EXPECT_EQ(CreateFieldFolders(qm), "");
}

}  // namespace
