/*
 * Sets up, starts and resets the batches that the indexing tests work on. The constructor defines
 * the fields and binds the panel to the window; StartBatch then fills the input folder and runs
 * the job until the operator's turn, and Restart clears that state so a table of cases can start
 * another batch.
 */
#include "tests/quillmark/engine/indexing/indexing_fixture.h"

#include <QDir>
#include <QFile>

#include "common/qm_error.h"
#include "quillmark/engine/driver/run_job.h"
#include "quillmark/engine/panel/index_fields.h"
#include "tests/support/imaging_tools.h"

namespace indexing_testing {

using namespace quillmark;

void PageSaveRefused::SaveShownPage() {
  throw common::QmError(common::kPermissionDenied, common::DescriptionOf(common::kPermissionDenied),
                        currentFile.ToOpen());
}

IndexingTest::IndexingTest() {
  SetField(0, "Text");
  SetAttribute(0, Field::FieldName, "Name");
  SetAttribute(0, Field::FieldRequired, "1");
  SetField(1, "Text");
  SetAttribute(1, Field::FieldName, "Note");
  BindHeadlessPanel(qm, window);
  window.RefreshIndex();
}

void IndexingTest::StartBatch(const QStringList& names) {
  // One page made by ImageMagick, copied under every name.
  const QString page = Dir("white.tif");
  // The page lies outside the folders Restart removes, so later cases copy it without running
  // convert again.
  if (!QFile::exists(page)) testing_support::Tool("convert", {"-size", "120x80", "xc:white", "-monochrome", page});
  for (const QString& name : names) QFile::copy(page, Dir("in/" + name));
  const JobOutcome outcome = RunJob(qm);
  // A failed ASSERT returns from StartBatch only; the calling test runs on.
  ASSERT_EQ(outcome.end, JobEnd::HandedToOperator) << outcome.reason.toStdString();
  ASSERT_EQ(qm.batch.CurrentFileIndex, 0);
  // Drops what the start itself recorded, so tests see only their own boxes and calls.
  prompter.Clear();
  window.calls.clear();
}

// Job settings, field attributes and seams are left as the previous case set them.
void IndexingTest::Restart() {
  qm.batch = BatchState{};
  qm.batch.JobIdle = true;
  qm.form = MainFormVariables{};
  for (FieldBox& box : qm.panel.boxes) {
    box.text.clear();
    box.colour = BoxColour::Black;
  }
  for (const char* folder : {"in", "temp"}) QDir(Dir(folder)).removeRecursively();
  QDir().mkpath(Dir("in"));
  releases = 0;
  prompter.Clear();
}

QStringList IndexingTest::BoxTitles() const {
  QStringList titles;
  for (const auto& call : prompter.calls()) titles << (call.isInput ? call.input.title : call.message.title);
  return titles;
}

QStringList IndexingTest::BatchNames() const {
  QStringList names;
  // Without a batch the optional is empty and so is the result.
  if (qm.batch.BatchFiles)
    for (const BatchFileEntry& entry : *qm.batch.BatchFiles) names << entry[BatchFile::Name];
  return names;
}

}  // namespace indexing_testing
