#include "platform/mail/smtp_send.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QUuid>
#include <atomic>
#include <chrono>
#include <thread>

#include "common/qm_error.h"
#include "platform/mail/mail_message.h"
#include "tests/support/parsed_mail.h"
#include "tests/support/test_support.h"

using mail_test::TestSmtp;
using platform::mail::SmtpServer;

namespace {

SmtpServer ServerOf(const TestSmtp& sink, const QString& security) {
  SmtpServer s;
  s.host = QStringLiteral("localhost");  // the name the certificate holds
  s.port = sink.port;
  s.security = security;
  s.user = sink.user;
  s.password = sink.password;
  s.caFile = sink.ca;
  return s;
}

QString UniqueRecipient() {
  return QStringLiteral("t-") + QUuid::createUuid().toString(QUuid::WithoutBraces) + QStringLiteral("@example.test");
}

// A socket listening on a free port of loopback, for one client.
int ListenOnLoopback(int& port) {
  const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address);
  ::listen(listener, 1);
  socklen_t length = sizeof address;
  ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
  port = ntohs(address.sin_port);
  return listener;
}

// A server on loopback that sends its greeting one byte a second, each of
// which would restart a plain silence timer; it gives up after 20 bytes.
class TricklingServer {
 public:
  TricklingServer() {
    listener_ = ListenOnLoopback(port_);
    thread_ = std::thread([this] {
      const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (client < 0) return;
      const char greeting[] = "220 slowly there";
      for (int k = 0; k < 20 && ::send(client, greeting + k % 16, 1, MSG_NOSIGNAL) == 1; ++k) {
        std::this_thread::sleep_for(std::chrono::seconds(1));
      }
      ::close(client);
    });
  }
  ~TricklingServer() {
    ::shutdown(listener_, SHUT_RDWR);
    thread_.join();
    ::close(listener_);
  }
  int port() const { return port_; }

 private:
  int listener_ = -1;
  int port_ = 0;
  std::thread thread_;
};

// What a server does once it has the message whole, instead of answering
// its end.
enum class AfterMessage { Silence, Trickle, HangUp };

// A plain SMTP server on loopback that takes a message whole and then does
// not answer its end: it sends nothing, its reply one byte a second, or
// ends the connection.
class StallingServer {
 public:
  explicit StallingServer(AfterMessage after) {
    listener_ = ListenOnLoopback(port_);
    thread_ = std::thread([this, after] {
      const bool trickle = after == AfterMessage::Trickle;
      const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (client < 0) return;
      const auto send = [client](const QByteArray& text) {
        return ::send(client, text.constData(), size_t(text.size()), MSG_NOSIGNAL) == text.size();
      };
      send("220 here\r\n");
      QByteArray received;
      char buffer[4096];
      bool inData = false;
      for (ssize_t n; (n = ::recv(client, buffer, sizeof buffer, 0)) > 0;) {
        received.append(buffer, n);
        if (inData) {
          if (!received.contains("\r\n.\r\n")) continue;
          gotMessage = true;
          break;
        }
        for (qsizetype end; (end = received.indexOf("\r\n")) >= 0;) {
          const QByteArray line = received.left(end).toUpper();
          received.remove(0, end + 2);
          if (line.startsWith("EHLO") || line.startsWith("HELO")) send("250 here\r\n");
          if (line.startsWith("MAIL") || line.startsWith("RCPT")) send("250 OK\r\n");
          if (line.startsWith("DATA")) {
            send("354 go on\r\n");
            inData = true;
            break;
          }
        }
      }
      // Until the client gives up.
      const QByteArray reply = "250 taken, slowly\r\n";
      for (int k = 0; gotMessage && after != AfterMessage::HangUp; ++k) {
        if (trickle && !send(reply.mid(k % reply.size(), 1))) break;
        pollfd wait{client, POLLIN, 0};
        if (::poll(&wait, 1, 1000) > 0 && ::recv(client, buffer, sizeof buffer, 0) <= 0) break;
      }
      ::close(client);
    });
  }
  ~StallingServer() {
    ::shutdown(listener_, SHUT_RDWR);
    thread_.join();
    ::close(listener_);
  }
  int port() const { return port_; }
  std::atomic<bool> gotMessage{false};

 private:
  int listener_ = -1;
  int port_ = 0;
  std::thread thread_;
};

}  // namespace

// A server that takes the message and then holds back its reply to the
// end (silent, or a byte a second) is given up when the time-out's window
// holds less than the minimum rate, as at every other step, and the
// window's events run while the reply is awaited.
TEST(SmtpSend, AServerThatStallsAfterTheMessageTimesOutWhileTheWindowRuns) {
  for (const bool trickle : {false, true}) {
    SCOPED_TRACE(trickle ? "a reply a byte a second" : "no reply");
    StallingServer server(trickle ? AfterMessage::Trickle : AfterMessage::Silence);
    SmtpServer stalling;
    stalling.host = QStringLiteral("127.0.0.1");
    stalling.port = server.port();
    stalling.timeOut = 3;
    int pumpedAfterMessage = 0;
    try {
      platform::mail::SendMessage(stalling, "sender@example.test", {"to@example.test"}, "Subject: x\r\n\r\nx\r\n",
                                  [&] { pumpedAfterMessage += server.gotMessage ? 1 : 0; });
      ADD_FAILURE() << "taken as sent";
    } catch (const common::QmError& e) {
      EXPECT_EQ(e.number(), common::kMailSendFailed);
      EXPECT_TRUE(e.description().startsWith("Timed out")) << e.description().toStdString();
    }
    EXPECT_TRUE(server.gotMessage);
    EXPECT_GT(pumpedAfterMessage, 0);
  }
}

