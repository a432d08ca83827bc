#pragma once
// The one way every program waits for a lock another station holds: the
// event loop runs meanwhile (a window repaints, Cancel is seen), the user
// is told what is waited for, and the wait ends after kLockWaitBound. What
// follows a wait that ran out is the caller's: a box that offers to wait
// again, given only once the caller's own locks are let go, or the failure
// of that document.

#include <QString>
#include <chrono>
#include <functional>

namespace platform::system {

class KernelLock;

// How long a writer waits for a document another station holds before it
// says so and lets the user (or, without one, the document) decide.
inline constexpr std::chrono::seconds kLockWaitBound{60};

// What a waiter tells its user. A window shows the text as a status text
// and clears it on the empty text that ends each wait; a program without
// one writes each text on standard error (the default).
using LockWaitNotice = std::function<void(const QString& text)>;

// Installs `notice` for this process while it lives; the one before it
// comes back at its end.
class LockWaitNoticeScope {
 public:
  explicit LockWaitNoticeScope(LockWaitNotice notice);
  ~LockWaitNoticeScope();
  LockWaitNoticeScope(const LockWaitNoticeScope&) = delete;
  LockWaitNoticeScope& operator=(const LockWaitNoticeScope&) = delete;

 private:
  LockWaitNotice previous_;
};

// Takes `lock`, waiting by the policy above while another holder has it;
// `what` names the document for the user. `runEvents`, where given, is the
// caller's own way of running the window's events (an engine's event
// pump); else the application's events are run on its thread. False when
// the bound passed.
bool WaitForLock(KernelLock& lock, const QString& what, std::chrono::milliseconds bound = kLockWaitBound,
                 const std::function<void()>& runEvents = {});

// The same policy for a lock of another kind (the local lock an outside
// program takes on a file): `tryTake` makes one try without waiting and
// says whether the lock is now held.
bool WaitForLock(const std::function<bool()>& tryTake, const QString& what,
                 std::chrono::milliseconds bound = kLockWaitBound, const std::function<void()>& runEvents = {});

// The words for a document another station holds.
QString HeldElsewhereText(const QString& what);

// How the waits' texts name files, while it lives: each text is given to
// `naming` before it is told (a program that reaches its files through
// folders it holds open names them as its user does). The one before it
// comes back at its end.
using LockWaitNaming = std::function<QString(const QString& text)>;
class LockWaitNamingScope {
 public:
  explicit LockWaitNamingScope(LockWaitNaming naming);
  ~LockWaitNamingScope();
  LockWaitNamingScope(const LockWaitNamingScope&) = delete;
  LockWaitNamingScope& operator=(const LockWaitNamingScope&) = delete;

 private:
  LockWaitNaming previous_;
};

}  // namespace platform::system
