// A "/remove" run of the program stopped between a sent file's private name
// and its unlink leaves the file aside in its folder. The next run that
// removes from that folder brings it back under its whole name first, a
// name of 200 or of all 255 bytes with a two-byte letter across the 180th
// byte included, and leaves it (that run did not send it). Real runs against the
// test FTP server, the first killed by the fault shim.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QMap>
#include <QProcess>

#include "tests/ferrywing/ftp_servers.h"
#include "tests/support/fault_injection.h"
#include "tests/support/test_support.h"

namespace {

using namespace ferrywing_test;

struct StoppedRemovalRow {
  const char* name;
  QString fileName;
};

// 179 letters, then two-byte letters across the 180th byte, then the
// extension: `total` bytes in all.
QString LongName(int total) {
  const int twoByte = (total - 179 - 4 - 1) / 2;
  return QString(179, u'a') + QString(twoByte, QChar(0xE9)) + QString(total - 179 - 4 - 2 * twoByte, u'x') +
         QStringLiteral(".TIF");
}

class StoppedRemoval : public ::testing::TestWithParam<StoppedRemovalRow> {};

TEST_P(StoppedRemoval, TheNextRemovalFromTheFolderPutsTheFileBackUnderItsWholeName) {
  const StoppedRemovalRow& row = GetParam();
  PureFtpd ftp;
  REQUIRE_PURE_FTPD(ftp);
  testing_support::TempFolder local;
  testing_support::TempFolder config;
  const QString ftpLogin = QStringLiteral("/FTP:%1:%2@%3:%4").arg(ftp.user, ftp.password, ftp.host).arg(ftp.port);
  const QMap<QString, QString> environment{{"QT_QPA_PLATFORM", "offscreen"}, {"XDG_CONFIG_HOME", config.path()}};
  const auto args = [&](const QString& file) {
    return QStringList{"/remove", "/run", "/hide", "/log:" + local.file("run.log"), "/FS:S", "/file:" + file,
                       ftpLogin,  "/dir:" + ftp.MakeFolder("stopped-removal"), "/fs:S"};
  };
  ASSERT_TRUE(QFile::encodeName(row.fileName).size() == 255 || QFile::encodeName(row.fileName).size() == 200);
  QDir().mkpath(local.file("sent"));
  local.Write("sent/" + row.fileName, "the first file's bytes");
  const QString first = local.file("sent/" + row.fileName);

  // The run is killed at its one unlink of a private name.
  const QString match = QStringLiteral("^unlink .*\\.qmremove$");
  const testing_support::FaultRun killed = testing_support::RunWithFault(
      FERRYWING_EXE, args(first), match, 1, testing_support::Fault::Kill, environment);
  ASSERT_TRUE(killed.killed) << killed.err.toStdString();
  ASSERT_FALSE(QFile::exists(first));

  local.Write("sent/second.TIF", "the second file's bytes");
  QProcess second;
  QProcessEnvironment childEnvironment = QProcessEnvironment::systemEnvironment();
  for (auto it = environment.cbegin(); it != environment.cend(); ++it) childEnvironment.insert(it.key(), it.value());
  second.setProcessEnvironment(childEnvironment);
  second.start(FERRYWING_EXE, args(local.file("sent/second.TIF")));
  ASSERT_TRUE(second.waitForFinished(-1));
  EXPECT_EQ(second.exitCode(), 0) << second.readAllStandardError().toStdString();

  EXPECT_EQ(QDir(local.file("sent")).entryList(QDir::Files | QDir::Hidden), QStringList{row.fileName});
  EXPECT_EQ(testing_support::ReadAll(first), "the first file's bytes");
}

INSTANTIATE_TEST_SUITE_P(Rows, StoppedRemoval,
                         ::testing::Values(StoppedRemovalRow{"ANameOf255Bytes", LongName(255)},
                                           StoppedRemovalRow{"ANameOf200Bytes", LongName(200)}),
                         [](const ::testing::TestParamInfo<StoppedRemovalRow>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
