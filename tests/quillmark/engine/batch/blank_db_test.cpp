// The blank database the build places beside the program, read back through
// the SQLite ODBC driver as a job would open it.

#include <gtest/gtest.h>

#include "platform/data/connection.h"

using platform::data::Connection;
using platform::data::TypeClass;

TEST(BlankDatabase, HoldsTheExportAndTrackingTables) {
  ASSERT_FALSE(qEnvironmentVariable("ODBCSYSINI").isEmpty()) << "run through scripts/test";
  Connection db;
  db.Open(QStringLiteral("Driver=SQLite3;Database=") + QStringLiteral(QM_BLANK_DB));
  QStringList tables = db.Tables();
  EXPECT_TRUE(tables.contains("DOCUMENTS"));
  EXPECT_TRUE(tables.contains("BATCHLOG"));

  QStringList documents;
  for (const auto& c : db.Columns("DOCUMENTS")) documents << c.name;
  QStringList expected{"ID", "IMAGEPATH", "STATUS", "BATCHID", "FULLTEXT", "PAGES"};
  for (int i = 1; i <= 25; ++i) expected << QStringLiteral("FIELD%1").arg(i);
  EXPECT_EQ(documents, expected);

  QStringList batchlog;
  for (const auto& c : db.Columns("BATCHLOG")) batchlog << c.name + ":" + platform::data::TypeClassName(c.typeClass);
  EXPECT_EQ(batchlog, (QStringList{"ID:Numeric", "BatchID:String", "Username:String", "BatchStart:Date",
                                   "BatchEnd:Date", "BatchTime:Numeric", "BatchPages:Numeric", "Revision:String"}));
  // Both tables have a key, so record sets can change their rows.
  EXPECT_EQ(db.PrimaryKey("DOCUMENTS"), QStringList{"ID"});
  EXPECT_EQ(db.PrimaryKey("BATCHLOG"), QStringList{"ID"});
}
