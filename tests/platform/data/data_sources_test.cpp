/*
 * Checks that the platform layer and unixODBC agree on which file holds the user's data sources,
 * and that preparing this file creates it privately without harming an existing one. The expected
 * path is read from the odbcinst tool, which must be installed, and ODBCINI is switched for the
 * length of a scope.
 */
#include "platform/data/data_sources.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>

#include "tests/support/test_support.h"

using namespace platform::data;

namespace {

// ODBCINI set for the test's span, or unset when `value` is empty.
class IniVariable {
 public:
  // The old state is saved before anything changes. had_ is kept apart from saved_ so that a
  // variable set to an empty value is not later restored as unset.
  explicit IniVariable(const QByteArray& value)
      : saved_(qgetenv("ODBCINI")), had_(qEnvironmentVariableIsSet("ODBCINI")) {
    if (value.isEmpty()) {
      qunsetenv("ODBCINI");
    } else {
      qputenv("ODBCINI", value);
    }
  }
  ~IniVariable() {
    if (had_) {
      qputenv("ODBCINI", saved_);
    } else {
      qunsetenv("ODBCINI");
    }
  }

 private:
  QByteArray saved_;
  bool had_;
};

// The user data sources line of `odbcinst -j`.
QString OdbcinstUserFile() {
  QProcess odbcinst;
  odbcinst.start(QStringLiteral("odbcinst"), {QStringLiteral("-j")});
  EXPECT_TRUE(odbcinst.waitForFinished(-1));
  for (const QString& line : QString::fromUtf8(odbcinst.readAllStandardOutput()).split(QLatin1Char('\n'))) {
    // Takes everything after the first colon and space, so a line ending in ": /tmp/mine.ini"
    // gives /tmp/mine.ini.
    if (line.startsWith(QStringLiteral("USER DATA SOURCES"))) return line.section(QStringLiteral(": "), 1).trimmed();
  }
  return {};
}

TEST(UserDataSourceFile, IsTheFileTheDriverManagerNames) {
  testing_support::TempFolder folder;
  // First with ODBCINI naming a file, then with it unset, where the default location applies.
  for (const QByteArray& value : {folder.file("mine.ini").toUtf8(), QByteArray()}) {
    const IniVariable ini(value);
    EXPECT_EQ(UserDataSourceFile(), OdbcinstUserFile());
  }
}

TEST(UserDataSourceFile, IsMadeOwnerOnlyWhenMissingAndNeverEmptied) {
  testing_support::TempFolder folder;
  const QString made = folder.file("made.ini");
  ASSERT_TRUE(PrepareUserDataSourceFile(made));
  EXPECT_EQ(QFile(made).size(), 0);
  // Qt also reports the current user's own rights, which are masked out; any group or other
  // permission left over fails the comparison.
  EXPECT_EQ(QFile(made).permissions() & ~(QFileDevice::ReadUser | QFileDevice::WriteUser),
            QFileDevice::ReadOwner | QFileDevice::WriteOwner);

  const QString kept = folder.Write("kept.ini", "[Jobs]\nDriver=SQLite3\n");
  ASSERT_TRUE(PrepareUserDataSourceFile(kept));
  EXPECT_EQ(testing_support::ReadAll(kept), "[Jobs]\nDriver=SQLite3\n");

  // Missing parent folders are not created; the call reports failure.
  EXPECT_FALSE(PrepareUserDataSourceFile(folder.file("no/such/folder/odbc.ini")));
}

}  // namespace
