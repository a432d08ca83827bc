#pragma once
// The user and system data sources the ODBC driver manager knows (unixODBC:
// the files named by ODBCINI and ODBCSYSINI), asked for with ODBC 2
// behaviour as the cover sheet program's lists ask for them.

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

}  // namespace platform::data
