// The type classes of the ADO codes and the key field entries the settings
// dialog lists.

#include "quillmark/engine/autofill/match_catalog.h"

#include <gtest/gtest.h>

using namespace quillmark;

namespace {

// Checks that ADO type codes fall into the classes a key column can have, and that the key field
// list is built from the field definitions. Codes such as 999 and -1 must still give Unsupported.
TEST(AdoTypeClass, EveryCodeOfTheClassTable) {
  struct Row {
    std::vector<int> codes;
    QString typeClass;
  };
  const Row rows[] = {
      {{2, 3, 4, 5, 6, 14, 16, 17, 18, 19, 20, 21, 131}, "Numeric"},
      {{7, 133, 134, 135}, "Date"},
      {{8, 12, 72, 129, 130, 132, 200, 201, 202, 203}, "String"},
      {{0, 9, 10, 11, 13, 128, 204, 205, 1, 15, 64, 136, 999, -1}, "Unsupported"},
  };
  for (const Row& row : rows)
    for (int code : row.codes) EXPECT_EQ(AdoTypeClass(code), row.typeClass) << code;
}

TEST(MatchKeyFieldEntries, NoneThenEveryFieldByNumberAndName) {
  QuillmarkState qm;
  qm.MaxFieldIndex = 2;
  qm.FieldDefs.assign(3, DefaultFieldRow());
  qm.FieldDefs[0][Field::FieldName] = "Invoice";
  qm.FieldDefs[2][Field::FieldName] = "Date";
  // None takes position 0, so field index 0 is shown as Field 1. The nameless field keeps its
  // entry, which holds the later positions in step.
  EXPECT_EQ(MatchKeyFieldEntries(qm), QStringList({"None", "Field 1 - Invoice", "Field 2 - ", "Field 3 - Date"}));
}

}  // namespace
