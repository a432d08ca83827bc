// The audit headless, with the scripted prompter: which document types the
// batch holds, the completeness check and the log lines Finish writes.
#include "quillmark/release/batch_audit.h"

#include <gtest/gtest.h>

#include <QDir>

#include "common/text_file.h"
#include "tests/quillmark/release/audit_fixture.h"

using namespace quillmark;

namespace {

const QString kIncomplete = "Please complete all required fields and scan all required documents.";

// One indexed invoice against the types INV and RCP: row 0 is present, row 1 is missing and needs
// a reason.
class BatchAuditTest : public audit_testing::AuditTest {
 protected:
  BatchAuditTest() { AddFile("p01.TIF", {"1001", "Smith", "INV"}); }
};

// The LogQuotes setting and the exact bytes the log must then hold, line ending included.
struct QuoteCase {
  bool quotes;
  QByteArray line;
};

class AuditLogLine : public BatchAuditTest, public ::testing::WithParamInterface<QuoteCase> {};

TEST_P(AuditLogLine, TheMissingReceiptGivesOneLineByteForByte) {
  qm.job.LogQuotes = GetParam().quotes;
  BatchAudit audit(qm);
  ASSERT_EQ(audit.Rows().size(), 2u);
  EXPECT_TRUE(audit.Rows()[0].present);
  EXPECT_FALSE(audit.Rows()[1].present);
  EXPECT_EQ(audit.UserId, "jdoe");
  // Only the missing row needs a reason; row 0 is left without one and Finish still succeeds.
  audit.Rows()[1].reason = "Not supplied";

  EXPECT_TRUE(audit.Finish());

  // The line holds the user, fields 0 and 1, the missing type's code in place of the audited
  // value, and the reason. The file's own INV does not appear, since that document is present.
  EXPECT_EQ(AuditLog(), GetParam().line);
  // The fixture starts with JobIdle false, so true here comes from the audit letting the batch go.
  EXPECT_TRUE(qm.batch.JobIdle);
  EXPECT_TRUE(prompter.calls().empty()) << Texts().join('\n').toStdString();
}

INSTANTIATE_TEST_SUITE_P(Quotes, AuditLogLine,
                         ::testing::Values(QuoteCase{true, "\"jdoe\",\"1001\",\"Smith\",\"RCP\",\"Not supplied\"\r\n"},
                                           QuoteCase{false, "jdoe,1001,Smith,RCP,Not supplied\r\n"}));

TEST_F(BatchAuditTest, EachMissingRowGivesItsOwnLineAndTheLogGrows) {
  qm.job.LogQuotes = false;
  // Contract has no comma and therefore no separate code, so the whole entry is what the log shows
  // for it.
  WriteDocumentTypes({"Invoice,INV", "Receipt,RCP", "Contract"});
  // An existing log must be extended and not replaced, so one is put in place before the audit.
  common::WriteFileBytesAtomic(AuditLogPath(), "earlier batch\r\n");
  BatchAudit audit(qm);
  // Carriage return and line feed each turn into a space, which is why two spaces stand between
  // Smith and Jones below.
  audit.Boxes()[1].text = "Smith\r\nJones";  // a pasted line break stays on the document's line
  audit.Rows()[1].reason = "Lost";
  audit.Rows()[2].reason = "Not supplied";

  ASSERT_TRUE(audit.Finish());

  EXPECT_EQ(AuditLog(),
            "earlier batch\r\n"
            "jdoe,1001,Smith  Jones,RCP,Lost\r\n"
            "jdoe,1001,Smith  Jones,Contract,Not supplied\r\n");
}

// Each case leaves out one of the two things Finish asks for, the user or the reason, and supplies
// the other, so each check is tested alone.
struct IncompleteCase {
  const char* name;
  QString user;
  QString reason;
};

class IncompleteAudit : public BatchAuditTest, public ::testing::WithParamInterface<IncompleteCase> {};

TEST_P(IncompleteAudit, StaysOpenAndWritesNothing) {
  BatchAudit audit(qm);
  audit.UserId = GetParam().user;
  audit.Rows()[1].reason = GetParam().reason;

  EXPECT_FALSE(audit.Finish());

  ASSERT_EQ(prompter.calls().size(), 1u);
  EXPECT_EQ(prompter.calls()[0].message.text, kIncomplete);
  EXPECT_EQ(prompter.calls()[0].message.title, "Audit incomplete!");
  // The path is checked and not the content, because the refusal must come before the log is even
  // created.
  EXPECT_FALSE(QFile::exists(AuditLogPath()));
  EXPECT_FALSE(qm.batch.JobIdle);
}

// The generator names each case after its name member, so a failure reads as NoReason or NoUser
// instead of a number.
INSTANTIATE_TEST_SUITE_P(Cases, IncompleteAudit,
                         ::testing::Values(IncompleteCase{"NoReason", "jdoe", ""},
                                           IncompleteCase{"NoUser", "", "Not supplied"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(BatchAuditTest, AllPresentStillNeedsAUserAndWritesNothing) {
  // The second file supplies the receipt, so no row is missing and no reason is needed.
  AddFile("p02.TIF", {"1001", "Smith", "RCP"});
  BatchAudit audit(qm);
  audit.UserId.clear();
  EXPECT_FALSE(audit.Finish());
  EXPECT_EQ(Texts(), QStringList({kIncomplete}));

  // A refused Finish leaves the audit usable: the same object succeeds once the user is filled in.
  audit.UserId = "jdoe";
  EXPECT_TRUE(audit.Finish());
  EXPECT_TRUE(qm.batch.JobIdle);
  EXPECT_FALSE(QFile::exists(AuditLogPath()));
}

TEST_F(BatchAuditTest, ReasonsComeFromTheProgramFolderInFileOrder) {
  BatchAudit audit(qm);
  EXPECT_EQ(audit.Reasons(), QStringList({"Not supplied", "Lost"}));
}

TEST_F(BatchAuditTest, WithoutAReasonsListItSaysSoAndAReasonCanStillBeTyped) {
  QFile::remove(Dir("prog/auditreasons.txt"));
  BatchAudit audit(qm);

  // Building the audit is enough to raise the message, before any row is touched or Finish is
  // called.
  ASSERT_EQ(prompter.calls().size(), 1u);
  EXPECT_EQ(prompter.calls()[0].message.text,
            "Missing file: " + Dir("prog") + "/auditreasons.txt - Unable to load audit reasons list.");
  EXPECT_EQ(prompter.calls()[0].message.title, "Error loading audit reasons");
  EXPECT_EQ(prompter.calls()[0].message.icon, common::MsgIcon::Exclamation);
  EXPECT_TRUE(audit.Reasons().isEmpty());

  audit.Rows()[1].reason = "typed by hand";
  EXPECT_TRUE(audit.Finish());
  // This test leaves LogQuotes alone and expects quoted values; only the end of the line is
  // compared, as the reason is what matters here.
  EXPECT_TRUE(AuditLog().endsWith("\"RCP\",\"typed by hand\"\r\n"));
}

TEST_F(BatchAuditTest, TheBatchChoiceSaysItIsDisabledAndLetsTheBatchGo) {
  // One past the last field index is not a field but the choice to audit by batch.
  qm.job.AuditField = qm.MaxFieldIndex + 1;
  BatchAudit audit(qm);

  EXPECT_TRUE(audit.ClosesAtOnce());
  // The batch is let go without Finish being called, so an automatic run is not held up by the
  // disabled feature.
  EXPECT_TRUE(qm.batch.JobIdle);
  ASSERT_EQ(prompter.calls().size(), 1u);
  EXPECT_EQ(prompter.calls()[0].message.text, "Batch audit feature is disabled in this version of Quillmark.");
  EXPECT_EQ(prompter.calls()[0].message.title, "Feature Disabled");
  EXPECT_EQ(prompter.calls()[0].message.icon, common::MsgIcon::Information);
  EXPECT_TRUE(audit.Rows().empty());
}

TEST_F(BatchAuditTest, CancelWritesNothingAndHoldsTheBatch) {
  // The fixture starts with false, so the flag is raised first; otherwise the check after Cancel
  // would pass even if Cancel did nothing.
  qm.batch.JobIdle = true;
  BatchAudit audit(qm);
  audit.Rows()[1].reason = "Not supplied";
  audit.Cancel();
  EXPECT_FALSE(qm.batch.JobIdle);
  EXPECT_FALSE(QFile::exists(AuditLogPath()));
}

TEST_F(BatchAuditTest, AnUnwritableLogKeepsTheDialogOpenAndTheBatchUnreleased) {
  // A plain file in the folder's place makes every write below it fail, even for a user whom
  // folder permissions would not stop.
  root.Write("blocked", "a file where the log folder should be");
  qm.job.LogFolder = Dir("blocked");
  BatchAudit audit(qm);
  audit.Rows()[1].reason = "Not supplied";

  EXPECT_FALSE(audit.Finish());

  // The batch may be let go only after the log is written, so a failed write must leave the flag
  // false.
  EXPECT_FALSE(qm.batch.JobIdle);
  ASSERT_EQ(prompter.calls().size(), 1u);
  EXPECT_EQ(prompter.calls()[0].message.title, "Error writing audit log");
  EXPECT_EQ(prompter.calls()[0].message.icon, common::MsgIcon::Critical);
  EXPECT_TRUE(prompter.calls()[0].message.text.startsWith("Error ")) << Texts().join('\n').toStdString();
}

TEST_F(BatchAuditTest, BoxesShowTheUsedFieldsOtherThanTheAuditField) {
  SetField(4, "Text");
  // AddFile padded the row to five columns, so column 4 exists and can be replaced below.
  SetAttribute(4, Field::FieldName, "Branch");
  (*qm.batch.IndexValues)[0]->replace(4, "North");
  BatchAudit audit(qm);
  const auto& boxes = audit.Boxes();
  const QList<bool> visible = {boxes[0].visible, boxes[1].visible, boxes[2].visible, boxes[3].visible,
                               boxes[4].visible};
  // Box 2 is hidden because its field is the audited one, and box 3 because its field is not set
  // up.
  EXPECT_EQ(visible, QList<bool>({true, true, false, false, true}));
  EXPECT_EQ(boxes[0].name, "Account");
  EXPECT_EQ(boxes[4].text, "North");
  EXPECT_EQ(audit.BatchId(), qm.batch.CurrentBatchId);
  // Without this check, two empty IDs would satisfy the comparison above.
  EXPECT_FALSE(audit.BatchId().isEmpty());
}

TEST(AuditPlacement, CentredOverTheMainWindowAndScrolledSoEveryRowShows) {
  const WindowPlacement dialog = CentreAudit({0, 1000, 500, 12000, 9001});
  // Integer division drops the half, 4095 / 2 being 2047, so the added 1 restores the rounding up
  // and the left edge is 3048. The top keeps the lower 1530 and becomes 2030.
  EXPECT_EQ(dialog.left, 1000 + (12000 - 7905) / 2 + 1);  // 2047.5 to the even 2048
  EXPECT_EQ(dialog.top, 500 + 1530);                      // 1530.5 to the even 1530
  EXPECT_EQ(dialog.width, kAuditWidth);
  // The maximum is the row count less 11, so it is negative while the rows fit with room to spare:
  // 1 row gives -10 and 12 rows give 1. Writing the first element as std::pair fixes the type for
  // the other braces.
  for (auto [rows, maximum] : {std::pair{1, -10}, {11, 0}, {12, 1}, {20, 9}}) {
    EXPECT_EQ(AuditScrollMaximum(rows), maximum) << rows;
    const int last = rows - 1;
    // A negative maximum means there is nothing to scroll, so the position is held at 0. The last
    // row is the lowest, so if it fits the frame at the furthest scroll, it can be reached.
    const int top = AuditRowTop(last, std::max(0, maximum));
    EXPECT_LE(top + 315, kAuditFrameHeight) << rows;
  }
}

}  // namespace
