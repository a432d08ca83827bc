// A pre-indexed batch whose key field comes from the file name gets each
// file's auto-fill values through the auto-indexer and goes to release with
// them.

#include <gtest/gtest.h>

#include "quillmark/engine/autofill/run_autofill.h"
#include "quillmark/engine/driver/run_job.h"
#include "tests/quillmark/engine/autofill/autofill_fixture.h"
#include "tests/quillmark/engine/driver/driver_fixture.h"

using namespace quillmark;
using namespace driver_testing;

namespace {

TEST_F(DriverTest, PreIndexedBatchIsFilledPerFileFromTheLookUpTable) {
  auto backend = autofill_testing::MakeCustomersDatabase(data_testing::Kind::SQLite);
  ASSERT_TRUE(backend);
  for (const char* name : {"1001", "2002", "4004", "9999"}) MakeTextPage(Dir(QString("in/%1.tif").arg(name)), {name});
  autofill_testing::SetUpLookup(qm, *backend);
  SetField(0, "Filename");
  qm.job.PreIndexBatch = true;
  prompter.QueueInput(QString("3"));  // 2002 matches three records

  EXPECT_EQ(RunJob(qm).end, JobEnd::Released);
  ASSERT_EQ(releases, 1);
  ASSERT_EQ(released.size(), 4u);
  const QStringList expected[] = {
      {"1001", "ACME", "PARIS"}, {"2002", "DART", "NICE"}, {"4004", "EVE", "ROME"}, {"9999", "", ""}};
  for (size_t i = 0; i < released.size(); ++i) {
    ASSERT_TRUE(released[i].has_value());
    EXPECT_EQ(QStringList({released[i]->value(0), released[i]->value(2), released[i]->value(3)}), expected[i]);
  }
  ASSERT_EQ(prompter.calls().size(), 1u);
  EXPECT_EQ(prompter.calls()[0].input.title, "Multiple Matches Found");
}

}  // namespace
