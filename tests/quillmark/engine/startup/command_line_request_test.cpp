// The command-line grammar: which argument is the job, switches against
// paths, field switches and bare values.
#include "quillmark/engine/startup/command_line_request.h"

#include <gtest/gtest.h>

#include "tests/support/hidden_argument.h"

using namespace quillmark;

namespace {

// Stands in for the disk. The comparison is exact, so a quoted path can match only after its
// quotes are gone.
const auto kJobExists = [](const QString& path) { return path == "/jobs/a.qmc" || path == "/jobs/b.qmc"; };

// The empty first entry takes the place of the program name, so each test lists just what a user
// would type after it.
CommandLineRequest Read(const QStringList& args) {
  return ReadCommandLine(QStringList{QString()} + args, kJobExists);
}

struct SwitchCase {
  const char* argument;
  bool isSwitch;
};

// The slash must come first and no second slash may stand before the colon: /i:/data/in is a
// switch, /a/b:c is a path. A backslash serves as well as a slash.
TEST(CommandLineRequest, SwitchesAreTellFromPaths) {
  const SwitchCase cases[] = {
      {"/q", true},          {"/u:ann", true},     {"/12:abc", true},
      {"/i:/data/in", true}, {"\\q", true},        {"/home/ann/job.qmc", false},
      {"abc", false},        {"", false},          {"/:abc", true},
      {"/a/b:c", false},     {"C:\\Scans", false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsSwitchArgument(c.argument), c.isSwitch) << c.argument;
}

struct FieldCase {
  QStringList args;
  int position;  // -1: every position stays empty
  QString value;
};

// Switch numbers count from 1 and positions from 0, so /12:abc lands at 11. Numbers outside 1 to
// 99, and malformed ones like 1x, fill nothing. An unknown letter loses its prefix and its value
// is taken as a bare one.
TEST(CommandLineRequest, FieldSwitchesAndBareValues) {
  const FieldCase cases[] = {
      {{"/1:one"}, 0, "one"},
      {{"/12:abc"}, 11, "abc"},
      {{"/99:last"}, 98, "last"},
      {{"/0:abc"}, -1, {}},
      {{"/100:abc"}, -1, {}},
      {{"/1x:abc"}, -1, {}},
      {{"/x:abc"}, 0, "abc"},
      {{"/:abc"}, 0, "abc"},
      {{"\"quoted value\""}, 0, "quoted value"},
      {{"/7:\"a b\""}, 6, "a b"},
      {{"/3:first", "/3:second"}, 2, "second"},
  };
  for (const auto& c : cases) {
    const CommandLineRequest r = Read(c.args);
    // Every position is compared, so a value that also lands in a wrong place fails the case.
    for (int i = 0; i < CommandLineRequest::kFieldValues; ++i)
      EXPECT_EQ(r.fieldValues[size_t(i)], i == c.position ? c.value : QString())
          << c.args.join(' ').toStdString() << " position " << i;
  }
}

TEST(CommandLineRequest, AtMostFiveBareValuesWhatever) {
  // The sixth bare value, f, is dropped, while a numbered switch still reaches position 19.
  const CommandLineRequest r = Read({"a", "b", "c", "d", "e", "f", "/20:t"});
  EXPECT_EQ(r.fieldValues[0], "a");
  EXPECT_EQ(r.fieldValues[4], "e");
  EXPECT_EQ(r.fieldValues[5], "");
  EXPECT_EQ(r.fieldValues[19], "t");
}

// Switch letters are case-sensitive. /Q uses up the first bare position with an empty value, which
// pushes x to the second.
TEST(CommandLineRequest, CapitalQIsABareValueNotQuiet) {
  const CommandLineRequest r = Read({"/Q", "x"});
  EXPECT_FALSE(r.quiet);
  EXPECT_EQ(r.fieldValues[0], "");
  EXPECT_EQ(r.fieldValues[1], "x");
}

TEST(CommandLineRequest, JobFileAndRunSwitches) {
  CommandLineRequest r = Read({"/jobs/a.qmc", "/q", "/u:ann", "/p:pw", "/i:/data/in", "/o:/data/out", "/d", "/s"});
  EXPECT_EQ(r.jobPath, "/jobs/a.qmc");
  EXPECT_TRUE(r.automatic);
  EXPECT_TRUE(r.quiet);
  EXPECT_EQ(r.userId, QString("ann"));
  EXPECT_EQ(r.password, QString("pw"));
  EXPECT_EQ(r.inputFolder, "/data/in");
  EXPECT_EQ(r.outputFolder, "/data/out");
  EXPECT_TRUE(r.duplex);
  EXPECT_TRUE(r.showScanSettings);

  // Switch c names a job too and replaces the one given before it.
  r = Read({"/jobs/a.qmc", "/c:/jobs/b.qmc"});
  EXPECT_EQ(r.jobPath, "/jobs/b.qmc");
  EXPECT_TRUE(r.automatic);

  r = Read({"/jobs/a.qmc", "/m"});
  EXPECT_FALSE(r.automatic);

  // Order counts: /m clears the automatic run that an earlier job set, but a job named after /m
  // sets it again.
  r = Read({"/m", "/c:/jobs/a.qmc"});
  EXPECT_TRUE(r.automatic);

  // A path that is no existing job becomes an ordinary bare value.
  r = Read({"/jobs/missing.qmc", "x"});
  EXPECT_TRUE(r.jobPath.isEmpty());
  EXPECT_FALSE(r.automatic);
  EXPECT_EQ(r.fieldValues[0], "/jobs/missing.qmc");
  EXPECT_EQ(r.fieldValues[1], "x");

  r = Read({"\"/jobs/a.qmc\""});
  EXPECT_EQ(r.jobPath, "/jobs/a.qmc");
}

TEST(CommandLineRequest, EmptyUserIdFromBareOrEmptySwitch) {
  for (const char* arg : {"/u", "/u:"}) {
    const CommandLineRequest r = Read({arg});
    // A user ID given as empty differs from none given, hence the optional. The assertion stops
    // the test before an empty optional is dereferenced.
    ASSERT_TRUE(r.userId.has_value()) << arg;
    EXPECT_TRUE(r.userId->isEmpty()) << arg;
  }
}

// Where the password lies in the bytes the system passed, so the program
// can overwrite it: the value of switch p, in its exact switch forms only.
TEST(CommandLineRequest, PasswordSpansTheValueOfSwitchPOnly) {
  struct Case {
    const char* argument;
    QByteArray hidden;  // the argument after hiding
  };
  // One star replaces each byte, not each character: the two-byte letter in the fifth case makes
  // five stars for four letters. Quotes are hidden as well, and the value starts after the first
  // colon, so x:y gives three.
  const Case cases[] = {
      {"/p:S3cret", "/p:******"},
      {"\\p:S3cret", "\\p:******"},
      {"/p:\"two words\"", "/p:***********"},
      {"/pass:x:y", "/pass:***"},
      {"/p:p\xc3\xa4ss", "/p:*****"},
      {"/p", "/p"},
      {"/p:", "/p:"},
      {"/P:S3cret", "/P:S3cret"},
      {"/u:ann", "/u:ann"},
      {"/home/p:x", "/home/p:x"},
      {"p:x", "p:x"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(testing_support::HiddenArgument(c.argument, PasswordInArgument), c.hidden) << c.argument;
}

}  // namespace
