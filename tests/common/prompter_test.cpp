/*
 * Checks two prompters that answer message and input boxes without a person. One picks a cautious
 * answer by itself, writes the box to standard error and remembers whether an error was shown. The
 * other takes queued answers, falls back to the box's defaults and records its calls. Asking it
 * while a shared lock is counted as held ends the process.
 */
#include "common/prompter.h"

#include <gtest/gtest.h>

#include "common/shared_locks.h"

using namespace common;

TEST(UnattendedPrompter, NeverWaitsAndTakesTheSafeAnswer) {
  struct Case {
    MsgButtons buttons;
    // Counts from zero. AbortRetryIgnore is given 1, its second button, and must still answer
    // Abort, so the default does not decide.
    int defaultButton;
    MsgResult answer;
  };
  const Case cases[] = {
      {MsgButtons::OK, 0, MsgResult::OK},
      {MsgButtons::OKCancel, 0, MsgResult::Cancel},
      {MsgButtons::YesNoCancel, 0, MsgResult::Cancel},
      {MsgButtons::RetryCancel, 0, MsgResult::Cancel},
      {MsgButtons::YesNo, 0, MsgResult::No},
      {MsgButtons::AbortRetryIgnore, 1, MsgResult::Abort},
  };
  for (const Case& c : cases) {
    UnattendedPrompter p;
    EXPECT_EQ(p.Message({"text", "title", c.buttons, MsgIcon::Question, c.defaultButton}), c.answer);
    EXPECT_FALSE(p.errorShown());
  }
  UnattendedPrompter p;
  // The offered default "a@b" is not taken as an answer.
  EXPECT_EQ(p.Input({"Recipients?", "E-Mail", "a@b"}), std::nullopt);
  p.Message("53 - File not found in module X", "Quillmark Error", MsgButtons::OK, MsgIcon::Critical);
  EXPECT_TRUE(p.errorShown());
}

TEST(ScriptedPrompter, AnswersFromItsQueueAndRecords) {
  ScriptedPrompter p;
  p.QueueAnswer(MsgResult::No);
  p.QueueInput(QString("typed"));
  EXPECT_EQ(p.Message("Release?", "Q", MsgButtons::YesNo, MsgIcon::Question), MsgResult::No);
  EXPECT_EQ(p.Input({"Name?", "T", "def"}), QString("typed"));
  // The queue is empty by now, so default button index 1 decides, which is No; the next input
  // likewise gets its default text.
  EXPECT_EQ(p.Message("Again?", "Q", MsgButtons::YesNo, MsgIcon::Question, 1), MsgResult::No) << "default button 2";
  EXPECT_EQ(p.Input({"Other?", "T", "def"}), QString("def"));
  ASSERT_EQ(p.calls().size(), 4u);
  EXPECT_EQ(p.calls()[0].message.title, "Q");
  EXPECT_TRUE(p.calls()[1].isInput);
  EXPECT_EQ(p.MessageTexts(), (std::vector<QString>{"Release?", "Name?", "Again?", "Other?"}));
}

// A box asked for while the process holds a lock on a shared document stops
// the test program, naming the box: another station would wait on it.
TEST(ScriptedPrompterDeathTest, ABoxWhileALockIsHeldEndsTheTest) {
  // The block runs in a child process, so the lock counted there does not reach the prompter
  // below.
  EXPECT_DEATH(
      {
        ScriptedPrompter prompter;
        CountSharedLockTaken();
        prompter.Message("Err 70 - Permission denied while writing logfile.", "Error writing log");
      },
      "lock.*Error writing log: Err 70");
  ScriptedPrompter prompter;
  EXPECT_EQ(prompter.Message("fine", "no lock"), MsgResult::OK);
}

// A box's lines end in CR, LF or both; on standard error each becomes a
// newline, so a terminal line is never written over.
TEST(UnattendedPrompter, WritesTheBoxLinesAsLinesOnStandardError) {
  struct Case {
    QString title;
    QString text;
    std::string written;
  };
  const Case cases[] = {
      {"File In Use", "File is in use: /out/A.TIF\rPlease close any applications with this file loaded and click OK "
                      "to retry.",
       "File In Use: File is in use: /out/A.TIF\nPlease close any applications with this file loaded and click OK to "
       "retry.\n"},
      {"Error moving file", "61 - Disk full\nCurrent file is a\r\nDestination is b",
       "Error moving file: 61 - Disk full\nCurrent file is a\nDestination is b\n"},
      {"", "one\r\rtwo", "one\n\ntwo\n"},
  };
  for (const Case& c : cases) {
    UnattendedPrompter p;
    testing::internal::CaptureStderr();
    p.Message(c.text, c.title, MsgButtons::OKCancel, MsgIcon::Exclamation);
    // CR LF gives one newline and CR CR gives two. An empty title drops the ": " as well, and a
    // newline ends the box.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.written);
  }
}
