/*
 * Checks how a CSV line grows by one field at a time, and how a row of values becomes a whole line
 * holding only the fields in use.
 */
#include "quillmark/engine/batch/csv_line.h"

#include <gtest/gtest.h>

using namespace quillmark;

TEST(AppendCsvField, QuotedAndBare) {
  struct Case {
    QString value, line;
    bool quote;
    QString result;
  };
  const Case cases[] = {
      {"a", "", true, "\"a\""},
      {"a", "", false, "a"},
      {"b", "\"a\"", true, "\"a\",\"b\""},
      {"", "\"a\"", true, "\"a\",\"\""},
      {"", "a", false, "a,"},
      {"x,\"y\"", "a", false, "a,x,\"y\""},  // nothing escaped
      {"", "", true, "\"\""},
  };
  for (const Case& c : cases) EXPECT_EQ(AppendCsvField(c.value, c.line, c.quote), c.result);
}

TEST(FieldsToCsv, ValuesOfTheUsedFields) {
  QuillmarkState qm;
  qm.FieldDefs.assign(5, DefaultFieldRow());
  // Row 4 keeps the default, which counts as not in use, so "beyond" drops out along with
  // "skipped". The empty value at 1 belongs to a used field and keeps its place, which gives
  // ACME,,42.
  for (int k : {0, 1, 3}) qm.FieldDefs[size_t(k)][Field::FieldType] = "Text";
  qm.FieldDefs[2][Field::FieldType] = "Unused";
  const QStringList values{"ACME", "", "skipped", "42", "beyond"};
  EXPECT_EQ(FieldsToCsv(qm, values, false), "ACME,,42");
  EXPECT_EQ(FieldsToCsv(qm, values, true), "\"ACME\",\"\",\"42\"");
  EXPECT_EQ(FieldsToCsv(qm, {"a \"q\", b"}, false), "a \"q\", b");
  qm.FieldDefs.assign(5, DefaultFieldRow());
  EXPECT_EQ(FieldsToCsv(qm, values, true), "");
}
