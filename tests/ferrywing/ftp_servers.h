#pragma once
// The FTP servers the Ferrywing tests talk to: the private pure-ftpd that
// scripts/test starts (its address and user in QM_FTP_* variables), and a
// scripted server on loopback for what pure-ftpd will not do.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QDir>
#include <QHostAddress>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUuid>
#include <functional>
#include <memory>

namespace ferrywing_test {

// The test pure-ftpd; a test that needs it fails when it is not running.
struct PureFtpd {
  QString host = qEnvironmentVariable("QM_FTP_HOST");
  int port = qEnvironmentVariableIntValue("QM_FTP_PORT");
  QString user = qEnvironmentVariable("QM_FTP_USER");
  QString password = qEnvironmentVariable("QM_FTP_PASSWORD");
  QString home = qEnvironmentVariable("QM_FTP_HOME");

  bool running() const { return !host.isEmpty() && port > 0 && !home.isEmpty(); }

  // A fresh folder in the user's home that the server may write, named
  // "/<prefix>-<unique>"; its local path is home + the name.
  QString MakeFolder(const QString& prefix, mode_t mode = 0777) const {
    const QString name =
        QStringLiteral("/") + prefix + QStringLiteral("-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    QDir().mkpath(home + name);
    ::chmod(QFile::encodeName(home + name).constData(), mode);
    return name;
  }
  QString Local(const QString& remote) const { return home + remote; }
};

#define REQUIRE_PURE_FTPD(server)                                                                           \
  ASSERT_TRUE((server).running()) << "the test FTP server is not running (scripts/servers/ftp, started by " \
                                     "scripts/test)"

// One control connection at a time; every command line goes to onCommand,
// which answers through Reply. OpenData connects to the address the last
// PORT named, optionally from a given local address.
class ScriptedFtpServer {
 public:
  ScriptedFtpServer() {
    server_.listen(QHostAddress::LocalHost, 0);
    QObject::connect(&server_, &QTcpServer::newConnection, [this] {
      control_.reset(server_.nextPendingConnection());
      control_->setParent(nullptr);
      QObject::connect(control_.get(), &QTcpSocket::readyRead, [this] { OnCommands(); });
      for (const QByteArray& piece : greeting) Reply(piece);
    });
  }
  quint16 port() const { return server_.serverPort(); }

  void Reply(const QByteArray& text) {
    control_->write(text);
    control_->flush();
  }

  void Close() { control_->disconnectFromHost(); }

  // Connects (blocking: the client's listener completes the handshake in
  // the kernel) and hands the socket back.
  QTcpSocket* OpenData(const QHostAddress& from = QHostAddress()) {
    auto socket = std::make_unique<QTcpSocket>();
    if (!from.isNull()) socket->bind(from);
    socket->connectToHost(dataHost, dataPort);
    EXPECT_TRUE(socket->waitForConnected(10000)) << socket->errorString().toStdString();
    data_.push_back(std::move(socket));
    return data_.back().get();
  }
  static void SendAndClose(QTcpSocket* socket, const QByteArray& bytes) {
    socket->write(bytes);
    while (socket->bytesToWrite() > 0 && socket->waitForBytesWritten(10000)) {
    }
    socket->disconnectFromHost();
  }

  // The default answers of a cooperative server; a script handles what it
  // wants and passes the rest on here.
  void Default(const QString& command) {
    const QString verb = command.section(QLatin1Char(' '), 0, 0).toUpper();
    if (verb == "USER") Reply("331 password please\r\n");
    if (verb == "PASS") Reply("230 welcome\r\n");
    if (verb == "PWD") Reply("257 \"/\" is the current directory\r\n");
    if (verb == "TYPE" || verb == "PORT") Reply("200 OK\r\n");
    if (verb == "CWD") Reply("250 OK\r\n");
    if (verb == "QUIT") Reply("221 bye\r\n");
    if (verb == "LIST") {
      Reply("150 here it comes\r\n");
      SendAndClose(OpenData(), "drwxr-xr-x 2 0 0 4096 Dec 14 10:00 pub\r\n");
      Reply("226 done\r\n");
    }
    // Every other command is one a small server does not know.
    if (!QStringList{"USER", "PASS", "PWD", "TYPE", "PORT", "CWD", "QUIT", "LIST"}.contains(verb)) {
      Reply("502 not implemented\r\n");
    }
  }

  std::vector<QByteArray> greeting{"220 scripted\r\n"};
  std::function<void(ScriptedFtpServer&, const QString&)> onCommand = [](ScriptedFtpServer& s, const QString& c) {
    s.Default(c);
  };
  QStringList commands;
  QHostAddress dataHost;
  quint16 dataPort = 0;

 private:
  void OnCommands() {
    buffer_ += control_->readAll();
    qsizetype end;
    while ((end = buffer_.indexOf("\r\n")) >= 0) {
      const QString command = QString::fromUtf8(buffer_.left(end));
      buffer_.remove(0, end + 2);
      commands.append(command);
      static const QRegularExpression port(QStringLiteral(R"(^PORT (\d+),(\d+),(\d+),(\d+),(\d+),(\d+)$)"));
      const QRegularExpressionMatch m = port.match(command);
      if (m.hasMatch()) {
        dataHost =
            QHostAddress(QStringLiteral("%1.%2.%3.%4").arg(m.captured(1), m.captured(2), m.captured(3), m.captured(4)));
        dataPort = quint16(m.captured(5).toInt() * 256 + m.captured(6).toInt());
      }
      onCommand(*this, command);
    }
  }

  QTcpServer server_;
  std::unique_ptr<QTcpSocket> control_;
  std::vector<std::unique_ptr<QTcpSocket>> data_;
  QByteArray buffer_;
};

}  // namespace ferrywing_test
