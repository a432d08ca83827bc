/*
 * Polls for a lock until it is taken or a time bound passes, keeping the window's events running
 * and telling the user what is waited for. Both forms of WaitForLock end in one loop, which
 * reports through Tell. Tell uses a notice and a naming function kept process-wide under one
 * mutex; the scope classes swap these in and put the former ones back.
 */
#include "platform/system/lock_wait.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <cstdio>
#include <mutex>
#include <utility>

#include "platform/system/lock_file.h"

namespace platform::system {
namespace {

std::mutex& NoticeMutex() {
  static std::mutex mutex;
  return mutex;
}

LockWaitNotice& CurrentNotice() {
  static LockWaitNotice notice;
  return notice;
}

LockWaitNaming& CurrentNaming() {
  static LockWaitNaming naming;
  return naming;
}

// Both functions are copied under the mutex and called after it is released, so a callback may
// itself open or close a scope without deadlock. The empty text that ends a wait skips the naming
// and prints nothing on standard error.
void Tell(const QString& told) {
  LockWaitNotice notice;
  LockWaitNaming naming;
  {
    const std::lock_guard<std::mutex> guard(NoticeMutex());
    notice = CurrentNotice();
    naming = CurrentNaming();
  }
  const QString text = naming && !told.isEmpty() ? naming(told) : told;
  if (notice) {
    notice(text);
  } else if (!text.isEmpty()) {
    std::fprintf(stderr, "%s\n", qUtf8Printable(text));
    std::fflush(stderr);
  }
}

// The window's events, on the window's thread only: a worker thread that
// waits just sleeps.
void RunEvents() {
  QCoreApplication* app = QCoreApplication::instance();
  if (app && QThread::currentThread() == app->thread()) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

}  // namespace

LockWaitNoticeScope::LockWaitNoticeScope(LockWaitNotice notice) {
  const std::lock_guard<std::mutex> guard(NoticeMutex());
  // Scopes must end in the reverse order of their making, or an older notice is put back over a
  // newer one.
  previous_ = std::exchange(CurrentNotice(), std::move(notice));
}

LockWaitNoticeScope::~LockWaitNoticeScope() {
  const std::lock_guard<std::mutex> guard(NoticeMutex());
  CurrentNotice() = std::move(previous_);
}

LockWaitNamingScope::LockWaitNamingScope(LockWaitNaming naming) {
  const std::lock_guard<std::mutex> guard(NoticeMutex());
  previous_ = std::exchange(CurrentNaming(), std::move(naming));
}

LockWaitNamingScope::~LockWaitNamingScope() {
  const std::lock_guard<std::mutex> guard(NoticeMutex());
  CurrentNaming() = std::move(previous_);
}

QString HeldElsewhereText(const QString& what) {
  return QStringLiteral("another station or program is writing %1").arg(what);
}

bool WaitForLock(KernelLock& lock, const QString& what, std::chrono::milliseconds bound,
                 const std::function<void()>& runEvents) {
  return WaitForLock([&lock] { return lock.TryTake(); }, what, bound, runEvents);
}

bool WaitForLock(const std::function<bool()>& tryTake, const QString& what, std::chrono::milliseconds bound,
                 const std::function<void()>& runEvents) {
  if (tryTake()) return true;
  // With a bound of zero the single try above decides, and the user is told nothing.
  if (bound.count() <= 0) return false;
  // Whole seconds, rounded up: a wait that began a moment late still says
  // the bound.
  const qint64 seconds = (bound.count() + 999) / 1000;
  // A bound of 1500 ms is told as 2 seconds: (1500 + 999) / 1000.
  Tell(QStringLiteral("Waiting for %1: another station or program is writing it (at most %2 seconds).")
           .arg(what)
           .arg(seconds));
  QElapsedTimer waited;
  waited.start();
  bool taken = false;
  // The bound is checked only between rounds, and each round runs events and sleeps before it
  // tries, so the last try can fall somewhat after the bound.
  while (!taken && !waited.hasExpired(bound.count())) {
    if (runEvents)
      runEvents();
    else
      RunEvents();
    QThread::msleep(20);
    taken = tryTake();
  }
  Tell(QString());
  return taken;
}

}  // namespace platform::system
