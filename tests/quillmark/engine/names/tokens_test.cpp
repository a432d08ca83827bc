/*
 * Checks how %NAME% tokens in fixed fields are replaced. The string function handles user,
 * machine, batch and time tokens; the value function also fills in field tokens from the current
 * file's index row when asked to.
 */
#include "quillmark/engine/names/tokens.h"

#include <gtest/gtest.h>

#include "platform/system/system_names.h"
#include "tests/quillmark/engine/names/names_fixture.h"

using namespace quillmark;
using names_testing::NamesTest;

namespace {

TEST_F(NamesTest, Tokens) {
  // Set by hand because %BATCHID% copies the stored ID.
  qm.batch.CurrentBatchId = "2005-03-07@140509";
  // Tokens are case-sensitive. Single date and time parts carry no leading zeros, so March is 3,
  // but %TODAY% and %NOW% are padded.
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
  EXPECT_EQ(GetFixedFieldString(qm, "%USERID%"), "u2005");
}

TEST_F(NamesTest, FieldTokens) {
  // Raised together with the row count so that %FIELD10% names a real field.
  qm.MaxFieldIndex = 9;
  qm.FieldDefs.assign(10, DefaultFieldRow());
  // Field tokens count from 1, so %FIELD1% reads column 0. An empty value gives MISSING; number
  // 11, lower case and a leading zero don't match and stay.
  SetField(4, "Fixed", "", "%FIELD1%|%FIELD10%|%FIELD2%|%FIELD11%|%field1%|%FIELD01%|%YEAR%");
  SetValues({{"a", "", "", "", "", "", "", "", "", "ten"}, {"%FIELD10%", "", "", "", "", "", "", "", "", "X"}});
  qm.batch.CurrentFileIndex = 0;
  EXPECT_EQ(GetFixedFieldValue(qm, 4, true), "a|ten|MISSING|%FIELD11%|%field1%|%FIELD01%|2005");
  EXPECT_EQ(GetFixedFieldValue(qm, 4, false), "%FIELD1%|%FIELD10%|%FIELD2%|%FIELD11%|%field1%|%FIELD01%|2005");
  // A token that arrives inside a value stays as it is.
  qm.batch.CurrentFileIndex = 1;
  EXPECT_EQ(GetFixedFieldValue(qm, 4, true), "%FIELD10%|X|MISSING|%FIELD11%|%field1%|%FIELD01%|2005");
  // Outside the batch's files nothing is replaced.
  qm.batch.CurrentFileIndex = -1;
  EXPECT_EQ(GetFixedFieldValue(qm, 4, true), "%FIELD1%|%FIELD10%|%FIELD2%|%FIELD11%|%field1%|%FIELD01%|2005");
}

}  // namespace
