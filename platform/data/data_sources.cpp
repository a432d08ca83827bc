/*
 * Lists data source names through a short-lived ODBC environment of its own, and finds or creates
 * the per-user ini file; the two jobs share no state and open no connection.
 */
#include "platform/data/data_sources.h"

#include <sql.h>
#include <sqlext.h>
#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace platform::data {

DataSourceList ListDataSourceNames() {
  DataSourceList list;
  SQLHENV env = SQL_NULL_HENV;
  if (SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env) == SQL_ERROR) {
    list.failure = DataSourceList::Failure::EnvironmentHandle;
    return list;
  }
  // ODBC wants the version declared before other work on the environment, so this comes ahead of
  // the first SQLDataSources call.
  if (SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC2), 0) == SQL_ERROR) {
    SQLFreeHandle(SQL_HANDLE_ENV, env);
    list.failure = DataSourceList::Failure::Odbc2Conformance;
    return list;
  }
  SQLCHAR name[256];
  SQLCHAR description[256];
  SQLSMALLINT nameLength = 0;
  SQLSMALLINT descriptionLength = 0;
  SQLUSMALLINT direction = SQL_FETCH_FIRST;
  while (SQLDataSources(env, direction, name, 255, &nameLength, description, 255, &descriptionLength) == SQL_SUCCESS) {
    list.names << QString::fromUtf8(reinterpret_cast<const char*>(name), qMin<int>(nameLength, 255));
    direction = SQL_FETCH_NEXT;
  }
  SQLFreeHandle(SQL_HANDLE_ENV, env);
  return list;
}

QString UserDataSourceFile() {
  const QString named = qEnvironmentVariable("ODBCINI");
  return named.isEmpty() ? QDir::homePath() + QStringLiteral("/.odbc.ini") : named;
}

bool PrepareUserDataSourceFile(const QString& path) {
  if (QFileInfo::exists(path)) return true;
  // NewOnly refuses to open a file created since the check above, so that file is not emptied; the
  // second exists call then still reports true.
  QFile file(path);
  // Made owner-only from the start.
  return file.open(QIODevice::WriteOnly | QIODevice::NewOnly, QFileDevice::ReadOwner | QFileDevice::WriteOwner) ||
         QFileInfo::exists(path);
}

}  // namespace platform::data
