#pragma once
// Relays on loopback in front of the project's real servers, each changing
// one thing of what the client sees, so that a real server's own answers to
// the questions it is not asked otherwise can be tried: an HTTP relay that
// refuses HEAD (the client then asks Apache's PROPFIND) or repeats HEAD's
// Content-Length, and an FTP control relay that refuses SIZE (the client
// then asks pure-ftpd's MLST). Blocking sockets in threads of their own, so
// the client may be the program itself.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QByteArray>
#include <QString>
#include <atomic>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include "tests/ferrywing/hostile_ftp_server.h"

namespace ferrywing_test {

// Bytes of one socket read as lines, heads and counted pieces.
class SocketReader {
 public:
  explicit SocketReader(int fd) : fd_(fd) {}
  // Up to and with `end`; nothing when the socket closes first.
  std::optional<QByteArray> Until(const QByteArray& end) {
    while (true) {
      const qsizetype at = buffer_.indexOf(end);
      if (at >= 0) {
        QByteArray taken = buffer_.left(at + end.size());
        buffer_.remove(0, at + end.size());
        return taken;
      }
      if (!Fill()) return std::nullopt;
    }
  }
  std::optional<QByteArray> Exactly(qint64 count) {
    while (buffer_.size() < count)
      if (!Fill()) return std::nullopt;
    QByteArray taken = buffer_.left(count);
    buffer_.remove(0, count);
    return taken;
  }
  // What is left until the socket closes.
  QByteArray Rest() {
    while (Fill()) {
    }
    return std::exchange(buffer_, QByteArray());
  }

 private:
  bool Fill() {
    char chunk[65536];
    const ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
    if (n <= 0) return false;
    buffer_.append(chunk, n);
    return true;
  }
  int fd_;
  QByteArray buffer_;
};

inline bool SendAll(int fd, const QByteArray& bytes) {
  for (qsizetype sent = 0; sent < bytes.size();) {
    const ssize_t n = ::send(fd, bytes.constData() + sent, size_t(bytes.size() - sent), MSG_NOSIGNAL);
    if (n <= 0) return false;
    sent += n;
  }
  return true;
}

inline int ConnectTo(const QString& host, int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(quint16(port));
  ::inet_pton(AF_INET, host.toLatin1().constData(), &address.sin_addr);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// Accepts connections on loopback and hands each, with a fresh connection
// to the real server, to `serve` in a thread of its own; everything ends
// with the relay.
class Relay {
 public:
  Relay(const QString& host, int port) : host_(host), port_(port) { listener_ = ListenOnLoopback(listenPort_); }
  virtual ~Relay() { Stop(); }
  Relay(const Relay&) = delete;
  Relay& operator=(const Relay&) = delete;

  quint16 port() const { return listenPort_; }

 protected:
  // Ends every connection and waits for their threads; each subclass calls
  // it first thing in its destructor, while its Serve may still run.
  void Stop() {
    if (listener_ < 0) return;
    ::shutdown(listener_, SHUT_RDWR);
    if (acceptor_.joinable()) acceptor_.join();
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      for (const int fd : fds_) ::shutdown(fd, SHUT_RDWR);
    }
    for (std::thread& t : threads_) t.join();
    for (const int fd : fds_) ::close(fd);
    ::close(listener_);
    listener_ = -1;
  }
  // Called by the subclass's constructor, once it can serve.
  void Start() {
    acceptor_ = std::thread([this] {
      while (true) {
        const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) return;
        const int server = ConnectTo(host_, port_);
        const std::lock_guard<std::mutex> lock(mutex_);
        fds_.push_back(client);
        if (server < 0) {
          ::shutdown(client, SHUT_RDWR);
          continue;
        }
        fds_.push_back(server);
        threads_.emplace_back([this, client, server] {
          Serve(client, server);
          ::shutdown(client, SHUT_RDWR);
          ::shutdown(server, SHUT_RDWR);
        });
      }
    });
  }
  virtual void Serve(int client, int server) = 0;

 private:
  QString host_;
  int port_;
  int listener_ = -1;
  quint16 listenPort_ = 0;
  std::mutex mutex_;
  std::vector<int> fds_;
  std::vector<std::thread> threads_;
  std::thread acceptor_;
};

// HTTP/1.1, one request at a time (requests framed by Content-Length, as
// the client sends them; answers by Content-Length, chunks or the close).
class HttpRelay : public Relay {
 public:
  enum class Mode { RefuseHead, RepeatHeadLength };
  HttpRelay(const QString& host, int port, Mode mode) : Relay(host, port), mode_(mode) { Start(); }
  ~HttpRelay() override { Stop(); }
  QString HostName() const { return QStringLiteral("127.0.0.1:%1").arg(port()); }

