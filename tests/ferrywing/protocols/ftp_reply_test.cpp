// Reply framing and judging, PWD, listing lines and PORT, as tables; and the
// fuzz target's seeds and saved crashes replayed through its entry.

#include "ferrywing/protocols/ftp_reply.h"

#include <gtest/gtest.h>

#include <QDirIterator>

#include "bench/fuzz/ftp_reply_entry.h"
#include "tests/support/test_support.h"

namespace {

using namespace ferrywing::ftp;

// Works on its own copy, so the caller's buffer stays as it was. TakeReply cuts one whole reply
// off the front at each turn and gives nothing when only a part is left, which ends the loop.
QList<QByteArray> AllReplies(QByteArray buffer) {
  QList<QByteArray> replies;
  while (std::optional<QByteArray> reply = TakeReply(buffer)) replies.append(*reply);
  return replies;
}

TEST(FtpReply, FramesRepliesByLines) {
  // A reply opened by a code and "-" ends only at a line with the same code and a blank. In
  // "226-a" neither " 226 x", which starts with a blank, nor "230 y", with another code, ends it.
  // A line without a code is a reply by itself, so the buffer cannot get stuck on it.
  const struct {
    const char* name;
    QByteArray bytes;
    QList<QByteArray> replies;
    QByteArray left;
  } cases[] = {
      {"one line", "220 ready\r\n", {"220 ready\r\n"}, ""},
      {"incomplete", "220 rea", {}, "220 rea"},
      {"multi-line", "220-a\r\n220-b\r\n220 c\r\n", {"220-a\r\n220-b\r\n220 c\r\n"}, ""},
      {"multi-line not ended", "220-a\r\n220-b\r\n", {}, "220-a\r\n220-b\r\n"},
      {"inner lines of another shape",
       "226-a\r\n 226 x\r\n230 y\r\n226 end\r\n",
       {"226-a\r\n 226 x\r\n230 y\r\n226 end\r\n"},
       ""},
      {"two in one arrival", "150 go\r\n226 done\r\n", {"150 go\r\n", "226 done\r\n"}, ""},
      {"bare line feeds", "150 go\n226-a\n226 b\n", {"150 go\n", "226-a\n226 b\n"}, ""},
      {"no code", "hello\r\n220 x\r\n", {"hello\r\n", "220 x\r\n"}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    QByteArray buffer = c.bytes;
    EXPECT_EQ(AllReplies(buffer), c.replies);
    // AllReplies drained only a copy, so the buffer is emptied here once more to see what stays
    // behind: an unfinished reply must be left untouched for the next arrival.
    while (TakeReply(buffer)) {
    }
    EXPECT_EQ(buffer, c.left);
  }
}

TEST(FtpReply, CodeAndReason) {
  // The reason is what follows the fourth character, further lines and line ends included. The
  // code must be three digits: "+12" is refused although a number parser would read it as 12. A
  // bare "220" is a valid code with an empty reason.
  const struct {
    QString reply;
    int code;
    QString reason;
  } cases[] = {
      {"530 Login authentication failed\r\n", 530, "Login authentication failed\r\n"},
      {"226-Options\r\n226 9 matches\r\n", 226, "Options\r\n226 9 matches\r\n"},
      {"22", -1, ""},
      {"2x0 nope\r\n", -1, "nope\r\n"},
      {"+12 sign\r\n", -1, "sign\r\n"},
      {"220", 220, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reply.toStdString());
    const ReplyCode code = TakeReplyCode(c.reply);
    EXPECT_EQ(code.code, c.code);
    EXPECT_EQ(code.reason, c.reason);
  }
}

TEST(FtpReply, PwdDirectory) {
  EXPECT_EQ(PwdDirectory("257 \"/\" is your current location\r\n"), "/");
  EXPECT_EQ(PwdDirectory("257 \"/home/a b\" here\r\n"), "/home/a b");
  // Without quotes the whole text after the code is taken, less its line end. A quote that is
  // never closed counts as no quotes and stays in the result.
  EXPECT_EQ(PwdDirectory("257 /no/quotes here\r\n"), "/no/quotes here");
  EXPECT_EQ(PwdDirectory("257 \"/half open\r\n"), "\"/half open");
}

TEST(FtpReply, ListingNames) {
  // In the long form one blank after the time or year separates the name, and any further blank
  // belongs to it. A line starting with "d" in no known shape gives its last word. After <DIR> the
  // leading blanks are skipped but inner ones stay. A line that fits both forms gives its name
  // twice, so dropping repeats is left to the caller.
  const struct {
    QString line;
    QStringList names;
  } cases[] = {
      {"drwxr-xr-x    2 0          0                4096 Dec 14 10:59 dir with blank", {"dir with blank"}},
      {"drwxr-xr-x 2 ann staff 4096 Jan  1  2025  leading blank", {" leading blank"}},
      {"-rw-r--r-- 1 0 0 9 Dec 14 10:00 file.txt", {}},
      {"lrwxrwxrwx 1 0 0 9 Dec 14 10:00 link -> dir", {}},
      {"d odd shape here", {"here"}},
      {"dnoblank", {"dnoblank"}},
      {"12-14-26  10:00AM       <DIR>          Two  Words", {"Two  Words"}},
      {"d <DIR> both", {"both", "both"}},
      {"<DIR>   ", {}},
      {"", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line.toStdString());
    EXPECT_EQ(ListingNames(c.line), c.names);
  }
}

TEST(FtpReply, PortPercentAndSafeTexts) {
  // The port is sent as its high and low byte: 23456 = 91 * 256 + 160, and 20000 = 78 * 256 + 32.
  EXPECT_EQ(PortCommand("192.168.1.5", 23456), "PORT 192,168,1,5,91,160");
  EXPECT_EQ(PortCommand("127.0.0.1", 20000), "PORT 127,0,0,1,78,32");
  // The second argument is what is still to be sent: 250 of 1000 left makes 75 percent done.
  EXPECT_EQ(PercentDone(1000, 250), 75);
  EXPECT_EQ(PercentDone(1000, 0), 100);
  EXPECT_EQ(PercentDone(200, 199), 0);  // 0.5 % to the even 0
  EXPECT_EQ(PercentDone(200, 197), 2);  // 1.5 % to the even 2
  // Both numbers are beyond 32 bits, so the sum must be done in 64 bits to give 50.
  EXPECT_EQ(PercentDone(qint64(3) << 31, qint64(3) << 30), 50);
  EXPECT_TRUE(IsSafeForCommand("/a b/c"));
  EXPECT_FALSE(IsSafeForCommand("a\rb"));
  EXPECT_FALSE(IsSafeForCommand("a\nb"));
  EXPECT_FALSE(IsSafeForCommand(QString("a") + QChar(0)));
}

// The size is read from the reply's own field only; anything else is no
// size at all.
TEST(FtpReply, SizesComeOnlyFromTheRepliesOwnField) {
  const struct {
    const char* name;
    QString reply;
    bool mlst;
    // Empty means that no size could be read, which is not the same as a size of 0. Twenty nines
    // do not fit into 64 bits and count as no size, not as a cut-off number.
    std::optional<qint64> size;
  } cases[] = {
      {"SIZE", "213 65536\r\n", false, 65536},
      {"SIZE with a blank after the number", "213 65536 \r\n", false, 65536},
      {"SIZE with a sign", "213 +65536\r\n", false, std::nullopt},
      {"SIZE negative", "213 -1\r\n", false, std::nullopt},
      {"SIZE with a fraction", "213 3.5\r\n", false, std::nullopt},
      {"SIZE with words", "213 65536 bytes\r\n", false, std::nullopt},
      {"SIZE past 64 bits", "213 99999999999999999999\r\n", false, std::nullopt},
      {"SIZE of another code", "226 65536\r\n", false, std::nullopt},
      {"SIZE over lines", "213-65536\r\n213 1\r\n", false, std::nullopt},
      {"MLST", "250-Listing a\r\n size=65536;type=file; a\r\n250 End\r\n", true, 65536},
      {"MLST, the fact in capitals", "250-a\r\n Type=file;Size=7;Modify=20261215; a\r\n250 End\r\n", true, 7},
      {"MLST, size= in the path of the first line",
       "250-Listing x size=1000000;.bin\r\n size=65536;type=file; x size=1000000;.bin\r\n250 End\r\n", true, 65536},
      {"MLST, size= in the path only",
       "250-Listing x size=1000000;.bin\r\n type=file; x size=1000000;.bin\r\n250 End\r\n", true, std::nullopt},
      {"MLST, size= in the last line", "250-a\r\n type=file; a\r\n250 size=5; done\r\n", true, std::nullopt},
      {"MLST on one line", "250 size=5; a\r\n", true, std::nullopt},
      {"MLST, two facts lines", "250-a\r\n size=1; a\r\n size=2; b\r\n250 End\r\n", true, std::nullopt},
      {"MLST, the size twice", "250-a\r\n size=1;size=2; a\r\n250 End\r\n", true, std::nullopt},
      {"MLST, no path after the facts", "250-a\r\n size=1;\r\n250 End\r\n", true, std::nullopt},
      {"MLST, a size that is no whole number", "250-a\r\n size=1e6; a\r\n250 End\r\n", true, std::nullopt},
      {"MLST, bare line feeds", "250-a\n size=9;type=file; a\n250 End\n", true, 9},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Both paths that occur in the table are passed as the file asked for, so a row without a size
    // fails because of its size field and not because the path is a stranger.
    EXPECT_EQ(c.mlst ? SizeFromMlstReply(c.reply, {"a", "x size=1000000;.bin"}).size : SizeFromSizeReply(c.reply),
              c.size);
  }
}

// MLST's size counts only when its facts line is about the file asked for:
// "type=file" and the path sent, as sent or absolute (here "a b.txt" in
// "/in").
TEST(FtpReply, AnMlstSizeCountsOnlyForTheFileSent) {
  const struct {
    const char* name;
    QString factsLine;
    std::optional<qint64> size;
    // Says why a size that was given is not believed, and stays empty when the size is taken or
    // the line holds none. Control characters from the server's path appear as "?", so they cannot
    // act on a terminal or a log.
    QString doubt;
  } cases[] = {
      {"as pure-ftpd gives it", " type=file;size=6;modify=20261216132703;UNIX.mode=0644;unique=fe00g5280d3; a b.txt", 6,
       {}},
      {"the absolute path", " type=file;size=6; /in/a b.txt", 6, {}},
      {"the absolute path with a doubled slash", " type=file;size=6; /in//a b.txt", 6, {}},
      {"the type in capitals", " Type=File;Size=6; a b.txt", 6, {}},
      {"the folder", " type=cdir;size=1000000; /in", std::nullopt, "its answer is about type=cdir, not a file"},
      {"the folder under the file's name", " type=dir;size=1000000; a b.txt", std::nullopt,
       "its answer is about type=dir, not a file"},
      {"no type", " size=1000000; a b.txt", std::nullopt, "its answer is about an entry of no type, not a file"},
      {"two types", " type=file;type=dir;size=1000000; a b.txt", std::nullopt,
       "its answer is about type=file,dir, not a file"},
      {"another file", " type=file;size=1000000; other.txt", std::nullopt,
       "its answer is about another path: other.txt"},
      {"another folder's file", " type=file;size=1000000; /out/a b.txt", std::nullopt,
       "its answer is about another path: /out/a b.txt"},
      {"another path holding control characters", " type=file;size=1000000; x\x1b[2K\ry", std::nullopt,
       "its answer is about another path: x?[2K?y"},
      {"the name in other letter case", " type=file;size=1000000; A B.txt", std::nullopt,
       "its answer is about another path: A B.txt"},
      {"no size: nothing to doubt", " type=cdir; /in", std::nullopt, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The blank at the start of each factsLine marks it as the facts line between the first and
    // last line. Fact names and the type are compared without regard to letter case, the path with
    // it; a doubled slash counts as one.
    const MlstSize got = SizeFromMlstReply("250-Begin\r\n" + c.factsLine + "\r\n250 End.\r\n", {"a b.txt", "/in/a b.txt"});
    EXPECT_EQ(got.size, c.size);
    EXPECT_EQ(got.doubt, c.doubt);
  }
}

TEST(FtpReply, ReplaysTheFuzzSeedsAndSavedCrashes) {
  int replayed = 0;
  for (const char* folder : {"seeds/ftp_reply", "crashes/ftp_reply"}) {
    // A folder that is missing or empty simply yields no files, so having no saved crashes is no
    // failure.
    QDirIterator it(QStringLiteral(FTP_FUZZ_DIR "/") + folder, QDir::Files);
    while (it.hasNext()) {
      const QString path = it.next();
      SCOPED_TRACE(path.toStdString());
      // Nothing is returned to compare: an input passes when the entry comes back without
      // crashing.
      fuzzing::FtpReplyEntry(testing_support::ReadAll(path));
      ++replayed;
    }
  }
  // Guards against a wrong folder path, with which the loop would replay nothing and the test
  // would still pass.
  EXPECT_GE(replayed, 10);
  // The recorded greeting is one reply of several lines.
  EXPECT_EQ(AllReplies(testing_support::ReadAll(FTP_FUZZ_DIR "/seeds/ftp_reply/greeting")).size(), 1);
}

}  // namespace
