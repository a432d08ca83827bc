#include "ferrywing/protocols/ftp_client.h"

#include <sys/socket.h>

#include <QDir>
#include <QHostAddress>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QScopeGuard>
#include <algorithm>
#include <cmath>

#include "common/name_bytes.h"
#include "common/peer_progress.h"
#include "ferrywing/protocols/ftp_reply.h"
#include "ferrywing/protocols/source_file.h"

namespace ferrywing {

namespace {

// Sent as the password of an anonymous log-in, as servers ask for an address.
const QString kAnonymousPassword = QStringLiteral("ferrywing@example.invalid");
// A file goes out in pieces of this size, with at most kQueueLimit bytes
// queued on the socket, so memory stays flat whatever the file's size.
constexpr qint64 kChunk = 256 * 1024;
constexpr qint64 kQueueLimit = 1024 * 1024;
// The pieces are read into buffers that are used again and again: a fresh
// buffer for each piece costs the system a page fault for every 4 KB of it,
// which was most of the time a file took. Two more than the queue holds, so
// the next piece is read into a buffer the socket has let go of.
constexpr qsizetype kChunkBuffers = kQueueLimit / kChunk + 2;

}  // namespace

fwFTPClient::fwFTPClient(common::EventPump& pump) : pump_(pump), chunkBuffers_(kChunkBuffers) {
  QObject::connect(&ftpControl_, &QTcpSocket::readyRead, [this] { OnControlData(); });
  QObject::connect(&ftpControl_, &QTcpSocket::errorOccurred,
                   [this](QAbstractSocket::SocketError error) { OnControlError(error); });
  QObject::connect(&listener_, &QTcpServer::newConnection, [this] { OnDataRequest(); });
}

fwFTPClient::~fwFTPClient() {
  if (ftpData_) delete ftpData_.data();
}

void fwFTPClient::InitSockets(LogSink& msgTextBox) {
  log_ = &msgTextBox;
  bWaiting_ = false;
  bFailed_ = false;
  bUploading_ = false;
}

QString fwFTPClient::StepName(Step step) {
  switch (step) {
    case Step::Connecting: return QStringLiteral("Connect");
    case Step::User: return QStringLiteral("USER");
    case Step::Pass: return QStringLiteral("PASS");
    case Step::Pwd: return QStringLiteral("PWD");
    case Step::Type: return QStringLiteral("TYPE");
    case Step::Port: return QStringLiteral("PORT");
    case Step::List: return QStringLiteral("LIST");
    case Step::Cwd: return QStringLiteral("CWD");
    case Step::Quit: return QStringLiteral("QUIT");
    case Step::Stor: return QStringLiteral("STOR");
    case Step::Size: return QStringLiteral("SIZE");
    case Step::Mlst: return QStringLiteral("MLST");
    case Step::None: break;
  }
  return QStringLiteral("Unknown");
}

qint32 fwFTPClient::NextDataPort() {
  if (dataPort_ == 0) {
    dataPort_ = qint32(std::nearbyint(QRandomGenerator::global()->generateDouble() * 20001 + 20000));
  } else {
    dataPort_ = dataPort_ >= 65535 ? 20000 : dataPort_ + 1;
  }
  return dataPort_;
}

// ---- operations ----

bool fwFTPClient::Begin(Operation operation) {
  if (busy_) {
    strSocketError = QStringLiteral("Refused: the FTP client is still busy with an earlier operation.");
    return false;
  }
  busy_ = true;
  curOperation_ = operation;
  bFailed_ = false;
  reason_.clear();
  return true;
}

int fwFTPClient::Connect() {
  if (!Begin(Operation::Connect)) return 0;
  const auto idle = qScopeGuard([this] { busy_ = false; });
  const auto fail = [this] {
    return Fail(QStringLiteral("Connect.") + StepName(curStep_) + QStringLiteral(": ") + reason_);
  };
  curStep_ = Step::Connecting;
  if (HostName.isEmpty()) {
    reason_ = QStringLiteral("No host name was given.");
    return fail();
  }
  if (userName.isEmpty() || userName == QStringLiteral("anonymous")) {
    userName = QStringLiteral("anonymous");
    password = kAnonymousPassword;
  }
  CloseBoth();
  curOperation_ = Operation::Connect;
  bWaiting_ = true;
  // PORT can carry only an IPv4 address, so the control connection is IPv4.
  ftpControl_.connectToHost(HostName, quint16(portNumber), QIODevice::ReadWrite, QAbstractSocket::IPv4Protocol);
  if (WaitReply()) return fail();
  if (!Exchange(Step::User, QStringLiteral("USER "), userName)) return fail();
  if (!Exchange(Step::Pass, QStringLiteral("PASS "), password, QStringLiteral("PASS ****"))) return fail();
  if (!Exchange(Step::Pwd, QStringLiteral("PWD"))) return fail();
  if (!ListDirectory()) return fail();
  return 1;
}

int fwFTPClient::ChangeDirectory(const QString& sDirectory) {
  if (!Begin(Operation::ChangeDirectory)) return 0;
  const auto idle = qScopeGuard([this] { busy_ = false; });
  const auto fail = [this] {
    return Fail(QStringLiteral("ChangeDirectory.") + StepName(curStep_) + QStringLiteral(": ") + reason_);
  };
  if (!Exchange(Step::Cwd, QStringLiteral("CWD "), sDirectory)) return fail();
  currentDirectory = sDirectory;
  absoluteDirectory_ = QDir::cleanPath(
      sDirectory.startsWith(QLatin1Char('/')) ? sDirectory : absoluteDirectory_ + QLatin1Char('/') + sDirectory);
  if (OnChangeDirectory) OnChangeDirectory(sDirectory);
  if (!ListDirectory()) return fail();
  return 1;
}

int fwFTPClient::QuitSession() {
  if (!Begin(Operation::QuitSession)) return 0;
  const auto idle = qScopeGuard([this] { busy_ = false; });
  if (ftpControl_.state() == QAbstractSocket::ConnectedState) {
    SendCommand(Step::Quit, QStringLiteral("QUIT"));
    WaitReply();
  }
  return 1;
}

int fwFTPClient::CloseConnection() {
  if (!Begin(Operation::CloseConnection)) return 0;
  const auto idle = qScopeGuard([this] { busy_ = false; });
  CloseBoth();
  Log(LogKind::Status, QStringLiteral("Connection Closed.\r\n"));
  return 1;
}

int fwFTPClient::UploadFile(const QString& localFileName, const QString& remoteFileName) {
  return SendSourceFile(localFileName,
                        [&](int fd, const QString& openError) { return Upload(fd, openError, remoteFileName); });
}

int fwFTPClient::UploadFile(int sourceFd, const QString& remoteFileName) {
  return Upload(sourceFd, QString(), remoteFileName);
}

int fwFTPClient::Upload(int sourceFd, const QString& openError, const QString& remoteFileName) {
  if (!Begin(Operation::UploadFile)) return 0;
  const auto idle = qScopeGuard([this] {
    busy_ = false;
    bUploading_ = false;
    upload_.close();
    silence_.SetProbe({});
  });
  const auto fail = [this] {
    return Fail(QStringLiteral("UploadFile.") + StepName(curStep_) + QStringLiteral(": ") + reason_);
  };
  // The type holds until a listing sets it back: one exchange less for each
  // file after the first.
  if (!binaryType_) {
    if (!Exchange(Step::Type, QStringLiteral("TYPE I"))) return fail();
    binaryType_ = true;
  }
  if (!SendPort()) return fail();
  // The file is opened before STOR, so a file that cannot be read leaves no
  // empty file on the server.
  curStep_ = Step::Stor;
  if (sourceFd < 0 || !upload_.open(sourceFd, QIODevice::ReadOnly, QFileDevice::DontCloseHandle) ||
      !upload_.seek(0)) {
    reason_ = sourceFd < 0 ? openError : upload_.errorString();
    return fail();
  }
  uploadLength_ = upload_.size();
  storedSize_ = -1;
  storedSizeUnknown_.clear();
  uploadQueued_ = 0;
  uploadWritten_ = 0;
  writeShut_ = false;
  stor226_ = false;
  if (!Exchange(Step::Stor, QStringLiteral("STOR "), remoteFileName)) return fail();
  if (Wait([this] { return ftpData_ && ftpData_->state() == QAbstractSocket::ConnectedState; })) return fail();
  // The upload moves as fast as the server takes it: bytes only handed to
  // this machine's send buffer, however large the kernel lets that grow,
  // are no progress.
  silence_.SetProbe([this] {
    return ftpData_ ? common::BytesMovedWithPeer(ftpData_->socketDescriptor()) : qint64(-1);
  });
  bUploading_ = true;
  FillDataSocket();
  if (Wait([this] { return stor226_ && uploadWritten_ >= uploadLength_; })) return fail();
  // A 226 says the data connection ended, not that every byte was kept: a
  // server may answer early or drop the rest.
  if (!AskStoredSize(remoteFileName)) return fail();
  if (storedSize_ >= 0 && storedSize_ != uploadLength_) {
    reason_ = QStringLiteral("The server holds %1 of the file's %2 bytes.").arg(storedSize_).arg(uploadLength_);
    return fail();
  }
  return 1;
}

bool fwFTPClient::AskStoredSize(const QString& remoteFileName) {
  // Only the reply's own field is read: SIZE's number, or the size fact of
  // MLST's facts line. Free text may quote the path, and a path may hold
  // anything, "size=1000000;" too.
  const auto answered = [this](const QString& reply) {
    return sizeRefused_ ? reply : QStringLiteral("its answer held no whole number of bytes");
  };
  sizeRefused_ = false;
  if (!Exchange(Step::Size, QStringLiteral("SIZE "), remoteFileName)) return false;
  if (!sizeRefused_) {
    if (const std::optional<qint64> size = ftp::SizeFromSizeReply(sizeReply_)) {
      storedSize_ = *size;
      return true;
    }
  }
  const QString sizeAnswer = answered(sizeReply_);
  sizeRefused_ = false;
  if (!Exchange(Step::Mlst, QStringLiteral("MLST "), remoteFileName)) return false;
  QString mlstAnswer = answered(sizeReply_);
  if (!sizeRefused_) {
    // The facts line must be about the file sent: a folder's line, or
    // another path's, says nothing of it.
    const ftp::MlstSize mlst = ftp::SizeFromMlstReply(
        sizeReply_, {remoteFileName, QDir::cleanPath(absoluteDirectory_ + QLatin1Char('/') + remoteFileName)});
    if (mlst.size) {
      storedSize_ = *mlst.size;
      return true;
    }
    if (!mlst.doubt.isEmpty()) mlstAnswer = mlst.doubt;
  }
  storedSizeUnknown_ = QStringLiteral("the server gave no size for it (SIZE: %1; MLST: %2)").arg(sizeAnswer, mlstAnswer);
  return true;
}

// ---- commands and waits ----

void fwFTPClient::SendCommand(Step step, const QString& command, const QString& shown) {
  bWaiting_ = true;
  curStep_ = step;
  Log(LogKind::Command, (shown.isEmpty() ? command : shown) + QStringLiteral("\r\n"));
  if (ftpControl_.state() != QAbstractSocket::ConnectedState) {
    FailStep(QStringLiteral("Not connected."));
    return;
  }
  ftpControl_.write(common::NameBytes(command + QStringLiteral("\r\n")));
}

bool fwFTPClient::Exchange(Step step, const QString& command, const QString& argument, const QString& shown) {
  curStep_ = step;
  if (!ftp::IsSafeForCommand(argument)) {
    reason_ = kUnsafeText;
    return false;
  }
  SendCommand(step, command + argument, shown);
  return !WaitReply();
}

bool fwFTPClient::Wait(const std::function<bool()>& done) {
  if (!silence_.Wait(
          pump_, TimeOut, [&] { return bFailed_ || done(); }, MinimumRate)) {
    FailStep(QStringLiteral("Timed out"));
  }
  const bool failed = bFailed_;
  bFailed_ = false;
  return failed;
}

bool fwFTPClient::WaitReply() {
  return Wait([this] { return !bWaiting_; });
}

bool fwFTPClient::SendPort() {
  dirList_.clear();
  dirKeys_.clear();
  listingBytes_ = 0;
  curStep_ = Step::Port;
  CloseData();
  listingBuffer_.clear();
  dataClosed_ = false;
  // The listener binds to the address the server sees us at. A port that
  // another program holds is passed over for the next one.
  const QHostAddress local = ftpControl_.localAddress();
  bool listening = false;
  for (int tries = 0; tries < 100 && !listening; ++tries) {
    listening = listener_.listen(local, quint16(NextDataPort()));
  }
  if (!listening) {
    reason_ = listener_.errorString();
    return false;
  }
  return Exchange(Step::Port, ftp::PortCommand(local.toString(), dataPort_));
}

bool fwFTPClient::ListDirectory() {
  binaryType_ = false;
  if (!Exchange(Step::Type, QStringLiteral("TYPE A")) || !SendPort()) return false;
  listing226_ = false;
  SendCommand(Step::List, QStringLiteral("LIST"));
  return !WaitReply();
}

int fwFTPClient::Fail(const QString& text) {
  strSocketError = text;
  CloseBoth();
  return 0;
}

void fwFTPClient::FailStep(const QString& reason) {
  reason_ = reason;
  bFailed_ = true;
}

void fwFTPClient::CloseData() {
  if (ftpData_) {
    QObject::disconnect(ftpData_, nullptr, nullptr, nullptr);
    ftpData_->abort();
    closedData_.reset(ftpData_.data());
    ftpData_ = nullptr;
  }
  listener_.close();
}

void fwFTPClient::CloseBoth() {
  binaryType_ = false;
  // What the closing itself raises is not judged.
  closing_ = true;
  ftpControl_.abort();
  closing_ = false;
  CloseData();
  replyBuffer_.clear();
  bWaiting_ = false;
  bUploading_ = false;
}

void fwFTPClient::KeepAlive(qint64 bytes) {
  silence_.KeepAlive(bytes);
}

void fwFTPClient::Log(LogKind kind, const QString& text) {
  if (log_) log_->LogMessage(kind, text);
}

// ---- control connection ----

void fwFTPClient::OnControlError(QAbstractSocket::SocketError error) {
  if (closing_ || !busy_ || curOperation_ == Operation::CloseConnection || curOperation_ == Operation::QuitSession) {
    return;
  }
  // Replies that came with the close are judged first.
  OnControlData();
  if (!busy_ || bFailed_) return;
  FailStep(error == QAbstractSocket::RemoteHostClosedError ? QStringLiteral("Connection closed by the server.")
                                                           : ftpControl_.errorString());
  CloseBoth();
}

// What arrives on the control connection is not counted as the step's
// progress: a server that trickles endless continuation lines fails the step
// when the wait's time is up, as a silent one does.
void fwFTPClient::OnControlData() {
  replyBuffer_ += ftpControl_.readAll();
  while (std::optional<QByteArray> reply = ftp::TakeReply(replyBuffer_)) {
    if (RefusedOverLimit(*reply)) return;
    const QString text = common::NameFromBytes(*reply);
    Log(LogKind::Reply, text);
    Judge(text);
  }
  RefusedOverLimit(replyBuffer_);
}

bool fwFTPClient::RefusedOverLimit(const QByteArray& reply) {
  const QString reason = ftp::ReplyOverLimit(reply);
  if (reason.isEmpty()) return false;
  Log(LogKind::Reply, QString::fromUtf8(reply.left(80)) + QStringLiteral("...\r\n"));
  FailStep(reason);
  CloseBoth();
  return true;
}

void fwFTPClient::Judge(const QString& reply) {
  if (curOperation_ == Operation::CloseConnection || curOperation_ == Operation::None) return;
  const ftp::ReplyCode reply_code = ftp::TakeReplyCode(reply);
  const int code = reply_code.code;
  const auto accept = [this](bool ok, const QString& reason) {
    if (ok) {
      bWaiting_ = false;
    } else {
      FailStep(reason);
    }
  };
  const bool connecting = curOperation_ == Operation::Connect;
  const bool listing = connecting || curOperation_ == Operation::ChangeDirectory;
  switch (curStep_) {
    case Step::Connecting:
      if (connecting) accept(code == 220 || code == 331, reply_code.reason);
      break;
    case Step::User:
      if (connecting) accept(code == 331, reply_code.reason);
      break;
    case Step::Pass:
      if (connecting) accept(code == 230, reply_code.reason);
      break;
    case Step::Pwd:
      if (!connecting) break;
      accept(code == 257, reply_code.reason);
      if (code == 257) {
        rootDirectory = currentDirectory = absoluteDirectory_ = ftp::PwdDirectory(reply);
        if (OnChangeDirectory) OnChangeDirectory(rootDirectory);
      }
      break;
    case Step::Type:
    case Step::Port:
      if (curOperation_ != Operation::QuitSession) accept(code == 200, reply_code.reason);
      break;
    case Step::List:
      if (!listing || code == 150) break;
      if (code != 226) {
        FailStep(reply_code.reason);
        break;
      }
      listing226_ = true;
      MaybeFinishListing();
      break;
    case Step::Cwd:
      if (curOperation_ == Operation::ChangeDirectory) accept(code == 250, reply_code.reason);
      break;
    case Step::Quit:
      if (curOperation_ != Operation::QuitSession) break;
      accept(code == 221, reply_code.reason);
      if (code == 221) {
        CloseBoth();
        Log(LogKind::Reply, QStringLiteral("Connection Closed.\r\n"));
      }
      break;
    case Step::Stor:
      if (curOperation_ != Operation::UploadFile) break;
      if (code == 226) {
        stor226_ = true;
      } else {
        accept(code == 150, reply_code.reason);
      }
      break;
    case Step::Size:
    case Step::Mlst:
      if (curOperation_ != Operation::UploadFile) break;
      // A refusal is an answer too: the next way is tried.
      sizeRefused_ = code != (curStep_ == Step::Size ? 213 : 250);
      sizeReply_ = sizeRefused_ ? reply_code.reason.section(QLatin1Char('\n'), 0, 0).trimmed() : reply;
      bWaiting_ = false;
      break;
    case Step::None: break;
  }
}

// ---- data connection ----

void fwFTPClient::OnDataRequest() {
  const QHostAddress peer = ftpControl_.peerAddress();
  while (QTcpSocket* socket = listener_.nextPendingConnection()) {
    // Only the server we talk to may connect; anyone else is closed and the
    // wait goes on.
    if (ftpData_ || !socket->peerAddress().isEqual(peer, QHostAddress::ConvertV4MappedToIPv4)) {
      socket->abort();
      socket->deleteLater();
      continue;
    }
    listener_.close();
    socket->setParent(nullptr);
    ftpData_ = socket;
    QObject::connect(socket, &QTcpSocket::readyRead, [this] { OnDataArrival(); });
    QObject::connect(socket, &QTcpSocket::disconnected, [this] { OnDataClosed(); });
    QObject::connect(socket, &QTcpSocket::bytesWritten, [this](qint64 bytes) { OnDataBytesWritten(bytes); });
    QObject::connect(socket, &QTcpSocket::errorOccurred, [this, socket](QAbstractSocket::SocketError error) {
      if (error == QAbstractSocket::RemoteHostClosedError || !busy_) return;
      FailStep(QStringLiteral("The data connection failed: ") + socket->errorString());
      CloseBoth();
    });
  }
}

void fwFTPClient::OnDataArrival() {
  if (!ftpData_) return;
  KeepAlive(ftpData_->bytesAvailable());
  if (TakeListingBytes()) TakeListingLines(false);
}

bool fwFTPClient::TakeListingBytes() {
  const QByteArray arrived = ftpData_->readAll();
  listingBytes_ += arrived.size();
  if (listingBytes_ > ftp::kListingLimit) {
    RefuseListing(QStringLiteral("The directory listing is over 16 MiB."));
    return false;
  }
  listingBuffer_ += arrived;
  return true;
}

void fwFTPClient::RefuseListing(const QString& reason) {
  listingBuffer_.clear();
  FailStep(reason);
  CloseBoth();
}

void fwFTPClient::OnDataClosed() {
  if (ftpData_ && !TakeListingBytes()) return;
  TakeListingLines(true);
  dataClosed_ = true;
  if (bUploading_ && uploadWritten_ < uploadLength_ && busy_) {
    FailStep(QStringLiteral("The data connection closed before the whole file was sent."));
    return;
  }
  MaybeFinishListing();
}

void fwFTPClient::TakeListingLines(bool atEnd) {
  // A line split between two arrivals waits for its end; a last line without
  // one is taken when the connection closes. The buffer is cut once per
  // arrival and each name looked up in a set, so a listing of many entries
  // takes time in proportion to its size.
  qsizetype from = 0;
  while (from < listingBuffer_.size()) {
    qsizetype lf = listingBuffer_.indexOf('\n', from);
    if (lf < 0 && !atEnd) break;
    if (lf < 0) lf = listingBuffer_.size();
    QByteArray line = listingBuffer_.mid(from, lf - from);
    from = lf + 1;
    if (line.endsWith('\r')) line.chop(1);
    for (const QString& name : ftp::ListingNames(QString::fromUtf8(line))) {
      // The listing holds each name once, letter case aside.
      if (dirKeys_.contains(name.toCaseFolded())) continue;
      dirKeys_.insert(name.toCaseFolded());
      dirList_.append(name);
    }
  }
  listingBuffer_.remove(0, std::min(from, listingBuffer_.size()));
  if (listingBuffer_.size() > ftp::kListingLineLimit)
    RefuseListing(QStringLiteral("A line of the directory listing is over 8 KiB."));
}

void fwFTPClient::MaybeFinishListing() {
  if (curStep_ != Step::List || !listing226_ || !dataClosed_ || !bWaiting_) return;
  bWaiting_ = false;
  if (OnEnumDir) OnEnumDir(dirList_);
}

void fwFTPClient::FillDataSocket() {
  if (!ftpData_) return;
  while (uploadQueued_ < uploadLength_ && ftpData_->bytesToWrite() < kQueueLimit) {
    // The socket keeps a reference to each piece until it is written, so the
    // piece is not copied; a buffer it still holds is copied by resize and
    // the socket keeps its own.
    QByteArray& chunk = chunkBuffers_[nextChunkBuffer_];
    nextChunkBuffer_ = (nextChunkBuffer_ + 1) % chunkBuffers_.size();
    chunk.resize(std::min(kChunk, uploadLength_ - uploadQueued_));
    const qint64 got = upload_.read(chunk.data(), chunk.size());
    if (got <= 0) {
      FailStep(QStringLiteral("The file could not be read to its end: ") + upload_.errorString());
      CloseBoth();
      return;
    }
    chunk.resize(got);
    ftpData_->write(chunk);
    uploadQueued_ += got;
  }
  EndUploadWhenWritten();
}

void fwFTPClient::EndUploadWhenWritten() {
  // The end of the data connection is the end of the file for the server.
  // Only the sending half is closed, once every byte is with the kernel: the
  // connection stays open, so what the server takes of the bytes still on
  // their way is seen, until it closes its side.
  if (!ftpData_ || !bUploading_ || uploadQueued_ < uploadLength_ || ftpData_->bytesToWrite() > 0 ||
      ftpData_->state() != QAbstractSocket::ConnectedState || writeShut_) {
    return;
  }
  writeShut_ = true;
  ::shutdown(int(ftpData_->socketDescriptor()), SHUT_WR);
}

void fwFTPClient::OnDataBytesWritten(qint64 bytes) {
  KeepAlive(bytes);
  uploadWritten_ += bytes;
  if (OnTransferProgress) OnTransferProgress(ftp::PercentDone(uploadLength_, uploadLength_ - uploadWritten_), bytes);
  if (bUploading_ && uploadQueued_ < uploadLength_) {
    FillDataSocket();
  } else {
    EndUploadWhenWritten();
  }
}

}  // namespace ferrywing
