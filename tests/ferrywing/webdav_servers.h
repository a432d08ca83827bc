#pragma once
// The WebDAV servers the Ferrywing tests talk to: the private Apache that
// scripts/test starts (its ports, user and folders in QM_WEBDAV_* variables,
// the shared test CA in QM_TEST_CA), and a scripted HTTP server on loopback
// for what Apache will not do.

#include <gtest/gtest.h>

#include <QDir>
#include <QHostAddress>
#include <QRegularExpression>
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
  // On 127.0.0.1, or on ::1 when given QHostAddress::LocalHostIPv6.
  explicit ScriptedHttpServer(const QHostAddress& address = QHostAddress(QHostAddress::LocalHost)) {
    server_.listen(address, 0);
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
  bool listening() const { return server_.isListening(); }
  quint16 port() const { return server_.serverPort(); }
  // "127.0.0.1:PORT" or "[::1]:PORT".
  QString HostName() const {
    const QHostAddress address = server_.serverAddress();
    const QString host =
        address.protocol() == QAbstractSocket::IPv6Protocol ? "[" + address.toString() + "]" : address.toString();
    return QStringLiteral("%1:%2").arg(host).arg(server_.serverPort());
  }
  static void Send(Connection& c, const QByteArray& bytes) {
    c.socket->write(bytes);
    c.socket->flush();
  }

  std::function<void(Connection&)> onData = [](Connection&) {};
  std::vector<std::unique_ptr<Connection>> connections;

 private:
  QTcpServer server_;
};

// One whole request as a scripted server reads it.
struct HttpRequest {
  QByteArray method;
  QByteArray target;  // as on the request line
  QByteArray body;
};

// Answers each whole request on the connection.
inline void AnswerWholeRequests(ScriptedHttpServer::Connection& c,
                                const std::function<QByteArray(const HttpRequest&)>& answer) {
  static const QRegularExpression length(QStringLiteral("\r\nContent-Length: *(\\d+)"),
                                         QRegularExpression::CaseInsensitiveOption);
  while (true) {
    const qsizetype head = c.received.indexOf("\r\n\r\n");
    if (head < 0) return;
    const QRegularExpressionMatch m = length.match(QString::fromLatin1(c.received.left(head)));
    const qsizetype end = head + 4 + (m.hasMatch() ? m.captured(1).toLongLong() : 0);
    if (c.received.size() < end) return;
    const QList<QByteArray> line = c.received.left(c.received.indexOf("\r\n")).split(' ');
    const HttpRequest request{line.value(0), line.value(1), c.received.mid(head + 4, end - head - 4)};
    c.received.remove(0, end);
    ScriptedHttpServer::Send(c, answer(request));
  }
}

// Answers each whole request on the connection, by its method.
inline void AnswerRequests(ScriptedHttpServer::Connection& c,
                           const std::function<QByteArray(const QByteArray&)>& answer) {
  AnswerWholeRequests(c, [&answer](const HttpRequest& request) { return answer(request.method); });
}

// A PROPFIND answer's parts, as a lying or a real server may give them.
namespace multistatus {
inline QByteArray Body(const QByteArray& responses) {
  return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<D:multistatus xmlns:D=\"DAV:\">" + responses +
         "</D:multistatus>";
}
inline QByteArray Response(const QByteArray& href, const QByteArray& propstats) {
  return "<D:response><D:href>" + href + "</D:href>" + propstats + "</D:response>";
}
inline QByteArray Propstat(const QByteArray& props, const QByteArray& status = "HTTP/1.1 200 OK") {
  return "<D:propstat><D:prop>" + props + "</D:prop><D:status>" + status + "</D:status></D:propstat>";
}
inline QByteArray Length(const QByteArray& value) {
  return "<D:getcontentlength>" + value + "</D:getcontentlength>";
}
// The whole answer, status line and all.
inline QByteArray Answer(const QByteArray& responses) {
  const QByteArray body = Body(responses);
  return "HTTP/1.1 207 Multi-Status\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body;
}
}  // namespace multistatus

}  // namespace ferrywing_test
