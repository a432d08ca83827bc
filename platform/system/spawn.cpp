#include "platform/system/spawn.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QFile>
#include <thread>
#include <vector>

extern char** environ;

namespace platform {

SpawnResult SpawnAndWaitAtMost(const QStringList& args, std::chrono::milliseconds wait) {
  SpawnResult result;
  if (args.isEmpty()) return result;

  std::vector<QByteArray> storage;
  storage.reserve(args.size());
  for (const QString& a : args) storage.push_back(QFile::encodeName(a));
  std::vector<char*> argv;
  for (QByteArray& s : storage) argv.push_back(s.data());
  argv.push_back(nullptr);

  pid_t pid = 0;
  if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return result;
  result.started = true;

  const auto deadline = std::chrono::steady_clock::now() + wait;
  int status = 0;
  while (true) {
    const pid_t done = waitpid(pid, &status, WNOHANG);
    if (done == pid) {
      if (WIFEXITED(status)) {
        result.exitCode = WEXITSTATUS(status);
      } else {
        result.exitCode = 128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
      }
      return result;
    }
    if (done < 0 || std::chrono::steady_clock::now() >= deadline) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // Still running: the program stays open as long as it likes; a detached
  // thread collects its exit so it does not linger as a zombie.
  std::thread([pid] {
    int ignored = 0;
    waitpid(pid, &ignored, 0);
  }).detach();
  return result;
}

}  // namespace platform
