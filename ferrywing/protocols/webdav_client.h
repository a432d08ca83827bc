#pragma once
// Ferrywing's HTTP/1.1 client for WebDAV destinations: one connection,
// plain or over verified TLS, a GET that checks a directory (signing on with
// NTLM on a fresh connection when the server answers 401), PUT uploads and
// the close. Every operation waits for its answer on the event pump and
// returns 1, or 0 with the reason in strSocketError.

#include <QFile>
#include <QHostAddress>
#include <QString>
#include <QStringList>
#include <QTcpSocket>
#include <functional>

#include "common/event_pump.h"
#include "ferrywing/protocols/http_response.h"
#include "ferrywing/protocols/log_sink.h"
#include "ferrywing/protocols/silence_watch.h"
#include "ferrywing/protocols/ssl_connection.h"

namespace ferrywing {

// The CA file that Ferrywing's per-user settings name (section "TLS", key
// "CAFile"), trusted besides the system store; empty when none is set.
QString TrustedCaFile();

class fwWebDAVClient {
 public:
  enum class Operation { None, Connecting, Closing, DirectoryCheck, SignOn, Upload };
  enum class Step { None, Connect, PlainRequest, NegotiateRequest, AuthenticateRequest, Propfind, Head };

  explicit fwWebDAVClient(common::EventPump& pump);
  ~fwWebDAVClient();
  fwWebDAVClient(const fwWebDAVClient&) = delete;
  fwWebDAVClient& operator=(const fwWebDAVClient&) = delete;

  // The server, optionally with ":port"; the Host header carries it as it is.
  QString HostName;
  QString userName;
  QString password;
  // True: TLS, port 443 unless HostName names one; False: plain HTTP, 80.
  bool bUseSSL = false;
  QString strSocketError;
  QString currentDirectory;
  QString rootDirectory;
  qint32 portNumber = 0;
  // A wait fails with "Timed out" when, over the last this many seconds,
  // fewer bytes moved than MinimumRate a second would move (a silence
  // included).
  qint32 TimeOut = 30;
  qint32 MinimumRate = kMinimumRate;
  // Trusted besides the system store.
  QString caFile = TrustedCaFile();

  void InitSockets(LogSink& msgTextBox);
  int Connect();
  int AuthDir(const QString& sResource);
  // Sends the file, then asks the server for the length it holds (HEAD,
  // else PROPFIND getcontentlength), believing only an answer plainly about
  // this file: a length other than the bytes sent fails the PUT.
  // The file is opened without following a final link, and only a regular
  // file is sent.
  int PutFile(const QString& localFileName, const QString& remoteFileName);
  // The same for a file the caller opened and checked: its bytes are read
  // from the descriptor (from its start), which stays the caller's.
  int PutFile(int sourceFd, const QString& remoteFileName);
  // After a PutFile that returned 1: the bytes sent, and the length the
  // server gave for the file (-1 when it could not say, with the reason in
  // storedSizeUnknown).
  qint64 sentSize() const { return uploadLength_; }
  qint64 storedSize() const { return storedSize_; }
  const QString& storedSizeUnknown() const { return storedSizeUnknown_; }
  // The address of the server the connection reached.
  QHostAddress peerAddress() const { return socket_.peerAddress(); }
  quint16 peerPort() const { return socket_.peerPort(); }
  // Always 1, unless an operation is still waiting.
  int CloseConnection();
  int ChangeDirectory(const QString& sDirectory);

  // Raised as the file's bytes leave: the percentage and the bytes since the
  // last report.
  std::function<void(qint16 percentDone, qint64 bytesSent)> OnTransferProgress;
  // Declared as on the FTP client; never raised.
  std::function<void(const QString& newDirectory)> OnChangeDirectory;
  std::function<void(const QStringList& dirNames)> OnEnumDir;

  static QString StepName(Step step);
  // The Base64 NTLM tokens; empty when one cannot be built.
  QString NtlmNegotiateToken();
  QString NtlmAuthenticateToken();

 private:
  bool Begin(Operation operation);
  int ConnectNow();
  void CloseNow();
  bool SignOn(const QString& resource);
  bool Reopen();
  int Put(int sourceFd, const QString& openError, const QString& remoteFileName);
  // Sends a GET (with an NTLM token when given) and waits for its answer.
  bool Get(Step step, const QString& resource, const QString& token = QString());
  void SendRequest(const QByteArray& request, const QString& shown);
  bool WaitReply();
  void FailStep(const QString& reason);
  bool SendFileBody();
  void FillSocket();
  int Fail(const QString& text);

  void OnConnect();
  void OnData();
  void OnClose();
  void OnError(const QString& description);
  void OnSendProgress(qint64 bytesSent);
  void Judge(const http::Response& response);
  void KeepAlive(qint64 bytes);
  // Asks the length the server holds for the resource (unless the HEAD
  // sent after the body was answered already); fills storedSize_.
  bool AskStoredSize(const QString& remoteFileName, bool headAnswered);
  QByteArray HeadRequest(const QString& remoteFileName) const;
  // Sends the HEAD that follows a PUT's body on the connection.
  void SendPipelinedHead();
  void Log(LogKind kind, const QString& text);

  common::EventPump& pump_;
  QTcpSocket socket_;
  SSL wdControl;
  LogSink* log_ = nullptr;
  SilenceWatch silence_;
  http::ResponseReader reader_;

  Operation curOperation_ = Operation::None;
  Step curStep_ = Step::Connect;
  bool busy_ = false;
  bool bWaiting_ = false;
  bool bFailed_ = false;
  bool bAuthRequired_ = false;
  bool bUploading_ = false;
  // Cleared when the negotiate is answered without a challenge and not 401.
  bool signOnNeeded_ = true;
  // The server said it ends the connection after its answer.
  bool serverCloses_ = false;
  // The directory the last AuthDir signed on to, for a reconnect.
  QString signedOnDirectory_;
  QString challenge_;
  QString authToken_;

  QFile upload_;
  qint64 uploadLength_ = 0;
  qint64 uploadQueued_ = 0;
  qint64 headerLength_ = 0;
  qint64 requestSent_ = 0;
  qint64 fileReported_ = 0;
  qint64 storedSize_ = -1;
  QString storedSizeUnknown_;
  // The HEAD to send once the PUT's body is queued; then whether its answer
  // is awaited, and whether it came.
  QByteArray pipelinedHead_;
  bool headPending_ = false;
  bool headAnswered_ = false;
  // The answer awaited is to a size question, not to the PUT.
  bool sizeAsked_ = false;
  // The answer to the last HEAD or PROPFIND.
  int sizeAnswerCode_ = 0;
  http::Response sizeAnswer_;
};

}  // namespace ferrywing
