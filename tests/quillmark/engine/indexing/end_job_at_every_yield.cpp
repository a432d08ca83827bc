// Built with the sanitizers: an End Job at any yield of Save All ends the
// batch while Save All and Save Index are still on the stack; they must end
// too, without touching the emptied batch lists.

#include "quillmark/engine/driver/run_job.h"
#include "tests/quillmark/engine/indexing/indexing_fixture.h"

using namespace quillmark;
using namespace indexing_testing;

namespace {

class EndJobAtEveryYield : public IndexingTest {
 protected:
  void Run(const std::function<void(int)>& onYield) {
    Restart();
    StartBatch({"a.tif", "b.tif", "c.tif"});
    Key(0, "V");
    SetAttribute(0, Field::FieldCarryForward, "1");
    prompter.QueueAnswer(common::MsgResult::Yes);
    prompter.QueueAnswer(common::MsgResult::Yes);
    pump.yields = 0;
    pump.onYield = onYield;
    mIndexAll_Click(qm, viewer);
    pump.onYield = nullptr;
  }
};

TEST_F(EndJobAtEveryYield, SaveAllEndsWithTheBatch) {
  Run(nullptr);
  ASSERT_EQ(releases, 1);
  const int total = pump.yields;
  ASSERT_GT(total, 3);

  for (int k = 1; k <= total; ++k) {
    SCOPED_TRACE(k);
    bool ended = false;
    Run([&](int yield) {
      if (ended || yield != k) return;
      ended = true;
      EndJob(qm, true);
    });
    EXPECT_TRUE(ended);
    EXPECT_EQ(releases, 0);
    EXPECT_TRUE(qm.batch.JobIdle);
    EXPECT_FALSE(qm.batch.BatchFiles.has_value());
    EXPECT_FALSE(qm.batch.IndexValues.has_value());
    EXPECT_EQ(qm.batch.CurrentFileIndex, -1);
    EXPECT_FALSE(qm.form.IndexCommandRunning);
  }
}

}  // namespace
