#include "ferrywing/engine/transfer_run.h"

#include <sys/stat.h>

#include <QDir>
#include <QFileInfo>
#include <QHostAddress>
#include <QHostInfo>
#include <QUuid>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <deque>
#include <utility>
#include <vector>

#include "common/error_numbers.h"
#include "common/file_identity.h"
#include "common/file_tools.h"
#include "common/file_trust.h"
#include "common/name_bytes.h"
#include "common/owner_file.h"
#include "common/qm_error.h"
#include "common/text_file.h"
#include "ferrywing/engine/email_transfer.h"
#include "ferrywing/engine/ferrywing_state.h"
#include "ferrywing/engine/file_group.h"
#include "ferrywing/engine/ftp_transfer.h"
#include "ferrywing/engine/listed_folders.h"
#include "ferrywing/engine/mail_settings.h"
#include "ferrywing/engine/project.h"
#include "ferrywing/engine/webdav_transfer.h"
#include "ferrywing/protocols/ftp_reply.h"
#include "platform/mail/mail_message.h"
#include "platform/system/shell_open.h"

namespace ferrywing {

namespace {

// Ends the run with its message; `dialog` when the finished dialog follows
// in a run that is not hidden.
struct RunFailure {
  QString message;
  bool dialog;
};

QString NumberAndDescription(const common::QmError& e) {
  return QString::number(e.number()) + QStringLiteral(": ") + e.description();
}

// A failure while gathering, with where it met it: the component and the
// entry or set it was at.
// The cause the failure gave (the folder, the walk's reason, the system's
// own text) follows, without a second copy of the description.
common::QmError GatheringError(const common::QmError& e, const QString& component, const QString& what) {
  QString cause = e.detail();
  const QString repeated = e.description() + QStringLiteral(": ");
  if (cause.startsWith(repeated)) cause.remove(0, repeated.size());
  QString where = QStringLiteral("GetTransferSets.") + component + QStringLiteral(": ") + what;
  if (!cause.isEmpty() && cause != what) where += QStringLiteral(": ") + cause;
  return common::QmError(e.number(), e.description(), e.path(), where);
}

// A bar takes sent over total in whole percent, halves to the even
// neighbour; a bar without a total or outside 0 to 100 stays as it is.
void SetBar(int& bar, qint64 sent, qint64 total) {
  if (total == 0) return;
  const double value = std::nearbyint(double(sent) / double(total) * 100.0);
  if (value < 0 || value > 100) return;
  bar = int(value);
}

// The folder and pattern of a pattern entry, and whether it searches the
// subfolders ("... /R").
struct PatternEntry {
  QString folder;
  QString pattern;
  bool recurse;
};
PatternEntry SplitPatternEntry(const QString& entry) {
  const bool recurse = entry.endsWith(QLatin1String(" /R"));
  const QString text = recurse ? entry.left(entry.lastIndexOf(QLatin1Char(' '))) : entry;
  const qsizetype cut = std::max(text.lastIndexOf(QLatin1Char('/')), text.lastIndexOf(QLatin1Char('\\')));
  return PatternEntry{cut < 0 ? QString() : text.left(cut), text.mid(cut + 1), recurse};
}

// The port of an FTP component as a number; a text that is none is a type
// mismatch, a number past the port range an overflow.
quint16 PortOf(const QString& text) {
  bool ok = false;
  const int port = text.trimmed().toInt(&ok);
  if (!ok) throw common::QmError(common::kTypeMismatch, common::DescriptionOf(common::kTypeMismatch));
  if (port < 0 || port > 65535) throw common::QmError(common::kOverflow, common::DescriptionOf(common::kOverflow));
  return quint16(port);
}

// A remote path as a server takes it: "." and ".." resolved (".." above the
// root stays at the root) and a run of "/" taken as one.
QString PlainRemotePath(const QString& path) {
  QStringList parts;
  for (const QString& part : path.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
    if (part == QLatin1String(".")) continue;
    if (part == QLatin1String("..")) {
      if (!parts.isEmpty()) parts.removeLast();
      continue;
    }
    parts.append(part);
  }
  return QLatin1Char('/') + parts.join(QLatin1Char('/'));
}

// Every address by which the server is known, each with its port: the one
// the connection reached and those its name resolves to. Any loopback
// address is this machine, and an IPv4 address is one text in either form.
// The user is no part of it: two accounts may write one folder.
QStringList ServerKeys(const QString& host, const QHostAddress& peer, quint16 port) {
  QList<QHostAddress> addresses{peer};
  addresses += QHostInfo::fromName(host).addresses();
  QStringList keys;
  for (const QHostAddress& address : addresses) {
    if (address.isNull()) continue;
    bool v4 = false;
    const quint32 ipv4 = address.toIPv4Address(&v4);
    const QString text = address.isLoopback() ? QStringLiteral("loopback")
                         : v4                 ? QHostAddress(ipv4).toString()
                                              : address.toString();
    const QString key = text + QLatin1Char(':') + QString::number(port);
    if (!keys.contains(key)) keys.append(key);
  }
  return keys;
}

// The host of a WebDAV component's "host", "host:port", "[v6]" or
// "[v6]:port".
QString HostPart(const QString& remoteHost) {
  if (remoteHost.startsWith(QLatin1Char('['))) return remoteHost.mid(1, remoteHost.indexOf(QLatin1Char(']')) - 1);
  if (remoteHost.count(QLatin1Char(':')) == 1) return remoteHost.left(remoteHost.indexOf(QLatin1Char(':')));
  return remoteHost;
}

// A reason as one log line: the line breaks a server's reply ends with go.
QString LogText(QString text) {
  while (text.endsWith(QLatin1Char('\n')) || text.endsWith(QLatin1Char('\r'))) text.chop(1);
  return text;
}

}  // namespace

TransferRun::TransferRun(FerrywingState& app, frmTransferStatus& fStatus) : app_(app), status_(fStatus) {}

TransferRun::~TransferRun() = default;

qint64 TransferRun::GetComSize(const FileInfoList& fileCol) {
  qint64 total = 0;
  for (const auto& file : fileCol) total += file.item.fileSize;
  return total;
}

TransferSets TransferRun::GetTransferSets(ByteTotals& sizeSet) {
  TransferSets result;
  common::EventPump& pump = app_.services.pump();
  for (auto& entry : app_.theProject->comList) {
    if (entry.item->GetType() != kFileSetComponent) continue;
    auto& set = static_cast<fwFileGroup&>(*entry.item);
    if (set.Options.bLoadFilesFromIndex) set.AddIdxFilesPreTransfer();
    FileInfoList files;
    // At least a file an entry: a long list of files is not held twice
    // while it grows.
    files.Reserve(set.fileList.Count());
    for (const auto& file : set.fileList) {
      const QString& path = file.item;
      try {
        if (!IsFileEntry(path)) {
          const PatternEntry pattern = SplitPatternEntry(path);
          FindFiles(pattern.folder, pattern.recurse, pattern.pattern, files, pump, &skipped_);
        } else {
          AddFoundFile(files, path, ListedFile(path));
        }
      } catch (const common::QmError& e) {
        throw GatheringError(e, set.name, path);
      }
      pump.Yield();
    }
    sizeSet.Add(set.name, GetComSize(files));
    result.Add(set.name, std::move(files));
  }

  overallTotal_ = 0;
  comTotals_.Clear();
  for (auto& entry : app_.theProject->comList) {
    const qint16 type = entry.item->GetType();
    if (type == kFileSetComponent) continue;
    ++transferCount_;
    qint64 total = 0;
    const auto addSets = [&](const NameList& setNames) {
      for (const auto& setName : setNames) {
        if (!sizeSet.Contains(setName.item)) {
          throw GatheringError(
              common::QmError(common::kInvalidArgument, common::DescriptionOf(common::kInvalidArgument)),
              entry.item->name, QStringLiteral("no file set is named ") + setName.item);
        }
        total += sizeSet.Item(setName.item);
      }
    };
    if (type == kEmailComponent) {
      addSets(static_cast<fwEmailTransfer&>(*entry.item).fileSets);
    } else {
      const auto& dirs = dynamic_cast<const DestinationDirs&>(*entry.item);
      for (const auto& dir : dirs.destDirs) addSets(dirs.destDirFileSets.Item(dir.item));
    }
    comTotals_.Add(entry.item->name, total);
    overallTotal_ += total;
  }
  return result;
}

void TransferRun::performTransfer() {
  transferCount_ = 0;
  status_.lblOverallStatus = QStringLiteral("Gathering Files and Information for Transfer");
  status_.lblComStatus.clear();
  try {
    try {
      sets_ = GetTransferSets(sizeSet_);
    } catch (const common::QmError& e) {
      const QString message = e.detail().isEmpty()
                                  ? NumberAndDescription(e)
                                  : NumberAndDescription(e) + QStringLiteral(" (") + e.detail() + QLatin1Char(')');
      // The log still says what became of the files the run was to remove.
      if (app_.theProject->Options.bLogging) {
        try {
          OpenLog();
          LogFailure(message);
        } catch (const RunFailure&) {
        }
      }
      throw RunFailure{message, true};
    }
    overallSent_ = 0;
    if (app_.theProject->Options.bLogging) OpenLog();
    // What gathering left out was not sent; the run goes on with the rest.
    for (const SkippedFile& file : skipped_)
      LogFileResult(file.path, false, QStringLiteral("Not sent: ") + file.reason);
    int ordinal = 0;
    for (auto& entry : app_.theProject->comList) {
      if (entry.item->GetType() != kFileSetComponent) RunComponent(*entry.item, ++ordinal);
    }
    try {
      RemoveFiles();
    } catch (const common::QmError& e) {
      // Reported as an error of the last transfer run.
      if (lastTransferType_ == kFtpComponent) throw RunFailure{QStringLiteral("FTP Error: ") + e.description(), false};
      if (lastTransferType_ == kEmailComponent) {
        throw RunFailure{QStringLiteral("Email Error: ") + e.description(), false};
      }
      throw RunFailure{NumberAndDescription(e), true};
    }
    Finish();
  } catch (const RunFailure& failure) {
    const bool logOpened = log_.isOpen();
    KeepAllAfterFailure();
    CloseLog();
    ReportError(app_, failure.message);
    if (failure.dialog && !app_.bHideMode) {
      // Only this run's lines: earlier runs' successes would hide the failure.
      if (logOpened) dlgFinished.ReadLog(app_.theProject->Options.logFileName, logStart_);
      dlgFinished.shown = true;
    }
  }
  CloseLog();
  if (failed_ || kept_) app_.transferFailed = true;
}

void TransferRun::RunComponent(Component& component, int ordinal) {
  status_.lblOverallStatus =
      QStringLiteral("Currently transferring %1 (%2 of %3)").arg(component.name).arg(ordinal).arg(transferCount_);
  comTotal_ = comTotals_.Item(component.name);
  comSent_ = 0;
  lastTransferType_ = component.GetType();
  switch (component.GetType()) {
    case kFtpComponent: try { RunFtp(static_cast<fwFTPTransfer&>(component));
      } catch (const common::QmError& e) {
        throw RunFailure{QStringLiteral("FTP Error: ") + e.description(), false};
      }
      break;
    case kWebDavComponent: RunWebDav(static_cast<fwWebDAVTransfer&>(component)); break;
    case kEmailComponent: try { RunEmail(static_cast<fwEmailTransfer&>(component));
      } catch (const common::QmError& e) {
        throw RunFailure{QStringLiteral("Email Error: ") + e.description(), false};
      }
      break;
    default: break;
  }
}

void TransferRun::RunFtp(fwFTPTransfer& ftp) {
  LogLine(ftp.name + QStringLiteral(":") + ftp.ftpHost);
  objFTPClient = std::make_unique<fwFTPClient>(app_.services.pump());
  fwFTPClient& client = *objFTPClient;
  client.InitSockets(status_.RichTextBox1);
  client.HostName = ftp.ftpHost;
  const quint16 port = PortOf(ftp.portNumber);
  client.portNumber = port;
  client.userName = ftp.userName;
  client.password = ftp.password;
  client.TimeOut = clientTimeOut;
  client.MinimumRate = clientMinimumRate;
  client.OnTransferProgress = [this](qint16 percentDone, qint64 bytesSent) {
    objFTPClient_OnTransferProgress(percentDone, bytesSent);
  };
  const auto check = [this, &client](int result) {
    if (result == 1) return;
    LogFailure(client.strSocketError);
    throw RunFailure{client.strSocketError, true};
  };
  check(client.Connect());
  const QStringList server = ServerKeys(ftp.ftpHost, client.peerAddress(), port);
  // Where the server is: a relative folder is entered from the one before.
  QString folder = PlainRemotePath(client.rootDirectory);
  for (const auto& dir : ftp.destDirs) {
    check(client.ChangeDirectory(dir.item));
    LogLine(dir.item + QStringLiteral("  "));
    const NameList& setNames = ftp.destDirFileSets.Item(dir.item);
    folder = PlainRemotePath(dir.item.startsWith(QLatin1Char('/')) ? dir.item : folder + QLatin1Char('/') + dir.item);
    qsizetype position = 0;
    for (const auto& setName : setNames) {
      qsizetype row = 0;
      for (const auto& file : BeginFileSet(setName.item, ++position, setNames.Count())) {
        SelectFile(row++);
        const QString& path = file.item.filePath;
        const QString remoteName = FileNameFromPath(path);
        // No FTP command carries such a name: refused here, as a source
        // that cannot be sent is, it costs the run no more than its file.
        if (!ftp::IsSafeForCommand(remoteName)) {
          LogFileResult(path, false,
                        QStringLiteral("Not sent: its name holds a line break or a NUL character, which no FTP "
                                       "command can carry."));
          continue;
        }
        if (!ClaimRemotePath(server, PlainRemotePath(folder + QLatin1Char('/') + remoteName), path)) continue;
        const SourceFile source(file.item);
        if (Refused(source, path)) continue;
        NoteSending(path, source.identity());
        const int result = client.UploadFile(source.handle(), remoteName);
        LogFileResult(path, result == 1, client.strSocketError);
        if (result != 1) throw RunFailure{client.strSocketError, true};
        CheckArrival(path, client.sentSize(), client.storedSize(), client.storedSizeUnknown());
      }
    }
  }
  check(client.QuitSession());
  check(client.CloseConnection());
}

void TransferRun::RunWebDav(fwWebDAVTransfer& webdav) {
  LogLine(webdav.name + QStringLiteral(":") + webdav.remoteHost);
  objWDClient = std::make_unique<fwWebDAVClient>(app_.services.pump());
  fwWebDAVClient& client = *objWDClient;
  client.InitSockets(status_.RichTextBox1);
  client.HostName = webdav.remoteHost;
  client.userName = webdav.userName;
  client.password = webdav.password;
  client.bUseSSL = webdav.Options.bUseSSL;
  client.TimeOut = clientTimeOut;
  client.MinimumRate = clientMinimumRate;
  client.OnTransferProgress = [this](qint16 percentDone, qint64 bytesSent) {
    objWDClient_OnTransferProgress(percentDone, bytesSent);
  };
  const auto check = [this, &client](int result) {
    if (result == 1) return;
    LogFailure(client.strSocketError);
    throw RunFailure{client.strSocketError, true};
  };
  try {
    for (const auto& dir : webdav.destDirs) {
      check(client.Connect());
      const QStringList server = ServerKeys(HostPart(webdav.remoteHost), client.peerAddress(), client.peerPort());
      check(client.AuthDir(dir.item));
      LogLine(dir.item + QStringLiteral("  "));
      const NameList& setNames = webdav.destDirFileSets.Item(dir.item);
      qsizetype position = 0;
      for (const auto& setName : setNames) {
        qsizetype row = 0;
        for (const auto& file : BeginFileSet(setName.item, ++position, setNames.Count())) {
          SelectFile(row++);
          const QString& path = file.item.filePath;
          QString remote = dir.item + FileNameFromPath(path);
          remote.replace(QLatin1Char(' '), QLatin1Char('_'));
          if (!ClaimRemotePath(server, PlainRemotePath(remote), path)) continue;
          const SourceFile source(file.item);
          if (Refused(source, path)) continue;
          NoteSending(path, source.identity());
          const int result = client.PutFile(source.handle(), remote);
          LogFileResult(path, result == 1, client.strSocketError);
          if (result != 1) throw RunFailure{client.strSocketError, true};
          CheckArrival(path, client.sentSize(), client.storedSize(), client.storedSizeUnknown());
        }
      }
      check(client.CloseConnection());
    }
  } catch (const common::QmError& e) {
    throw RunFailure{e.number() < 1 ? client.strSocketError : NumberAndDescription(e), true};
  }
}

// One message on its way: the text filled for its first file and the files
// attached so far.
struct TransferRun::PendingMail {
  fwEmailInfo info;
  std::vector<fwFileInfo> files;
  std::vector<qsizetype> rows;  // each file's row in the status list
  std::vector<QByteArray> bytes;  // each file as it was read at its turn
};

std::optional<QByteArray> TransferRun::ReadForMail(const SourceFile& source, const QString& path) {
  try {
    QByteArray bytes = source.ReadAll();
    if (bytes.size() != source.identity().size) {
      LogFileResult(path, false, QStringLiteral("Not sent: it changed while it was read"));
      return std::nullopt;
    }
    NoteSending(path, source.identity());
    return bytes;
  } catch (const common::QmError& e) {
    LogFileResult(path, false, QStringLiteral("Not sent: ") + e.detail());
    return std::nullopt;
  }
}

void TransferRun::RunEmail(fwEmailTransfer& email) {
  LogLine(email.name);
  // A log the command line named that could not be read keeps its reason
  // for each file below.
  if (email.Options.bMatchNMerge && !email.Options.indexFileName.isEmpty()) {
    email.LoadIndexInformation(email.Options.indexFileName, true);
  }
  const MailSettings settings = ReadMailSettings();
  qsizetype position = 0;
  for (const auto& setName : email.fileSets) {
    LogLine(setName.item + QStringLiteral("  "));
    const FileInfoList& files = BeginFileSet(setName.item, ++position, email.fileSets.Count());
    if (email.Options.bMatchNMerge) {
      fwEmailInfo& own = email.infoFileSets.Item(setName.item);
      own.bLimitType = true;
      own.iNumber = 1;
      own.lSize = 1024;
    }
    const fwEmailInfo info = email.infoFileSets.Item(setName.item);
    const bool prepare = email.Options.bSendMail;
    const qint64 limit = qint64(info.lSize) * 1024;
    PendingMail pending;
    pending.info = info;  // the size limit's first message: the set's own text
    qint64 total = 0;
    if (info.bLimitType && info.iNumber < 1) {
      throw common::QmError(common::kDivisionByZero, common::DescriptionOf(common::kDivisionByZero));
    }
    qsizetype row = -1;
    for (const auto& file : files) {
      SelectFile(++row);
      const qint64 size = FileSizeOf(file.item.filePath);
      if (!info.bLimitType && size > limit) {
        throw RunFailure{QStringLiteral("Email Error:\r\n%1(%2) is greater in size than the size limit(%3)")
                             .arg(file.item.filePath)
                             .arg(size)
                             .arg(info.lSize),
                         true};
      }
      // Without its index log, or with a side text that is a link or a
      // pipe, a file fails with the reason.
      if (email.Options.bMatchNMerge && !email.indexError().isEmpty()) {
        LogFileResult(file.item.filePath, false,
                      QStringLiteral("Not sent: the index log could not be read: ") + email.indexError());
        continue;
      }
      // The file is opened and read at its turn, and its side text read
      // through the very folder descriptor it was opened in: a folder
      // swapped meanwhile can give neither the operator's private files.
      const SourceFile source(file.item);
      if (Refused(source, file.item.filePath)) continue;
      fwEmailInfo copy = info;
      bool filled = false;
      try {
        filled = email.ReplaceInformation(file.item.filePath, copy, source.folderHandle());
      } catch (const common::QmError& e) {
        LogFileResult(file.item.filePath, false, QStringLiteral("Not sent: ") + e.description());
        continue;
      }
      if (!filled) {
        LogFileResult(file.item.filePath, false);
        continue;
      }
      std::optional<QByteArray> bytes = ReadForMail(source, file.item.filePath);
      if (!bytes) continue;
      copy.sBody += QStringLiteral("\r\n");
      if (info.bLimitType) {
        if (pending.files.empty()) pending.info = copy;
        pending.files.push_back(file.item);
        pending.files.back().fileSize = size;
        pending.rows.push_back(row);
        pending.bytes.push_back(std::move(*bytes));
        if (qsizetype(pending.files.size()) >= info.iNumber) {
          SendPending(std::move(pending), settings, prepare);
          pending = PendingMail{};
        }
        continue;
      }
      if (total + size > limit && !pending.files.empty()) {
        SendPending(std::move(pending), settings, false);
        pending = PendingMail{};
        pending.info = copy;
        total = 0;
      }
      pending.files.push_back(file.item);
      pending.files.back().fileSize = size;
      pending.rows.push_back(row);
      pending.bytes.push_back(std::move(*bytes));
      total += size;
    }
    if (!pending.files.empty()) SendPending(std::move(pending), settings, prepare);
  }
}

void TransferRun::SendPending(PendingMail pending, const MailSettings& settings, bool prepare) {
  platform::mail::MailMessage message;
  for (size_t k = 0; k < pending.files.size(); ++k) {
    message.attachments << pending.files[k].filePath;
    message.attachmentData << pending.bytes[k];
  }
  if (pending.files.empty()) return;
  try {
    message.from = settings.sender;
    message.to = SplitRecipients(pending.info.sTo);
    message.subject = pending.info.sSubject;
    message.body = pending.info.sBody;
    const QByteArray data = platform::mail::ComposeMessage(message);
    if (prepare) {
      WriteDraft(settings.draftsFolder, data);
    } else {
      platform::mail::SmtpServer server = settings.server;
      server.timeOut = clientTimeOut;
      server.minimumRate = clientMinimumRate;
      platform::mail::SendMessage(server, message.from, message.to, data, [this] { app_.services.pump().Yield(); });
    }
  } catch (const common::QmError& e) {
    // No success line for mail that did not go: every file of it fails.
    for (const fwFileInfo& file : pending.files) LogFileResult(file.filePath, false, e.description());
    throw RunFailure{QStringLiteral("Email Error: ") + e.description(), false};
  }
  for (size_t k = 0; k < pending.files.size(); ++k) {
    status_.selectedIndex = pending.rows[k];
    StepFileProgress(pending.files[k].fileSize);
    LogFileResult(pending.files[k].filePath, true);
    // A draft is on this machine only: no mail server took the file.
    if (prepare) Keep(pending.files[k].filePath, QStringLiteral("it went only into a draft message; no mail was sent"));
  }
}

void TransferRun::WriteDraft(const QString& folder, const QByteArray& data) {
  if (!QDir().mkpath(folder)) {
    throw common::QmError(common::kPathFileAccessError, common::DescriptionOf(common::kPathFileAccessError), folder);
  }
  QFile draft(folder + QStringLiteral("/") + QUuid::createUuid().toString(QUuid::WithoutBraces) +
              QStringLiteral(".eml"));
  if (!draft.open(QIODevice::NewOnly) || draft.write(data) != data.size() || !draft.flush()) {
    throw common::QmError(common::kPathFileAccessError, common::DescriptionOf(common::kPathFileAccessError),
                          draft.fileName(), draft.errorString());
  }
  draft.close();
  // The desktop's mail program shows it where there is a desktop.
  if (!app_.bHideMode && (qEnvironmentVariableIsSet("DISPLAY") || qEnvironmentVariableIsSet("WAYLAND_DISPLAY"))) {
    platform::system::ShellOpen(draft.fileName());
  }
}

void TransferRun::StepFileProgress(qint64 bytes) {
  AddProgress(bytes);
  status_.SetSelectedProgress(QStringLiteral("Sent"));
  SetBar(status_.ProgressBar3, setSent_, setTotal_);
  SetBar(status_.ProgressBar2, comSent_, comTotal_);
  SetBar(status_.ProgressBar1, overallSent_, overallTotal_);
}

const FileInfoList& TransferRun::BeginFileSet(const QString& setName, qsizetype position, qsizetype count) {
  status_.ClearList();
  status_.lblComStatus = QStringLiteral("Transferring %1 (%2 of %3)").arg(setName).arg(position).arg(count);
  setTotal_ = sizeSet_.Item(setName);
  setSent_ = 0;
  const FileInfoList& files = sets_.Item(setName);
  // Nobody sees the list of a hidden run.
  if (app_.bHideMode) return files;
  status_.ListView1.reserve(size_t(files.Count()));
  for (const auto& file : files) {
    status_.ListView1.push_back(
        TransferListItem{file.item.filePath + QStringLiteral("F"), file.item.filePath, QString()});
  }
  return files;
}

void TransferRun::SelectFile(qsizetype row) {
  status_.selectedIndex = row;
  app_.services.pump().Yield();
}

void TransferRun::LogFileResult(const QString& path, bool ok, const QString& error) {
  if (ok) {
    sent_[path].arrived = true;
    LogLine(QStringLiteral("    Transfer of ") + path + QStringLiteral(" succeeded."));
    return;
  }
  failed_ = true;
  Keep(path, QStringLiteral("it was not sent"));
  // A mailed file whose message kept a placeholder fails without a text.
  const QString line = QStringLiteral("    Transfer of ") + path + QStringLiteral(" failed.");
  LogLine(line);
  if (!error.isEmpty()) LogLine(QStringLiteral("      ") + LogText(error));
}

void TransferRun::LogFailure(const QString& error) {
  failed_ = true;
  LogLine(QStringLiteral("    Failed: ") + LogText(error));
}

bool TransferRun::ClaimRemotePath(const QStringList& server, const QString& remotePath, const QString& source) {
  // Held as bytes, half the size of the text: one key a file.
  QList<QByteArray> keys;
  for (const QString& address : server)
    keys.append(common::NameBytes(common::CaseFoldedName(address + QLatin1Char('\n') + remotePath)));
  for (const QByteArray& key : keys) {
    const auto claimed = remoteSources_.constFind(key);
    // The same file sent twice to one place replaces itself: no clash.
    if (claimed == remoteSources_.constEnd() || claimed.value() == source) continue;
    const QString reason = QStringLiteral("two files of this run were to go to ") + remotePath;
    Keep(claimed.value(), reason);
    Keep(source, reason);
    LogFileResult(source, false,
                  QStringLiteral("Not sent: ") + claimed.value() + QStringLiteral(" was sent to ") + remotePath +
                      QStringLiteral(" in this run."));
    return false;
  }
  for (const QByteArray& key : keys) remoteSources_.insert(key, source);
  return true;
}

void TransferRun::CheckArrival(const QString& path, qint64 sentSize, qint64 storedSize, const QString& unknown) {
  if (storedSize < 0) {
    // The doubt stands under the line that says it was sent, whether or not
    // the file was to be removed: a reader of the log must not take it as
    // known to be whole.
    const QString doubt = QStringLiteral("it may not have arrived whole: ") + unknown;
    LogLine(QStringLiteral("      ") + doubt.left(1).toUpper() + doubt.mid(1));
    Keep(path, doubt);
    return;
  }
  const SentFile& file = sent_[path];
  if (!file.identity || file.identity->size != sentSize) Keep(path, QStringLiteral("it changed after it was sent"));
}

void TransferRun::NoteSending(const QString& path, const FileIdentity& identity) {
  SentFile& file = sent_[path];
  if (!file.noted) {
    file.noted = true;
    file.identity = identity;
    return;
  }
  // Sent again (to another folder) as another file, or changed: no one
  // sending holds what is there now.
  if (file.identity != identity) Keep(path, QStringLiteral("it changed after it was sent"));
}

bool TransferRun::Refused(const SourceFile& source, const QString& path) {
  if (source.isOpen()) return false;
  LogFileResult(path, false, QStringLiteral("Not sent: ") + source.refused());
  return true;
}

void TransferRun::Keep(const QString& path, const QString& reason) {
  SentFile& file = sent_[path];
  if (file.keepReason.isEmpty()) file.keepReason = reason;
}

QString TransferRun::KeepReason(const QString& path) const {
  const auto found = sent_.constFind(path);
  const QString notSent = QStringLiteral("no transfer of this run sent it");
  if (found == sent_.constEnd()) return notSent;
  if (!found->keepReason.isEmpty()) return found->keepReason;
  if (!found->arrived) return notSent;
  // What arrived is the file as it was read; anything written since, or a
  // file put in its place, would be lost with it. The removal compares the
  // identity recorded here, through the folder's descriptor.
  if (!found->noted || !found->identity) return QStringLiteral("it changed after it was sent");
  return {};
}

void TransferRun::AddProgress(qint64 bytes) {
  comSent_ += bytes;
  setSent_ += bytes;
  overallSent_ += bytes;
}

void TransferRun::objFTPClient_OnTransferProgress(qint16 percentDone, qint64 bytesSent) {
  AddProgress(bytesSent);
  status_.SetSelectedProgress(QString::number(percentDone) + QStringLiteral("%"));
  SetBar(status_.ProgressBar3, setSent_, setTotal_);
  SetBar(status_.ProgressBar2, comSent_, comTotal_);
  SetBar(status_.ProgressBar1, overallSent_, overallTotal_);
}

void TransferRun::objWDClient_OnTransferProgress(qint16 percentDone, qint64 bytesSent) {
  objFTPClient_OnTransferProgress(percentDone, bytesSent);
}

void TransferRun::OpenLog() {
  const fwProjOptions& options = app_.theProject->Options;
  // Only the user's own log goes, and only while its name holds the file
  // looked at: anything else there is named by the open below and left.
  // Its name is the bytes given, made full from the working folder as the
  // system gives it.
  const QString logName = AbsoluteAsGiven(options.logFileName);
  struct stat old {};
  if (options.bOverwriteLog && ::lstat(common::NameBytes(logName).constData(), &old) == 0 &&
      common::IsOwnFile(old)) {
    if (const int err = common::RemoveTheFileRead(logName, common::IdentityOf(old));
        err != 0 && err != ENOENT && err != common::kEntryChanged)
      throw RunFailure{QStringLiteral("Log File Error: ") + QString::fromLocal8Bit(std::strerror(err)), false};
  }
  // The default log in the user's state folder is made with its folder.
  if (options.logFileName == StateLogFileName()) {
    const QString folder = common::FolderOfEntry(logName);
    struct stat info {};
    if (::stat(common::NameBytes(folder).constData(), &info) != 0) QDir().mkpath(folder);
  }
  // The log names hosts, users and paths: its owner's alone, and never
  // written through a link put in its place.
  log_.setFileName(logName);
  if (const QString refused = common::OpenOwnerOnlyForAppend(log_); !refused.isEmpty()) {
    throw RunFailure{QStringLiteral("Log File Error: ") + refused, false};
  }
  logStart_ = log_.size();
}

void TransferRun::CloseLog() {
  if (log_.isOpen()) log_.close();
}

void TransferRun::LogLine(const QString& line) {
  if (!log_.isOpen()) return;
  // Escaped whole, names and reasons alike: a line break in a name would
  // make a line of its own, and a byte that is no text or a "\" would show
  // one name as another. Each line is written as one.
  log_.write(common::EncodeText(common::ShownName(line) + QStringLiteral("\r\n")));
}

void TransferRun::RemoveFiles() {
  removalStarted_ = true;
  std::optional<common::QmError> firstError;
  for (auto& entry : app_.theProject->comList) {
    if (entry.item->GetType() != kFileSetComponent) continue;
    auto& set = static_cast<fwFileGroup&>(*entry.item);
    if (set.Options.bRemoveFiles) RemoveFilesOf(set, firstError);
  }
  // Every set had its turn; the first file that could not go is the error.
  if (firstError) throw *firstError;
}

void TransferRun::KeepAllAfterFailure() {
  if (removalStarted_) return;
  for (auto& entry : app_.theProject->comList) {
    if (entry.item->GetType() != kFileSetComponent) continue;
    auto& set = static_cast<fwFileGroup&>(*entry.item);
    if (!set.Options.bRemoveFiles) continue;
    LogLine(QStringLiteral("---Removing ") + set.name);
    for (const auto& file : set.fileList) {
      struct stat info {};
      if (!IsFileEntry(file.item) || ::stat(common::NameBytes(file.item).constData(), &info) != 0) continue;
      kept_ = true;
      LogLine(QStringLiteral("  -Kept ") + file.item + QStringLiteral(": the run failed before the removal"));
    }
  }
}

void TransferRun::RemoveFilesOf(fwFileGroup& set, std::optional<common::QmError>& firstError) {
  LogLine(QStringLiteral("---Removing ") + set.name);
  // Each file's line in entry order: its reason to stay, or empty when it
  // is to go.
  std::vector<std::pair<QString, QString>> steps;
  std::vector<FileToDelete> doomed;
  steps.reserve(size_t(set.fileList.Count()));
  doomed.reserve(size_t(set.fileList.Count()));
  // The ways of files no gathering listed, found now; held until the
  // removal ends, as `doomed` points into them.
  std::deque<ListedWay> foundNow;
  // The reason a file that was to go stays.
  const auto cannotRemove = [&](const QString& path, const QString& detail) {
    kept_ = true;
    if (!firstError) {
      firstError.emplace(common::kPathFileAccessError, common::DescriptionOf(common::kPathFileAccessError), path,
                         detail);
    }
    return QStringLiteral("it could not be removed: ") + detail;
  };
  const FileInfoList& gathered = sets_.Item(set.name);
  for (const auto& file : set.fileList) {
    const QString& path = file.item;
    if (!IsFileEntry(path)) continue;
    // The entry is looked at where the removal will reach it: through the
    // folder at the end of the way it was sent by, never by its path again.
    const fwFileInfo* listed = gathered.Find(path);
    const ListedWay& way = listed ? listed->way : foundNow.emplace_back(WayToNamedFile(path));
    struct stat entry {};
    int cause = 0;
    QString refused;
    const bool found = EntryAlongWay(path, way, entry, cause, refused);
    if (!found && cause == ENOENT) continue;  // nothing there to keep
    // Regular files only: never a folder, never through a symbolic link.
    QString reason;
    if (!found) {
      reason = KeepReason(path);
      if (reason.isEmpty() && cause == kWayChanged)
        reason = QStringLiteral("its folder is no longer the one it was sent from");
      if (reason.isEmpty()) {
        steps.emplace_back(path, cannotRemove(path, QString::fromLocal8Bit(std::strerror(cause))));
        continue;
      }
    } else if (S_ISLNK(entry.st_mode)) {
      reason = QStringLiteral("it is a symbolic link");
    } else if (!S_ISREG(entry.st_mode)) {
      reason = QStringLiteral("it is not a regular file");
    } else {
      reason = KeepReason(path);
    }
    if (!reason.isEmpty()) {
      kept_ = true;
      steps.emplace_back(path, reason);
      continue;
    }
    // A read-only file is not forced.
    if ((entry.st_mode & S_IWUSR) == 0) {
      steps.emplace_back(path, cannotRemove(path, QStringLiteral("it is read-only")));
      continue;
    }
    steps.emplace_back(path, QString());
    // Removed through the folder reached the way it was sent by.
    doomed.push_back(FileToDelete{path, *sent_[path].identity, &way});
  }
  const std::vector<int> errors = DeleteFiles(doomed, app_.services.pump());
  size_t next = 0;
  for (auto& [path, reason] : steps) {
    if (reason.isEmpty()) {
      const int error = errors[next++];
      if (error == 0) {
        LogLine(QStringLiteral("  -Deleted ") + path);
        continue;
      }
      if (error == kFileChanged) {
        kept_ = true;
        LogLine(QStringLiteral("  -Kept ") + path + QStringLiteral(": it changed after it was sent"));
        continue;
      }
      if (error == kFolderChanged) {
        kept_ = true;
        LogLine(QStringLiteral("  -Kept ") + path + QStringLiteral(": its folder is no longer the one it was sent from"));
        continue;
      }
      reason = cannotRemove(path, QString::fromLocal8Bit(std::strerror(error)));
    }
    LogLine(QStringLiteral("  -Kept ") + path + QStringLiteral(": ") + reason);
  }
}

void TransferRun::Finish() {
  const fwProjOptions& options = app_.theProject->Options;
  if (!options.bLogging) {
    app_.services.prompter().Message(QStringLiteral("Finished Transferring"), kProgramTitle);
    return;
  }
  CloseLog();
  // A hidden run shows no dialog: the whole log, every earlier run's lines
  // with it, would be read into memory for nobody.
  dlgFinished.shown = !app_.bHideMode;
  if (dlgFinished.shown) dlgFinished.ReadLog(options.logFileName);
}

void RunTransfer(FerrywingState& app) {
  frmTransferStatus status;
  TransferRun run(app, status);
  run.performTransfer();
}

}  // namespace ferrywing
