#pragma once
// The lock every writer of a shared document takes: a lock file beside the
// document (LockFile, so it holds between stations over NFS and SMB), named
// after the document's name in lower case, so two spellings of one name on a
// case-folding share take the same lock.
//
// Within one process the lock is re-entrant on the thread that holds it: a
// release that holds a document while it decides and writes calls page
// writers that take the same lock again. Another thread of the process waits
// as another station does.

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace platform::system {

// The lock file of a document: ".<name in lower case>.qmlock" in the
// document's folder, the folder and a linked document resolved first.
QString DocumentLockPath(const QString& document);

class DocumentLock {
 public:
  // How long a holder may go without refreshing its lock before another
  // station takes it for one left by a station that stopped.
  static constexpr std::chrono::seconds kStaleAfter{600};
  // How long a writer waits for a document another station holds.
  static constexpr std::chrono::milliseconds kDefaultWait{std::chrono::minutes(5)};

  // Takes the document's lock, waiting while another holder has it and
  // calling `idle` between tries. Throws common::QmError (55, "File already
  // open", naming the holder) when it does not come within `wait`, or the
  // folder's error when the lock file cannot be made.
  explicit DocumentLock(const QString& document, std::chrono::milliseconds wait = kDefaultWait,
                        const std::function<void()>& idle = {});
  ~DocumentLock();
  DocumentLock(const DocumentLock&) = delete;
  DocumentLock& operator=(const DocumentLock&) = delete;

  // The lock file still carries this hold's token.
  bool StillHeld() const;
  // The text of a stale lock this hold broke, if it broke one (only for the
  // outermost hold of the process).
  const std::optional<QByteArray>& broken() const { return broken_; }
  // The broken lock's journal was acted on (LockFile::ForgetBroken).
  void ForgetBroken();
  // It could not be: the broken lock goes back in place of this hold, which
  // then holds nothing (LockFile::RestoreBroken).
  void RestoreBroken();
  // Lines of the holder's own kept in the lock file (LockFile::Note).
  void Note(const QStringList& lines);
  const QString& path() const { return path_; }

  struct Hold;

 private:
  QString path_;
  std::shared_ptr<Hold> hold_;
  std::optional<QByteArray> broken_;
};

}  // namespace platform::system
