// E-mail transfers in the run against the test SMTP sink, the messages read
// back from its Maildir (or from the drafts folder) by Python's mail parser.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/fanotify.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <algorithm>

#include "common/name_bytes.h"
#include "ferrywing/engine/email_transfer.h"
#include "tests/ferrywing/run_fixture.h"
#include "tests/support/test_accounts.h"

namespace {

using namespace ferrywing;
using namespace ferrywing_test;
using mail_test::ParsedMail;
using mail_test::Sha256Hex;

// The sink's settings with `changes` applied; a null value removes its key.
void UseSink(RunFixture& f, const mail_test::TestSmtp& sink, const QVariantMap& changes = {}) {
  QVariantMap values = SinkSettings(sink);
  for (auto it = changes.begin(); it != changes.end(); ++it) {
    if (it.value().isNull()) {
      values.remove(it.key());
    } else {
      values.insert(it.key(), it.value());
    }
  }
  UseSettings(f.folder.path(), values);
}

// Prepared messages go into a drafts folder of the test's own, returned; the
// run is hidden so that no mail program opens them.
QString UseDrafts(RunFixture& f, const mail_test::TestSmtp& sink) {
  const QString drafts = f.folder.file("drafts");
  UseSink(f, sink, {{"Mail/DraftsFolder", drafts}});
  f.app.bHideMode = true;
  return drafts;
}

// The drafts in the folder, oldest first; each file is an ".eml".
std::vector<ParsedMail> Drafts(const QString& folder) {
  const QDir dir(folder);
  EXPECT_EQ(dir.entryList({"*.eml"}, QDir::Files), dir.entryList(QDir::Files));
  return mail_test::ParseMails(folder);
}

QString Succeeded(const QString& path) {
  return "    Transfer of " + path + " succeeded.\r\n";
}

std::vector<ParsedMail> SortedBySubject(std::vector<ParsedMail> mails) {
  std::sort(mails.begin(), mails.end(), [](const ParsedMail& a, const ParsedMail& b) { return a.subject < b.subject; });
  return mails;
}

TEST(EmailRun, MailsFilesTwoToAMessage) {
  mail_test::TestSmtp sink;
  ASSERT_SMTP_RUNNING(sink);
  RunFixture f;
  UseSink(f, sink);
  const QString a = f.MakeFile("in/a.tif", QByteArray(5000, 'a'));
  const QString b = f.MakeFile("in/b.tif", "bee");
  const QString c = f.MakeFile("in/c.tif", "sea");
  const QString to = Recipient();
  f.Run({"/FS:S", "/file:" + a, "/file:" + b, "/file:" + c, "/EMAIL:", "/fs:S," + to + ",Scans,Here they are,2"});

  EXPECT_EQ(f.Messages(), QStringList());
  EXPECT_EQ(f.Log(), "EmailTransfer1\r\nS  \r\n" + Succeeded(a) + Succeeded(b) + Succeeded(c));
  const std::vector<ParsedMail> got = sink.Delivered(to);
  ASSERT_EQ(got.size(), 2u);
  ASSERT_EQ(got[0].attachments.size() + got[1].attachments.size(), 3u);
  const auto& two = got[0].attachments.size() == 2 ? got[0] : got[1];
  EXPECT_EQ(two.subject, "Scans");
  EXPECT_EQ(two.from, "ferrywing@example.test");
  EXPECT_EQ(two.body, "Here they are\r\n");
  EXPECT_EQ(two.attachments[0].fileName, "a.tif");
  EXPECT_EQ(two.attachments[0].sha256, Sha256Hex(QByteArray(5000, 'a')));
  EXPECT_EQ(f.status.ProgressBar1, 100);
  EXPECT_EQ(f.status.ListView1.back().progress, "Sent");
}

TEST(EmailRun, MatchAndMergeMailsEachDocumentWithItsOwnValues) {
  mail_test::TestSmtp sink;
  ASSERT_SMTP_RUNNING(sink);
  RunFixture f;
  UseSink(f, sink);
  const struct {
    QString name, number;
    QByteArray bytes;
  } docs[] = {{"Ann", "101", QByteArray(7000, '\x01')}, {"Bob", "102", "two"}, {"Cy", "103", "three"}};
  QStringList logLines;
  QStringList switches{"/FS:S"};
  for (int k = 0; k < 3; ++k) {
    const QString path = f.MakeFile(QStringLiteral("out/000%1.tif").arg(k + 1), docs[k].bytes);
    logLines << QStringLiteral("\"%1\",\"%2\",\"%3\",\"1\",\"B7\"").arg(docs[k].name, docs[k].number, path);
    switches << "/file:" + path;
  }
  // The side file's extension in capitals: it is found all the same.
  f.MakeFile("out/0001.TXT", "first page\r\nsecond line\r\n");
  const QString to = Recipient();
  switches << "/EMAIL:" + f.WriteLines("index.log", logLines)
           << "/fs:S," + to + ",Invoice %2% for %1%,Dear %1% %FullText%,2";
  f.Run(switches);

  EXPECT_EQ(f.Messages(), QStringList());
  const fwEmailInfo& own = Com<fwEmailTransfer>(f.project(), "EmailTransfer1").infoFileSets.Item("S");
  EXPECT_TRUE(own.bLimitType);
  EXPECT_EQ(own.iNumber, 1);
  const std::vector<ParsedMail> got = SortedBySubject(sink.Delivered(to));
  ASSERT_EQ(got.size(), 3u);
  const QString bodies[] = {"Dear Ann first page\r\nsecond line\r\n\r\n", "Dear Bob \r\n", "Dear Cy \r\n"};
  for (int k = 0; k < 3; ++k) {
    SCOPED_TRACE(k);
    EXPECT_EQ(got[k].subject, "Invoice " + docs[k].number + " for " + docs[k].name);
    EXPECT_EQ(got[k].body, bodies[k]);
    ASSERT_EQ(got[k].attachments.size(), 1u);
    EXPECT_EQ(got[k].attachments[0].fileName, QStringLiteral("000%1.tif").arg(k + 1));
    EXPECT_EQ(got[k].attachments[0].sha256, Sha256Hex(docs[k].bytes));
  }
}

enum class Planted { SideTextLink, SideTextPipe, IndexLogLink, IndexLogPipe };

// The side text and the index log lie in folders others may write: a link
// planted there is not followed (the operator's private text never goes
// into a mail) and a pipe is not waited on. The file is named with the
// reason and left, and the run ends with its failure.
TEST(EmailRun, ALinkOrAPipeAtASideTextOrTheIndexLogIsNamedAndLeft) {
  mail_test::TestSmtp sink;
  ASSERT_SMTP_RUNNING(sink);
  const struct {
    const char* name;
    Planted planted;
    const char* reason;  // under the failure line, after the path
  } cases[] = {
      {"a link at the side text", Planted::SideTextLink, "/out/0001.txt is a symbolic link (owner "},
      {"a pipe at the side text", Planted::SideTextPipe, "/out/0001.txt is not a regular file (owner "},
      {"a link at the index log", Planted::IndexLogLink, "/log/index.log is a symbolic link (owner "},
      {"a pipe at the index log", Planted::IndexLogPipe, "/log/index.log is not a regular file (owner "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RunFixture f;
    UseSink(f, sink);
    const QByteArray secret = "the operator's own private text";
    const QString own = f.MakeFile("private/notes.txt", secret);
    const QString doc = f.MakeFile("out/0001.tif", "page");
    const QString line = "\"Ann\",\"101\",\"" + doc + "\",\"1\",\"B7\"";
    const QString ownLog = f.WriteLines("private/index.log", {line + " " + secret});
    ASSERT_TRUE(QDir().mkpath(f.folder.file("log")));
    const QString index = f.folder.file("log/index.log");
    const QString side = f.folder.file("out/0001.txt");
    switch (c.planted) {
      case Planted::SideTextLink: ASSERT_TRUE(QFile::link(own, side)); break;
      case Planted::SideTextPipe: ASSERT_EQ(::mkfifo(QFile::encodeName(side).constData(), 0666), 0); break;
      case Planted::IndexLogLink: ASSERT_TRUE(QFile::link(ownLog, index)); break;
      case Planted::IndexLogPipe: ASSERT_EQ(::mkfifo(QFile::encodeName(index).constData(), 0666), 0); break;
    }
    if (c.planted == Planted::SideTextLink || c.planted == Planted::SideTextPipe) f.WriteLines("log/index.log", {line});
    const QString to = Recipient();
    f.Run({"/FS:S", "/file:" + doc, "/EMAIL:" + index, "/fs:S," + to + ",Invoice %2%,Dear %1% %FullText%"});

    const QString log = f.Log();
    EXPECT_TRUE(log.contains("    Transfer of " + doc + " failed.\r\n      Not sent: ")) << log.toStdString();
    EXPECT_TRUE(log.contains(c.reason)) << log.toStdString();
    EXPECT_TRUE(sink.Delivered(to).empty());
    EXPECT_TRUE(f.app.transferFailed);
  }
}

// The e-mail merge's index log is read by the rule a run's "/idx:" log is:
// one of an account that shares no group with the user fills no mail, and
// its document is named with the reason.
TEST(EmailRun, AnIndexLogOfAnAccountOfNoGroupOfTheUsersFillsNoMail) {
  if (const QString why = testing_support::TestAccounts::Unavailable(); !why.isEmpty())
    GTEST_SKIP() << why.toStdString();
  const testing_support::Account& stranger = testing_support::TestAccounts::Get().stranger();
  mail_test::TestSmtp sink;
  ASSERT_SMTP_RUNNING(sink);
  RunFixture f;
  UseSink(f, sink);
  const QString doc = f.MakeFile("out/0001.tif", "page");
  ASSERT_TRUE(QDir().mkpath(f.folder.file("log")));
  const QString index = f.WriteLines("log/index.log", {"\"Ann\",\"101\",\"" + doc + "\",\"1\",\"B7\""});
  ASSERT_EQ(::chown(QFile::encodeName(index).constData(), stranger.uid, stranger.gid), 0);
  ASSERT_EQ(::chmod(QFile::encodeName(index).constData(), 0644), 0);
  const QString to = Recipient();
  f.Run({"/FS:S", "/file:" + doc, "/EMAIL:" + index, "/fs:S," + to + ",Invoice %2%,Dear %1%"});
  const QString log = f.Log();
  EXPECT_TRUE(log.contains("    Transfer of " + doc + " failed.\r\n      Not sent: the index log could not be read: ")) << log.toStdString();
  EXPECT_TRUE(log.contains(index + " belongs to " + stranger.name + " (mode 0644)")) << log.toStdString();
  EXPECT_TRUE(sink.Delivered(to).empty());
  EXPECT_TRUE(f.app.transferFailed);
}

// Another account that swaps a folder at the very moment the run opens
// something there: a child process holds fanotify permission marks on the
// folder IN/sub and on the operator's private side text, so each open of
// them waits for its answer. At the first open of the folder it renames
// the folder away and puts a link to the private folder in its place; at
// an open of the private side text it puts the folder back. (Watching opens
// so takes root, which the tests run as.)
class SwapOnOpen {
 public:
  SwapOnOpen(const QString& in, const QString& privateFolder, const QString& privateText) {
    const QByteArray sub = QFile::encodeName(in + "/sub"), away = QFile::encodeName(in + "/.away"),
                     linkAway = QFile::encodeName(in + "/.link"), target = QFile::encodeName(privateFolder),
                     text = QFile::encodeName(privateText);
    int ready[2];
    if (::pipe(ready) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      // The child makes system calls only.
      ::close(ready[0]);
      const int fan = ::fanotify_init(FAN_CLASS_CONTENT | FAN_CLOEXEC, O_RDONLY | O_LARGEFILE);
      struct stat folder {}, secret {};
      if (fan < 0 || ::stat(sub.constData(), &folder) != 0 || ::stat(text.constData(), &secret) != 0 ||
          ::fanotify_mark(fan, FAN_MARK_ADD, FAN_OPEN_PERM | FAN_ONDIR, AT_FDCWD, sub.constData()) != 0 ||
          ::fanotify_mark(fan, FAN_MARK_ADD, FAN_OPEN_PERM, AT_FDCWD, text.constData()) != 0)
        ::_exit(2);
      if (::write(ready[1], "r", 1) != 1) ::_exit(2);
      bool swapped = false, back = false;
      alignas(struct fanotify_event_metadata) char buffer[4096];
      for (;;) {
        ssize_t length = ::read(fan, buffer, sizeof buffer);
        if (length <= 0) ::_exit(3);
        for (auto* event = reinterpret_cast<struct fanotify_event_metadata*>(buffer); FAN_EVENT_OK(event, length);
             event = FAN_EVENT_NEXT(event, length)) {
          struct stat opened {};
          if (event->fd >= 0 && ::fstat(event->fd, &opened) == 0) {
            const auto is = [&opened](const struct stat& x) { return opened.st_dev == x.st_dev && opened.st_ino == x.st_ino; };
            if (!swapped && is(folder)) {
              swapped = ::rename(sub.constData(), away.constData()) == 0 && ::symlink(target.constData(), sub.constData()) == 0;
            } else if (swapped && !back && is(secret)) {
              back = ::rename(sub.constData(), linkAway.constData()) == 0 && ::rename(away.constData(), sub.constData()) == 0;
            }
          }
          const struct fanotify_response answer {event->fd, FAN_ALLOW};
          if (::write(fan, &answer, sizeof answer) != sizeof answer) ::_exit(3);
          if (event->fd >= 0) ::close(event->fd);
        }
      }
    }
    ::close(ready[1]);
    char c = 0;
    armed_ = pid_ > 0 && ::read(ready[0], &c, 1) == 1;
    ::close(ready[0]);
  }
  ~SwapOnOpen() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    int status = 0;
    ::waitpid(pid_, &status, 0);
  }
  SwapOnOpen(const SwapOnOpen&) = delete;
  SwapOnOpen& operator=(const SwapOnOpen&) = delete;
  bool armed() const { return armed_; }

 private:
  pid_t pid_ = -1;
  bool armed_ = false;
};

// The side text goes with its document: it is read through the folder the
// document was opened in. A folder others may write swapped for a link to
// the operator's private folder at the document's open and put back when
// anything opens the private side text: the draft holds the listed text or
// nothing, never the private one.
TEST(EmailRun, ASideTextIsReadThroughItsDocumentsFolder) {
  if (::geteuid() != 0) GTEST_SKIP() << "watching opens with fanotify needs root";
  mail_test::TestSmtp sink;
  ASSERT_SMTP_RUNNING(sink);
  RunFixture f;
  WatchingPump pump;
  f.app.services.Use(pump);
  const QString drafts = UseDrafts(f, sink);
  const QByteArray secret = "the operator's own private text";
  const QString in = f.folder.file("in");
  ASSERT_TRUE(QDir().mkpath(in));
  // Not sticky: anyone may rename anyone's entries here.
  ASSERT_EQ(::chmod(QFile::encodeName(in).constData(), 0777), 0);
  // The side texts in capitals: they are looked up by a listing of the folder.
  const QString doc = f.MakeFile("in/sub/0001.tif", "page");
  f.MakeFile("in/sub/0001.TXT", "the listed text");
  const QString privateText = f.MakeFile("private/0001.TXT", secret);
  ASSERT_EQ(::chmod(QFile::encodeName(f.folder.file("private")).constData(), 0700), 0);
  ASSERT_TRUE(QDir().mkpath(f.folder.file("log")));
  const QString index = f.WriteLines("log/index.log", {"\"Ann\",\"101\",\"" + doc + "\",\"1\",\"B7\""});
  std::unique_ptr<SwapOnOpen> other;
  // Armed at the document's turn, so only the opens of its sending count.
  pump.watch = [&] {
    if (other || f.status.selectedIndex != 0) return;
    other = std::make_unique<SwapOnOpen>(in, f.folder.file("private"), privateText);
  };
  const QString to = Recipient();
  f.Run({"/FS:S", "/file:" + doc, "/EMAIL:" + index, "/nosend", "/fs:S," + to + ",Invoice %2%,Dear %1% %FullText%"});

  ASSERT_TRUE(other && other->armed());
  other.reset();
  // The folder was swapped: the link stands where it was.
  EXPECT_TRUE(QFileInfo(in + "/sub").isSymLink() || QFileInfo::exists(in + "/.link"));
  for (const ParsedMail& mail : Drafts(drafts)) {
    EXPECT_FALSE(mail.body.contains(QString::fromUtf8(secret))) << mail.body.toStdString();
    EXPECT_EQ(mail.body, "Dear Ann the listed text\r\n\r\n");
  }
  EXPECT_TRUE(f.Log().contains(Succeeded(doc))) << f.Log().toStdString();
}

TEST(EmailRun, ASizeLimitStartsANewMessageWhenTheNextFileDoesNotFit) {
  mail_test::TestSmtp sink;
  ASSERT_SMTP_RUNNING(sink);
  RunFixture f;
  UseSink(f, sink);
  const QByteArray first(600 * 1024, 'a'), second(600 * 1024, 'b'), third(100 * 1024, 'c');
  const QString a = f.MakeFile("in/a.tif", first);
  const QString b = f.MakeFile("in/b.tif", second);
  const QString c = f.MakeFile("in/c.tif", third);
  const QString to = Recipient();
  f.Run({"/FS:S", "/file:" + a, "/file:" + b, "/file:" + c, "/EMAIL:", "/fs:S," + to + ",Sizes,Here,1024KB"});

  EXPECT_EQ(f.Messages(), QStringList());
  EXPECT_EQ(f.Log(), "EmailTransfer1\r\nS  \r\n" + Succeeded(a) + Succeeded(b) + Succeeded(c));
  std::vector<ParsedMail> got = sink.Delivered(to);
  ASSERT_EQ(got.size(), 2u);
  std::sort(got.begin(), got.end(),
            [](const ParsedMail& x, const ParsedMail& y) { return x.attachments.size() < y.attachments.size(); });
  ASSERT_EQ(got[0].attachments.size(), 1u);
  EXPECT_EQ(got[0].attachments[0].sha256, Sha256Hex(first));
  ASSERT_EQ(got[1].attachments.size(), 2u);
  EXPECT_EQ(got[1].attachments[0].sha256, Sha256Hex(second));
  EXPECT_EQ(got[1].attachments[1].sha256, Sha256Hex(third));
  // The first message carries the set's own text; those composed for a file
  // that did not fit carry its filled text and the line break.
  EXPECT_EQ(got[0].body, "Here");
  EXPECT_EQ(got[1].body, "Here\r\n");
}

TEST(EmailRun, AFileOverTheSizeLimitEndsTheRun) {
  mail_test::TestSmtp sink;
  ASSERT_SMTP_RUNNING(sink);
  RunFixture f;
  UseSink(f, sink);
  const QString big = f.MakeFile("in/big.tif", QByteArray(2 * 1024 * 1024, 'x'));
  f.Run({"/FS:S", "/file:" + big, "/EMAIL:", "/fs:S," + Recipient() + ",s,b,1024kb"});
  EXPECT_EQ(f.Messages(),
            QStringList{"Email Error:\r\n" + big + "(2097152) is greater in size than the size limit(1024)"});
}

TEST(EmailRun, MailThatDidNotGoHasNoSuccessLineAndNothingIsRemoved) {
  mail_test::TestSmtp sink;
  ASSERT_SMTP_RUNNING(sink);
  const struct {
    const char* name;
    QVariantMap settings;
    QString extraRecipient;
    const char* expected;  // in the message
  } cases[] = {
      {"wrong login", {{"Mail/Password", sink.password + "x"}}, {}, "535"},
      {"refused address", {}, sink.refused, "550"},
      {"unknown CA", {{"TLS/CAFile", QVariant()}}, {}, "certificate"},
      // The sink speaks TLS only after STARTTLS.
      {"TLS from the start", {{"Mail/Security", "TLS"}}, {}, "wrong version number"},
      {"no TLS and no log-in",
       {{"Mail/Security", "None"}, {"Mail/User", QVariant()}, {"Mail/Password", QVariant()}},
       {},
       "530"},
      {"a recipient that is no address", {}, "Ann Smith", "Email Error: Ann Smith"},
      // Never a plain connection in its place.
      {"a misspelt security", {{"Mail/Security", "SSL"}}, {}, "\"SSL\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RunFixture f;
    UseSink(f, sink, c.settings);
    const QString a = f.MakeFile("in/a.tif", "a");
    const QString b = f.MakeFile("in/b.tif", "b");
    const QString to = Recipient();
    const QString recipients = c.extraRecipient.isEmpty() ? to : to + ";" + c.extraRecipient;
    f.app.bRemoveMode = true;
    f.Run({"/FS:S", "/file:" + a, "/file:" + b, "/EMAIL:", "/fs:S," + recipients + ",s,b,5"});

    ASSERT_EQ(f.Messages().size(), 1);
    const QString message = f.Messages()[0];
    ASSERT_TRUE(message.startsWith("Email Error: ")) << message.toStdString();
    EXPECT_TRUE(message.contains(c.expected)) << message.toStdString();
    EXPECT_FALSE(message.contains(sink.password)) << message.toStdString();
    const QString failed = "failed.\r\n      " + message.mid(13) + "\r\n";
    // The removal does not run, and each file it would have removed says so.
    const QString kept = ": the run failed before the removal\r\n";
    EXPECT_EQ(f.Log(), "EmailTransfer1\r\nS  \r\n    Transfer of " + a + " " + failed + "    Transfer of " + b + " " +
                           failed + "---Removing S\r\n  -Kept " + a + kept + "  -Kept " + b + kept);
    EXPECT_FALSE(f.run->dlgFinished.shown);
    EXPECT_TRUE(QFile::exists(a) && QFile::exists(b));
    EXPECT_TRUE(sink.Delivered(to).empty());
  }
}

TEST(EmailRun, PlainMailWithoutLogInGoesToARelayThatTakesIt) {
  mail_test::TestSmtp sink;
  ASSERT_SMTP_RUNNING(sink);
  RunFixture f;
  UseSink(f, sink,
          {{"Mail/Security", "None"},
           {"Mail/Port", sink.openPort},
           {"Mail/User", QVariant()},
           {"Mail/Password", QVariant()}});
  const QString a = f.MakeFile("in/a.tif", "plain");
  const QString to = Recipient();
  f.Run({"/FS:S", "/file:" + a, "/EMAIL:", "/fs:S," + to + ",Plain,Text"});
  EXPECT_EQ(f.Messages(), QStringList());
  EXPECT_EQ(f.Log(), "EmailTransfer1\r\nS  \r\n" + Succeeded(a));
  const std::vector<ParsedMail> got = sink.Delivered(to);
  ASSERT_EQ(got.size(), 1u);
  ASSERT_EQ(got[0].attachments.size(), 1u);
  EXPECT_EQ(got[0].attachments[0].sha256, Sha256Hex("plain"));
}

TEST(EmailRun, PreparedMessagesAreWrittenAsDraftsAndNotSent) {
  mail_test::TestSmtp sink;
  ASSERT_SMTP_RUNNING(sink);
  RunFixture f;
  const QString drafts = UseDrafts(f, sink);
  const QString a = f.MakeFile("in/a.tif", QByteArray(3000, 'a'));
  const QString b = f.MakeFile("in/b b.tif", "bee");
  const QString c = f.MakeFile("in/c.tif", "sea");
  const QString to1 = Recipient(), to2 = Recipient();
  f.Run({"/FS:S", "/file:" + a, "/file:" + b, "/file:" + c, "/EMAIL:", "/nosend",
         "/fs:S," + to1 + "; " + to2 + ",Dr\u00e4ft,Body line,2"});

  EXPECT_EQ(f.Messages(), QStringList());
  EXPECT_EQ(f.Log(), "EmailTransfer1\r\nS  \r\n" + Succeeded(a) + Succeeded(b) + Succeeded(c));
  EXPECT_TRUE(sink.Delivered(to1).empty());
  std::vector<ParsedMail> got = Drafts(drafts);
  ASSERT_EQ(got.size(), 2u);
  std::sort(got.begin(), got.end(),
            [](const ParsedMail& x, const ParsedMail& y) { return x.attachments.size() > y.attachments.size(); });
  for (const ParsedMail& mail : got) {
    EXPECT_EQ(mail.to, to1 + ", " + to2);
    EXPECT_EQ(mail.from, "ferrywing@example.test");
    EXPECT_EQ(mail.subject, "Dr\u00e4ft");
    EXPECT_EQ(mail.body, "Body line\r\n");
  }
  ASSERT_EQ(got[0].attachments.size(), 2u);
  EXPECT_EQ(got[0].attachments[0].sha256, Sha256Hex(QByteArray(3000, 'a')));
  EXPECT_EQ(got[0].attachments[1].fileName, "b b.tif");
  EXPECT_EQ(got[0].attachments[1].sha256, Sha256Hex("bee"));
  ASSERT_EQ(got[1].attachments.size(), 1u);
  EXPECT_EQ(got[1].attachments[0].sha256, Sha256Hex("sea"));
}

// Under a size limit, a message that the next file does not fit into goes
// directly, prepared or not; only the last one becomes a draft.
TEST(EmailRun, UnderASizeLimitOnlyTheLastPreparedMessageIsADraft) {
  mail_test::TestSmtp sink;
  ASSERT_SMTP_RUNNING(sink);
  RunFixture f;
  const QString drafts = UseDrafts(f, sink);
  const QByteArray first(600 * 1024, 'a'), second(600 * 1024, 'b');
  const QString a = f.MakeFile("in/a.tif", first);
  const QString b = f.MakeFile("in/b.tif", second);
  const QString to = Recipient();
  f.Run({"/FS:S", "/file:" + a, "/file:" + b, "/EMAIL:", "/nosend", "/fs:S," + to + ",Sizes,Here,1024kb"});

  EXPECT_EQ(f.Messages(), QStringList());
  const std::vector<ParsedMail> sent = sink.Delivered(to);
  ASSERT_EQ(sent.size(), 1u);
  ASSERT_EQ(sent[0].attachments.size(), 1u);
  EXPECT_EQ(sent[0].attachments[0].sha256, Sha256Hex(first));
  const std::vector<ParsedMail> drafted = Drafts(drafts);
  ASSERT_EQ(drafted.size(), 1u);
  ASSERT_EQ(drafted[0].attachments.size(), 1u);
  EXPECT_EQ(drafted[0].attachments[0].sha256, Sha256Hex(second));
}

}  // namespace

namespace {

// An attachment's name keeps its bytes: names that are no UTF-8 arrive as
// the names they are, two of them never as one.
TEST(EmailRun, AttachmentNamesKeepTheirBytes) {
  mail_test::TestSmtp sink;
  ASSERT_SMTP_RUNNING(sink);
  RunFixture f;
  UseSink(f, sink);
  const QByteArray folder = QFile::encodeName(f.folder.file("in"));
  ASSERT_TRUE(QDir().mkpath(f.folder.file("in")));
  const QByteArray names[] = {"b\xff.tif", "b\xfe.tif", "caf\xC3\xA9.tif"};
  QStringList switches{"/FS:S"};
  for (const QByteArray& name : names) {
    const QByteArray path = folder + "/" + name;
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, name.constData(), size_t(name.size())), name.size());
    ::close(fd);
    switches << "/file:" + common::NameFromBytes(path);
  }
  const QString to = Recipient();
  switches << "/EMAIL:" << "/fs:S," + to + ",Scans,Here they are,3";
  f.Run(switches);

  EXPECT_EQ(f.Messages(), QStringList());
  const std::vector<ParsedMail> got = sink.Delivered(to);
  ASSERT_EQ(got.size(), 1u);
  ASSERT_EQ(got[0].attachments.size(), 3u);
  // ISO-8859-1 gives each byte its character; a UTF-8 name stays UTF-8.
  EXPECT_EQ(got[0].attachments[0].fileName.toLatin1(), names[0]);
  EXPECT_EQ(got[0].attachments[1].fileName.toLatin1(), names[1]);
  EXPECT_EQ(got[0].attachments[2].fileName.toUtf8(), names[2]);
  for (int k = 0; k < 3; ++k) EXPECT_EQ(got[0].attachments[k].sha256, Sha256Hex(names[k]));
}

}  // namespace
