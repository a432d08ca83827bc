#include "ferrywing/protocols/webdav_client.h"

#include <QScopeGuard>
#include <QSettings>
#include <algorithm>
#include <cmath>

#include "common/peer_progress.h"
#include "ferrywing/protocols/base64.h"
#include "ferrywing/protocols/ntlm.h"
#include "ferrywing/protocols/source_file.h"
#include "ferrywing/protocols/stored_length.h"

namespace ferrywing {

namespace {

const QString kClosedByServer = QStringLiteral("Connection closed by server");
// A file goes out in pieces of this size, with at most kQueueLimit bytes
// queued on the socket, so memory stays flat whatever the file's size.
constexpr qint64 kChunk = 64 * 1024;
constexpr qint64 kQueueLimit = 256 * 1024;

struct HostAndPort {
  QString host;
  int port = 0;
};

// "host", "host:port", "[v6]" or "[v6]:port"; port 0 when the text is not
// a usable address.
HostAndPort SplitHostName(const QString& hostName, bool ssl) {
  HostAndPort result{hostName, ssl ? 443 : 80};
  QString rest;
  if (hostName.startsWith(QLatin1Char('['))) {
    const qsizetype close = hostName.indexOf(QLatin1Char(']'));
    if (close < 0) return HostAndPort{};
    result.host = hostName.mid(1, close - 1);
    rest = hostName.mid(close + 1);
  } else if (hostName.count(QLatin1Char(':')) == 1) {
    const qsizetype colon = hostName.indexOf(QLatin1Char(':'));
    result.host = hostName.left(colon);
    rest = hostName.mid(colon);
  }
  if (!rest.isEmpty()) {
    bool ok = false;
    const int port = rest.startsWith(QLatin1Char(':')) ? rest.mid(1).toInt(&ok) : 0;
    if (!ok || port < 1 || port > 65535) return HostAndPort{};
    result.port = port;
  }
  if (result.host.isEmpty()) return HostAndPort{};
  return result;
}

// A Base64 token goes into one header line.
QString OneLine(QString token) {
  return token.remove(QLatin1Char('\r')).remove(QLatin1Char('\n'));
}

}  // namespace

QString TrustedCaFile() {
  const QSettings settings(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Ferrywing"),
                           QStringLiteral("Ferrywing"));
  return settings.value(QStringLiteral("TLS/CAFile")).toString();
}

fwWebDAVClient::fwWebDAVClient(common::EventPump& pump) : pump_(pump) {
  wdControl.InitSocket(socket_);
  wdControl.OnConnect = [this] { OnConnect(); };
  wdControl.OnDataArrival = [this](qint64) { OnData(); };
  wdControl.OnClose = [this] { OnClose(); };
  wdControl.OnError = [this](int, const QString& description) { OnError(description); };
  wdControl.OnSendProgress = [this](qint64 bytesSent, qint64) { OnSendProgress(bytesSent); };
}

fwWebDAVClient::~fwWebDAVClient() {
  QObject::disconnect(&socket_, nullptr, nullptr, nullptr);
  socket_.abort();
}

void fwWebDAVClient::InitSockets(LogSink& msgTextBox) {
  log_ = &msgTextBox;
  bWaiting_ = false;
  bFailed_ = false;
  bAuthRequired_ = false;
  bUploading_ = false;
  wdControl.Protocol = 0;
}

QString fwWebDAVClient::StepName(Step step) {
  switch (step) {
    case Step::Connect: return QStringLiteral("Connect");
    case Step::Propfind: return QStringLiteral("PROPFIND");
    case Step::Head: return QStringLiteral("HEAD");
    default: return QStringLiteral("Unknown");
  }
}

// ---- operations ----

bool fwWebDAVClient::Begin(Operation operation) {
  if (busy_) {
    strSocketError = QStringLiteral("Refused: the WebDAV client is still busy with an earlier operation.");
    return false;
  }
  busy_ = true;
  curOperation_ = operation;
  bFailed_ = false;
  return true;
}

int fwWebDAVClient::Connect() {
  if (!Begin(Operation::Connecting)) return 0;
  const auto idle = qScopeGuard([this] { busy_ = false; });
  return ConnectNow();
}

int fwWebDAVClient::ConnectNow() {
  curOperation_ = Operation::Connecting;
  wdControl.useSSL = bUseSSL;
  wdControl.caFile = caFile;
  CloseNow();
  const auto fail = [this] {
    return Fail(QStringLiteral("Connect.") + StepName(curStep_) + QStringLiteral(": ") + strSocketError);
  };
  // An empty host fails before any socket work, with the step of the
  // operation before.
  if (HostName.isEmpty()) {
    strSocketError = QStringLiteral("No host name was given.");
    return fail();
  }
  const HostAndPort address = SplitHostName(HostName, bUseSSL);
  if (address.port == 0 || !http::IsSafeForRequest(HostName)) {
    strSocketError = QStringLiteral("Invalid Host Name.");
    return fail();
  }
  curStep_ = Step::Connect;
  bWaiting_ = true;
  wdControl.Connect(address.host, quint16(address.port));
  if (WaitReply()) return fail();
  return 1;
}

int fwWebDAVClient::AuthDir(const QString& sResource) {
  if (!Begin(Operation::DirectoryCheck)) return 0;
  const auto idle = qScopeGuard([this] { busy_ = false; });
  const auto fail = [this] {
    return Fail(QStringLiteral("AuthDir.") + StepName(curStep_) + QStringLiteral(": ") + strSocketError);
  };
  signedOnDirectory_.clear();
  if (!Get(Step::PlainRequest, sResource)) return fail();
  if (!bAuthRequired_) return 1;
  // NTLM signs on one connection, so the exchange starts on a fresh one.
  CloseNow();
  if (ConnectNow() != 1) return fail();
  curOperation_ = Operation::SignOn;
  if (!SignOn(sResource)) return fail();
  if (signOnNeeded_) signedOnDirectory_ = sResource;
  return 1;
}

int fwWebDAVClient::ChangeDirectory(const QString& sDirectory) {
  if (!Begin(Operation::SignOn)) return 0;
  const auto idle = qScopeGuard([this] { busy_ = false; });
  const auto fail = [this] {
    return Fail(QStringLiteral("ChangeDirectory.") + StepName(curStep_) + QStringLiteral(": ") + strSocketError);
  };
  if (!Get(Step::PlainRequest, sDirectory)) return fail();
  if (bAuthRequired_ && !SignOn(sDirectory)) return fail();
  return 1;
}

bool fwWebDAVClient::Reopen() {
  // A server may end a connection after an answer (Apache does after 100
  // requests): the next request goes on a fresh one, signed on again for
  // the directory when the last check needed it.
  if (wdControl.connected() && !serverCloses_) return true;
  const QString directory = signedOnDirectory_;
  if (ConnectNow() != 1) return false;
  if (directory.isEmpty()) return true;
  curOperation_ = Operation::SignOn;
  const bool ok = SignOn(directory);
  signedOnDirectory_ = directory;
  return ok;
}

bool fwWebDAVClient::SignOn(const QString& resource) {
  signOnNeeded_ = true;
  if (!Get(Step::NegotiateRequest, resource, NtlmNegotiateToken())) return false;
  if (!signOnNeeded_) return true;
  authToken_ = NtlmAuthenticateToken();
  return Get(Step::AuthenticateRequest, resource, authToken_);
}

int fwWebDAVClient::PutFile(const QString& localFileName, const QString& remoteFileName) {
  return SendSourceFile(localFileName,
                        [&](int fd, const QString& openError) { return Put(fd, openError, remoteFileName); });
}

int fwWebDAVClient::PutFile(int sourceFd, const QString& remoteFileName) {
  return Put(sourceFd, QString(), remoteFileName);
}

int fwWebDAVClient::Put(int sourceFd, const QString& openError, const QString& remoteFileName) {
  if (!Begin(Operation::Upload)) return 0;
  const auto idle = qScopeGuard([this] {
    busy_ = false;
    bUploading_ = false;
    upload_.close();
    silence_.SetProbe({});
  });
  // The reason is in strSocketError when the method's text goes in front.
  const auto fail = [this] {
    return Fail(QStringLiteral("PutFile.") + StepName(curStep_) + QStringLiteral(": ") + strSocketError);
  };
  // The name goes percent-encoded, every byte of it: a line break in it
  // cannot reach the request line.
  if (sourceFd < 0 || !upload_.open(sourceFd, QIODevice::ReadOnly, QFileDevice::DontCloseHandle) ||
      !upload_.seek(0)) {
    strSocketError = sourceFd < 0 ? openError : upload_.errorString();
    return fail();
  }
  if (!Reopen()) return fail();
  curOperation_ = Operation::Upload;
  uploadLength_ = upload_.size();
  storedSize_ = -1;
  storedSizeUnknown_.clear();
  const QByteArray header = "PUT " + http::EncodeTarget(remoteFileName) + " HTTP/1.1\r\nHost: " + HostName.toUtf8() +
                            "\r\nUser-Agent: Ferrywing/1.0\r\nContent-Length: " + QByteArray::number(uploadLength_) +
                            "\r\n\r\n";
  uploadQueued_ = 0;
  headerLength_ = header.size();
  requestSent_ = 0;
  fileReported_ = 0;
  bUploading_ = true;
  // A 2xx says the server answered, not that it kept every byte: one may
  // answer before it read a body that fit into the socket buffers. So the
  // length it holds is asked too, by a HEAD that follows the body on the
  // connection without waiting for the PUT's answer (a round trip less for
  // each file).
  pipelinedHead_ = HeadRequest(remoteFileName);
  headAnswered_ = false;
  sizeAsked_ = false;
  // A PUT's own failure is named by the step of the request before it, as
  // ever; the size questions name theirs only while they run.
  const Step stepBefore = curStep_;
  // The body moves as fast as the server takes it: bytes only handed to
  // this machine's send buffer are no progress.
  silence_.SetProbe([this] { return common::BytesMovedWithPeer(wdControl.socketDescriptor()); });
  SendRequest(header, QString::fromUtf8(header));
  FillSocket();
  if (WaitReply()) return fail();
  bUploading_ = false;
  silence_.SetProbe({});
  pipelinedHead_.clear();
  if (!AskStoredSize(remoteFileName, headAnswered_)) return fail();
  if (storedSize_ >= 0 && storedSize_ != uploadLength_) {
    strSocketError = QStringLiteral("The server holds %1 of the file's %2 bytes.").arg(storedSize_).arg(uploadLength_);
    return fail();
  }
  sizeAsked_ = false;
  curStep_ = stepBefore;
  return 1;
}

QByteArray fwWebDAVClient::HeadRequest(const QString& remoteFileName) const {
  return "HEAD " + http::EncodeTarget(remoteFileName) + " HTTP/1.1\r\nHost: " + HostName.toUtf8() +
         "\r\nUser-Agent: Ferrywing/1.0\r\n\r\n";
}

void fwWebDAVClient::SendPipelinedHead() {
  if (pipelinedHead_.isEmpty() || !wdControl.connected()) return;
  Log(LogKind::Command, QString::fromUtf8(pipelinedHead_));
  wdControl.SendData(pipelinedHead_);
  pipelinedHead_.clear();
  headPending_ = true;
  reader_.ExpectHeadOnlyNext();
}

bool fwWebDAVClient::AskStoredSize(const QString& remoteFileName, bool headAnswered) {
  // HEAD first: a server answers it from the file's own size, where a
  // PROPFIND costs it a look into its property store (a millisecond a file
  // on Apache, as much as a small file's PUT).
  if (!headAnswered) {
    if (!Reopen()) return false;
    curOperation_ = Operation::Upload;
    curStep_ = Step::Head;
    sizeAsked_ = true;
    const QByteArray head = HeadRequest(remoteFileName);
    sizeAnswerCode_ = 0;
    reader_.ExpectHeadOnly();
    SendRequest(head, QString::fromUtf8(head));
    if (WaitReply()) return false;
  }
  // Only a length plainly about this file counts: the source may be deleted
  // on its strength.
  const QString untrusted = QStringLiteral("the server gave no length for it that can be trusted: ");
  if (sizeAnswerCode_ == 200) {
    const http::StoredLength head = http::LengthFromHead(sizeAnswer_);
    if (head.length) {
      storedSize_ = *head.length;
      return true;
    }
    if (!head.doubt.isEmpty()) {
      storedSizeUnknown_ = untrusted + head.doubt;
      return true;
    }
  }
  const int headCode = sizeAnswerCode_;
  if (!Reopen()) return false;
  curOperation_ = Operation::Upload;
  curStep_ = Step::Propfind;
  sizeAsked_ = true;
  const QByteArray body =
      "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n"
      "<D:propfind xmlns:D=\"DAV:\"><D:prop><D:getcontentlength/></D:prop></D:propfind>\r\n";
  const QByteArray request = "PROPFIND " + http::EncodeTarget(remoteFileName) +
                             " HTTP/1.1\r\nHost: " + HostName.toUtf8() +
                             "\r\nUser-Agent: Ferrywing/1.0\r\nDepth: 0\r\nContent-Type: application/xml; "
                             "charset=utf-8\r\nContent-Length: " +
                             QByteArray::number(body.size()) + "\r\n\r\n";
  sizeAnswerCode_ = 0;
  SendRequest(request + body, QString::fromUtf8(request));
  if (WaitReply()) return false;
  if (sizeAnswerCode_ == 207) {
    // An href is about the file only on the server asked, as the Host
    // line named it.
    const HostAndPort asked = SplitHostName(HostName, bUseSSL);
    const http::RequestOrigin origin{bUseSSL ? QStringLiteral("https") : QStringLiteral("http"), asked.host, asked.port};
    const http::StoredLength found = http::LengthFromPropfind(sizeAnswer_.body, remoteFileName, origin);
    if (found.length) {
      storedSize_ = *found.length;
      return true;
    }
    storedSizeUnknown_ = untrusted + QStringLiteral("HEAD answered %1, and ").arg(headCode) + found.doubt;
    return true;
  }
  storedSizeUnknown_ = QStringLiteral("the server gave no length for it (HEAD answered %1, PROPFIND %2)")
                           .arg(headCode)
                           .arg(sizeAnswerCode_);
  return true;
}

int fwWebDAVClient::CloseConnection() {
  if (!Begin(Operation::Closing)) return 0;
  const auto idle = qScopeGuard([this] { busy_ = false; });
  CloseNow();
  Log(LogKind::Status, QStringLiteral("Connection Closed.\r\n"));
  return 1;
}

void fwWebDAVClient::CloseNow() {
  signedOnDirectory_.clear();
  serverCloses_ = false;
  authToken_.clear();
  challenge_.clear();
  wdControl.CloseSocket();
  reader_ = http::ResponseReader();
  headPending_ = false;
  bWaiting_ = false;
}

// ---- NTLM tokens ----

QString fwWebDAVClient::NtlmNegotiateToken() {
  try {
    return OneLine(fwBase64().EncodeArr(ntlm::NegotiateMessage()));
  } catch (const std::exception&) {
    return QString();
  }
}

QString fwWebDAVClient::NtlmAuthenticateToken() {
  try {
    const std::optional<ntlm::Challenge> challenge = ntlm::DecodeChallenge(fwBase64().DecodeArr(challenge_));
    if (!challenge) return QString();
    return OneLine(fwBase64().EncodeArr(ntlm::AuthenticateMessage(*challenge, userName, password, QString())));
  } catch (const std::exception&) {
    return QString();
  }
}

// ---- requests and waits ----

bool fwWebDAVClient::Get(Step step, const QString& resource, const QString& token) {
  curStep_ = step;
  if (!http::IsSafeForRequest(resource)) {
    strSocketError = kUnsafeText;
    return false;
  }
  const QByteArray start = "GET " + http::EncodeTarget(resource) + " HTTP/1.1\r\nHost: " + HostName.toUtf8() + "\r\n";
  const QByteArray end = "User-Agent: Ferrywing/1.0\r\n\r\n";
  if (step == Step::PlainRequest) {
    SendRequest(start + end, QString::fromUtf8(start + end));
  } else {
    SendRequest(start + "Authorization: NTLM " + token.toLatin1() + "\r\n" + end,
                QString::fromUtf8(start + "Authorization: NTLM ****\r\n" + end));
  }
  return !WaitReply();
}

void fwWebDAVClient::SendRequest(const QByteArray& request, const QString& shown) {
  bWaiting_ = true;
  Log(LogKind::Command, shown);
  if (!wdControl.connected()) {
    FailStep(kClosedByServer);
    return;
  }
  wdControl.SendData(request);
}

bool fwWebDAVClient::WaitReply() {
  if (!silence_.Wait(
          pump_, TimeOut, [this] { return !bWaiting_ || bFailed_; }, MinimumRate)) {
    FailStep(QStringLiteral("Timed out"));
  }
  const bool failed = bFailed_;
  bFailed_ = false;
  return failed;
}

void fwWebDAVClient::FailStep(const QString& reason) {
  strSocketError = reason;
  bFailed_ = true;
}

int fwWebDAVClient::Fail(const QString& text) {
  strSocketError = text;
  wdControl.CloseSocket();
  reader_ = http::ResponseReader();
  headPending_ = false;
  pipelinedHead_.clear();
  bWaiting_ = false;
  bUploading_ = false;
  return 0;
}

void fwWebDAVClient::FillSocket() {
  while (bUploading_ && uploadQueued_ < uploadLength_ && wdControl.connected() &&
         wdControl.bytesToWrite() < kQueueLimit) {
    const QByteArray chunk = upload_.read(std::min(kChunk, uploadLength_ - uploadQueued_));
    if (chunk.isEmpty()) {
      FailStep(QStringLiteral("The file could not be read to its end: ") + upload_.errorString());
      wdControl.CloseSocket();
      return;
    }
    uploadQueued_ += chunk.size();
    wdControl.SendData(chunk);
  }
  if (bUploading_ && uploadQueued_ >= uploadLength_) SendPipelinedHead();
}

void fwWebDAVClient::KeepAlive(qint64 bytes) {
  silence_.KeepAlive(bytes);
}

void fwWebDAVClient::Log(LogKind kind, const QString& text) {
  if (log_) log_->LogMessage(kind, text);
}

// ---- connection events ----

void fwWebDAVClient::OnConnect() {
  if (curOperation_ == Operation::Connecting && curStep_ == Step::Connect) bWaiting_ = false;
}

void fwWebDAVClient::OnError(const QString& description) {
  if (!bWaiting_ || bFailed_) return;
  FailStep(description);
}

void fwWebDAVClient::OnClose() {
  // A body that runs until the close is complete now.
  if (reader_.FeedEnd() == http::ResponseReader::Status::Complete) OnData();
  if (!bWaiting_ || bFailed_) return;
  // The PUT was answered; the HEAD sent with it went with the connection
  // and is asked again on a new one.
  if (curOperation_ == Operation::Upload && sizeAsked_ && headPending_) {
    headPending_ = false;
    bWaiting_ = false;
    return;
  }
  FailStep(kClosedByServer);
}

void fwWebDAVClient::OnData() {
  const QByteArray data = wdControl.GetData();
  KeepAlive(data.size());
  reader_.Feed(data);
  while (true) {
    if (reader_.status() == http::ResponseReader::Status::Complete) {
      const http::Response response = reader_.response();
      Log(LogKind::Reply, QString::fromLatin1(response.head));
      const QByteArray connection = http::HeaderValue(response, "Connection").value_or(QByteArray()).toLower();
      if (connection.contains("close") ||
          (response.statusLine.startsWith("HTTP/1.0") && !connection.contains("keep-alive"))) {
        serverCloses_ = true;
      }
      reader_.Next();
      Judge(response);
      continue;
    }
    if (reader_.status() == http::ResponseReader::Status::Failed) {
      const QString reason = reader_.error();
      Log(LogKind::Status, reason + QStringLiteral("\r\n"));
      wdControl.CloseSocket();
      reader_ = http::ResponseReader();
      if (bWaiting_ && !bFailed_) FailStep(reason);
    }
    return;
  }
}

void fwWebDAVClient::Judge(const http::Response& response) {
  if (!bWaiting_ || bFailed_) return;
  const int code = response.code;
  switch (curOperation_) {
    case Operation::DirectoryCheck:
      if (curStep_ != Step::PlainRequest) break;
      if (code == 401) bAuthRequired_ = true;
      bWaiting_ = false;
      break;
    case Operation::SignOn:
      if (curStep_ == Step::NegotiateRequest) {
        const std::optional<QString> challenge = http::NtlmChallenge(response);
        if (challenge) {
          challenge_ = *challenge;
        } else if (code == 401) {
          FailStep(QStringLiteral("No NTLM challenge in the server's answer ") + QString::number(code));
          break;
        } else {
          // Any other answer is the one a plain GET would have had: this
          // directory asks for no sign-on.
          signOnNeeded_ = false;
        }
        bWaiting_ = false;
      } else if (curStep_ == Step::AuthenticateRequest) {
        if (code == 200) {
          bWaiting_ = false;
        } else if (code == 401) {
          FailStep(QStringLiteral("Bad Password"));
        } else if (code == 404 || code == 410) {
          // Signed on, and told the folder is not there: no password fault.
          FailStep(QStringLiteral("The folder does not exist on the server (") +
                   QString::fromLatin1(response.statusLine.mid(9).trimmed()) + QStringLiteral(")"));
        } else {
          FailStep(code == 403 ? QStringLiteral("Forbidden") : QString::fromLatin1(response.statusLine.mid(9).trimmed()));
        }
      } else if (curStep_ == Step::PlainRequest) {
        if (code == 401) bAuthRequired_ = true;
        if (code == 403) {
          FailStep(QStringLiteral("Forbidden"));
        } else {
          bWaiting_ = false;
        }
      }
      break;
    case Operation::Upload:
      if (sizeAsked_) {
        sizeAnswerCode_ = code;
        sizeAnswer_ = response;
        headAnswered_ = headPending_;
        headPending_ = false;
        bWaiting_ = false;
      } else if (code < 200 || code >= 300) {
        FailStep(code == 403 ? QStringLiteral("Forbidden") : QString::fromLatin1(response.statusLine.mid(9).trimmed()));
      } else if (uploadQueued_ < uploadLength_ || requestSent_ < headerLength_ + uploadLength_) {
        // The server cannot have read what has not left: whatever it
        // answers, the file did not arrive whole. The rest of the body
        // would stand unread on the connection, so it ends with the failure.
        FailStep(QStringLiteral("the server answered before the file was sent"));
      } else if (headPending_ && !serverCloses_) {
        // Any 2xx: a replaced file is answered 204. The HEAD's answer
        // follows on the connection.
        curStep_ = Step::Head;
        sizeAsked_ = true;
      } else {
        headPending_ = false;
        bWaiting_ = false;
      }
      break;
    case Operation::Connecting:
    case Operation::Closing:
    case Operation::None: break;
  }
}

void fwWebDAVClient::OnSendProgress(qint64 bytesSent) {
  KeepAlive(bytesSent);
  if (!bUploading_) return;
  requestSent_ += bytesSent;
  const qint64 fileSent = std::clamp(requestSent_ - headerLength_, qint64(0), uploadLength_);
  const qint64 delta = fileSent - fileReported_;
  fileReported_ = fileSent;
  if (delta > 0 || uploadLength_ == 0) {
    const qint16 percent =
        uploadLength_ == 0 ? 100 : qint16(std::nearbyint(double(fileSent) / double(uploadLength_) * 100.0));
    if (OnTransferProgress) OnTransferProgress(percent, delta);
  }
  FillSocket();
}

}  // namespace ferrywing
