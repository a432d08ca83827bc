/*
 * Checks the names built for a batch ID, the index log, the batch log and the audit file. Each is
 * joined with " - " from an optional source, an optional ID field and the batch's start time, and
 * the three file kinds end in a fixed file name. The tests set the job's log settings and file 0's
 * values first, then ask for a name by kind. File names get their parts cleaned, while the batch
 * ID takes the field value unchanged.
 */
#include "quillmark/engine/names/batch_names.h"

#include <gtest/gtest.h>

#include "platform/system/system_names.h"
#include "tests/quillmark/engine/names/names_fixture.h"

using namespace quillmark;
using names_testing::NamesTest;

namespace {

TEST_F(NamesTest, BatchIdAndLogNames) {
  const QString computer = platform::system::ComputerName();
  struct Case {
    // The last digit picks the name: 0 batch ID, 1 index log, 2 batch log, 3 audit. Adding 10 puts
    // the ID field's name where its value would stand, so 10 gives "Customer" and needs no index
    // values.
    qint16 kind;
    // "UserID", "Computer" and "Both" are replaced by the login, the machine or the two together.
    // Other text is used literally, and case matters: "userid" stays "userid".
    QString source;
    // -1 means no ID part.
    qint16 idField;
    // How much of the start time a log name shows: 0 nothing, 1 the year, 2 the month, 3 the day,
    // 4 the hour, 5 all of it. The batch ID shows the full time even at level 0.
    qint16 level;
    bool file0HasValues;
    QString expected;
  };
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
    // The batch ID shares the index log's settings, and the audit file shares the batch log's. The
    // remainder sends kinds 10 to 13 to the same side as 0 to 3.
    const bool indexSide = c.kind % 10 <= 1;
    (indexSide ? qm.job.IndexLogSource : qm.job.BatchLogSource) = c.source;
    (indexSide ? qm.job.IndexLogIdField : qm.job.BatchLogIdField) = c.idField;
    (indexSide ? qm.job.IndexLogInterval : qm.job.BatchLogInterval) = c.level;
    if (c.file0HasValues)
      SetValues({{"x", "ACME", "", "", ""}});
    else
      qm.batch.IndexValues = IndexValueList{std::nullopt};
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
  // Slashes, backslash and colon are dropped, so "../evil" shrinks to the harmless-looking single
  // part "..evil". Interval 0 leaves an empty date, hence the two separators in a row.
  EXPECT_EQ(GetBatchName(qm, kIndexLogName), "..evil - abcd -  - IndexLog.idx");
  SetValues({{"..", "", "", "", ""}});
  qm.batch.LoginUserId = "jdoe";
  // A part that is nothing but ".." can't be kept, so the blank-value text replaces it.
  EXPECT_EQ(GetBatchName(qm, kIndexLogName), "jdoe - MISSING -  - IndexLog.idx");
  // The batch ID itself takes the value as keyed.
  qm.job.IndexLogIdField = 0;
  SetValues({{"A:B", "", "", "", ""}});
  EXPECT_EQ(GetBatchName(qm, kBatchId), "A:B - 2005-03-07@140509");
}

TEST_F(NamesTest, EmptyLoginAndEmptyIdValueGiveEmptyParts) {
  const QString computer = platform::system::ComputerName();
  struct Case {
    qint16 kind;
    QString source;
    QString user;
    qint16 idField;
    QString idValue;
    qint16 level;
    QString expected;
  };
  // An empty login from "UserID" vanishes along with its separator, but "Both" keeps the gap after
  // the computer name. An empty ID value also keeps its separator, as in "jdoe -  - 2005-03-07".
  // The value " / " is empty once cleaned and trimmed, and is not replaced by MISSING here.
  const Case cases[] = {
      {1, "UserID", "", -1, "", 3, "2005-03-07 - IndexLog.idx"},
      {2, "UserID", "", -1, "", 0, "BatchLog.log"},
      {2, "Both", "", -1, "", 2, computer + " -  - 2005-03 - BatchLog.log"},
      {1, "UserID", "jdoe", 0, "", 3, "jdoe -  - 2005-03-07 - IndexLog.idx"},
      {1, "UserID", "", 0, "", 3, " - 2005-03-07 - IndexLog.idx"},
      {0, "", "", 0, "", 5, " - 2005-03-07@140509"},
      // What would name a folder instead of a part is still replaced.
      {1, "UserID", ".", -1, "", 3, "MISSING - 2005-03-07 - IndexLog.idx"},
      {3, "UserID", "jdoe", 0, " / ", 0, "jdoe -  -  - BatchAudit.aud"},
  };
  for (const Case& c : cases) {
    const bool indexSide = c.kind % 10 <= 1;
    (indexSide ? qm.job.IndexLogSource : qm.job.BatchLogSource) = c.source;
    (indexSide ? qm.job.IndexLogIdField : qm.job.BatchLogIdField) = c.idField;
    (indexSide ? qm.job.IndexLogInterval : qm.job.BatchLogInterval) = c.level;
    qm.batch.LoginUserId = c.user;
    SetValues({{c.idValue, "", "", "", ""}});
    EXPECT_EQ(GetBatchName(qm, c.kind), c.expected) << "kind " << c.kind << " " << c.source.toStdString();
  }
  EXPECT_TRUE(prompter.calls().empty());
}

TEST_F(NamesTest, BatchNameOfAMissingFieldIsAModuleError) {
  // The job has fields 0 to 4, so 7 lies past the end.
  qm.job.IndexLogIdField = 7;
  SetValues({{"a", "b", "c", "d", "e"}});
  // The error doesn't reach the caller as an exception: it gets an empty name and the user sees
  // one box.
  EXPECT_EQ(GetBatchName(qm, kBatchId), "");
  ASSERT_EQ(prompter.calls().size(), 1u);
  EXPECT_EQ(prompter.calls()[0].message.text, "9 - Subscript out of range in module Get Batch Name");
  EXPECT_EQ(prompter.calls()[0].message.title, "Quillmark Error");
}

}  // namespace
