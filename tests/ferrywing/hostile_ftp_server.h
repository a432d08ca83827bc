#pragma once
// An FTP server on loopback that plays one control connection by a script,
// on blocking sockets in a thread of its own, so the client under test may
// be a child process (the program itself) or run on the test's event loop.
// Scripts play what a hostile or broken server does: endless replies, bytes
// without a line end, huge listings.

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QByteArray>
#include <QFile>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <algorithm>
#include <atomic>
#include <functional>
#include <thread>
#include <vector>

namespace ferrywing_test {

// A listening socket on a free loopback port, which goes into `port`.
inline int ListenOnLoopback(quint16& port) {
  const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address);
  ::listen(listener, 8);
  socklen_t length = sizeof address;
  ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
  port = ntohs(address.sin_port);
  return listener;
}

class HostileFtpServer {
 public:
  using Script = std::function<void(HostileFtpServer& server)>;

  explicit HostileFtpServer(Script script) : script_(std::move(script)) {
    listener_ = ListenOnLoopback(port_);
    thread_ = std::thread([this] {
      control_ = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (control_ < 0) return;
      script_(*this);
      ::close(control_);
      done_ = true;
    });
  }
  ~HostileFtpServer() {
    ::shutdown(listener_, SHUT_RDWR);
    thread_.join();
    ::close(listener_);
  }
  HostileFtpServer(const HostileFtpServer&) = delete;
  HostileFtpServer& operator=(const HostileFtpServer&) = delete;

  quint16 port() const { return port_; }
  bool done() const { return done_; }
  // The control connection (an HTTP script's only one).
  int control() const { return control_; }

  // Sends on the control connection (or `fd`); false once the client has
  // closed its end.
  bool Send(const QByteArray& bytes, int fd = -1) {
    if (fd < 0) fd = control_;
    for (qsizetype sent = 0; sent < bytes.size();) {
      const ssize_t n = ::send(fd, bytes.constData() + sent, size_t(bytes.size() - sent), MSG_NOSIGNAL);
      if (n <= 0) return false;
      sent += n;
      sentBytes += n;
    }
    return true;
  }
  // Sends `piece` again and again until the client closes or `limit` bytes
  // went out; whether the client closed first.
  bool SendUntilClosed(const QByteArray& piece, qint64 limit, int fd = -1) {
    const qint64 start = sentBytes;
    while (sentBytes - start < limit)
      if (!Send(piece, fd)) return true;
    return false;
  }
  // The next command line without its CR LF; empty at the end of the
  // connection.
  QString ReadCommand() {
    while (true) {
      const qsizetype end = buffer_.indexOf("\r\n");
      if (end >= 0) {
        const QString command = QString::fromUtf8(buffer_.left(end));
        buffer_.remove(0, end + 2);
        static const QRegularExpression port(QStringLiteral(R"(^PORT 127,0,0,1,(\d+),(\d+)$)"));
        const QRegularExpressionMatch m = port.match(command);
        if (m.hasMatch()) dataPort_ = m.captured(1).toInt() * 256 + m.captured(2).toInt();
        return command;
      }
      char chunk[4096];
      const ssize_t n = ::recv(control_, chunk, sizeof chunk, 0);
      if (n <= 0) return {};
      buffer_.append(chunk, n);
    }
  }
  // Connects to the port the last PORT named; -1 when that fails.
  int OpenData() const {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(quint16(dataPort_));
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
      ::close(fd);
      return -1;
    }
    return fd;
  }
  // A cooperative log-in and every command up to LIST answered as a server
  // would; true when LIST came (its data port is then known).
  bool LogInUntilList() {
    if (!Send("220 ready\r\n")) return false;
    for (QString command = ReadCommand(); !command.isEmpty(); command = ReadCommand()) {
      const QString verb = command.section(QLatin1Char(' '), 0, 0);
      if (verb == "LIST") return Send("150 here it comes\r\n");
      if (verb == "USER") Send("331 password please\r\n");
      if (verb == "PASS") Send("230 welcome\r\n");
      if (verb == "PWD") Send("257 \"/\" is the current directory\r\n");
      if (verb == "TYPE" || verb == "PORT") Send("200 OK\r\n");
    }
    return false;
  }

  // Answers as a cooperative server would, each listing empty, until the
  // client sends `verb`; true when it came (its whole line in lastCommand).
  bool ServeUntil(const QString& verb) {
    if (!Send("220 ready\r\n")) return false;
    for (QString command = ReadCommand(); !command.isEmpty(); command = ReadCommand()) {
      const QString got = command.section(QLatin1Char(' '), 0, 0);
      if (got == verb) {
        lastCommand = command;
        return true;
      }
      if (got == "USER") Send("331 password please\r\n");
      if (got == "PASS") Send("230 welcome\r\n");
      if (got == "PWD") Send("257 \"/\" is the current directory\r\n");
      if (got == "TYPE" || got == "PORT") Send("200 OK\r\n");
      if (got == "CWD") Send("250 OK\r\n");
      if (got == "QUIT") Send("221 bye\r\n");
      if (got == "LIST") {
        Send("150 here it comes\r\n");
        const int data = OpenData();
        if (data >= 0) ::close(data);
        Send("226 done\r\n");
      }
    }
    return false;
  }
  // Serves until STOR, takes the whole file and says 226, then answers SIZE
  // and MLST with the replies given (and QUIT) until the client closes.
  void StoreThenAnswerSizes(const QByteArray& sizeReply, const QByteArray& mlstReply) {
    if (!ServeUntil("STOR")) return;
    Send("150 go ahead\r\n");
    const int data = OpenData();
    Receive(data, qint64(1) << 40);
    ::close(data);
    Send("226 transfer complete\r\n");
    for (QString command = ReadCommand(); !command.isEmpty(); command = ReadCommand()) {
      if (command.startsWith("SIZE")) Send(sizeReply);
      if (command.startsWith("MLST")) Send(mlstReply);
      if (command.startsWith("QUIT")) Send("221 bye\r\n");
    }
  }
  // Reads up to `limit` bytes from `fd`, fewer when it closes first.
  static QByteArray Receive(int fd, qint64 limit) {
    QByteArray got;
    char chunk[16384];
    while (got.size() < limit) {
      const ssize_t n = ::recv(fd, chunk, size_t(std::min<qint64>(sizeof chunk, limit - got.size())), 0);
      if (n <= 0) break;
      got.append(chunk, n);
    }
    return got;
  }

  std::atomic<qint64> sentBytes{0};
  QString lastCommand;

 private:
  Script script_;
  int listener_ = -1;
  int control_ = -1;
  quint16 port_ = 0;
  int dataPort_ = 0;
  QByteArray buffer_;
  std::atomic<bool> done_{false};
  std::thread thread_;
};

