/*
 * Carries application bytes over one TCP socket, either unchanged or through a TLS session, and
 * turns socket signals into the owner's callbacks. InitSocket must come before Connect. Outgoing
 * bytes go through SendData, and with TLS through Flush; each write is noted in pending_ so that
 * OnBytesWritten can report progress in application bytes. Incoming bytes gather in plain_ until
 * GetData takes them; closing drops what is left.
 */
#include "ferrywing/protocols/ssl_connection.h"

#include "platform/crypto/tls_session.h"

namespace ferrywing {

using platform::crypto::TlsSession;

SSL::SSL() = default;
SSL::~SSL() = default;

void SSL::InitSocket(QTcpSocket& theSocket) {
  wSock_ = &theSocket;
  QObject::connect(wSock_, &QTcpSocket::connected, [this] { OnSocketConnected(); });
  QObject::connect(wSock_, &QTcpSocket::readyRead, [this] { OnSocketData(); });
  QObject::connect(wSock_, &QTcpSocket::errorOccurred,
                   [this](QAbstractSocket::SocketError error) { OnSocketError(error); });
  QObject::connect(wSock_, &QTcpSocket::bytesWritten, [this](qint64 bytes) { OnBytesWritten(bytes); });
}

void SSL::Connect(const QString& remoteHost, quint16 portNumber) {
  CloseSocket();
  host_ = remoteHost;
  wSock_->connectToHost(remoteHost, portNumber);
}

void SSL::CloseSocket() {
  // abort() can raise socket signals at once; the flag keeps OnSocketError from reporting a close
  // asked for here.
  closing_ = true;
  if (wSock_) wSock_->abort();
  closing_ = false;
  session_.reset();
  plain_.clear();
  pending_.clear();
  plainQueued_ = 0;
  open_ = false;
}

void SSL::SendData(const QByteArray& data) {
  if (!open_ || data.isEmpty()) return;
  if (!useSSL) {
    wSock_->write(data);
    pending_.push_back(Pending{data.size(), data.size()});
    plainQueued_ += data.size();
    return;
  }
  if (!session_->Send(data)) {
    if (OnError) OnError(int(QAbstractSocket::SslInternalError), session_->error());
    RaiseClose();
    return;
  }
  Flush(data.size());
}

QByteArray SSL::GetData() {
  return std::exchange(plain_, QByteArray());
}

qint64 SSL::bytesToWrite() const {
  return wSock_ ? wSock_->bytesToWrite() : 0;
}

bool SSL::connected() const {
  return open_;
}

qintptr SSL::socketDescriptor() const {
  return wSock_ ? wSock_->socketDescriptor() : -1;
}

void SSL::Flush(qint64 plainBytes) {
  // Handshake bytes are flushed with plainBytes 0, so they count as no progress of application
  // data.
  const QByteArray wire = session_->TakeOutgoing();
  if (wire.isEmpty()) return;
  wSock_->write(wire);
  pending_.push_back(Pending{wire.size(), plainBytes});
  plainQueued_ += plainBytes;
}

void SSL::OnSocketConnected() {
  // A request's last piece goes out at once instead of waiting for the
  // acknowledgement of the one before.
  wSock_->setSocketOption(QAbstractSocket::LowDelayOption, 1);
  if (!useSSL) {
    open_ = true;
    if (OnConnect) OnConnect();
    return;
  }
  session_ = std::make_unique<TlsSession>(host_, caFile);
  if (session_->Start() == TlsSession::State::Failed) {
    if (OnError) OnError(int(QAbstractSocket::SslHandshakeFailedError), session_->error());
    RaiseClose();
    return;
  }
  Flush(0);
}

void SSL::OnSocketData() {
  const QByteArray bytes = wSock_->readAll();
  if (!useSSL) {
    plain_ += bytes;
    Deliver(bytes.size());
    return;
  }
  if (!session_) return;
  // Noted before Receive changes it, so OnConnect is raised once, on the step from handshaking to
  // open.
  const bool handshaking = session_->state() == TlsSession::State::Handshaking;
  const TlsSession::State state = session_->Receive(bytes);
  Flush(0);
  if (state == TlsSession::State::Failed) {
    const QString reason = session_->error();
    // The owner can read these bytes only inside OnError, as RaiseClose clears them.
    plain_ += session_->TakePlain();
    if (OnError) OnError(int(QAbstractSocket::SslHandshakeFailedError), reason);
    RaiseClose();
    return;
  }
  if (handshaking && state == TlsSession::State::Open) {
    open_ = true;
    if (OnConnect) OnConnect();
  }
  // OnConnect may have closed the connection and reset the session, hence the check; data that
  // came with the handshake's end is delivered after OnConnect.
  plain_ += session_ ? session_->TakePlain() : QByteArray();
  if (!plain_.isEmpty()) Deliver(bytes.size());
}

void SSL::Deliver(qint64 count) {
  if (OnDataArrival) OnDataArrival(count);
}

void SSL::OnSocketError(QAbstractSocket::SocketError error) {
  if (closing_) return;
  // What came with the close is delivered first.
  if (wSock_->bytesAvailable() > 0) OnSocketData();
  // A close by the peer is a normal end: it raises OnClose without OnError.
  if (error != QAbstractSocket::RemoteHostClosedError && OnError) OnError(int(error), wSock_->errorString());
  RaiseClose();
}

void SSL::RaiseClose() {
  // State is cleared before the callback, so OnClose may start a new connection but finds no data
  // left in GetData.
  CloseSocket();
  if (OnClose) OnClose();
}

void SSL::OnBytesWritten(qint64 bytes) {
  qint64 sentPlain = 0;
  while (bytes > 0 && !pending_.empty()) {
    Pending& p = pending_.front();
    const qint64 take = std::min(bytes, p.wire - p.wireDone);
    p.wireDone += take;
    bytes -= take;
    // Application bytes are shared out in proportion: of 1000 carried by 1050 on the wire, the
    // first 525 written report 500, and the next 525 the other 500.
    const qint64 plainNow = p.wire == 0 ? p.plain : p.plain * p.wireDone / p.wire;
    sentPlain += plainNow - p.plainReported;
    p.plainReported = plainNow;
    if (p.wireDone == p.wire) pending_.pop_front();
  }
  plainQueued_ -= sentPlain;
  if (OnSendProgress) OnSendProgress(sentPlain, plainQueued_);
  if (pending_.empty() && OnSendComplete) OnSendComplete();
}

}  // namespace ferrywing
