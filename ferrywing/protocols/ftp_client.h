#pragma once
// An FTP client in active mode: a control connection for commands and
// replies, and a listener on a local port to which the server connects for
// each listing and each upload. Every operation waits for its replies on the
// event pump, so the window keeps running, and returns 1 on success or 0
// with the reason in strSocketError.

#include <QByteArray>
#include <QFile>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QTcpServer>
#include <QTcpSocket>
#include <functional>
#include <memory>
#include <vector>

#include "common/event_pump.h"
#include "ferrywing/protocols/log_sink.h"
#include "ferrywing/protocols/silence_watch.h"

namespace ferrywing {

class fwFTPClient {
 public:
  enum class Operation { None, Connect, ChangeDirectory, QuitSession, CloseConnection, UploadFile };
  enum class Step { None, Connecting, User, Pass, Pwd, Type, Port, List, Cwd, Quit, Stor, Size, Mlst };

  explicit fwFTPClient(common::EventPump& pump);
  ~fwFTPClient();
  fwFTPClient(const fwFTPClient&) = delete;
  fwFTPClient& operator=(const fwFTPClient&) = delete;

  QString currentDirectory;
  QString rootDirectory;
  QString HostName;
  QString userName;
  QString password;
  qint32 portNumber = 21;
  // A wait's step fails with "Timed out" when, over the last this many
  // seconds, fewer bytes moved than MinimumRate a second would move (a
  // silence included).
  qint32 TimeOut = 30;
  qint32 MinimumRate = kMinimumRate;
  QString strSocketError;

  // Binds the log box and makes both connections ready. Called once before
  // Connect.
  void InitSockets(LogSink& msgTextBox);
  // Opens the control connection, logs in, reads the root and lists it.
  int Connect();
  // Enters a remote directory and lists it.
  int ChangeDirectory(const QString& sDirectory);
  // Sends QUIT; always 1.
  int QuitSession();
  // Closes both connections; always 1.
  int CloseConnection();
  // Stores a local file under the remote name in the current directory,
  // then asks the server for the size it holds (SIZE, else MLST, whose line
  // must be about this file): a size other than the bytes sent fails the
  // upload.
  // The file is opened without following a final link, and only a regular
  // file is sent.
  int UploadFile(const QString& localFileName, const QString& remoteFileName);
  // The same for a file the caller opened and checked: its bytes are read
  // from the descriptor (from its start), which stays the caller's.
  int UploadFile(int sourceFd, const QString& remoteFileName);
  // After an upload that returned 1: the bytes sent, and the size the server
  // gave for the file (-1 when it could not say, with the reason in
  // storedSizeUnknown).
  qint64 sentSize() const { return uploadLength_; }
  qint64 storedSize() const { return storedSize_; }
  const QString& storedSizeUnknown() const { return storedSizeUnknown_; }
  // The address and port of the server the control connection reached.
  QHostAddress peerAddress() const { return ftpControl_.peerAddress(); }

  // Raised when the PWD reply names the root and when CWD is accepted.
  std::function<void(const QString& newDirectory)> OnChangeDirectory;
  // Raised when a listing is complete: its 226 has come and its data
  // connection has closed.
  std::function<void(const QStringList& dirNames)> OnEnumDir;
  // Raised as the file's bytes leave, with the bytes since the last report.
  std::function<void(qint16 percentDone, qint64 bytesSent)> OnTransferProgress;

  static QString StepName(Step step);
  // The local port of the next data listener: random in 20000 to 40001 at
  // the first call, then one more each time, back to 20000 past 65535.
  qint32 NextDataPort();
  qint32 dataPort() const { return dataPort_; }
  const QStringList& dirList() const { return dirList_; }

 private:
  // Marks the client busy for one operation; false (with the reason set)
  // when another operation is still waiting.
  bool Begin(Operation operation);
  void SendCommand(Step step, const QString& command, const QString& shown = QString());
  // Sends the command when its text can go on the wire and waits for the
  // step's reply; false on any failure.
  bool Exchange(Step step, const QString& command, const QString& argument = QString(),
                const QString& shown = QString());
  bool Wait(const std::function<bool()>& done);
  bool WaitReply();
  bool SendPort();
  // "TYPE A", PORT and LIST, each waited for.
  bool ListDirectory();
  int Upload(int sourceFd, const QString& openError, const QString& remoteFileName);
  void FillDataSocket();
  // Closes the sending half of the data connection once the whole file is
  // with the kernel.
  void EndUploadWhenWritten();
  int Fail(const QString& prefix);
  void FailStep(const QString& reason);

  void OnControlError(QAbstractSocket::SocketError error);
  void OnControlData();
  // Fails the step and closes both connections when a reply is over its
  // limits; true then.
  bool RefusedOverLimit(const QByteArray& reply);
  void RefuseListing(const QString& reason);
  // Reads what the data connection holds into the listing; false (the step
  // failed) past the listing's size limit.
  bool TakeListingBytes();
  void Judge(const QString& reply);
  void OnDataRequest();
  void OnDataArrival();
  void OnDataClosed();
  void TakeListingLines(bool atEnd);
  void MaybeFinishListing();
  void OnDataBytesWritten(qint64 bytes);
  void CloseData();
  void CloseBoth();
  void KeepAlive(qint64 bytes);
  // Asks SIZE, then MLST where SIZE is refused; fills storedSize_.
  bool AskStoredSize(const QString& remoteFileName);
  void Log(LogKind kind, const QString& text);

  common::EventPump& pump_;
  LogSink* log_ = nullptr;
  QTcpSocket ftpControl_;
  QTcpServer listener_;
  QPointer<QTcpSocket> ftpData_;
  // The last data connection closed, deleted when the next one closes: by
  // then none of its signals is running. (A deleteLater would wait for an
  // event loop that a hidden run never enters, and every pending deletion is
  // looked at again at each yield: a run of many files would slow down with
  // each file.)
  std::unique_ptr<QTcpSocket> closedData_;
  SilenceWatch silence_;

  Operation curOperation_ = Operation::None;
  Step curStep_ = Step::None;
  bool busy_ = false;
  bool bWaiting_ = false;
  bool bFailed_ = false;
  bool bUploading_ = false;
  bool closing_ = false;
  // "TYPE I" was accepted on this connection and no listing came since.
  bool binaryType_ = false;
  QString reason_;
  QByteArray replyBuffer_;

  QStringList dirList_;
  QSet<QString> dirKeys_;  // dirList_'s names case-folded
  QByteArray listingBuffer_;
  qint64 listingBytes_ = 0;
  bool listing226_ = false;
  bool dataClosed_ = false;

  QFile upload_;
  std::vector<QByteArray> chunkBuffers_;
  size_t nextChunkBuffer_ = 0;
  qint64 uploadLength_ = 0;
  qint64 uploadQueued_ = 0;
  qint64 uploadWritten_ = 0;
  bool writeShut_ = false;
  bool stor226_ = false;
  qint64 storedSize_ = -1;
  QString storedSizeUnknown_;
  // The current directory as an absolute path, as far as the server's PWD
  // and the CWDs since tell it.
  QString absoluteDirectory_;
  // The reply of the last SIZE or MLST, and whether it was a refusal.
  QString sizeReply_;
  bool sizeRefused_ = false;

  qint32 dataPort_ = 0;
};

}  // namespace ferrywing
