// Ferrywing's cost as a run grows: the program itself in a hidden run
// ("/run /hide /remove") of a project whose file set names each of many
// small files, sent by WebDAV into the test Apache that scripts/servers/apache
// starts (its QM_WEBDAV_* variables must be set), once with 2,000 files and
// once with 20,000. For each run: peak_mb, the program's peak resident
// memory, and cpu_s, its processor time (user and system), from the kernel's
// account of the process once it ended. ratio_peak is the large run's peak
// over the small one's, which stays near 1 when the program keeps little
// beyond the list of files (the goal is at most 1.5); ratio_cpu the large
// run's processor time per file over the small one's.
//
//   ferrywing_scale [--program PATH] [--run-small N] [--run-large N]
//
// --program names another build of the program, to set two side by side.

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <cstdio>
#include <optional>
#include <vector>

#include "bench/upload_bench.h"

namespace {

struct DavServer {
  QString host;
  int port = 0;
  QString user;
  QString password;
  QString root;
};

QString Option(const QStringList& args, const QString& name, const QString& fallback) {
  const qsizetype at = args.indexOf(name);
  return at >= 0 && at + 1 < args.size() ? args[at + 1] : fallback;
}

// A project of one file set naming each file, with its removal, and one
// WebDAV transfer into `remote`; readable by its owner only, as it holds the
// password.
bool WriteProject(const DavServer& server, const QStringList& paths, const QString& remote, const QString& log,
                  const QString& path) {
  QStringList lines{log,
                    QStringLiteral("True"),
                    QStringLiteral("False"),
                    QStringLiteral("<1:S>"),
                    QStringLiteral("True"),
                    QStringLiteral("False"),
                    QString(),
                    QStringLiteral("False"),
                    QString()};
  for (const QString& file : paths) lines << QStringLiteral("<file>") + file + QStringLiteral("</file>");
  lines << QStringLiteral("</1:S>") << QStringLiteral("<3:WebDAVTransfer1>") << QStringLiteral("False")
        << QStringLiteral("%1:%2").arg(server.host).arg(server.port) << server.user << server.password
        << QStringLiteral("<dir>") << remote << QStringLiteral("<fs>") << QStringLiteral("S")
        << QStringLiteral("</fs>") << QStringLiteral("</dir>") << QStringLiteral("</3:WebDAVTransfer1>");
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
  file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
  return file.write((lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n")).toUtf8()) > 0;
}

struct RunCost {
  double peakMb = 0;
  double cpuSeconds = 0;
};

// The program's hidden run of `count` files of 512 bytes, each removed once
// sent; nothing when it failed, a file did not arrive or one stayed.
std::optional<RunCost> MeasureRun(const QString& program, const DavServer& server, int count, const QString& work) {
  const QString folder = work + QStringLiteral("/run-%1").arg(count);
  const QStringList paths = bench::MakeRunFiles(folder, count);
  if (paths.size() != count) return std::nullopt;
  ::sync();
  const QString remote =
      QStringLiteral("/dav") + bench::MakeRemoteFolder(server.root + QStringLiteral("/dav"), "scale") + "/";
  const QString log = work + QStringLiteral("/run-%1.log").arg(count);
  const QString project = work + QStringLiteral("/run.fwf");
  if (!WriteProject(server, paths, remote, log, project)) return std::nullopt;

  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.remove(QStringLiteral("DISPLAY"));
  env.remove(QStringLiteral("WAYLAND_DISPLAY"));
  env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
  std::vector<QByteArray> envBytes, argBytes{QFile::encodeName(program), QFile::encodeName(project), "/run", "/hide",
                                             "/remove"};
  for (const QString& entry : env.toStringList()) envBytes.push_back(entry.toUtf8());
  std::vector<char*> argv, envp;
  for (QByteArray& arg : argBytes) argv.push_back(arg.data());
  argv.push_back(nullptr);
  for (QByteArray& entry : envBytes) envp.push_back(entry.data());
  envp.push_back(nullptr);
  // The kernel's account of this one child: its own peak and time.
  const pid_t child = ::fork();
  if (child == 0) {
    ::execve(argv[0], argv.data(), envp.data());
    ::_exit(127);
  }
  int status = 0;
  rusage usage{};
  if (child < 0 || ::wait4(child, &status, 0, &usage) != child) return std::nullopt;
  const qsizetype arrived = QDir(server.root + remote).entryList(QDir::Files).size();
  const qsizetype left = QDir(folder).entryList(QDir::Files).size();
  QDir(folder).removeRecursively();
  QDir(server.root + remote).removeRecursively();
  QFile::remove(log);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || arrived != count || left != 0) {
    std::fprintf(stderr, "ferrywing_scale: the run of %d files failed (status %d, %lld arrived, %lld left)\n", count,
                 status, static_cast<long long>(arrived), static_cast<long long>(left));
    return std::nullopt;
  }
  const auto seconds = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
  return RunCost{double(usage.ru_maxrss) / 1024.0, seconds(usage.ru_utime) + seconds(usage.ru_stime)};
}

}  // namespace

int main(int argc, char* argv[]) {
  QCoreApplication app(argc, argv);
  const QStringList args = app.arguments();
  const DavServer server{qEnvironmentVariable("QM_WEBDAV_HOST"), qEnvironmentVariableIntValue("QM_WEBDAV_PORT"),
                         qEnvironmentVariable("QM_WEBDAV_USER"), qEnvironmentVariable("QM_WEBDAV_PASSWORD"),
                         qEnvironmentVariable("QM_WEBDAV_ROOT")};
  if (server.host.isEmpty() || server.port == 0 || server.root.isEmpty()) {
    std::fprintf(stderr, "ferrywing_scale: start the test Apache (scripts/servers/apache) and set its QM_WEBDAV_* "
                         "variables\n");
    return 2;
  }
  const QString program = Option(args, QStringLiteral("--program"), QStringLiteral(FERRYWING_EXE));
  const int small = Option(args, QStringLiteral("--run-small"), QStringLiteral("2000")).toInt();
  const int large = Option(args, QStringLiteral("--run-large"), QStringLiteral("20000")).toInt();
  QTemporaryDir work;
  const std::optional<RunCost> smallRun = MeasureRun(program, server, small, work.path());
  if (!smallRun) return 1;
  const std::optional<RunCost> largeRun = MeasureRun(program, server, large, work.path());
  if (!largeRun) return 1;
  std::printf("run_small_files=%d\n", small);
  std::printf("run_small_peak_mb=%.1f\n", smallRun->peakMb);
  std::printf("run_small_cpu_s=%.3f\n", smallRun->cpuSeconds);
  std::printf("run_large_files=%d\n", large);
  std::printf("run_large_peak_mb=%.1f\n", largeRun->peakMb);
  std::printf("run_large_cpu_s=%.3f\n", largeRun->cpuSeconds);
  std::printf("ratio_peak=%.3f\n", largeRun->peakMb / smallRun->peakMb);
  std::printf("ratio_cpu=%.3f\n", (largeRun->cpuSeconds / large) / (smallRun->cpuSeconds / small));
  return 0;
}
