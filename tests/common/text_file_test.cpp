#include "common/text_file.h"

#include "common/name_bytes.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <QDir>
#include <csignal>
#include <functional>
#include <vector>

#include <QFile>
#include <QFileInfo>

#include "common/qm_error.h"
#include "tests/support/test_support.h"

using namespace common;
using testing_support::ReadAll;
using testing_support::TempFolder;

TEST(TextFile, WritesUtf8WithCrLfAndReadsItBack) {
  TempFolder dir;
  const QStringList lines{QStringLiteral("Grüße €"), QString(), QStringLiteral("last")};
  WriteTextLines(dir.file("a.txt"), lines);
  EXPECT_EQ(ReadAll(dir.file("a.txt")), QByteArray("Gr\xC3\xBC\xC3\x9F"
                                                   "e \xE2\x82\xAC\r\n\r\nlast\r\n"));
  EXPECT_EQ(ReadTextLines(dir.file("a.txt")), lines);
}

TEST(TextFile, ReadsWindows1252AndEveryLineEnd) {
  struct Case {
    QByteArray bytes;
    QStringList lines;
  };
  const Case cases[] = {
      {"a\r\nb\r\n", {"a", "b"}},
      {"a\nb", {"a", "b"}},
      {"a\rb\r", {"a", "b"}},
      {"a\n\nb\n", {"a", "", "b"}},
      {"", {}},
      // Not valid UTF-8: the whole file is Windows-1252.
      {"caf\xE9\r\n\x80 \x9F\r\n", {QStringLiteral("café"), QStringLiteral("€ Ÿ")}},
      {"\xEF\xBB\xBFwith BOM\n", {"with BOM"}},
  };
  TempFolder dir;
  for (const Case& c : cases) {
    const QString path = dir.Write("in.txt", c.bytes);
    EXPECT_EQ(ReadTextLines(path), c.lines) << c.bytes.toStdString();
  }
}

// A file that stores names is read a line at a time: one line that is not
// UTF-8 is read alone as Windows-1252, and its bytes as names stay its
// bytes; what is written back holds each such byte as itself.
TEST(TextFile, EachLineOfAFileOfNamesIsDecodedAlone) {
  const QByteArray bytes = "\xEF\xBB\xBF" "caf\xC3\xA9\r\nM\xFCller,/in/b\xff.tif\nlast\rend";
  const std::vector<common::TextLine> lines = common::DecodeTextLines(bytes);
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0].text, QString::fromUtf8("caf\xC3\xA9"));
  EXPECT_EQ(lines[0].names, lines[0].text);
  EXPECT_EQ(lines[1].text, QString::fromUtf8("M\xC3\xBCller,/in/b\xC3\xBF.tif"));
  EXPECT_EQ(common::NameBytes(lines[1].names), QByteArray("M\xFCller,/in/b\xff.tif"));
  EXPECT_EQ(lines[2].text, "last");
  EXPECT_EQ(lines[3].text, "end");
  EXPECT_EQ(common::EncodeText(lines[1].names + "\r\n"), QByteArray("M\xFCller,/in/b\xff.tif\r\n"));
}

TEST(TextFile, EveryWindows1252ByteDecodesToOneCharacter) {
  QByteArray all;
  for (int b = 1; b < 256; ++b) all.append(char(b));
  const QString text = DecodeText(all);
  ASSERT_EQ(text.size(), 255);
  EXPECT_EQ(text[0x80 - 1], QChar(0x20AC));
  EXPECT_EQ(text[0x81 - 1], QChar(0x81));
  EXPECT_EQ(text[0xE9 - 1], QChar(0xE9));
  // And what is written back is UTF-8 that reads as the same text.
  EXPECT_EQ(DecodeText(EncodeText(text)), text);
}

