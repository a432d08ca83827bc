/*
 * Checks the file names given to scanned pages and the helpers that take paths apart. One function
 * adds a page number to a path, another strips such numbers to get the base name, and a third
 * picks the name for the next scan from the start time, the current file or the index values,
 * depending on the batch's state. Extensions are looked for in the last path part alone, with both
 * slash styles accepted.
 */
#include "quillmark/engine/names/page_names.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "tests/quillmark/engine/names/names_fixture.h"

using namespace quillmark;
using names_testing::NamesTest;

namespace {

TEST_F(NamesTest, PageFileNames) {
  struct Case {
    QString path;
    qint32 page;
    bool numberFirst;
    QString expected;
  };
  // An old page suffix is replaced, not added to, and the number is padded to at least four
  // digits. The extension comes out as three capitals, so .tiff turns into .TIF; a path without
  // one ends in a bare dot.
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
    // Matters for page 1: when off, the path comes back untouched, even its .tiff ending.
    qm.program.NumberFirstFile = c.numberFirst;
    EXPECT_EQ(GetFilenameNumber(qm, c.path, c.page), c.expected) << c.path.toStdString() << " page " << c.page;
  }
}

TEST_F(NamesTest, BaseNames) {
  // Page suffixes are removed repeatedly, so " - 0001 - 0002" goes completely. An ending such as
  // .backup isn't taken for an extension and stays in the name.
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
  // With no current file yet, the start time supplies the name, written as year to second without
  // separators.
  EXPECT_EQ(GetFilename(qm), "20050307140509");
  qm.batch.CurrentFile = qm.Held("/work/temp/ Page 7.TIF");
  EXPECT_EQ(GetFilename(qm), "Page 7");
  // A base name: scanning adds ".TIF" to it, so a kept extension would grow
  // by one with every batch (Batch.TIF.TIF).
  for (const auto& [current, base] : std::vector<std::pair<QString, QString>>{{"/out/Batch.TIF", "Batch"},
                                                                              {"/out/a.b.TIF", "a.b"},
                                                                              {"/out/Batch.TIF.TIF", "Batch.TIF"},
                                                                              {"/out/x", "x"}}) {
    qm.batch.CurrentFile = qm.Held(current);
    EXPECT_EQ(GetFilename(qm), base) << current.toStdString();
  }

  // A pre-indexed batch names files by the file-name fields of file 0.
  qm.batch.JobIdle = false;
  // The loop left /out/x as the current file, so the results below also show that the fields win
  // over it.
  qm.job.PreIndexBatch = true;
  SetField(0, "Text");
  SetField(1, "Text");
  SetField(2, "Unused");
  SetField(3, "Text");
  qm.FieldDefs[0][Field::FieldInFilename] = "1";
  // Flagged but Unused, so its value must not appear. Field 1 is the opposite case: in use but not
  // flagged.
  qm.FieldDefs[2][Field::FieldInFilename] = "1";
  qm.FieldDefs[3][Field::FieldInFilename] = "True";
  SetValues({{"ACME", "skip", "unused", "../../etc/x"}});
  // The slashes go and the dots stay, which leaves one name part and no path.
  EXPECT_EQ(GetFilename(qm), "ACME - ....etcx");
  SetValues({{"ACME", "", "", "\t"}});
  // A tab is blank once cleaned, so the flagged field still gets a part, filled with the
  // blank-value text.
  EXPECT_EQ(GetFilename(qm), "ACME - MISSING");
}

TEST(NameText, ChangeExtension) {
  // A path without a dot in its last part is returned as it is, even below a folder named tmp.X. A
  // trailing dot counts as an empty extension and is filled. The new ending keeps the case it is
  // passed in.
  const std::tuple<QString, QString, QString> cases[] = {
      {"C:\\Temp\\Invoice.tif", "TXT", "C:\\Temp\\Invoice.TXT"},
      {"/scan/a.b.tif", "pdf", "/scan/a.b.pdf"},
      {"/tmp/tmp.X/page", "TXT", "/tmp/tmp.X/page"},
      {"page", "TXT", "page"},
      {"/scan/page.", "TXT", "/scan/page.TXT"},
  };
  for (const auto& [path, ext, expected] : cases) EXPECT_EQ(ChangeExtension(path, ext), expected);
}

}  // namespace