// A server that ends the connection once it has the message, before it
// says whether it took it: the failure says so in words, not as a reading
// error with its errno.
TEST(SmtpSend, AServerThatHangsUpAfterTheMessageIsNamedSo) {
  StallingServer server(AfterMessage::HangUp);
  SmtpServer hangingUp;
  hangingUp.host = QStringLiteral("127.0.0.1");
  hangingUp.port = server.port();
  try {
    platform::mail::SendMessage(hangingUp, "sender@example.test", {"to@example.test"}, "Subject: x\r\n\r\nx\r\n", {});
    ADD_FAILURE() << "taken as sent";
  } catch (const common::QmError& e) {
    EXPECT_EQ(e.number(), common::kMailSendFailed);
    EXPECT_EQ(e.description().toStdString(), "The server closed the connection before confirming the message");
  }
  EXPECT_TRUE(server.gotMessage);
}

TEST(SmtpSend, DeliversOverStartTls) {
  TestSmtp sink;
  ASSERT_SMTP_RUNNING(sink);
  testing_support::TempFolder folder;
  const QString file = folder.Write("0001.tif", QByteArray(3000, '\x49'));
  platform::mail::MailMessage m;
  m.from = "sender@example.test";
  m.to = {UniqueRecipient(), UniqueRecipient()};
  m.subject = QStringLiteral("\u00C4rger");
  m.body = "line";
  m.attachments = {file};
  int pumped = 0;
  platform::mail::SendMessage(ServerOf(sink, "STARTTLS"), m.from, m.to, platform::mail::ComposeMessage(m),
                              [&] { ++pumped; });
  EXPECT_GT(pumped, 0);

  for (const QString& to : m.to) {
    const std::vector<mail_test::ParsedMail> got = sink.Delivered(to);
    ASSERT_EQ(got.size(), 1u) << to.toStdString();
    EXPECT_EQ(got[0].subject, m.subject);
    EXPECT_EQ(got[0].body, "line");
    ASSERT_EQ(got[0].attachments.size(), 1u);
    EXPECT_EQ(got[0].attachments[0].sha256, mail_test::Sha256Hex(QByteArray(3000, '\x49')));
  }
}

TEST(SmtpSend, FailuresCarryLibcurlAndServerText) {
  TestSmtp sink;
  ASSERT_SMTP_RUNNING(sink);
  SmtpServer wrongLogin = ServerOf(sink, "STARTTLS");
  wrongLogin.password += "x";
  SmtpServer unknownCa = ServerOf(sink, "STARTTLS");
  unknownCa.caFile.clear();
  SmtpServer plain = ServerOf(sink, "None");  // the sink takes a log-in only after STARTTLS
  SmtpServer noPort = ServerOf(sink, "STARTTLS");
  noPort.port = 0;
  TricklingServer trickle;
  SmtpServer slow;
  slow.host = QStringLiteral("127.0.0.1");
  slow.port = trickle.port();
  slow.timeOut = 2;
  const QString to = UniqueRecipient();
  const struct {
    const char* name;
    SmtpServer server;
    QStringList recipients;
    const char* expected;  // in the description
  } cases[] = {
      {"wrong login", wrongLogin, {to}, "535"},
      {"refused address", ServerOf(sink, "STARTTLS"), {sink.refused}, "550"},
      {"unknown CA", unknownCa, {to}, "certificate"},
      {"no TLS", plain, {to}, "530"},
      {"TLS from the start", ServerOf(sink, "TLS"), {to}, "wrong version number"},
      {"a misspelt security", ServerOf(sink, "SSL"), {to}, "\"SSL\""},
      {"no port", noPort, {to}, "port 0"},
      // The floor rate and the connection's own time-out end it at the same
      // moment; either says it timed out.
      {"a server slower than the floor", slow, {to}, "timed out"},
  };
  const QByteArray data = "Subject: x\r\n\r\nx\r\n";
  for (const auto& c : cases) {
    try {
      platform::mail::SendMessage(c.server, "sender@example.test", c.recipients, data);
      ADD_FAILURE() << c.name << " was sent";
    } catch (const common::QmError& e) {
      EXPECT_EQ(e.number(), common::kMailSendFailed) << c.name;
      EXPECT_TRUE(e.description().contains(c.expected, Qt::CaseInsensitive))
          << c.name << ": " << e.description().toStdString();
      EXPECT_FALSE(e.description().contains(sink.password)) << c.name;
    }
  }
  EXPECT_TRUE(sink.Delivered(to).empty());
}
