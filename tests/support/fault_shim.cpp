// Loaded with LD_PRELOAD into a child that runs one file operation: counts
// the file system calls the operation makes once the child arms it
// (qm_fault_arm), and at the call numbered QM_FAULT_AT either kills the
// process before the call is made (QM_FAULT_ACTION=kill), stops it there
// (QM_FAULT_ACTION=stop: SIGSTOP, and the call is made once it is continued,
// so a test can act between two of its calls) or fails the call
// without making it (QM_FAULT_ACTION=fail) with the errno QM_FAULT_ERRNO
// (EIO when unset; a close is made, as Linux closes a descriptor whose close
// reports an error), or fails that call and every one counted after it
// (QM_FAULT_ACTION=failfrom: a disk that stays full), or sends it SIGINT
// before the call (QM_FAULT_ACTION=interrupt: Ctrl+C). With QM_FAULT_LOG set, every
// counted call is written there, one a line: its number, name and the file
// it concerns. Calls made while unarmed pass straight through. With
// QM_FAULT_MATCH set (an extended regular expression over "name file", as
// the log writes a call) the shim is armed from the start, for a program
// that does not arm it itself, and only the calls that match are counted,
// logged and faulted. With QM_FAULT_NO_EXCHANGE set, every exchange of two
// names fails with EINVAL, as on a file system that has none, whatever else
// is injected.
#undef _FILE_OFFSET_BITS
#undef _FORTIFY_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <regex.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

