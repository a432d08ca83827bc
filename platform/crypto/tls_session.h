#pragma once
// The client side of one TLS connection over memory buffers: the caller
// moves the encrypted bytes between the session and its socket, so the
// session never blocks and never owns a file descriptor. TLS 1.2 or later;
// the server's chain is verified against the system's trusted certificates
// and an optional CA file, and the certificate must name the host (or hold
// the IP address) that was asked for. These checks cannot be switched off.

#include <QByteArray>
#include <QString>
#include <memory>

namespace platform::crypto {

class TlsSession {
 public:
  enum class State { Handshaking, Open, Failed };

  // `host` is the name (or address) connected to: it is sent as SNI (names
  // only) and checked against the certificate. `caFile` may be empty.
  TlsSession(const QString& host, const QString& caFile);
  ~TlsSession();
  TlsSession(const TlsSession&) = delete;
  TlsSession& operator=(const TlsSession&) = delete;

  // Starts the handshake: the ClientHello waits in TakeOutgoing().
  State Start();
  // Bytes that came from the server; advances the handshake or decrypts.
  State Receive(const QByteArray& fromServer);
  // Encrypts application data; the records wait in TakeOutgoing(). False
  // (with error() set) when the session is not open.
  bool Send(const QByteArray& plain);
  // Encrypted bytes to write to the socket, and decrypted bytes for the
  // caller; each empties its buffer.
  QByteArray TakeOutgoing();
  QByteArray TakePlain();

  State state() const { return state_; }
  // "SSL Error: " and OpenSSL's reason, with the verification's own text
  // when the certificate was refused.
  const QString& error() const { return error_; }

 private:
  State Advance();
  void Pump();
  State Fail(int result);

  struct Handles;
  std::unique_ptr<Handles> h_;
  State state_ = State::Handshaking;
  QString error_;
  QByteArray plain_;
};

}  // namespace platform::crypto