// A program run to its end with its standard error in a file, and what the
// system counted of it: the exit status and its largest resident size.
struct ProgramRun {
  int status = -1;
  long maxResidentKiB = 0;
  QByteArray errors;
};

inline ProgramRun RunProgramMeasured(const QString& program, const QStringList& arguments, const QString& errorFile,
                                     const std::function<void(pid_t)>& started = {}) {
  std::vector<QByteArray> bytes{QFile::encodeName(program)};
  for (const QString& argument : arguments) bytes.push_back(argument.toUtf8());
  std::vector<char*> argv;
  for (QByteArray& b : bytes) argv.push_back(b.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 2, QFile::encodeName(errorFile).constData(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0600);
  QByteArrayList environment{"QT_QPA_PLATFORM=offscreen"};
  for (const char* keep : {"HOME", "PATH", "XDG_RUNTIME_DIR", "XDG_CONFIG_HOME"})
    if (qEnvironmentVariableIsSet(keep)) environment << QByteArray(keep) + '=' + qgetenv(keep);
  std::vector<char*> envp;
  for (QByteArray& e : environment) envp.push_back(e.data());
  envp.push_back(nullptr);
  ProgramRun run;
  pid_t pid = 0;
  if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) return run;
  posix_spawn_file_actions_destroy(&actions);
  if (started) started(pid);
  int status = 0;
  rusage usage{};
  if (::wait4(pid, &status, 0, &usage) == pid) {
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.maxResidentKiB = usage.ru_maxrss;
  }
  QFile errors(errorFile);
  if (errors.open(QIODevice::ReadOnly)) run.errors = errors.readAll();
  return run;
}

}  // namespace ferrywing_test
