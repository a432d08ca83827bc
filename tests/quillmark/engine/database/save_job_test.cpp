// The job an update save's marks name, computed from the job's data source
// as every machine computes it: a table of spellings of one database (one
// job) and of different databases (two), on real files and links.

#include "quillmark/engine/database/save_job.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <map>

#include "platform/data/connection.h"
#include "platform/data/record_set.h"
#include "platform/imaging/page_file.h"
#include "quillmark/engine/database/save_marks.h"
#include "quillmark/engine/database/untaken_saves.h"
#include "tests/quillmark/engine/database/update_fixture.h"
#include "tests/quillmark/engine/driver/driver_fixture.h"

namespace {

// This machine's own host name.
QString OwnHostName() {
  char name[256] = {};
  EXPECT_EQ(::gethostname(name, sizeof name - 1), 0);
  return QString::fromLocal8Bit(name);
}

// What libpq reads from the environment beside the connection string.
const char* const kLibpqVariables[] = {"PGHOST", "PGPORT", "PGHOSTADDR", "PGSERVICE", "PGSERVICEFILE", "PGSYSCONFDIR"};

// The variables of kLibpqVariables a row sets; every other one unset.
using Environment = std::map<QByteArray, QByteArray>;

// kLibpqVariables set as given while the object lives, and put back after.
class LibpqEnvironment {
 public:
  explicit LibpqEnvironment(const Environment& set) {
    for (const char* name : kLibpqVariables) {
      if (qEnvironmentVariableIsSet(name)) saved_[name] = qgetenv(name);
      if (const auto value = set.find(name); value != set.end())
        qputenv(name, value->second);
      else
        qunsetenv(name);
    }
  }
  ~LibpqEnvironment() {
    for (const char* name : kLibpqVariables) {
      if (const auto value = saved_.find(name); value != saved_.end())
        qputenv(name, value->second);
      else
        qunsetenv(name);
    }
  }
  LibpqEnvironment(const LibpqEnvironment&) = delete;
  LibpqEnvironment& operator=(const LibpqEnvironment&) = delete;

