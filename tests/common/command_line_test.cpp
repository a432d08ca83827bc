/*
 * Checks how command-line text is cut into arguments and how their count is limited, mostly
 * through tables of input and expected words. SplitArgumentText and SplitQuotedArguments put an
 * element 0 ahead of the arguments, whereas SplitCommandLine returns just the words. The splitters
 * differ in what ends a word and in how they treat quotes, so a row of one table need not hold for
 * another.
 */
#include "common/command_line.h"

#include <gtest/gtest.h>

using namespace common;

TEST(CommandLine, SplitArgumentText) {
  struct Case {
    QString text;
    QStringList args;  // without the unused element 0
  };
  // A space parts arguments only before a slash or backslash, and a tab only before a slash, so
  // the space in "My Jobs" stays. Quotes are kept.
  const Case cases[] = {
      {"job.qmc /m /u:bob", {"job.qmc", "/m", "/u:bob"}},
      {"C:\\My Jobs\\a.qmc /q", {"C:\\My Jobs\\a.qmc", "/q"}},
      {"a/b", {"a/b"}},
      {"C:\\a \\b", {"C:\\a", "\\b"}},
      {"C:\\a\t\\b", {"C:\\a\t\\b"}},
      {"x\t/y", {"x", "/y"}},
      {"\"quoted name\" /s", {"\"quoted name\"", "/s"}},
      {"", {}},
      {" /m", {"/m"}},
  };
  for (const Case& c : cases) {
    const QStringList got = SplitArgumentText(c.text);
    ASSERT_FALSE(got.isEmpty());
    EXPECT_EQ(got.first(), QString());
    EXPECT_EQ(got.mid(1), c.args) << c.text.toStdString();
  }
}

TEST(CommandLine, AtMostTheMaximumCount) {
  const QStringList got = SplitArgumentText("/1 /2 /3 /4 /5 /6 /7 /8 /9 /10 /11");
  EXPECT_EQ(got.size(), 11);
  EXPECT_EQ(got.last(), "/10");

  // Element 0 comes back empty instead of the program name, and of the twelve arguments the first
  // ten remain: "k" and "l" are dropped.
  const char* argv[] = {"quillmark", "a", "b", "c", "d", "e", "f", "g", "h", "i", "j", "k", "l"};
  const QStringList fromArgv = GetCommandLineArgs(13, argv);
  EXPECT_EQ(fromArgv.size(), 11);
  EXPECT_EQ(fromArgv[0], QString());
  EXPECT_EQ(fromArgv[1], "a");
  EXPECT_EQ(fromArgv[10], "j");
}

TEST(CommandLine, SplitCommandLine) {
  struct Case {
    QString line;
    QStringList words;
  };
  // A doubled quote inside quotes stands for one quote, and shell characters are plain text.
  const Case cases[] = {
      {"prog a b", {"prog", "a", "b"}},
      {"  prog   \t a  ", {"prog", "a"}},
      {"\"/opt/My Tools/run\" \"two words\" x", {"/opt/My Tools/run", "two words", "x"}},
      {"echo \"say \"\"hi\"\"\"", {"echo", "say \"hi\""}},
      {"prog \"\"", {"prog", ""}},
      {"prog a;b $(x) |c", {"prog", "a;b", "$(x)", "|c"}},
      {"", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(SplitCommandLine(c.line), c.words) << c.line.toStdString();
}

TEST(CommandLine, SplitQuotedArguments) {
  struct Case {
    QString text;
    QStringList args;  // element 0 first
  };
  // A quoted word at the very start becomes element 0, which is otherwise empty. Later quoted text
  // joins the word before it, even across a space, and an unclosed quote runs to the end.
  const Case cases[] = {
      {"", {""}},
      {"a b\tc", {"", "a", "b", "c"}},
      {"/fs: \"S one\"", {"", "/fs:S one"}},
      {"word \"quoted text\"", {"", "wordquoted text"}},
      {"\"/home/ann/my p.fwf\" /run", {"/home/ann/my p.fwf", "/run"}},
      {"/log:\"/var/my logs/a.log\" /run", {"", "/log:/var/my logs/a.log", "/run"}},
      {"/home/ann/My Projects/p.fwf", {"", "/home/ann/My", "Projects/p.fwf"}},
      {"/fs:\"a, b and c", {"", "/fs:a, b and c"}},
      {"/fs:\"S\",a@b,\"Re\",\"line 1\r\nline 2\"", {"", "/fs:S,a@b,Re,line 1\r\nline 2"}},
      {"a\r\nb c", {"", "a\r\nb", "c"}},
      {"\"\"", {""}},
  };
  for (const Case& c : cases) EXPECT_EQ(SplitQuotedArguments(c.text), c.args) << c.text.toStdString();
}

TEST(CommandLine, SplitQuotedArgumentsDropsTheThirtyFirst) {
  QStringList words;
  for (int k = 1; k <= 35; ++k) words << QString::number(k);
  const QStringList got = SplitQuotedArguments(words.join(' '));
  // Element 0 and the words 1 to 30.
  ASSERT_EQ(got.size(), 31);
  EXPECT_EQ(got[30], "30");
  EXPECT_EQ(SplitQuotedArguments("a b c", 2), (QStringList{"", "a", "b"}));
}
