// The job an update save's marks name, computed from the job's data source
// as every machine computes it: a table of spellings of one database (one
// job) and of different databases (two), on real files and links.

#include "quillmark/engine/database/save_job.h"

#include <QDir>
#include <QFile>

#include "tests/quillmark/engine/driver/driver_fixture.h"

namespace {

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

// A name that means another database on another machine or for another
// account carries this machine's ID and the account; a server's name other
// machines reach alike does not.
TEST_F(SaveJobTest, AMachineLocalNameCarriesTheMachineAndTheAccount) {
  struct Row {
    QString source;
    bool local;
  };
  const std::vector<Row> rows = {
      {Dir("docs.db"), true},
      {"Driver={PostgreSQL Unicode};Server=localhost;Database=docs", true},
      {"Driver={PostgreSQL Unicode};Server=127.0.0.5;Database=docs", true},
      {"Driver={PostgreSQL Unicode};Server=::1;Database=docs", true},
      {"Driver={PostgreSQL Unicode};Database=docs", true},  // a local socket
      {"Driver={PostgreSQL Unicode};Server=/run/postgresql;Database=docs", true},
      {"DSN=Docs", true},
      {"Docs", true},  // a data source name
      {"Driver={PostgreSQL Unicode};Server=dbhost.example;Database=docs", false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.source.toStdString());
    const QString normal = quillmark::NormalisedDataSource(row.source);
    EXPECT_EQ(normal.contains("\nmachine=") && normal.contains("\naccount="), row.local) << normal.toStdString();
    EXPECT_FALSE(normal.contains("Pwd", Qt::CaseInsensitive));
  }
}

}  // namespace
