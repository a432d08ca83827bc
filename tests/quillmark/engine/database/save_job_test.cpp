// The job an update save's marks name, computed from the job's data source
// as every machine computes it: a table of spellings of one database (one
// job) and of different databases (two), on real files and links.

#include "quillmark/engine/database/save_job.h"

#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include "tests/quillmark/engine/driver/driver_fixture.h"

namespace {

// This machine's own host name.
QString OwnHostName() {
  char name[256] = {};
  EXPECT_EQ(::gethostname(name, sizeof name - 1), 0);
  return QString::fromLocal8Bit(name);
}

class SaveJobTest : public driver_testing::DriverTest {
 protected:
  QString JobOf(const QString& source) {
    qm.job.DbSource = source;
    return quillmark::SaveJobIdentity(qm);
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
      // This machine's own server, however it is reached.
      {"localhost and 127.0.0.1", local, "Driver={PostgreSQL Unicode};Server=127.0.0.1;Database=docs", true},
      {"localhost and ::1", local, "Driver={PostgreSQL Unicode};Server=::1;Port=5432;Database=docs", true},
      {"localhost and [::1]:5432", local, "Driver={PostgreSQL Unicode};Server=[::1]:5432;Database=docs", true},
      {"localhost and the machine's own name", local,
       "Driver={PostgreSQL Unicode};Server=" + OwnHostName() + ";Database=docs", true},
      {"the local server on another port", local, "Driver={PostgreSQL Unicode};Server=[::1]:5433;Database=docs",
       false},
      {"the local server and one of that name elsewhere", local, pg, false},
      {"SQL Server's tcp: form", "Driver={FreeTDS};Server=tcp:localhost,1433;Database=docs",
       "Driver={FreeTDS};Server=(local);Database=docs", true},
      {"SQL Server's local instance", "Driver={FreeTDS};Server=localhost\\SQLEXPRESS;Database=docs",
       "Driver={FreeTDS};Server=.\\sqlexpress;Database=docs", true},
      {"SQL Server's two local instances", "Driver={FreeTDS};Server=(local)\\A;Database=docs",
       "Driver={FreeTDS};Server=(local)\\B;Database=docs", false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(JobOf(row.first) == JobOf(row.second), row.oneJob)
        << quillmark::NormalisedDataSource(row.first).toStdString() << "\n / \n"
        << quillmark::NormalisedDataSource(row.second).toStdString();
  }
  // Another table is another job.
  const QString docs = JobOf(pg);
  qm.job.DbTable = QStringLiteral("Docs2");
  EXPECT_NE(JobOf(pg), docs);
}

// Every spelling of one address and every name of this machine is one
// server; a socket folder is a server of its own (reached through a link or
// not), never one with a TCP name or another socket folder; another
// loopback address is another server.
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
      {pg("localhost"), pg("127.1"), true},
      {pg("localhost"), pg("2130706433"), true},
      {pg("localhost"), pg("0x7f.0.0.1"), true},
      {pg("localhost"), pg("localhost."), true},
      {pg("localhost"), pg("LocalHost.LocalDomain."), true},
      {pg("localhost"), pg("0.0.0.0"), true},
      {pg("localhost"), pg("[::ffff:127.0.0.1]"), true},
      {pg("localhost"), pg(OwnHostName() + "."), true},
      {pg("127.0.0.1"), pg("127.0.0.2"), false},
      {pg("127.0.0.2"), pg("127.0.2"), true},
      {pg("localhost"), pg("x.localhost"), false},
      {pg("dbhost.example"), pg("DBHost.Example."), true},
      {pg("10.1.2.3"), pg("10.1.515"), true},
      {pg(Dir("sock/a")), pg(Dir("sock/b")), false},
      {pg(Dir("sock/a")), pg(Dir("sock/link")), true},
      {pg(Dir("sock/a")), pg(Dir("sock/a"), "5433"), false},
      {pg(Dir("sock/a")), pg("127.0.0.1"), false},
      {pg(Dir("sock/a")), pg("localhost"), false},
      {pg("/var/run/postgresql"), "Driver={PostgreSQL Unicode};Database=docs", true},  // libpq's own folder
      {pg("/var/run/postgresql"), pg("localhost"), false},
  };
  if (QFileInfo(QStringLiteral("/var/run")).canonicalFilePath() == QStringLiteral("/run"))
    rows.push_back({pg("/var/run/postgresql"), pg("/run/postgresql"), true});
  // The machine's own addresses, as the system lists them.
  QProcess hostname;
  hostname.start("hostname", {"-I"});
  if (hostname.waitForFinished(-1) && hostname.exitCode() == 0)
    for (const QString& address : QString::fromLatin1(hostname.readAllStandardOutput()).simplified().split(' ', Qt::SkipEmptyParts))
      rows.push_back({pg("localhost"), pg(address.contains(':') ? '[' + address + ']' : address), true});
  const QByteArray pghost = qgetenv("PGHOST");
  qunsetenv("PGHOST");
  for (const Row& row : rows) {
    SCOPED_TRACE((row.first + " / " + row.second).toStdString());
    EXPECT_EQ(JobOf(row.first) == JobOf(row.second), row.oneJob)
        << quillmark::NormalisedDataSource(row.first).toStdString() << "\n / \n"
        << quillmark::NormalisedDataSource(row.second).toStdString();
  }
  if (!pghost.isNull()) qputenv("PGHOST", pghost);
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
      {"Driver={PostgreSQL Unicode};Server=[::ffff:127.0.0.1]:5432;Database=docs", true, false},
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
      {"Driver={PostgreSQL Unicode};Server=[2001:db8::5]:5432;Database=docs", false, false},
      {"Driver={FreeTDS};Server=tcp:dbhost,1433;Database=docs", false, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.source.toStdString());
    const QString normal = quillmark::NormalisedDataSource(row.source);
    EXPECT_EQ(normal.contains("\nmachine="), row.machine) << normal.toStdString();
    EXPECT_EQ(normal.contains("\naccount="), row.account) << normal.toStdString();
    EXPECT_FALSE(normal.contains("Pwd", Qt::CaseInsensitive));
  }
}

}  // namespace
