// The scheduling layer: its time fields and quoting checked against cron's
// rules and a real shell, and lines added to a real crontab.

#include "platform/schedule/schedule.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <QFile>
#include <QStandardPaths>

#include "platform/system/process.h"
#include "tests/support/stand_in_path.h"
#include "tests/support/test_support.h"
#include "tests/support/throwaway_user.h"

inline void PrintTo(const QString& text, std::ostream* os) {
  *os << '"' << text.toStdString() << '"';
}

using namespace platform::schedule;
using platform::system::RunOptions;
using platform::system::RunProgram;

namespace {

// Thursday, 3 December 2026, 09:05:47.
const QDateTime kThursday(QDate(2026, 12, 3), QTime(9, 5, 47));

struct FieldsCase {
  Repeat repeat;
  QDateTime moment;
  const char* fields;
};

class CronFieldsTest : public ::testing::TestWithParam<FieldsCase> {};

TEST_P(CronFieldsTest, UseHourMinuteAndThePickedDay) {
  EXPECT_EQ(CronTimeFields(GetParam().repeat, GetParam().moment), QString::fromLatin1(GetParam().fields));
}

INSTANTIATE_TEST_SUITE_P(
    Repeats, CronFieldsTest,
    ::testing::Values(FieldsCase{Repeat::Daily, kThursday, "05 09 * * *"},
                      FieldsCase{Repeat::Weekdays, kThursday, "05 09 * * 1-5"},
                      FieldsCase{Repeat::Weekly, kThursday, "05 09 * * 4"},
                      FieldsCase{Repeat::Weekly, QDateTime(QDate(2026, 12, 6), QTime(23, 59)), "59 23 * * 0"},
                      FieldsCase{Repeat::Weekly, QDateTime(QDate(2026, 12, 5), QTime(0, 0)), "00 00 * * 6"},
                      FieldsCase{Repeat::Monthly, kThursday, "05 09 03 * *"},
                      FieldsCase{Repeat::Monthly, QDateTime(QDate(2026, 12, 31), QTime(18, 30)), "30 18 31 * *"}));

struct OnceCase {
  const char* name;
  QDateTime now;
  int day;
  QTime time;
  QDateTime expected;
};

class NextMonthDayTest : public ::testing::TestWithParam<OnceCase> {};

TEST_P(NextMonthDayTest, IsTheFirstMatchingMinuteAfterNow) {
  const OnceCase& c = GetParam();
  EXPECT_EQ(NextMonthDay(c.now, c.day, c.time), c.expected) << c.name;
}

INSTANTIATE_TEST_SUITE_P(
    Moments, NextMonthDayTest,
    ::testing::Values(
        OnceCase{"later today", kThursday, 3, QTime(17, 30, 12), QDateTime(QDate(2026, 12, 3), QTime(17, 30))},
        OnceCase{"earlier today", kThursday, 3, QTime(8, 0), QDateTime(QDate(2027, 1, 3), QTime(8, 0))},
        OnceCase{"this minute has begun", kThursday, 3, QTime(9, 5), QDateTime(QDate(2027, 1, 3), QTime(9, 5))},
        OnceCase{"later this month", kThursday, 28, QTime(6, 0), QDateTime(QDate(2026, 12, 28), QTime(6, 0))},
        OnceCase{"the 31st from a 30-day month", QDateTime(QDate(2026, 11, 10), QTime(12, 0)), 31, QTime(7, 15),
                 QDateTime(QDate(2026, 12, 31), QTime(7, 15))},
        OnceCase{"the 30th past February", QDateTime(QDate(2027, 1, 31), QTime(12, 0)), 30, QTime(7, 15),
                 QDateTime(QDate(2027, 3, 30), QTime(7, 15))}),
    [](const auto& info) {
      QString name = QString::fromLatin1(info.param.name);
      name.replace(QLatin1Char(' '), QLatin1Char('_')).remove(QLatin1Char('-'));
      return name.toStdString();
    });

struct QuoteCase {
  const char* text;
  const char* shellWord;
  const char* cronCommand;
};

class QuotingTest : public ::testing::TestWithParam<QuoteCase> {};

TEST_P(QuotingTest, KeepsTheTextOneLiteralWord) {
  const QString text = QString::fromUtf8(GetParam().text);
  EXPECT_EQ(ShellQuote(text), QString::fromUtf8(GetParam().shellWord));
  EXPECT_EQ(CronLine(Repeat::Daily, kThursday, text), "05 09 * * * " + QString::fromUtf8(GetParam().cronCommand));

  // The shell reads the word back as the text, running nothing.
  testing_support::TempFolder folder;
  RunOptions options;
  options.captureOutput = true;
  const auto run =
      RunProgram({"sh", "-c", "cd " + ShellQuote(folder.path()) + " && printf %s " + ShellQuote(text)}, options);
  ASSERT_EQ(run.exitCode, 0);
  EXPECT_EQ(QString::fromUtf8(run.output), text);
  EXPECT_FALSE(QFile::exists(folder.file("x")));
}

INSTANTIATE_TEST_SUITE_P(
    Words, QuotingTest,
    ::testing::Values(QuoteCase{"a b", "'a b'", "'a b'"}, QuoteCase{"it's", "'it'\\''s'", "'it'\\''s'"},
                      QuoteCase{"$(touch x)", "'$(touch x)'", "'$(touch x)'"}, QuoteCase{"50%", "'50%'", "'50\\%'"},
                      QuoteCase{"/a b/Job; rm -f x.sh", "'/a b/Job; rm -f x.sh'", "'/a b/Job; rm -f x.sh'"}));

TEST(CrontabTest, AnUnreadableCrontabIsLeftAloneAndItsFailureReturned) {
  testing_support::TempFolder folder;
  const QString record = folder.file("written");
  testing_support::WriteStandIn(
      folder, "crontab",
      ("case \"$*\" in *-l*) echo 'crontab: cannot open spool: Permission denied' >&2; exit 3;; esac\ncat > " +
       ShellQuote(record) + "\n")
          .toUtf8());
  testing_support::StandInPath path(folder.path());
  EXPECT_EQ(AddCronLine("05 09 * * * 'x'"), 3);
  EXPECT_FALSE(QFile::exists(record));
}

TEST(CrontabTest, AddsEachRepeatAfterTheLinesTheUserHad) {
  if (const QString missing = testing_support::ThrowawayUser::Unavailable(); !missing.isEmpty())
    GTEST_SKIP() << missing.toStdString();
  testing_support::ThrowawayUser user;
  ASSERT_TRUE(user.created());

  RunOptions feed;
  feed.captureOutput = true;
  feed.input = QByteArray("# the user's own\n30 2 * * 0 true\n");
  ASSERT_EQ(RunProgram({"crontab", "-u", user.name(), "-"}, feed).exitCode, 0);

  const QString script = "/opt/quill mark/Job-20261203090547 50%.sh";
  for (Repeat repeat : {Repeat::Daily, Repeat::Weekdays, Repeat::Weekly, Repeat::Monthly})
    ASSERT_EQ(AddCronLine(CronLine(repeat, kThursday, script), user.name()), 0);

  RunOptions read;
  read.captureOutput = true;
  const auto listed = RunProgram({"crontab", "-u", user.name(), "-l"}, read);
  ASSERT_EQ(listed.exitCode, 0);
  QStringList lines = QString::fromUtf8(listed.output).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
  // Some crontab builds put a "do not edit" header of their own in front.
  while (!lines.isEmpty() && lines.first().startsWith("# DO NOT EDIT")) lines.removeFirst();
  EXPECT_EQ(lines, QStringList({"# the user's own", "30 2 * * 0 true",
                                "05 09 * * * '/opt/quill mark/Job-20261203090547 50\\%.sh'",
                                "05 09 * * 1-5 '/opt/quill mark/Job-20261203090547 50\\%.sh'",
                                "05 09 * * 4 '/opt/quill mark/Job-20261203090547 50\\%.sh'",
                                "05 09 03 * * '/opt/quill mark/Job-20261203090547 50\\%.sh'"}))
      << lines.join('\n').toStdString();
}

}  // namespace
