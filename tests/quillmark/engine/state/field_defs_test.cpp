/*
 * Pins which stored texts count as a set flag and what a field row holds before anything is filled
 * in.
 */
#include "quillmark/engine/state/field_defs.h"

#include <gtest/gtest.h>

using namespace quillmark;

TEST(FieldDefs, IsSetAcceptsEveryStoredForm) {
  // A number counts as set when it is not zero, even after a blank; of words, True does in any of
  // these spellings but Yes does not.
  for (const char* set : {"1", "-1", "True", "true", "TRUE", " 1", "2"}) EXPECT_TRUE(IsSet(set)) << set;
  for (const char* unset : {"", "0", "False", "false", "0.0", "abc", "Yes"}) EXPECT_FALSE(IsSet(unset)) << unset;
}

TEST(FieldDefs, DefaultRowHoldsTypedDefaultsAsText) {
  const FieldRow row = DefaultFieldRow();
  EXPECT_EQ(row[Field::FieldType], "Unused");
  EXPECT_EQ(row[Field::FieldName], "");
  EXPECT_EQ(row[Field::FieldRequired], "");
  EXPECT_EQ(row[Field::FieldFolder], "False");
  EXPECT_EQ(row[Field::ZoneX], "0");
  EXPECT_EQ(row[Field::ZoneDictionary], "");
  EXPECT_EQ(row[Field::ZoneStripAfter], "False");
  EXPECT_EQ(FieldTypeNames().size(), 13);
}