TEST(TextFile, OwnerOnlyFilesAreUnreadableToOthers) {
  TempFolder dir;
  WriteTextFile(dir.file("secret.qmc"), "pwd", FileAccess::OwnerOnly);
  struct stat st {};
  ASSERT_EQ(::stat(QFile::encodeName(dir.file("secret.qmc")).constData(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST(TextFile, WriteFailingHalfwayLeavesOldFile) {
  TempFolder dir;
  const QString path = dir.Write("keep.txt", "old\r\n");
  // A file size limit makes the write fail after its first bytes, even for root.
  struct rlimit saved {};
  ::getrlimit(RLIMIT_FSIZE, &saved);
  struct rlimit small = saved;
  small.rlim_cur = 1000;
  auto* oldHandler = std::signal(SIGXFSZ, SIG_IGN);
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  EXPECT_THROW(WriteTextFile(path, QString(100000, 'x')), QmError);
  // Small enough to sit in the file's buffer until it is flushed.
  EXPECT_THROW(WriteTextFile(path, QString(5000, 'x')), QmError);
  ::setrlimit(RLIMIT_FSIZE, &saved);
  std::signal(SIGXFSZ, oldHandler);
  EXPECT_EQ(ReadAll(path), QByteArray("old\r\n"));
  EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files).size(), 1) << "no temporary file left";
}

TEST(TextFile, MissingFileGivesFileNotFound) {
  TempFolder dir;
  try {
    ReadTextFile(dir.file("missing.txt"));
    FAIL() << "no error";
  } catch (const QmError& e) {
    EXPECT_EQ(e.number(), 53);
    EXPECT_EQ(e.description(), "File not found");
  }
}

TEST(TextFile, AppendCreatesAndAppends) {
  TempFolder dir;
  AppendTextLine(dir.file("log"), "one");
  AppendTextLine(dir.file("log"), "two");
  EXPECT_EQ(ReadAll(dir.file("log")), QByteArray("one\r\ntwo\r\n"));
}

// Logs and text outputs live in folders other accounts may write: a name
// there that is a link, a pipe or a folder is never read or appended
// through (nor waited on), and the error names the file and whose it is.
TEST(SharedFolderFiles, OnlyARegularFileIsReadOrAppendedAndNoLinkIsFollowed) {
  testing_support::TempFolder dir;
  const QString target = dir.Write("private.txt", "private\r\n");
  struct Case {
    const char* name;
    std::function<void(const QString&)> plant;
    const char* refusal;  // nullptr when used
  };
  const std::vector<Case> cases = {
      {"link", [&](const QString& p) { ASSERT_TRUE(QFile::link(target, p)); }, "is a symbolic link (owner root)"},
      {"pipe", [](const QString& p) { ASSERT_EQ(::mkfifo(QFile::encodeName(p).constData(), 0666), 0); },
       "is not a regular file (owner root)"},
      {"folder", [](const QString& p) { ASSERT_TRUE(QDir().mkpath(p)); }, "is not a regular file (owner root)"},
      {"regular file", [](const QString& p) { common::WriteFileBytesAtomic(p, "old\r\n"); }, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const QString path = dir.file(QString("%1.txt").arg(c.name).replace(' ', '_'));
    c.plant(path);
    for (const bool append : {false, true}) {
      try {
        if (append)
          common::AppendFileBytes(path, "new\r\n");
        else
          EXPECT_EQ(common::ReadSharedFile(path), "old\r\n");
        EXPECT_EQ(c.refusal, nullptr);
      } catch (const common::QmError& e) {
        ASSERT_NE(c.refusal, nullptr) << e.description().toStdString();
        EXPECT_EQ(e.number(), 75);
        EXPECT_TRUE(e.description().contains(path + ' ' + c.refusal)) << e.description().toStdString();
      }
    }
  }
  EXPECT_EQ(testing_support::ReadAll(target), "private\r\n");
  EXPECT_EQ(common::ReadSharedFile(dir.file("none.txt")), QByteArray());
  EXPECT_EQ(testing_support::ReadAll(dir.file("regular_file.txt")), "old\r\nnew\r\n");
}
