// The test display itself: a program that opens it while the test's last
// look at it is ending still gets it.

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

#include "tests/ferrywing/windows/virtual_display.h"

namespace {

// A client that has asked for the connection and not yet been answered:
// the socket connected and the setup request sent (little-endian, protocol
// 11.0, no authorisation), as a client's library does before it waits.
class PendingClient {
 public:
  explicit PendingClient(const QString& display) : socket_(::socket(AF_UNIX, SOCK_STREAM, 0)) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray path = "/tmp/.X11-unix/X" + display.mid(1).toLatin1();
    std::memcpy(address.sun_path, path.constData(), size_t(path.size()));
    const uint8_t setup[12] = {'l', 0, 11, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    sent_ = socket_ >= 0 && ::connect(socket_, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0 &&
            ::write(socket_, setup, sizeof(setup)) == ssize_t(sizeof(setup));
  }
  ~PendingClient() {
    if (socket_ >= 0) ::close(socket_);
  }
  PendingClient(const PendingClient&) = delete;
  PendingClient& operator=(const PendingClient&) = delete;

  bool sent() const { return sent_; }

  // Waits for the server's answer: true when it let the client in, false
  // when it refused or dropped the connection.
  bool Accepted() {
    uint8_t status = 0;
    ssize_t got;
    do {
      got = ::read(socket_, &status, 1);
    } while (got < 0 && errno == EINTR);
    return got == 1 && status == 1;
  }

 private:
  int socket_;
  bool sent_ = false;
};

// A look such as the tests take between a program's steps (a window list, a
// title) is a client that comes and goes; a program starting meanwhile
// connects while that client is the only one. Each round the look ends
// while the program's connection waits; the program must be let in every
// time.
TEST(VirtualDisplay, AProgramConnectingAsTheLastLookEndsIsLetIn) {
  ferrywing_test::VirtualDisplay x;
  ASSERT_FALSE(x.display().isEmpty()) << "Xvfb did not start";
  for (int round = 0; round < 20; ++round) {
    SCOPED_TRACE(round);
    xcb_connection_t* look = xcb_connect(qPrintable(x.display()), nullptr);
    const bool lookIn = !xcb_connection_has_error(look);
    PendingClient program(x.display());
    xcb_disconnect(look);
    ASSERT_TRUE(lookIn);
    ASSERT_TRUE(program.sent());
    ASSERT_TRUE(program.Accepted());
  }
}

}  // namespace