 private:
  Environment saved_;
};

class SaveJobTest : public driver_testing::DriverTest {
 protected:
  QString JobOf(const QString& source, const Environment& environment = {}) {
    const LibpqEnvironment set(environment);
    qm.job.DbSource = source;
    return quillmark::SaveJobIdentity(qm);
  }
  std::string Lines(const QString& source, const Environment& environment = {}) {
    const LibpqEnvironment set(environment);
    return quillmark::NormalisedDataSource(source).toStdString();
  }
};

TEST_F(SaveJobTest, OneDatabaseIsOneJobHoweverItsSourceIsSpelled) {
  QDir().mkpath(Dir("db"));
  root.Write("db/docs.db", "");
  root.Write("db/other.db", "");
  ASSERT_TRUE(QFile::link(Dir("db"), Dir("link")));
  const QString db = Dir("db");
  qm.job.DbTable = QStringLiteral("Docs");
  const QString pg = QStringLiteral("Driver={PostgreSQL Unicode};Server=dbhost.example;Database=docs");
  const QString local = QStringLiteral("Driver={PostgreSQL Unicode};Server=localhost;Database=docs");
  struct Row {
    const char* name;
    QString first;
    QString second;
    bool oneJob;
  };
  const std::vector<Row> rows = {
      {"a doubled slash", db + "/docs.db", db + "//docs.db", true},
      {"a dot folder", db + "/docs.db", db + "/./docs.db", true},
      {"a folder reached through a link", db + "/docs.db", Dir("link") + "/docs.db", true},
      {"a path and its connection string", db + "/docs.db", "Driver={SQLite3};Database=" + db + "//docs.db", true},
      {"another file", db + "/docs.db", db + "/other.db", false},
      {"letter case of keys and host, default port, login, trailing ;", pg,
       "driver={PostgreSQL Unicode};SERVER=DBHost.Example;Port=5432;Database=docs;Uid=ann;Pwd={p;w};", true},
      {"another port", pg, "Driver={PostgreSQL Unicode};Server=dbhost.example;Port=5433;Database=docs", false},
      {"another database", pg, "Driver={PostgreSQL Unicode};Server=dbhost.example;Database=Docs", false},
      {"another host", pg, "Driver={PostgreSQL Unicode};Server=dbhost2.example;Database=docs", false},
      {"a port after the host", "Driver={FreeTDS};Server=DBHOST,1433;Database=docs",
       "Driver={FreeTDS};Server=dbhost;Database=docs", true},
      // The names of this machine's servers: each a server of its own, as
      // "localhost" may reach 127.0.0.1 or ::1.
      {"localhost and 127.0.0.1", local, "Driver={PostgreSQL Unicode};Server=127.0.0.1;Database=docs", false},
      {"localhost and ::1", local, "Driver={PostgreSQL Unicode};Server=::1;Port=5432;Database=docs", false},
      {"localhost and the machine's own name", local,
       "Driver={PostgreSQL Unicode};Server=" + OwnHostName() + ";Database=docs", false},
      {"::1 in two spellings", "Driver={PostgreSQL Unicode};Server=::1;Database=docs",
       "Driver={PostgreSQL Unicode};Server=0:0:0:0:0:0:0:1;Port=5432;Database=docs", true},
      {"the local server on another port", "Driver={PostgreSQL Unicode};Server=::1;Database=docs",
       "Driver={PostgreSQL Unicode};Server=::1;Port=5433;Database=docs", false},
      {"the local server and one of that name elsewhere", local, pg, false},
      {"SQL Server's tcp: form", "Driver={FreeTDS};Server=tcp:localhost,1433;Database=docs",
       "Driver={FreeTDS};Server=localhost;Database=docs", true},
      {"SQL Server's local names", "Driver={FreeTDS};Server=tcp:localhost,1433;Database=docs",
       "Driver={FreeTDS};Server=(local);Database=docs", false},
      {"SQL Server's local instance", "Driver={FreeTDS};Server=localhost\\SQLEXPRESS;Database=docs",
       "Driver={FreeTDS};Server=LocalHost\\sqlexpress;Database=docs", true},
      {"SQL Server's two local instances", "Driver={FreeTDS};Server=(local)\\A;Database=docs",
       "Driver={FreeTDS};Server=(local)\\B;Database=docs", false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(JobOf(row.first) == JobOf(row.second), row.oneJob) << Lines(row.first) << "\n / \n" << Lines(row.second);
  }
  // Another table is another job.
  const QString docs = JobOf(pg);
  qm.job.DbTable = QStringLiteral("Docs2");
  EXPECT_NE(JobOf(pg), docs);
}

// This machine's own addresses as the system lists them.
QStringList OwnAddresses() {
  QProcess hostname;
  hostname.start("hostname", {"-I"});
  if (!hostname.waitForFinished(-1) || hostname.exitCode() != 0) return {};
  return QString::fromLatin1(hostname.readAllStandardOutput()).simplified().split(' ', Qt::SkipEmptyParts);
}

// Two sources are one job only where they reach one listening socket for
// certain: every spelling of one address is one server; 127.0.0.1, ::1,
// "localhost", the machine's own names and its own other addresses are a
// server each; a socket folder is a server of its own (reached through a
// link or not), never one with a TCP name or another socket folder.
TEST_F(SaveJobTest, LocalNamesAreOneServerOnlyWhereTheyAreOne) {
  QDir().mkpath(Dir("sock/a"));
  QDir().mkpath(Dir("sock/b"));
  ASSERT_TRUE(QFile::link(Dir("sock/a"), Dir("sock/link")));
  qm.job.DbTable = QStringLiteral("Docs");
  const auto pg = [](const QString& server, const QString& port = "5432") {
    return "Driver={PostgreSQL Unicode};Server=" + server + ";Port=" + port + ";Database=docs";
  };
  struct Row {
    QString first;
    QString second;
    bool oneJob;
  };
  std::vector<Row> rows = {
      // The spellings of one address, as the resolver reads them.
      {pg("127.0.0.1"), pg("127.1"), true},
      {pg("127.0.0.1"), pg("2130706433"), true},
      {pg("127.0.0.1"), pg("0x7f.0.0.1"), true},
      {pg("127.0.0.1"), pg("::ffff:127.0.0.1"), true},
      {pg("::1"), pg("0:0:0:0:0:0:0:1"), true},
      {pg("::1"), pg("0::0001"), true},
      {pg("127.0.0.2"), pg("127.0.2"), true},
      {pg("10.1.2.3"), pg("10.1.515"), true},
      {pg("dbhost.example"), pg("DBHost.Example"), true},
      // Two servers, or names that may reach either of two.
      {pg("127.0.0.1"), pg("::1"), false},
      {pg("127.0.0.1"), pg("127.0.0.2"), false},
      {pg("127.0.0.1"), pg("0.0.0.0"), false},
      {pg("127.0.0.1"), pg("localhost"), false},
      {pg("::1"), pg("localhost"), false},
      {pg("localhost"), pg("localhost."), false},
      {pg("localhost"), pg("localhost.localdomain"), false},
      {pg("localhost"), pg("x.localhost"), false},
      {pg("localhost"), pg(OwnHostName()), false},
      {pg(OwnHostName()), pg(OwnHostName() + "."), false},
      {pg("dbhost.example"), pg("dbhost.example."), false},
      // libpq reads neither brackets nor a port after the host.
      {pg("::1"), pg("[::1]"), false},
      {pg("127.0.0.1"), "Driver={PostgreSQL Unicode};Server=127.0.0.1:5432;Database=docs", false},
      // A list of hosts is tried in turn.
      {pg("127.0.0.1"), pg("127.0.0.1,dbhost.example"), false},
      {pg("127.0.0.1,dbhost.example"), pg("127.1,DBHost.Example"), true},
      {pg(Dir("sock/a")), pg(Dir("sock/b")), false},
      {pg(Dir("sock/a")), pg(Dir("sock/link")), true},
      {pg(Dir("sock/a")), pg(Dir("sock/a"), "5433"), false},
      {pg(Dir("sock/a")), pg("127.0.0.1"), false},
      {pg(Dir("sock/a")), pg("localhost"), false},
      {pg("/var/run/postgresql"), "Driver={PostgreSQL Unicode};Port=5432;Database=docs", true},  // libpq's own folder
      {pg("/var/run/postgresql"), pg("localhost"), false},
  };
  if (QFileInfo(QStringLiteral("/var/run")).canonicalFilePath() == QStringLiteral("/run"))
    rows.push_back({pg("/var/run/postgresql"), pg("/run/postgresql"), true});
  // The machine's own other addresses: servers of their own.
  for (const QString& address : OwnAddresses()) {
    rows.push_back({pg("127.0.0.1"), pg(address), false});
    rows.push_back({pg("::1"), pg(address), false});
    rows.push_back({pg("localhost"), pg(address), false});
    rows.push_back({pg(OwnHostName()), pg(address), false});
    if (!address.contains(':')) {
      // The same address spelt as one number.
      QStringList parts = address.split('.');
      quint32 number = 0;
      for (const QString& part : parts) number = number * 256 + part.toUInt();
      rows.push_back({pg(address), pg(QString::number(number)), true});
    }
  }
  for (const Row& row : rows) {
    SCOPED_TRACE((row.first + " / " + row.second).toStdString());
    EXPECT_EQ(JobOf(row.first) == JobOf(row.second), row.oneJob) << Lines(row.first) << "\n / \n" << Lines(row.second);
  }
}

// The port and the host are the ones the ODBC driver and libpq pick: the
// source's Server (or Servername, the later of the two) and Port, else
// PGHOST and PGPORT, else the default socket folder and 5432; PGHOSTADDR,
// where set, is where libpq connects whatever the host; what the source's
// "pqopt" and a service may give as the host or port keeps a source apart
// from every other.
TEST_F(SaveJobTest, ThePortAndHostAreTheOnesTheDriverPicks) {
  QDir().mkpath(Dir("sock"));
  qm.job.DbTable = QStringLiteral("Docs");
  const QString remote = "Driver={PostgreSQL Unicode};Server=dbhost.example;Database=docs";
  const QString noHost = "Driver={PostgreSQL Unicode};Database=docs";
  const auto at = [](const QString& server, const QString& port) {
    return "Driver={PostgreSQL Unicode};Server=" + server + ";Port=" + port + ";Database=docs";
  };
  struct Row {
    const char* name;
    QString first;
    Environment firstEnvironment;
    QString second;
    Environment secondEnvironment;
    bool oneJob;
  };
  const std::vector<Row> rows = {
      {"PGPORT 5432 and 5433", remote, {{"PGPORT", "5432"}}, remote, {{"PGPORT", "5433"}}, false},
      {"PGPORT 5433 and no PGPORT", remote, {{"PGPORT", "5433"}}, remote, {}, false},
      {"PGPORT 5432 and no PGPORT", remote, {{"PGPORT", "5432"}}, remote, {}, true},
      {"PGPORT 5433 and Port=5433", remote, {{"PGPORT", "5433"}}, at("dbhost.example", "5433"), {}, true},
      {"PGPORT 5433 and Port=5432", remote, {{"PGPORT", "5433"}}, at("dbhost.example", "5432"), {{"PGPORT", "5433"}},
       false},
      {"Port=5432 whatever PGPORT", at("dbhost.example", "5432"), {{"PGPORT", "5433"}}, at("dbhost.example", "5432"),
       {}, true},
      {"Port=05433 and Port=5433", at("dbhost.example", "05433"), {}, at("dbhost.example", "5433"), {}, true},
      {"a local server on PGPORT 5432 and 5433", at("127.0.0.1", ""), {{"PGPORT", "5432"}}, at("127.0.0.1", ""),
       {{"PGPORT", "5433"}}, false},
      {"a socket on PGPORT 5432 and 5433", noHost, {{"PGPORT", "5432"}, {"PGHOST", Dir("sock").toUtf8()}}, noHost,
       {{"PGPORT", "5433"}, {"PGHOST", Dir("sock").toUtf8()}}, false},
      {"PGHOST and Server", noHost, {{"PGHOST", "dbhost.example"}}, remote, {}, true},
      {"PGHOST and another Server", noHost, {{"PGHOST", "dbhost2.example"}}, remote, {}, false},
      {"PGHOST 127.0.0.1 and ::1", noHost, {{"PGHOST", "127.0.0.1"}}, noHost, {{"PGHOST", "::1"}}, false},
      {"PGHOST a socket folder and Server", noHost, {{"PGHOST", Dir("sock").toUtf8()}},
       "Driver={PostgreSQL Unicode};Server=" + Dir("sock") + ";Database=docs", {}, true},
      {"Server over PGHOST", remote, {{"PGHOST", "127.0.0.1"}}, remote, {}, true},
      {"no host: the default socket, not PGHOST's server", noHost, {}, noHost, {{"PGHOST", "dbhost.example"}}, false},
      {"PGHOSTADDR", remote, {{"PGHOSTADDR", "192.0.2.7"}}, remote, {}, false},
      {"PGHOSTADDR in two spellings", remote, {{"PGHOSTADDR", "192.0.2.7"}}, remote, {{"PGHOSTADDR", "192.0.519"}},
       true},
      // libpq settings the driver passes on, and a service file's.
      {"a port in pqopt", remote + ";pqopt={port=5433}", {}, remote, {}, false},
      {"two ports in pqopt", remote + ";pqopt={port=5433}", {}, remote + ";pqopt={port = '5434'}", {}, false},
      {"one port in pqopt", remote + ";pqopt={port=5433}", {}, remote + ";pqopt={sslmode=require  port = '5433'}", {},
       true},
      {"a host in a pqopt URI", remote + ";pqopt={postgresql://ann:pw@127.0.0.1:5433/docs}", {},
       remote + ";pqopt={postgresql://ann:pw@[::1]:5433/docs}", {}, false},
      {"a setting that does not choose the server", remote + ";pqopt={sslmode=require}", {}, remote, {}, true},
      {"a service", remote, {{"PGSERVICE", "docs"}}, remote, {}, false},
      {"two services", remote, {{"PGSERVICE", "docs"}}, remote + ";pqopt={service=docs2}", {}, false},
      {"two service files", remote, {{"PGSERVICE", "docs"}, {"PGSERVICEFILE", "/etc/a.conf"}}, remote,
       {{"PGSERVICE", "docs"}, {"PGSERVICEFILE", "/etc/b.conf"}}, false},
      {"one service", remote, {{"PGSERVICE", "docs"}}, remote + ";pqopt={service=docs}", {}, true},
      {"the later of Server and Servername",
       "Driver={PostgreSQL Unicode};Server=127.0.0.1;Servername=dbhost.example;Database=docs", {}, remote, {}, true},
      {"the later of Servername and Server",
       "Driver={PostgreSQL Unicode};Servername=dbhost.example;Server=127.0.0.1;Database=docs", {}, remote, {}, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(JobOf(row.first, row.firstEnvironment) == JobOf(row.second, row.secondEnvironment), row.oneJob)
        << Lines(row.first, row.firstEnvironment) << "\n / \n"
        << Lines(row.second, row.secondEnvironment);
  }
}

// A name that means another database on another machine carries this
// machine's ID, and only one that means another database for each account
// also the account; a server's name other machines reach alike carries
// neither.
TEST_F(SaveJobTest, AMachineLocalNameCarriesTheMachineAndAPerAccountOneTheAccount) {
  struct Row {
    QString source;
    bool machine;
    bool account;
  };
  const std::vector<Row> rows = {
      {Dir("docs.db"), true, false},
      {"Driver={PostgreSQL Unicode};Server=localhost;Database=docs", true, false},
      {"Driver={PostgreSQL Unicode};Server=127.0.0.5;Database=docs", true, false},
      {"Driver={PostgreSQL Unicode};Server=::1;Database=docs", true, false},
      {"Driver={PostgreSQL Unicode};Server=::ffff:127.0.0.1;Port=5432;Database=docs", true, false},
      {"Driver={PostgreSQL Unicode};Database=docs", true, false},  // a local socket
      {"Driver={PostgreSQL Unicode};Server=/run/postgresql;Database=docs", true, false},
      {"Driver={PostgreSQL Unicode};Server=localhost", true, true},  // the login names the database
      {"Driver={FreeTDS};Server=localhost\\SQLEXPRESS;Database=docs", true, false},
      {"Driver={FreeTDS};Server=.\\X;Database=docs", true, false},
      {"Driver={FreeTDS};Server=(local)\\X;Database=docs", true, false},
      {"Driver={FreeTDS};Server=tcp:localhost,1433;Database=docs", true, false},
      {"Driver={FreeTDS};Server=(localdb)\\X;Database=docs", true, true},  // one instance per account
      {"DSN=Docs", true, true},
      {"Docs", true, true},  // a data source name
      {"Driver={PostgreSQL Unicode};Server=dbhost.example;Database=docs", false, false},
      {"Driver={PostgreSQL Unicode};Server=2001:db8::5;Port=5432;Database=docs", false, false},
      {"Driver={FreeTDS};Server=tcp:dbhost,1433;Database=docs", false, false},
  };
  const LibpqEnvironment none({});
  for (const Row& row : rows) {
    SCOPED_TRACE(row.source.toStdString());
    const QString normal = quillmark::NormalisedDataSource(row.source);
    EXPECT_EQ(normal.contains("\nmachine="), row.machine) << normal.toStdString();
    EXPECT_EQ(normal.contains("\naccount="), row.account) << normal.toStdString();
    EXPECT_FALSE(normal.contains("Pwd", Qt::CaseInsensitive));
  }
}

// The identities of `sources` (table Docs) as a station of another machine
// computes them: a child process with a mount of its own, where another
// machine ID stands at /etc/machine-id. Empty when the child could not be
// that machine.
QStringList JobsOnAnotherMachine(quillmark::QuillmarkState qm, const QStringList& sources, const QString& idFile) {
  int out[2];
  if (::pipe(out) != 0) return {};
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(out[0]);
    if (::unshare(CLONE_NEWNS) != 0 || ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        ::mount(QFile::encodeName(idFile).constData(), "/etc/machine-id", nullptr, MS_BIND, nullptr) != 0)
      ::_exit(2);
    QByteArray jobs;
    for (const QString& source : sources) {
      qm.job.DbSource = source;
      jobs += quillmark::SaveJobIdentity(qm).toUtf8() + '\n';
    }
    const bool written = ::write(out[1], jobs.constData(), size_t(jobs.size())) == jobs.size();
    ::_exit(written ? 0 : 3);
  }
  ::close(out[1]);
  QByteArray read;
  char buffer[4096];
  for (ssize_t got; (got = ::read(out[0], buffer, sizeof buffer)) > 0;) read.append(buffer, qsizetype(got));
  ::close(out[0]);
  int status = 0;
  if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return {};
  return QString::fromUtf8(read).split('\n', Qt::SkipEmptyParts);
}

// A name the hosts file gives a loopback address or an address of this
// machine (Debian's ip6-localhost, Fedora's localhost4, a site's alias), and
// a link-local address with its zone, reach this machine's own server: each
// carries the machine's ID, so two machines' servers under that name are two
// jobs, while a name the file gives another machine's address, and any name
// it does not list, is one job on every machine, as it was. The identity
// that name had before, the same on both machines, is named where its marks
// look unsaved, never taken back.
TEST_F(SaveJobTest, ANameTheHostsFileGivesThisMachineIsThisMachinesServer) {
  const QString hosts = root.Write("hosts",
                                   "# the hosts file of a station\n"
                                   "127.0.0.1\tlocalhost localhost4 localhost4.localdomain4 site-db   # a site's alias\n"
                                   "::1  localhost ip6-localhost ip6-loopback\n"
                                   "fe80::1%eth0 linkdb\n"
                                   "192.0.2.10 dbserver.example dbserver\n");
  const QString none = root.Write("no-hosts", "");
  qm.job.DbTable = QStringLiteral("Docs");
  const auto pg = [](const QString& server) {
    return "Driver={PostgreSQL Unicode};Server=" + server + ";Port=5432;Database=docs";
  };
  struct Row {
    QString source;
    bool ofThisMachine;
    bool byHostsFile = true;  // what it is, it is by the hosts file
  };
  const std::vector<Row> rows = {
      {pg("site-db"), true},
      {pg("SITE-DB."), true},
      {pg("localhost4"), true},
      {pg("ip6-localhost"), true},
      {pg("ip6-loopback"), true},
      {pg("linkdb"), true},
      {pg("fe80::1%eth0"), true, false},
      {"Driver={FreeTDS};Server=site-db,1433;Database=docs", true},
      {pg("dbserver"), false},
      {pg("dbserver.example"), false},
      {pg("dbhost.example"), false},
      {pg("192.0.2.10"), false},
  };
  const LibpqEnvironment unset({});
  QStringList sources;
  for (const Row& row : rows) sources << row.source;
  qm.HostsFile = hosts;
  QDir().mkpath(Dir("machine-b"));
  root.Write("machine-b/machine-id", "0123456789abcdef0123456789abcdef\n");
  const bool twoMachines = ::geteuid() == 0 && QFileInfo::exists("/etc/machine-id");
  const QStringList elsewhere =
      twoMachines ? JobsOnAnotherMachine(qm, sources, Dir("machine-b/machine-id")) : QStringList();
  if (twoMachines) {
    ASSERT_EQ(elsewhere.size(), sources.size()) << "the second machine's station did not run";
  }
  for (size_t k = 0; k < rows.size(); ++k) {
    const Row& row = rows[k];
    SCOPED_TRACE(row.source.toStdString());
    const QString lines = quillmark::NormalisedDataSource(row.source, hosts);
    EXPECT_EQ(lines.contains("\nmachine="), row.ofThisMachine) << lines.toStdString();
    qm.HostsFile = hosts;
    const QString job = JobOf(row.source);
    const QStringList accepted = quillmark::AcceptedSaveJobs(qm);
    const QStringList namedOnly = quillmark::NamedOnlySaveJobs(qm);
    if (twoMachines) {
      EXPECT_EQ(job == elsewhere[qsizetype(k)], !row.ofThisMachine);
    }
    if (!row.byHostsFile) continue;
    // As the version that read no hosts file named it.
    qm.HostsFile = none;
    const QString before = JobOf(row.source);
    EXPECT_EQ(before == job, !row.ofThisMachine);
    EXPECT_EQ(accepted.contains(before), !row.ofThisMachine);
    EXPECT_EQ(namedOnly.contains(before), row.ofThisMachine);
  }
}

// A PostgreSQL cluster of the test's own, run as the postgres user,
// listening on one address and port only and trusting connections from
// that address and 127.0.0.1; stopped and removed with the object.
class Cluster {
 public:
  Cluster(const QString& address, int port) : address_(address), port_(port) {
    folder_ = QDir::tempPath() + "/save-job-cluster-XXXXXX";
    QByteArray name = QFile::encodeName(folder_);
    if (!::mkdtemp(name.data())) return;
    folder_ = QFile::decodeName(name);
    if (!Run({"chmod", "755", folder_}) || !Run({"chown", "postgres:", folder_})) return;
    if (!AsPostgres({kBin + "/initdb", "-D", Data(), "-U", "postgres", "-A", "trust", "--no-sync", "-E", "UTF8",
                     "--locale=C.UTF-8"}))
      return;
    QFile hba(Data() + "/pg_hba.conf");
    if (!hba.open(QIODevice::WriteOnly | QIODevice::Truncate)) return;
    hba.write(("host all all 127.0.0.1/32 trust\nhost all all " + address + "/32 trust\n").toUtf8());
    hba.close();
    started_ = AsPostgres({kBin + "/pg_ctl", "-D", Data(), "-l", folder_ + "/server.log", "-w", "-t", "60", "-o",
                           QString("-p %1 -k %2 -c listen_addresses=%3").arg(port).arg(folder_).arg(address),
                           "start"});
  }
  ~Cluster() {
    if (started_) AsPostgres({kBin + "/pg_ctl", "-D", Data(), "-m", "immediate", "-w", "stop"});
    if (folder_.startsWith(QDir::tempPath() + "/save-job-cluster-")) QDir(folder_).removeRecursively();
  }
  Cluster(const Cluster&) = delete;
  Cluster& operator=(const Cluster&) = delete;

  bool Started() const { return started_; }
  QString Error() const { return error_; }
  // The connection string a station of this cluster's job uses.
  QString Source() const {
    return QString("Driver=/usr/lib/x86_64-linux-gnu/odbc/psqlodbcw.so;Server=%1;Port=%2;Database=postgres;")
               .arg(address_)
               .arg(port_) +
           "Uid=postgres";
  }

 private:
  inline static const QString kBin = "/usr/lib/postgresql/15/bin";
  QString Data() const { return folder_ + "/data"; }
  bool AsPostgres(const QStringList& command) { return Run(QStringList{"runuser", "-u", "postgres", "--"} + command); }
  bool Run(const QStringList& command) {
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(command.first(), command.mid(1));
    if (process.waitForFinished(-1) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0)
      return true;
    error_ = command.join(' ') + ": " + QString::fromLocal8Bit(process.readAll()) + process.errorString();
    return false;
  }

  QString address_;
  int port_;
  QString folder_;
  QString error_;
  bool started_ = false;
};

// A TCP port no socket of this machine holds on any IPv4 address now.
int FreePort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in any{};
  any.sin_family = AF_INET;
  socklen_t size = sizeof any;
  const bool bound = fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&any), size) == 0 &&
                     ::getsockname(fd, reinterpret_cast<sockaddr*>(&any), &size) == 0;
  if (fd >= 0) ::close(fd);
  return bound ? ntohs(any.sin_port) : 0;
}

