#pragma once
// One connection of the WebDAV client, the same small surface whether it is
// encrypted or not: with useSSL True a verified TLS session (TLS 1.2 or
// later, the chain checked against the system's trusted certificates and
// caFile, the certificate holding the host's name or address) over the
// socket; with useSSL False the bytes pass through unchanged, plain HTTP by
// the owner's choice. Events are raised to the owner's callbacks.

#include <QByteArray>
#include <QString>
#include <QTcpSocket>
#include <deque>
#include <functional>
#include <memory>

namespace platform::crypto {
class TlsSession;
}

namespace ferrywing {

class SSL {
 public:
  SSL();
  ~SSL();
  SSL(const SSL&) = delete;
  SSL& operator=(const SSL&) = delete;

  bool useSSL = true;
  qint32 Protocol = 0;
  qint32 State = 0;
  // A CA file trusted besides the system store; may be empty.
  QString caFile;

  // Binds the socket; its events now come here. Called once.
  void InitSocket(QTcpSocket& theSocket);
  // Asks the socket to connect; OnConnect follows the TCP connection (plain)
  // or the verified handshake (TLS). Every connection starts afresh.
  void Connect(const QString& remoteHost, quint16 portNumber);
  // Closes the socket and forgets the session; raises nothing.
  void CloseSocket();
  // Queues the bytes (encrypted with useSSL) on the socket.
  void SendData(const QByteArray& data);
  // The received application bytes, emptied.
  QByteArray GetData();
  // Bytes queued on the socket and not yet written.
  qint64 bytesToWrite() const;
  bool connected() const;
  // The socket's descriptor; -1 when there is none.
  qintptr socketDescriptor() const;

  std::function<void()> OnConnect;
  std::function<void(qint64 bytesTotal)> OnDataArrival;
  std::function<void()> OnClose;
  std::function<void(int number, const QString& description)> OnError;
  std::function<void()> OnSendComplete;
  // In application bytes: those written since the last report, and those
  // of earlier sends still queued.
  std::function<void(qint64 bytesSent, qint64 bytesRemaining)> OnSendProgress;

 private:
  void OnSocketConnected();
  void OnSocketData();
  void OnSocketError(QAbstractSocket::SocketError error);
  void OnBytesWritten(qint64 bytes);
  void Flush(qint64 plainBytes);
  void Deliver(qint64 count);
  void RaiseClose();

  // A send as it went to the socket: its bytes on the wire, and the
  // application bytes they carry.
  struct Pending {
    qint64 wire;
    qint64 plain;
    qint64 wireDone = 0;
    qint64 plainReported = 0;
  };

  QTcpSocket* wSock_ = nullptr;
  std::unique_ptr<platform::crypto::TlsSession> session_;
  QString host_;
  QByteArray plain_;
  std::deque<Pending> pending_;
  qint64 plainQueued_ = 0;
  bool closing_ = false;
  bool open_ = false;
};

}  // namespace ferrywing