extern "C" {

namespace {
int armed;
int inside;  // the shim's own log writes are not counted
long calls;
long failAt;
int killing;
int stopping;
int interrupting;
int failingOn;
int failWith = EIO;
int logFd = -1;
int matching;
regex_t match;

#define REAL(name) static decltype(&::name) real_##name
REAL(open);
REAL(open64);
REAL(openat);
REAL(openat64);
REAL(read);
REAL(write);
REAL(pread);
REAL(pread64);
REAL(pwrite);
REAL(pwrite64);
REAL(fsync);
REAL(fdatasync);
REAL(close);
REAL(rename);
REAL(renameat);
REAL(renameat2);
REAL(unlink);
REAL(unlinkat);
REAL(ftruncate);
REAL(ftruncate64);
REAL(mkstemp);
REAL(mkstemp64);
REAL(mkostemp);
REAL(fchmod);
REAL(chmod);
REAL(futimens);
REAL(flock);
REAL(fstat);
REAL(fstat64);

#define RESOLVE(name) real_##name = reinterpret_cast<decltype(&::name)>(dlsym(RTLD_NEXT, #name))

__attribute__((constructor)) void Start() {
  RESOLVE(open);
  RESOLVE(open64);
  RESOLVE(openat);
  RESOLVE(openat64);
  RESOLVE(read);
  RESOLVE(write);
  RESOLVE(pread);
  RESOLVE(pread64);
  RESOLVE(pwrite);
  RESOLVE(pwrite64);
  RESOLVE(fsync);
  RESOLVE(fdatasync);
  RESOLVE(close);
  RESOLVE(rename);
  RESOLVE(renameat);
  RESOLVE(renameat2);
  RESOLVE(unlink);
  RESOLVE(unlinkat);
  RESOLVE(ftruncate);
  RESOLVE(ftruncate64);
  RESOLVE(mkstemp);
  RESOLVE(mkstemp64);
  RESOLVE(mkostemp);
  RESOLVE(fchmod);
  RESOLVE(chmod);
  RESOLVE(futimens);
  RESOLVE(flock);
  RESOLVE(fstat);
  RESOLVE(fstat64);
  const char* at = getenv("QM_FAULT_AT");
  failAt = at ? atol(at) : 0;
  const char* action = getenv("QM_FAULT_ACTION");
  killing = action && strcmp(action, "kill") == 0;
  stopping = action && strcmp(action, "stop") == 0;
  interrupting = action && strcmp(action, "interrupt") == 0;
  failingOn = action && strcmp(action, "failfrom") == 0;
  const char* err = getenv("QM_FAULT_ERRNO");
  if (err && atoi(err) > 0) failWith = atoi(err);
  const char* only = getenv("QM_FAULT_MATCH");
  if (only && *only && regcomp(&match, only, REG_EXTENDED | REG_NOSUB) == 0) {
    matching = 1;
    armed = 1;
  }
  const char* log = getenv("QM_FAULT_LOG");
  // Never truncated: a program the child starts (a post-batch command)
  // loads the shim too, and must not wipe the calls logged before it.
  if (log && *log) logFd = real_open(log, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
}

const char* BaseName(const char* path) {
  if (!path) return "?";
  const char* slash = strrchr(path, '/');
  return slash ? slash + 1 : path;
}

void NameOfFd(int fd, char* name, size_t size) {
  char link[64];
  char target[PATH_MAX];
  snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  const ssize_t n = readlink(link, target, sizeof target - 1);
  if (n < 0) {
    snprintf(name, size, "fd %d", fd);
    return;
  }
  target[n] = 0;
  snprintf(name, size, "%s", BaseName(target));
}

// Counts a call; true when it is the one to fail with EIO. The kill comes
// before the call, so what the call would have done is not done.
int Fault(const char* call, const char* path, int fd) {
  if (!armed || inside) return 0;
  inside = 1;
  char name[PATH_MAX];
  if (logFd >= 0 || matching) {
    if (path)
      snprintf(name, sizeof name, "%s", BaseName(path));
    else
      NameOfFd(fd, name, sizeof name);
  }
  if (matching) {
    char subject[PATH_MAX + 32];
    snprintf(subject, sizeof subject, "%s %s", call, name);
    if (regexec(&match, subject, 0, nullptr, 0) != 0) {
      inside = 0;
      return 0;
    }
  }
  ++calls;
  if (logFd >= 0) {
    char line[PATH_MAX + 64];
    const int n = snprintf(line, sizeof line, "%ld %s %s\n", calls, call, name);
    if (n > 0 && real_write(logFd, line, size_t(n)) < 0) logFd = -1;
  }
  inside = 0;
  if (calls != failAt && !(failingOn && failAt > 0 && calls > failAt)) return 0;
  if (killing) kill(getpid(), SIGKILL);
  // As Ctrl+C on the terminal: the program's own handler runs, and the call
  // is made should it go on.
  if (interrupting) {
    kill(getpid(), SIGINT);
    return 0;
  }
  if (stopping) {
    kill(getpid(), SIGSTOP);
    return 0;
  }
  errno = failWith;
  return 1;
}

}  // namespace

void qm_fault_arm(int on) {
  armed = on;
}

#define MODE_ARG                               \
  mode_t mode = 0;                             \
  if (flags & (O_CREAT | O_TMPFILE)) {         \
    va_list args;                              \
    va_start(args, flags);                     \
    mode = mode_t(va_arg(args, unsigned int)); \
    va_end(args);                              \
  }

int open(const char* path, int flags, ...) {
  MODE_ARG
  if (Fault("open", path, -1)) return -1;
  return real_open(path, flags, mode);
}
int open64(const char* path, int flags, ...) {
  MODE_ARG
  if (Fault("open", path, -1)) return -1;
  return real_open64(path, flags, mode);
}
int openat(int dir, const char* path, int flags, ...) {
  MODE_ARG
  if (Fault("open", path, -1)) return -1;
  return real_openat(dir, path, flags, mode);
}
int openat64(int dir, const char* path, int flags, ...) {
  MODE_ARG
  if (Fault("open", path, -1)) return -1;
  return real_openat64(dir, path, flags, mode);
}
ssize_t read(int fd, void* buffer, size_t size) {
  if (Fault("read", nullptr, fd)) return -1;
  return real_read(fd, buffer, size);
}
ssize_t write(int fd, const void* buffer, size_t size) {
  if (Fault("write", nullptr, fd)) return -1;
  return real_write(fd, buffer, size);
}
ssize_t pread(int fd, void* buffer, size_t size, off_t at) {
  if (Fault("pread", nullptr, fd)) return -1;
  return real_pread(fd, buffer, size, at);
}
ssize_t pread64(int fd, void* buffer, size_t size, off64_t at) {
  if (Fault("pread", nullptr, fd)) return -1;
  return real_pread64(fd, buffer, size, at);
}
ssize_t pwrite(int fd, const void* buffer, size_t size, off_t at) {
  if (Fault("pwrite", nullptr, fd)) return -1;
  return real_pwrite(fd, buffer, size, at);
}
ssize_t pwrite64(int fd, const void* buffer, size_t size, off64_t at) {
  if (Fault("pwrite", nullptr, fd)) return -1;
  return real_pwrite64(fd, buffer, size, at);
}
int fsync(int fd) {
  if (Fault("fsync", nullptr, fd)) return -1;
  return real_fsync(fd);
}
int fdatasync(int fd) {
  if (Fault("fdatasync", nullptr, fd)) return -1;
  return real_fdatasync(fd);
}
int close(int fd) {
  if (Fault("close", nullptr, fd)) {
    real_close(fd);
    errno = failWith;
    return -1;
  }
  return real_close(fd);
}
int rename(const char* from, const char* to) {
  if (Fault("rename", to, -1)) return -1;
  return real_rename(from, to);
}
int renameat(int fromDir, const char* from, int toDir, const char* to) {
  if (Fault("rename", to, -1)) return -1;
  return real_renameat(fromDir, from, toDir, to);
}
int renameat2(int fromDir, const char* from, int toDir, const char* to, unsigned int flags) {
  if (Fault("rename", to, -1)) return -1;
  // As a file system that cannot exchange two names (NFS, SMB) answers.
  if ((flags & RENAME_EXCHANGE) != 0 && getenv("QM_FAULT_NO_EXCHANGE")) {
    errno = EINVAL;
    return -1;
  }
  return real_renameat2(fromDir, from, toDir, to, flags);
}
int unlink(const char* path) {
  if (Fault("unlink", path, -1)) return -1;
  return real_unlink(path);
}
int unlinkat(int dir, const char* path, int flags) {
  if (Fault("unlink", path, -1)) return -1;
  return real_unlinkat(dir, path, flags);
}
int ftruncate(int fd, off_t size) {
  if (Fault("ftruncate", nullptr, fd)) return -1;
  return real_ftruncate(fd, size);
}
int ftruncate64(int fd, off64_t size) {
  if (Fault("ftruncate", nullptr, fd)) return -1;
  return real_ftruncate64(fd, size);
}
int mkstemp(char* pattern) {
  if (Fault("mkstemp", pattern, -1)) return -1;
  return real_mkstemp(pattern);
}
int mkstemp64(char* pattern) {
  if (Fault("mkstemp", pattern, -1)) return -1;
  return real_mkstemp64(pattern);
}
int mkostemp(char* pattern, int flags) {
  if (Fault("mkstemp", pattern, -1)) return -1;
  return real_mkostemp(pattern, flags);
}
int fchmod(int fd, mode_t mode) {
  if (Fault("fchmod", nullptr, fd)) return -1;
  return real_fchmod(fd, mode);
}
int chmod(const char* path, mode_t mode) {
  if (Fault("chmod", path, -1)) return -1;
  return real_chmod(path, mode);
}
int futimens(int fd, const struct timespec times[2]) {
  if (Fault("futimens", nullptr, fd)) return -1;
  return real_futimens(fd, times);
}
int flock(int fd, int operation) {
  if (Fault("flock", nullptr, fd)) return -1;
  return real_flock(fd, operation);
}
int fstat(int fd, struct stat* info) {
  if (Fault("fstat", nullptr, fd)) return -1;
  return real_fstat(fd, info);
}
int fstat64(int fd, struct stat64* info) {
  if (Fault("fstat", nullptr, fd)) return -1;
  return real_fstat64(fd, info);
}

}  // extern "C"
