#pragma once
// The transfer run of a project: gathers the files of every file set, runs
// each transfer in comList order, shows progress in the status model,
// writes the transfer log, removes the files of the sets marked for it and
// ends with the finished dialog. The first failure ends the run with its
// message.

#include <QFile>
#include <QSet>
#include <QString>
#include <memory>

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
  // Seconds of silence the run's clients accept.
  qint32 clientTimeOut = 30;

  qint16 transferCount() const { return transferCount_; }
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
  void SendPending(const PendingMail& pending, const MailSettings& settings, bool prepare);
  void WriteDraft(const QString& folder, const QByteArray& data);
  // A mailed file counts whole; its list item shows "Sent".
  void StepFileProgress(qint64 bytes);
  // The file-set step: the status texts and the list of the set's files.
  const FileInfoList& BeginFileSet(const QString& setName, qsizetype position, qsizetype count);
  void SelectFile(const fwFileInfo& file);
  void LogFileResult(const QString& path, bool ok, const QString& error = QString());
  void AddProgress(qint64 bytes);
  void RemoveFiles();
  void RemoveFilesOf(fwFileGroup& set);
  void Finish();

  FerrywingState& app_;
  frmTransferStatus& status_;
  QFile log_;
  TransferSets sets_;
  ByteTotals sizeSet_;
  ByteTotals comTotals_;
  qint16 transferCount_ = 0;
  qint16 lastTransferType_ = 0;
  qint64 overallTotal_ = 0;
  qint64 overallSent_ = 0;
  qint64 comTotal_ = 0;
  qint64 comSent_ = 0;
  qint64 setTotal_ = 0;
  qint64 setSent_ = 0;
  // Files that a transfer of this run did not send: the removal keeps them.
  QSet<QString> notSent_;
};

// Runs theProject with a status model of its own.
void RunTransfer(FerrywingState& app);

}  // namespace ferrywing