// The image of a record in the Docs table of a source, read through the
// ODBC driver as a station reads it.
std::optional<QString> RecordImage(const QString& source, const QStringList& key) {
  platform::data::Connection connection;
  connection.Open(source);
  platform::data::RecordSet record;
  record.Open(connection, "SELECT Image FROM Docs WHERE ID = ?", QVariantList{key.value(0).toInt()});
  if (record.Eof()) return std::nullopt;
  return record.Value(0).toString();
}

// Two PostgreSQL clusters on one port, one listening on 127.0.0.1 and one
// on this machine's own address, each with its record 1. The operator's
// save of record 1 (cluster one) stopped with its page placed in
// Smith.TIF; a colleague's station of cluster two, whose record 1 names
// another file, judges the document: the operator's page stays, for the
// two are two jobs. The operator's own station then takes it back.
TEST_F(SaveJobTest, TwoClustersOnOnePortAtTwoAddressesAreTwoJobs) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to run PostgreSQL clusters as the postgres user";
  QString address;
  for (const QString& own : OwnAddresses())
    if (!own.contains(':') && !own.startsWith("127.")) address = own;
  if (address.isEmpty()) GTEST_SKIP() << "this machine has no IPv4 address of its own beside loopback";
  const int port = FreePort();
  ASSERT_GT(port, 0);
  const Cluster operatorCluster("127.0.0.1", port);
  ASSERT_TRUE(operatorCluster.Started()) << operatorCluster.Error().toStdString();
  const Cluster colleagueCluster(address, port);
  ASSERT_TRUE(colleagueCluster.Started()) << colleagueCluster.Error().toStdString();
  for (const auto& [cluster, image] : {std::pair{&operatorCluster, "/a.tif"}, std::pair{&colleagueCluster, "/b.tif"}}) {
    platform::data::Connection connection;
    connection.Open(cluster->Source());
    connection.Execute("CREATE TABLE Docs (ID integer PRIMARY KEY, Image varchar(200))");
    connection.Execute("INSERT INTO Docs VALUES (1, ?)", {QString(image)});
  }
  // Each source reaches its own cluster.
  ASSERT_EQ(RecordImage(operatorCluster.Source(), {"1"}), std::optional<QString>("/a.tif"));
  ASSERT_EQ(RecordImage(colleagueCluster.Source(), {"1"}), std::optional<QString>("/b.tif"));

  qm.job.DbTable = QStringLiteral("Docs");
  qm.job.DbSource = operatorCluster.Source();
  const QString mark = quillmark::NewSaveMark(quillmark::SaveJobIdentity(qm), {"1"}, "/a.tif");
  QDir().mkpath(Dir("out"));
  update_testing::Pages(qm.InputFolder() + "/a.tif", 1, 100);
  const QString document = update_testing::Pages(qm.OutputFolder() + "/Smith.TIF", 1, 300);
  const QString page = update_testing::Pages(Dir("page.tif"), 1, 200);
  platform::imaging::SetPageMarks(page, mark);
  platform::imaging::AppendPages(document, page, 1, 1);
  ASSERT_EQ(update_testing::Widths(document), (QStringList{"300", "200"}));

  qm.job.DbSource = colleagueCluster.Source();
  const QString colleagueSource = qm.job.DbSource;
  EXPECT_EQ(
      update_testing::Spelt(quillmark::RemoveUntakenSaves(
          qm, common::HeldFile(document), [&](const QStringList& key) { return RecordImage(colleagueSource, key); })),
      QStringList{});
  EXPECT_EQ(update_testing::Widths(document), (QStringList{"300", "200"}));

  qm.job.DbSource = operatorCluster.Source();
  const QString operatorSource = qm.job.DbSource;
  quillmark::RemoveUntakenSaves(qm, common::HeldFile(document),
                                [&](const QStringList& key) { return RecordImage(operatorSource, key); });
  EXPECT_EQ(update_testing::Widths(document), (QStringList{"300"}));
}

}  // namespace
