// How slow a step may be, for the FTP and WebDAV clients alike: a step fails
// once, over the last TimeOut seconds, fewer bytes came than the minimum
// rate would bring. Servers on loopback send a body at a steady pace, each
// from a thread of its own that keeps to its schedule however late it wakes.

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QScopeGuard>
#include <atomic>
#include <chrono>
#include <thread>

#include "common/event_pump.h"
#include "ferrywing/protocols/ftp_client.h"
#include "ferrywing/protocols/log_sink.h"
#include "ferrywing/protocols/webdav_client.h"
#include "tests/ferrywing/hostile_ftp_server.h"
#include "tests/support/test_support.h"

namespace {

using ferrywing_test::HostileFtpServer;

// Sends `total` bytes of `text` repeated at `rate` bytes a second, a piece
// every 50 ms, until the peer closes; whether all of it went.
bool SendPaced(HostileFtpServer& s, int fd, const QByteArray& text, qint64 total, qint64 rate) {
  QByteArray body;
  while (body.size() < total) body += text;
  body.truncate(total);
  QElapsedTimer clock;
  clock.start();
  qint64 sent = 0;
  while (sent < total) {
    const qint64 due = std::min(total, rate * clock.elapsed() / 1000);
    if (due > sent) {
      if (!s.Send(body.mid(sent, due - sent), fd)) return false;
      sent = due;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return true;
}

struct Outcome {
  int result = -1;
  QString error;
  qint64 elapsedMs = 0;
};

// An FTP log-in whose directory listing comes at the pace.
Outcome ListAtPace(int timeOut, qint64 rate, qint64 total) {
  HostileFtpServer server([rate, total](HostileFtpServer& s) {
    if (!s.LogInUntilList()) return;
    const int data = s.OpenData();
    const bool whole = SendPaced(s, data, "-rw-r--r-- 1 0 0 9 Dec 14 10:00 some file.txt\r\n", total, rate);
    ::close(data);
    if (whole) s.Send("226 done\r\n");
    while (!s.ReadCommand().isEmpty()) s.Send("221 bye\r\n");
  });
  common::EventPump pump;
  ferrywing::RecordingLog log;
  ferrywing::fwFTPClient ftp{pump};
  ftp.InitSockets(log);
  ftp.HostName = QStringLiteral("127.0.0.1");
  ftp.portNumber = server.port();
  ftp.userName = QStringLiteral("ann");
  ftp.password = QStringLiteral("secret");
  ftp.TimeOut = timeOut;
  QElapsedTimer clock;
  clock.start();
  Outcome out;
  out.result = ftp.Connect();
  out.elapsedMs = clock.elapsed();
  out.error = ftp.strSocketError;
  ftp.CloseConnection();
  return out;
}

// A WebDAV directory check whose answer's body comes at the pace.
Outcome GetAtPace(int timeOut, qint64 rate, qint64 total) {
  HostileFtpServer server([rate, total](HostileFtpServer& s) {
    while (!s.ReadCommand().isEmpty()) {
      // Up to the blank line that ends the request's head.
      for (QString line = s.ReadCommand(); !line.isEmpty(); line = s.ReadCommand()) {
      }
      if (!s.Send("HTTP/1.1 200 OK\r\nContent-Length: " + QByteArray::number(total) + "\r\n\r\n")) return;
      if (!SendPaced(s, -1, "<html>a listing</html>\n", total, rate)) return;
    }
  });
  common::EventPump pump;
  ferrywing::RecordingLog log;
  ferrywing::fwWebDAVClient dav{pump};
  dav.InitSockets(log);
  dav.HostName = QStringLiteral("127.0.0.1:%1").arg(server.port());
  dav.bUseSSL = false;
  dav.TimeOut = timeOut;
  Outcome out;
  EXPECT_EQ(dav.Connect(), 1) << dav.strSocketError.toStdString();
  QElapsedTimer clock;
  clock.start();
  out.result = dav.AuthDir(QStringLiteral("/in/"));
  out.elapsedMs = clock.elapsed();
  out.error = dav.strSocketError;
  dav.CloseConnection();
  return out;
}

// At 512 and 900 bytes a second the step fails when its first window is
// up, as a silent server's does; at 2,048 it runs through several windows
// to its end. The bounds leave the loaded machine three seconds either way
// of the window's four; a deadline that each slow byte puts off would fail
// at 512 B/s after 8 s and at 900 after 33 s.
TEST(Pace, AStepSlowerThanTheMinimumRateFailsWhenTheWindowIsUp) {
  constexpr int kWindow = 4;
  const struct {
    const char* name;
    bool webdav;
    qint64 rate;
    bool fails;
  } cases[] = {
      {"an FTP listing at 512 B/s", false, 512, true},     {"an FTP listing at 900 B/s", false, 900, true},
      {"an FTP listing at 2,048 B/s", false, 2048, false}, {"a WebDAV body at 512 B/s", true, 512, true},
      {"a WebDAV body at 900 B/s", true, 900, true},       {"a WebDAV body at 2,048 B/s", true, 2048, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Ten seconds' worth at the fast pace: two and a half windows.
    const qint64 total = c.fails ? 60 * c.rate : 10 * c.rate;
    const Outcome out = c.webdav ? GetAtPace(kWindow, c.rate, total) : ListAtPace(kWindow, c.rate, total);
    if (!c.fails) {
      EXPECT_EQ(out.result, 1) << out.error.toStdString();
      continue;
    }
    EXPECT_EQ(out.result, 0);
    EXPECT_EQ(out.error, c.webdav ? "AuthDir.Unknown: Timed out" : "Connect.LIST: Timed out");
    EXPECT_GE(out.elapsedMs, kWindow * 1000 - 100);
    EXPECT_LE(out.elapsedMs, (kWindow + 3) * 1000);
  }
}

}  // namespace

namespace {

// Reads 90 bytes every 100 ms until the client has given up (what is on
// its way would keep a reader at this pace busy for hours) or `over`.
void ReadAt900(int fd, const std::atomic<bool>& over) {
  char piece[90];
  while (!over && ::recv(fd, piece, sizeof piece, 0) > 0) std::this_thread::sleep_for(std::chrono::milliseconds(100));
}

// An upload that the server reads at 900 bytes a second, below the minimum
// rate: the bytes this machine's kernel takes into its send buffer (which
// it grows as it likes) are no progress, only what the server took is, so
// the step fails with the time-out as a silent server's would.
TEST(Pace, AnUploadTheServerReadsSlowerThanTheMinimumRateTimesOut) {
  testing_support::TempFolder local;
  const QString file = local.Write("big.bin", QByteArray(16 * 1024 * 1024, 'u'));
  for (const bool webdav : {false, true}) {
    SCOPED_TRACE(webdav ? "WebDAV" : "FTP");
    std::atomic<bool> over{false};
    HostileFtpServer server([&over, webdav](HostileFtpServer& s) {
      if (webdav) {
        // The PUT's head, then its body at the pace.
        for (QString line = s.ReadCommand(); !line.isEmpty(); line = s.ReadCommand()) {
        }
        ReadAt900(s.control(), over);
        return;
      }
      if (!s.ServeUntil("STOR")) return;
      s.Send("150 go ahead\r\n");
      const int data = s.OpenData();
      if (data < 0) return;
      ReadAt900(data, over);
      ::close(data);
      while (!s.ReadCommand().isEmpty()) {
      }
    });
    // Set before the server is waited for, however the test ends.
    const auto stop = qScopeGuard([&over] { over = true; });
    common::EventPump pump;
    ferrywing::RecordingLog log;
    QString error;
    if (webdav) {
      ferrywing::fwWebDAVClient dav{pump};
      dav.InitSockets(log);
      dav.HostName = QStringLiteral("127.0.0.1:%1").arg(server.port());
      dav.bUseSSL = false;
      dav.TimeOut = 4;
      ASSERT_EQ(dav.Connect(), 1) << dav.strSocketError.toStdString();
      EXPECT_EQ(dav.PutFile(file, QStringLiteral("/in/big.bin")), 0);
      error = dav.strSocketError;
      over = true;
      dav.CloseConnection();
    } else {
      ferrywing::fwFTPClient ftp{pump};
      ftp.InitSockets(log);
      ftp.HostName = QStringLiteral("127.0.0.1");
      ftp.portNumber = server.port();
      ftp.userName = QStringLiteral("ann");
      ftp.password = QStringLiteral("secret");
      ftp.TimeOut = 4;
      ASSERT_EQ(ftp.Connect(), 1) << ftp.strSocketError.toStdString();
      EXPECT_EQ(ftp.UploadFile(file, QStringLiteral("big.bin")), 0);
      error = ftp.strSocketError;
      over = true;
      ftp.CloseConnection();
    }
    EXPECT_EQ(error, webdav ? "PutFile.Connect: Timed out" : "UploadFile.STOR: Timed out");
  }
}

}  // namespace

