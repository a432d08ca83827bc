// The boxes of a run the scheduler started: answered at once as without a
// display, and each one's text also in the project's transfer log.

#include "ferrywing/engine/run_log_prompter.h"

#include <gtest/gtest.h>

#include "ferrywing/engine/project.h"
#include "tests/ferrywing/ferrywing_fixture.h"

namespace run_log_prompter_test {

using common::MsgButtons;
using common::MsgIcon;
using common::MsgResult;

TEST(RunLogPrompter, AnswersAtOnceAndLogsEachBoxWhenTheProjectLogs) {
  const struct {
    const char* name;
    bool logging;
    QString text;
    MsgButtons buttons;
    MsgIcon icon;
    MsgResult answer;
    QByteArray logged;  // what the log holds after the box
  } cases[] = {
      {"an error naming its file on a line of its own", true, "File Load Error: File not found.\n/jobs/rnu",
       MsgButtons::OK, MsgIcon::Critical, MsgResult::OK,
       "earlier line\r\nFerrywing: File Load Error: File not found.\r\n/jobs/rnu\r\n"},
      {"a question with CR LF", true, "a.fwf already exists.\r\nOverwrite?", MsgButtons::YesNo, MsgIcon::Question,
       MsgResult::No, "earlier line\r\nFerrywing: a.fwf already exists.\r\nOverwrite?\r\n"},
      {"logging off", false, "Connect.Connect: Connection refused", MsgButtons::OK, MsgIcon::Critical, MsgResult::OK,
       "earlier line\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ferrywing_test::FerrywingFixture f;
    const QString log = f.folder.Write("run.log", "earlier line\r\n");
    f.project().Options.logFileName = log;
    f.project().Options.bLogging = c.logging;
    ferrywing::RunLogPrompter prompter(f.app);
    EXPECT_EQ(prompter.Message(c.text, "Ferrywing", c.buttons, c.icon), c.answer);
    EXPECT_EQ(prompter.errorShown(), c.icon == MsgIcon::Critical);
    EXPECT_EQ(testing_support::ReadAll(log), c.logged);
  }
}

// A log that is not the user's own file takes nothing; the box still goes
// to standard error and is answered.
TEST(RunLogPrompter, ALogThatIsALinkTakesNothing) {
  ferrywing_test::FerrywingFixture f;
  const QString target = f.folder.Write("elsewhere.txt", "");
  const QString log = f.folder.file("run.log");
  ASSERT_TRUE(QFile::link(target, log));
  f.project().Options.logFileName = log;
  ferrywing::RunLogPrompter prompter(f.app);
  EXPECT_EQ(prompter.Message("Finished Transferring", "Ferrywing"), MsgResult::OK);
  EXPECT_EQ(testing_support::ReadAll(target), "");
}

}  // namespace run_log_prompter_test
