/*
 * Runs OpenSSL's client handshake and record layer over two memory buffers, so nothing here
 * touches a socket. The constructor sets up verification, Start() produces the first handshake
 * bytes, and Receive() feeds in the server's bytes, continues the handshake and then decrypts into
 * plain_. After each of these calls, and after Send(), the caller collects what OpenSSL wrote with
 * TakeOutgoing(). A failure is final: state_ stays Failed and error_ holds the reason.
 */
#include "platform/crypto/tls_session.h"

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <QFile>
#include <QHostAddress>
#include <algorithm>
#include <utility>

#include "common/name_bytes.h"

namespace platform::crypto {

struct TlsSession::Handles {
  SSL_CTX* ctx = nullptr;
  SSL* ssl = nullptr;
  BIO* in = nullptr;   // from the server, owned by ssl
  BIO* out = nullptr;  // to the server, owned by ssl
  // SSL_set_bio() hands both buffers to ssl, so SSL_free() releases them too; freeing them here
  // would free them twice.
  ~Handles() {
    if (ssl) SSL_free(ssl);
    if (ctx) SSL_CTX_free(ctx);
  }
};

namespace {

QString ErrorQueueText() {
  QString text;
  while (const unsigned long code = ERR_get_error()) {
    if (!text.isEmpty()) continue;  // the first reason is the one that matters
    const char* reason = ERR_reason_error_string(code);
    text = reason ? QString::fromLatin1(reason) : QStringLiteral("error %1").arg(code);
  }
  return text;
}

}  // namespace

TlsSession::TlsSession(const QString& host, const QString& caFile) : h_(std::make_unique<Handles>()) {
  ERR_clear_error();
  h_->ctx = SSL_CTX_new(TLS_client_method());
  if (!h_->ctx) {
    state_ = State::Failed;
    error_ = QStringLiteral("SSL Error: ") + ErrorQueueText();
    return;
  }
  SSL_CTX_set_min_proto_version(h_->ctx, TLS1_2_VERSION);
  SSL_CTX_set_verify(h_->ctx, SSL_VERIFY_PEER, nullptr);
  SSL_CTX_set_default_verify_paths(h_->ctx);
  // The file adds to the default paths. When it cannot be loaded the session fails before ssl and
  // the buffers exist, which is why TakeOutgoing() tests out.
  if (!caFile.isEmpty() &&
      SSL_CTX_load_verify_locations(h_->ctx, common::NameBytes(caFile).constData(), nullptr) != 1) {
    state_ = State::Failed;
    error_ = QStringLiteral("SSL Error: the CA file %1 cannot be read: %2").arg(caFile, ErrorQueueText());
    return;
  }
  h_->ssl = SSL_new(h_->ctx);
  h_->in = BIO_new(BIO_s_mem());
  h_->out = BIO_new(BIO_s_mem());
  // An empty input buffer has to read as "try again", which becomes WANT_READ; as an end of stream
  // it would fail a session that is only waiting for bytes.
  BIO_set_mem_eof_return(h_->in, -1);
  SSL_set_bio(h_->ssl, h_->in, h_->out);
  SSL_set_connect_state(h_->ssl);
  const QByteArray name = host.toUtf8();
  if (QHostAddress(host).isNull()) {
    SSL_set_tlsext_host_name(h_->ssl, name.constData());
    SSL_set1_host(h_->ssl, name.constData());
  } else {
    X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(h_->ssl), name.constData());
  }
}

TlsSession::~TlsSession() = default;

TlsSession::State TlsSession::Start() {
  if (state_ == State::Failed) return state_;
  return Advance();
}

TlsSession::State TlsSession::Receive(const QByteArray& fromServer) {
  if (state_ == State::Failed) return state_;
  if (!fromServer.isEmpty()) BIO_write(h_->in, fromServer.constData(), int(fromServer.size()));
  // The end of the handshake and the first data can arrive in one call, so a handshake completed
  // here goes straight on to Pump().
  if (state_ == State::Handshaking && Advance() != State::Open) return state_;
  Pump();
  return state_;
}

bool TlsSession::Send(const QByteArray& plain) {
  if (state_ != State::Open) {
    if (error_.isEmpty()) error_ = QStringLiteral("SSL Error: the connection is not open");
    return false;
  }
  if (plain.isEmpty()) return true;
  ERR_clear_error();
  const int written = SSL_write(h_->ssl, plain.constData(), int(plain.size()));
  if (written != int(plain.size())) {
    Fail(written);
    return false;
  }
  return true;
}

QByteArray TlsSession::TakeOutgoing() {
  QByteArray bytes;
  if (!h_->out) return bytes;
  const size_t pending = BIO_ctrl_pending(h_->out);
  if (pending == 0) return bytes;
  bytes.resize(qsizetype(pending));
  const int n = BIO_read(h_->out, bytes.data(), int(pending));
  bytes.resize(std::max(n, 0));
  return bytes;
}

QByteArray TlsSession::TakePlain() {
  return std::exchange(plain_, QByteArray());
}

TlsSession::State TlsSession::Advance() {
  ERR_clear_error();
  const int result = SSL_do_handshake(h_->ssl);
  if (result == 1) {
    state_ = State::Open;
    return state_;
  }
  const int code = SSL_get_error(h_->ssl, result);
  if (code == SSL_ERROR_WANT_READ || code == SSL_ERROR_WANT_WRITE) return state_;
  return Fail(result);
}

void TlsSession::Pump() {
  // One SSL_read returns data from at most one record, and a record holds up to 16384 bytes, so
  // 40000 bytes take at least three rounds.
  char buffer[16384];
  while (true) {
    ERR_clear_error();
    const int n = SSL_read(h_->ssl, buffer, int(sizeof buffer));
    if (n > 0) {
      plain_.append(buffer, n);
      continue;
    }
    const int code = SSL_get_error(h_->ssl, n);
    if (code == SSL_ERROR_WANT_READ || code == SSL_ERROR_WANT_WRITE || code == SSL_ERROR_ZERO_RETURN) return;
    Fail(n);
    return;
  }
}

// The queue is read first; only when it is empty does the code of SSL_get_error() stand in. A
// refused chain adds its own text, as in "certificate verify failed (unable to get local issuer
// certificate)".
TlsSession::State TlsSession::Fail(int result) {
  state_ = State::Failed;
  QString reason = ErrorQueueText();
  if (reason.isEmpty()) reason = QStringLiteral("error %1").arg(SSL_get_error(h_->ssl, result));
  const long verify = SSL_get_verify_result(h_->ssl);
  if (verify != X509_V_OK) {
    reason += QStringLiteral(" (") + QString::fromLatin1(X509_verify_cert_error_string(verify)) + QStringLiteral(")");
  }
  error_ = QStringLiteral("SSL Error: ") + reason;
  return state_;
}

}  // namespace platform::crypto