 private:
  static std::optional<QByteArray> Header(const QByteArray& head, const QByteArray& name) {
    for (const QByteArray& line : head.split('\n')) {
      const qsizetype colon = line.indexOf(':');
      if (colon > 0 && line.left(colon).trimmed().compare(name, Qt::CaseInsensitive) == 0)
        return line.mid(colon + 1).trimmed();
    }
    return std::nullopt;
  }
  void Serve(int client, int server) override {
    SocketReader fromClient(client);
    SocketReader fromServer(server);
    while (true) {
      const std::optional<QByteArray> head = fromClient.Until("\r\n\r\n");
      if (!head) return;
      const QByteArray method = head->left(head->indexOf(' '));
      const std::optional<QByteArray> body = fromClient.Exactly(Header(*head, "Content-Length").value_or("0").toLongLong());
      if (!body) return;
      if (method == "HEAD" && mode_ == Mode::RefuseHead) {
        if (!SendAll(client, "HTTP/1.1 405 Method Not Allowed\r\nContent-Length: 0\r\n\r\n")) return;
        continue;
      }
      if (!SendAll(server, *head + *body)) return;
      std::optional<QByteArray> answer = fromServer.Until("\r\n\r\n");
      if (!answer) return;
      const int code = answer->mid(9, 3).toInt();
      const std::optional<QByteArray> length = Header(*answer, "Content-Length");
      if (method == "HEAD") {
        if (mode_ == Mode::RepeatHeadLength && length) {
          answer->chop(2);
          *answer += "Content-Length: " + *length + "\r\n\r\n";
        }
        if (!SendAll(client, *answer)) return;
        continue;
      }
      if (!SendAll(client, *answer)) return;
      if (code == 204 || code == 304) continue;
      if (Header(*answer, "Transfer-Encoding").value_or("").toLower().contains("chunked")) {
        while (true) {
          const std::optional<QByteArray> sizeLine = fromServer.Until("\r\n");
          if (!sizeLine || !SendAll(client, *sizeLine)) return;
          const qint64 size = sizeLine->split(';').first().trimmed().toLongLong(nullptr, 16);
          if (size == 0) break;
          const std::optional<QByteArray> data = fromServer.Exactly(size + 2);
          if (!data || !SendAll(client, *data)) return;
        }
        for (std::optional<QByteArray> line = fromServer.Until("\r\n");; line = fromServer.Until("\r\n")) {
          if (!line || !SendAll(client, *line)) return;
          if (*line == "\r\n") break;
        }
      } else if (length) {
        const std::optional<QByteArray> data = fromServer.Exactly(length->toLongLong());
        if (!data || !SendAll(client, *data)) return;
      } else {
        SendAll(client, fromServer.Rest());
        return;
      }
    }
  }
  Mode mode_;
};

// The FTP control connection, SIZE refused and everything else passed on;
// the data connections go between the client and the server directly.
class FtpRelayWithoutSize : public Relay {
 public:
  FtpRelayWithoutSize(const QString& host, int port) : Relay(host, port) { Start(); }
  ~FtpRelayWithoutSize() override { Stop(); }

 private:
  void Serve(int client, int server) override {
    std::mutex toClient;
    std::thread replies([&] {
      char chunk[16384];
      for (ssize_t n = ::recv(server, chunk, sizeof chunk, 0); n > 0; n = ::recv(server, chunk, sizeof chunk, 0)) {
        const std::lock_guard<std::mutex> lock(toClient);
        if (!SendAll(client, QByteArray(chunk, n))) break;
      }
      ::shutdown(client, SHUT_RDWR);
    });
    SocketReader fromClient(client);
    for (std::optional<QByteArray> line = fromClient.Until("\r\n"); line; line = fromClient.Until("\r\n")) {
      if (line->toUpper().startsWith("SIZE ")) {
        const std::lock_guard<std::mutex> lock(toClient);
        if (!SendAll(client, "502 SIZE is not offered here\r\n")) break;
      } else if (!SendAll(server, *line)) {
        break;
      }
    }
    ::shutdown(server, SHUT_RDWR);
    replies.join();
  }
};

// Every byte passed on unchanged both ways; the first time the client's
// bytes hold `trigger` (with an empty trigger: when the first client comes)
// `hold` runs before they go on, so the server holds that request (a STOR,
// a PUT, a mail) until `hold` has done what the test does meanwhile.
class HoldingRelay : public Relay {
 public:
  HoldingRelay(const QString& host, int port, QByteArray trigger, std::function<void()> hold)
      : Relay(host, port), trigger_(std::move(trigger)), hold_(std::move(hold)) {
    Start();
  }
  ~HoldingRelay() override { Stop(); }
  bool held() const { return held_; }

 private:
  void HoldOnce() {
    if (!held_.exchange(true)) hold_();
  }
  void Serve(int client, int server) override {
    if (trigger_.isEmpty()) HoldOnce();
    std::thread replies([&] {
      char chunk[16384];
      for (ssize_t n = ::recv(server, chunk, sizeof chunk, 0); n > 0; n = ::recv(server, chunk, sizeof chunk, 0))
        if (!SendAll(client, QByteArray(chunk, n))) break;
      ::shutdown(client, SHUT_RDWR);
    });
    QByteArray tail;
    char chunk[16384];
    for (ssize_t n = ::recv(client, chunk, sizeof chunk, 0); n > 0; n = ::recv(client, chunk, sizeof chunk, 0)) {
      const QByteArray bytes(chunk, n);
      if (!trigger_.isEmpty()) {
        // A trigger split between two reads is found too.
        tail += bytes;
        if (tail.contains(trigger_)) HoldOnce();
        tail = tail.right(trigger_.size());
      }
      if (!SendAll(server, bytes)) break;
    }
    ::shutdown(server, SHUT_WR);
    replies.join();
  }
  QByteArray trigger_;
  std::function<void()> hold_;
  std::atomic<bool> held_{false};
};

}  // namespace ferrywing_test
