#include "quillmark/engine/batch/batch_second.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <memory>

#include <QFile>
#include <QFileInfo>
#include <QTime>

#include "common/file_identity.h"
#include "common/file_tools.h"
#include "common/file_trust.h"
#include "common/name_bytes.h"
#include "common/owner_file.h"
#include "common/text_file.h"
#include "platform/system/document_lock.h"
#include "quillmark/engine/batch/log_folder_lock.h"
#include "quillmark/engine/names/batch_names.h"

namespace quillmark {
namespace {

const QString kSecondForm = QStringLiteral("yyyy-MM-dd@HHmmss");

QDateTime ToWholeSecond(const QDateTime& time) {
  return QDateTime(time.date(), QTime(time.time().hour(), time.time().minute(), time.time().second()));
}

// The register is shared by every account that logs to the folder: made
// 0666 as the folder's lock file is, and written in place, for in a sticky
// folder no account may rename over another's file.
constexpr mode_t kRegisterMode = 0666;
// A register holds one second's text; anything longer is not one.
constexpr qint64 kRegisterMaxBytes = 64;
// Stations' clocks differ a little; a second given out further ahead than
// this is no station's batch (a clock set wrong, a planted file), and
// following it would carry every later batch there with it.
constexpr qint64 kMostAheadSeconds = 10 * 60;

class OpenRegister {
 public:
  explicit OpenRegister(const QString& path) {
    const QByteArray name = common::NameBytes(path);
    // Not common::OpenInSharedFolder: the register is made here with O_EXCL
    // and its shared mode, and a refused one is a reason to go on with the
    // station's own clock, not an error. The same rules hold all the same.
    // Non-blocking only so that a planted pipe is refused, not waited on.
    fd_ = ::open(name.constData(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd_ < 0 && errno == ENOENT) {
      fd_ = ::open(name.constData(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, kRegisterMode);
      if (fd_ >= 0) ::fchmod(fd_, kRegisterMode);
    }
    if (fd_ < 0) {
      const int error = errno;
      struct stat info {};
      const bool there = ::lstat(name.constData(), &info) == 0;
      if (error == ELOOP || (there && S_ISLNK(info.st_mode)))
        why_ = QStringLiteral("%1 is a symbolic link (made by %2); it is not followed")
                   .arg(path, common::AccountName(info.st_uid));
      else if (there)
        why_ = QStringLiteral("%1 (owner %2, mode %3) cannot be written: %4")
                   .arg(path, common::AccountName(info.st_uid))
                   .arg(info.st_mode & 07777, 4, 8, QLatin1Char('0'))
                   .arg(QString::fromLocal8Bit(std::strerror(error)));
      else
        why_ = QStringLiteral("%1: %2").arg(path, QString::fromLocal8Bit(std::strerror(error)));
      return;
    }
    struct stat info {};
    const bool seen = ::fstat(fd_, &info) == 0;
    // A hard link carries its victim's owner and mode: one another account
    // made to a file of the user's would have that file read, cut and made
    // 0666 here. Only a file with one link is a register (common::IsSharedFile).
    if (seen && S_ISREG(info.st_mode) && !common::IsSharedFile(info)) {
      why_ = common::WhyNotSharedFile(path, info);
      Close();
      return;
    }
    if (!seen || !S_ISREG(info.st_mode) || info.st_size > kRegisterMaxBytes) {
      why_ = QStringLiteral("%1 (owner %2) is not a register of batch seconds")
                 .arg(path, common::AccountName(info.st_uid));
      Close();
      return;
    }
    // One made before the register was shared gets the shared mode from the
    // account that owns it.
    if (info.st_uid == ::geteuid() && (info.st_mode & 07777) != kRegisterMode) ::fchmod(fd_, kRegisterMode);
  }
  ~OpenRegister() { Close(); }
  OpenRegister(const OpenRegister&) = delete;
  OpenRegister& operator=(const OpenRegister&) = delete;

  // Why the register cannot be used; empty when it can.
  const QString& why() const { return why_; }

  QByteArray Read() const {
    QByteArray text(kRegisterMaxBytes, '\0');
    const ssize_t got = ::pread(fd_, text.data(), size_t(text.size()), 0);
    return got > 0 ? text.left(got) : QByteArray();
  }

  bool Write(const QByteArray& text) const {
    return ::pwrite(fd_, text.constData(), size_t(text.size()), 0) == ssize_t(text.size()) &&
           ::ftruncate(fd_, text.size()) == 0;
  }

 private:
  void Close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }
  int fd_ = -1;
  QString why_;
};

// The last second the register gave out; invalid when there is none or it
// lies too far after `from`.
QDateTime LastGivenOut(const QByteArray& text, const QDateTime& from) {
  const QDateTime last = QDateTime::fromString(QString::fromLatin1(text.trimmed()), kSecondForm);
  if (!last.isValid() || last > from.addSecs(kMostAheadSeconds)) return {};
  return last;
}

}  // namespace

const QString kBatchSecondRegister = QStringLiteral(".quillmark-batch-second");

namespace {

// A folder whose register gives seconds out, and how its lock is taken.
struct RegisterFolder {
  common::HeldFile folder;
  QString called;  // "log folder", "output folder": for the messages
  std::function<std::unique_ptr<platform::system::DocumentLock>(const common::HeldFile& path)> lock;
};

// The first whole second from `from` on that the folder's register has not
// given out, now recorded there as given out. When the register cannot be
// used the second is `from`'s, the user is told once, and `claimed` is set
// false; the batch is never stopped for it.
QDateTime ClaimInRegister(QuillmarkState& qm, const RegisterFolder& where, const QDateTime& from, bool& claimed) {
  QDateTime second = ToWholeSecond(from);
  claimed = true;
  const QString& folder = where.folder.ToOpen();
  const common::HeldFile heldPath = where.folder.Entry(kBatchSecondRegister);
  // The texts below are told through AsNamed.
  const QString& path = heldPath.ToOpen();
  QString why;
  // The register's lock was held past the wait: told in words of its own.
  QString held;
  bool lockFailed = false;
  struct stat info {};
  const QByteArray name = common::NameBytes(path);
  // A link, pipe or device under the register's name is nobody's register:
  // it goes when it may (the folder's owner's, or one of this account's),
  // removed as itself, never followed, and only while it is still no
  // regular file (a register put there since stays).
  if (::lstat(name.constData(), &info) == 0 && !S_ISREG(info.st_mode) && !S_ISDIR(info.st_mode))
    common::RemoveFileInIf(folder, kBatchSecondRegister,
                           [](const struct stat& now) { return !S_ISREG(now.st_mode) && !S_ISDIR(now.st_mode); });
  if (::lstat(name.constData(), &info) == 0 && S_ISLNK(info.st_mode)) {
    // A link under the register's name is nobody's register; no lock is
    // taken on one.
    why = QStringLiteral("%1 is a symbolic link (made by %2); it is not followed")
              .arg(path, common::AccountName(info.st_uid));
  } else {
    try {
      // The folder's lock (its lock file, never the register).
      const auto lock = where.lock(heldPath);
      const OpenRegister reg(path);
      why = reg.why();
      if (why.isEmpty()) {
        if (const QDateTime last = LastGivenOut(reg.Read(), second); last.isValid() && last >= second)
          second = last.addSecs(1);
        if (!reg.Write(second.toString(kSecondForm).toLatin1() + "\r\n"))
          why = QStringLiteral("%1 could not be written: %2").arg(path, QString::fromLocal8Bit(std::strerror(errno)));
      }
    } catch (const platform::system::DocumentBusy&) {
      // A stopped station, or an account that holds the whole lock file:
      // the batch is not given up for a number.
      held = QStringLiteral("The %4's lock (%1) was held by another station or program for longer than %2 "
                            "seconds, so the batch-second register %3 could not be read.  This batch goes on with "
                            "the second of its own clock, which a batch of another station started in the same "
                            "second may share: its batch ID then names both.")
                 .arg(platform::system::DocumentLockPath(path))
                 .arg(qint64(platform::system::kLockWaitBound.count()))
                 .arg(path, where.called);
    } catch (const common::QmError& e) {
      why = QStringLiteral("%1 could not be locked: %2").arg(path, e.detail().isEmpty() ? e.description() : e.detail());
      lockFailed = true;
    }
  }
  if (why.isEmpty() && held.isEmpty()) return second;
  claimed = false;
  // A folder this account may not write: no register can be locked or made
  // there, whoever removes what, so the folder is what is named.
  // The folder and the reason first: what the operator can mend.
  if (held.isEmpty() && (lockFailed || ::lstat(name.constData(), &info) != 0)) {
    if (const QString cannot = common::WhyFolderCannotBeWritten(folder); !cannot.isEmpty())
      held = QStringLiteral("%1.  As the %2, it keeps no batch-second register, so batches of stations started in "
                            "the same second may share their batch ID.")
                 .arg(cannot, where.called);
  }
  // Told once the lock is let go. The batch goes on with its own clock's
  // second: a station started in the same second may then share it.
  if (held.isEmpty())
    held = QStringLiteral("The batch-second register %1: batches of stations started in the same second may share "
                          "their batch ID.  Once its owner (or the %2's) removes it, the next batch makes it "
                          "anew, shared by every account.")
               .arg(why, where.called);
  qm.services.prompter().Message(qm.AsNamed(held), QStringLiteral("Batch Log"), common::MsgButtons::OK,
                                 common::MsgIcon::Exclamation);
  return ToWholeSecond(from);
}

RegisterFolder LogRegister(QuillmarkState& qm) {
  return {qm.Held(qm.job.LogFolder), QStringLiteral("log folder"),
          [&qm](const common::HeldFile& path) { return LockInLogFolder(qm, path); }};
}

RegisterFolder OutputRegister(QuillmarkState& qm) {
  return {qm.Held(qm.OutputFolder()), QStringLiteral("output folder"), [&qm](const common::HeldFile& path) {
            return std::make_unique<platform::system::DocumentLock>(path.ToOpen(), qm.AsNamed(path));
          }};
}

// Rounds of the two registers' agreement before the batch gives up on it;
// each round moves the second on, which only a burst of stations does.
constexpr int kAgreementRounds = 16;

}  // namespace

QDateTime ClaimLogSecond(QuillmarkState& qm, const QDateTime& from, bool* claimed) {
  if (claimed) *claimed = true;
  const common::HeldFile folder = qm.Held(qm.job.LogFolder);
  if (folder.IsEmpty() || !common::CreateFolderPath(folder.ToOpen())) return ToWholeSecond(from);
  bool given = true;
  const QDateTime second = ClaimInRegister(qm, LogRegister(qm), from, given);
  if (claimed) *claimed = given;
  return second;
}

QDateTime ClaimBatchSecond(QuillmarkState& qm, const QDateTime& from, bool* claimed) {
  // The folders the run holds, once it holds them.
  const QString log = qm.Held(qm.job.LogFolder).ToOpen();
  const QString output = qm.Held(qm.OutputFolder()).ToOpen();
  const bool logThere = !log.isEmpty() && common::CreateFolderPath(log);
  const bool outputThere = !output.isEmpty() && common::CreateFolderPath(output);
  // A log folder that is the output folder (or reaches the same register
  // another way) has one register: claimed twice, it would give each claim
  // the second after the other's and the two would never agree.
  if (logThere && outputThere &&
      (common::SameFile(log, output) || common::SameFile(common::JoinPath(log, kBatchSecondRegister),
                                                         common::JoinPath(output, kBatchSecondRegister))))
    return ClaimLogSecond(qm, from, claimed);
  bool inLog = logThere;
  bool inOutput = outputThere;
  bool agreed = false;
  QDateTime second = ToWholeSecond(from);
  // The log folder's register first, then the output folder's from the
  // second it gave, and on until both give the same one.
  if (logThere) second = ClaimInRegister(qm, LogRegister(qm), second, inLog);
  for (int round = 0; outputThere && round < kAgreementRounds; ++round) {
    bool given = true;
    const QDateTime out = ClaimInRegister(qm, OutputRegister(qm), second, given);
    inOutput = given;
    if (!given) break;
    if (out == second || !inLog) {
      second = out;
      agreed = true;
      break;
    }
    const QDateTime again = ClaimInRegister(qm, LogRegister(qm), out, given);
    inLog = given;
    if (!given) {
      second = out;
      break;
    }
    second = again;
    if (again == out) {
      agreed = true;
      break;
    }
  }
  if (claimed) *claimed = logThere && outputThere && inLog && inOutput && agreed;
  return second;
}

void StartBatchAt(QuillmarkState& qm, const QDateTime& from) {
  // A new batch waits for the log folder again.
  qm.batch.LogFolderWaitRanOut = false;
  bool claimed = true;
  qm.batch.BatchStartTime = ClaimBatchSecond(qm, from, &claimed);
  qm.batch.BatchSecondUnclaimed = !claimed;
  qm.batch.CurrentBatchId = GetBatchName(qm, kBatchId);
}

void MoveToNextSecond(QuillmarkState& qm) {
  const QDateTime next = qm.batch.BatchStartTime.addSecs(1);
  if (!qm.batch.BatchSecondUnclaimed) {
    StartBatchAt(qm, next);
    return;
  }
  // The register could not be used for this batch: it is not waited on,
  // nor told of, again.
  qm.batch.BatchStartTime = ToWholeSecond(next);
  qm.batch.CurrentBatchId = GetBatchName(qm, kBatchId);
}

}  // namespace quillmark
