/*
 * Pins how a value joins a CSV line: a comma goes first unless the line is empty, quotes appear
 * only on request, and a bare value is not escaped.
 */
#include "quillmark/engine/csv_line.h"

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
