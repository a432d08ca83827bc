#pragma once
// The user and system data sources the ODBC driver manager knows (unixODBC:
// the files named by ODBCINI and ODBCSYSINI), asked for with ODBC 2
// behaviour as the cover sheet program's lists ask for them.

#include <QString>
#include <QStringList>

namespace platform::data {

struct DataSourceList {
  enum class Failure { None, EnvironmentHandle, Odbc2Conformance };
  QStringList names;  // in the driver manager's order
  Failure failure = Failure::None;
};

// Names as long as each request succeeds outright; a failure to set up the
// environment is told in `failure`, with no names.
DataSourceList ListDataSourceNames();

// The user data source file the driver manager reads, as `odbcinst -j`
// names it: $ODBCINI, else .odbc.ini in the home folder.
QString UserDataSourceFile();

// Makes that file empty and readable by its owner only when it is missing
// (it may come to hold passwords); an existing file is left as it is. False
// when it is missing and cannot be made.
bool PrepareUserDataSourceFile(const QString& path);

}  // namespace platform::data
