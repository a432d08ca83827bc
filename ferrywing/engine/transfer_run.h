#pragma once
// The transfer run of a project: gathers the files of every file set, runs
// each transfer in comList order, shows progress in the status model,
// writes the transfer log, removes the files of the sets marked for it and
// ends with the finished dialog. The first failure ends the run with its
// message.
//
// Each source is opened once, at its turn, and sent from that descriptor
// (SourceFile): one that cannot be sent as it is then (a link, no regular
// file, in a shared folder not the listed file) gets its failure line and
// the run goes on with the rest.
//
// The removal deletes only what arrived: a file goes only when a transfer
// of this run sent it and the server took all of it. It stays, with the
// reason in the log and a failure status for the run, when no transfer
// sent it, when one of its transfers failed, when the server did not say
// it holds all its bytes, when it went only into a draft message, when it
// and another file of the run were to go to one remote path of one server
// (by its addresses and port, whatever name or user reached it), or when it
// is no longer the file that was read for sending.

#include <QFile>
#include <QHash>
#include <QString>
#include <memory>
#include <optional>

#include "common/qm_error.h"

#include "ferrywing/engine/file_tools.h"
#include "ferrywing/engine/keyed_list.h"
#include "ferrywing/engine/mail_settings.h"
#include "ferrywing/engine/transfer_status.h"
#include "ferrywing/protocols/ftp_client.h"
#include "ferrywing/protocols/webdav_client.h"

namespace ferrywing {

struct FerrywingState;
class Component;
class fwFileGroup;
class fwFTPTransfer;
class fwWebDAVTransfer;
class fwEmailTransfer;

using TransferSets = KeyedList<FileInfoList>;
using ByteTotals = KeyedList<qint64>;

class TransferRun {
 public:
  TransferRun(FerrywingState& app, frmTransferStatus& fStatus);
  ~TransferRun();

  void performTransfer();

  // The files of every file set, keyed by set name; fills sizeSet, the
  // component totals, the overall total and the transfer count.
  TransferSets GetTransferSets(ByteTotals& sizeSet);
  static qint64 GetComSize(const FileInfoList& fileCol);
  void objFTPClient_OnTransferProgress(qint16 percentDone, qint64 bytesSent);
  void objWDClient_OnTransferProgress(qint16 percentDone, qint64 bytesSent);

  frmDlgFinished dlgFinished;
  std::unique_ptr<fwFTPClient> objFTPClient;
  std::unique_ptr<fwWebDAVClient> objWDClient;
  // The run's clients fail a step when, over the last clientTimeOut
  // seconds, fewer bytes moved than clientMinimumRate a second would move.
  qint32 clientTimeOut = 30;
  qint32 clientMinimumRate = kMinimumRate;

  qint16 transferCount() const { return transferCount_; }
  // Whether a file of this run was logged as failed.
  bool anyFailed() const { return failed_; }
  // Whether the removal kept a file it was asked to delete.
  bool anyKept() const { return kept_; }
  qint64 overallTotal() const { return overallTotal_; }
  const ByteTotals& componentTotals() const { return comTotals_; }

 private:
  void OpenLog();
  void CloseLog();
  void LogLine(const QString& line);
  void RunComponent(Component& component, int ordinal);
  void RunFtp(fwFTPTransfer& ftp);
  void RunWebDav(fwWebDAVTransfer& webdav);
  struct PendingMail;
  void RunEmail(fwEmailTransfer& email);
  // Sends the message, or writes it as a draft when `prepare`; then the
  // success line of each of its files, or on failure their failure lines.
  void SendPending(PendingMail pending, const MailSettings& settings, bool prepare);
  // The whole of a source opened for mailing, noted as sent; nothing, with
  // the file's failure line, when it cannot be read whole.
  std::optional<QByteArray> ReadForMail(const SourceFile& source, const QString& path);
  void WriteDraft(const QString& folder, const QByteArray& data);
  // A mailed file counts whole; its list item shows "Sent".
  void StepFileProgress(qint64 bytes);
  // The file-set step: the status texts and the list of the set's files.
  const FileInfoList& BeginFileSet(const QString& setName, qsizetype position, qsizetype count);
  // Makes the file's row (its place in the set) the selected one.
  void SelectFile(qsizetype row);
  void LogFileResult(const QString& path, bool ok, const QString& error = QString());
  // Takes the remote path (made plain) on the server for the source file.
  // When another file of the run already went there, logs this one as
  // failed, keeps both and answers false.
  bool ClaimRemotePath(const QStringList& server, const QString& remotePath, const QString& source);
  // A sent file counts as arrived when the server gave the size it holds
  // and that is the size read for sending; else it is kept with the reason.
  void CheckArrival(const QString& path, qint64 sentSize, qint64 storedSize, const QString& unknown);
  // A failure of a step that is not one file's (connecting, signing on,
  // entering a folder) goes into the log with its reason.
  void LogFailure(const QString& error);
  // Remembers the file as it was opened for its first sending; a later
  // sending of another file under the path keeps it.
  void NoteSending(const QString& path, const FileIdentity& identity);
  // A source that cannot be sent as it is (not opened, or not the file it
  // must be) gets its failure line and is kept; the run goes on.
  bool Refused(const SourceFile& source, const QString& path);
  // The removal keeps the file; the first reason given is the one logged.
  void Keep(const QString& path, const QString& reason);
  // Why the removal keeps the file; empty when it may go.
  QString KeepReason(const QString& path) const;
  void AddProgress(qint64 bytes);
  void RemoveFiles();
  // Deletes what may go and logs each file; a file that cannot go is kept
  // with its line and, the first one, remembered as the run's error.
  void RemoveFilesOf(fwFileGroup& set, std::optional<common::QmError>& firstError);
  // A run that a failure ended removes nothing: each file it was to remove
  // gets its line.
  void KeepAllAfterFailure();
  void Finish();

  FerrywingState& app_;
  frmTransferStatus& status_;
  QFile log_;
  TransferSets sets_;
  ByteTotals sizeSet_;
  // Matching entries that gathering left out, each with its reason.
  std::vector<SkippedFile> skipped_;
  ByteTotals comTotals_;
  qint16 transferCount_ = 0;
  qint16 lastTransferType_ = 0;
  qint64 overallTotal_ = 0;
  qint64 overallSent_ = 0;
  qint64 comTotal_ = 0;
  qint64 comSent_ = 0;
  qint64 setTotal_ = 0;
  qint64 setSent_ = 0;
  // What the run did with each local file it sent or tried to send, keyed
  // by path.
  struct SentFile {
    bool noted = false;    // identity holds the file as it was read for sending
    bool arrived = false;  // a transfer reported it whole on its server
    std::optional<FileIdentity> identity;
    QString keepReason;
  };
  QHash<QString, SentFile> sent_;
  // The source of each remote path written in this run, keyed by each of
  // the server's addresses with its port and the plain remote path without
  // regard to case (a server may not tell the cases apart).
  QHash<QByteArray, QString> remoteSources_;
  bool failed_ = false;
  bool kept_ = false;
  bool removalStarted_ = false;
  // Where this run's lines begin in the transfer log.
  qint64 logStart_ = 0;
};

// Runs theProject with a status model of its own.
void RunTransfer(FerrywingState& app);

}  // namespace ferrywing
