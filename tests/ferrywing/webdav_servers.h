#pragma once
// The WebDAV servers the Ferrywing tests talk to: the private Apache that
// scripts/test starts (its ports, user and folders in QM_WEBDAV_* variables,
// the shared test CA in QM_TEST_CA), and a scripted HTTP server on loopback
// for what Apache will not do.

#include <gtest/gtest.h>

#include <QDir>
#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUuid>
#include <functional>
#include <memory>
#include <vector>

namespace ferrywing_test {

struct TestApache {
  QString host = qEnvironmentVariable("QM_WEBDAV_HOST");
  int port = qEnvironmentVariableIntValue("QM_WEBDAV_PORT");
  int tlsPort = qEnvironmentVariableIntValue("QM_WEBDAV_TLS_PORT");
  QString unnamedHost = qEnvironmentVariable("QM_WEBDAV_UNNAMED_HOST");
  QString user = qEnvironmentVariable("QM_WEBDAV_USER");
  QString password = qEnvironmentVariable("QM_WEBDAV_PASSWORD");
  QString root = qEnvironmentVariable("QM_WEBDAV_ROOT");
  QString ca = qEnvironmentVariable("QM_TEST_CA");

  bool running() const { return !host.isEmpty() && port > 0 && tlsPort > 0 && !root.isEmpty(); }
  // "localhost:PORT" for TLS (the name the certificate holds), else
  // "127.0.0.1:PORT".
  QString HostName(bool tls) const {
    return tls ? QStringLiteral("localhost:%1").arg(tlsPort) : QStringLiteral("%1:%2").arg(host).arg(port);
  }
  // A fresh folder under "/dav/" or "/ntlm/" that the server may write.
  QString MakeFolder(const QString& area) const {
    const QString name =
        QStringLiteral("/") + area + QStringLiteral("/t-") + QUuid::createUuid().toString(QUuid::WithoutBraces) + "/";
    QDir().mkpath(root + name);
    // Apache runs as www-data: the folder is made writable for it.
    QFile::setPermissions(root + name, QFileDevice::Permissions(0x7777));
    return name;
  }
  QString Local(const QString& remote) const { return root + remote; }
};

#define REQUIRE_APACHE(server)                                                                             \
  ASSERT_TRUE((server).running()) << "the test Apache is not running (scripts/servers/apache, started by " \
                                     "scripts/test)"

// Each connection's bytes go to onData with everything received on it so
// far; the script answers on the socket.
class ScriptedHttpServer {
 public:
  struct Connection {
    std::unique_ptr<QTcpSocket> socket;
    QByteArray received;
  };
  ScriptedHttpServer() {
    server_.listen(QHostAddress::LocalHost, 0);
    QObject::connect(&server_, &QTcpServer::newConnection, [this] {
      while (QTcpSocket* s = server_.nextPendingConnection()) {
        s->setParent(nullptr);
        connections.push_back(std::make_unique<Connection>());
        Connection* c = connections.back().get();
        c->socket.reset(s);
        QObject::connect(s, &QTcpSocket::readyRead, [this, c] {
          c->received += c->socket->readAll();
          onData(*c);
        });
      }
    });
  }
  QString HostName() const { return QStringLiteral("127.0.0.1:%1").arg(server_.serverPort()); }
  static void Send(Connection& c, const QByteArray& bytes) {
    c.socket->write(bytes);
    c.socket->flush();
  }

  std::function<void(Connection&)> onData = [](Connection&) {};
  std::vector<std::unique_ptr<Connection>> connections;

 private:
  QTcpServer server_;
};

}  // namespace ferrywing_test
