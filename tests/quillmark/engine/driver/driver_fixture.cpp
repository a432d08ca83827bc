/*
 * Prepares the state that driver tests run on: test services, a fixed clock, folders of the test's
 * own, five default field rows and an idle batch. Tests then add pages, fields and settings.
 * Filling of values uses the real RunAutoFill, while the release of a batch is replaced by a hook
 * that counts it and keeps its values.
 */
#include "tests/quillmark/engine/driver/driver_fixture.h"

#include <QDir>

#include "common/text_file.h"
#include "quillmark/engine/job/job_config.h"
#include "quillmark/engine/autofill/run_autofill.h"
#include "tests/support/imaging_tools.h"

namespace driver_testing {

using namespace quillmark;
using testing_support::Tool;

QString MakeCoverPage(const QString& path, const QString& value) {
  const QString symbol = path + ".png";
  // The symbol is drawn to a file beside the page, such as a.tif.png, and removed once it is
  // composed, so a folder listing shows the page alone.
  Tool("zint", {"-b", "20", "--scale=2", "-d", value, "-o", symbol});
  Tool("convert", {"-size", "800x600", "xc:white", symbol, "-geometry", "+60+60", "-composite", "-monochrome", path});
  QFile::remove(symbol);
  return path;
}

QString MakeTextPage(const QString& path, const QStringList& lines) {
  Tool("convert", {"-size", "800x600", "xc:white", "-monochrome", path});
  // The image itself stays blank; the lines go into a text file of the same base name, so p2.tif
  // is paired with p2.TXT.
  common::WriteFileBytesAtomic(path.left(path.lastIndexOf('.')) + ".TXT", lines.join("\r\n").toUtf8());
  return path;
}

DriverTest::DriverTest() : clock(QDateTime(QDate(2026, 3, 7), QTime(14, 5, 9))) {
  qm.services.Use(prompter);
  qm.services.Use(window);
  qm.services.Use(pump);
  qm.services.Use(dialogs);
  qm.services.Use(clock);
  // The other folders are not created here; a test that writes pages to temp has to make it first.
  for (const char* folder : {"in", "prog"}) QDir().mkpath(Dir(folder));
  qm.ProgramFolder = Dir("prog");
  testing_support::MarkBuildProgramFolder(qm.ProgramFolder);
  NewJob();
  qm.program.AbortedBatchFolder = Dir("aborted");
  // The highest index is inclusive, so 4 goes with the five rows assigned next.
  qm.MaxFieldIndex = 4;
  qm.FieldDefs.assign(5, DefaultFieldRow());
  qm.panel.Resize(qm.MaxFieldIndex);
  qm.batch.JobIdle = true;
  qm.seams.RunAutoFill = RunAutoFill;
  qm.seams.Finalize = [this](QuillmarkState& state) {
    ++releases;
    // The value list must still exist at release, since it is dereferenced unchecked.
    released = *state.batch.IndexValues;
    state.batch.JobIdle = true;
  };
}

// Replaces the job settings only; field definitions, batch and form keep what they held.
void DriverTest::NewJob() {
  qm.job = JobSettings{};
  qm.job.InputFolder = Dir("in");
  qm.job.OutputFolder = Dir("out");
  qm.job.TempFolder = Dir("temp");
  qm.job.LogFolder = Dir("log");
  qm.job.ScanBeforeProcessing = false;
  qm.job.LoggingEnabled = false;
}

QString DriverTest::SaveJob() {
  QString path = Dir("job.qmc");
  EXPECT_TRUE(quillmark::SaveJobConfig(qm, path));
  // Settings and fields return to defaults after saving, so whatever a later load shows must have
  // come from the file.
  qm.job = quillmark::JobSettings{};
  qm.FieldDefs.assign(5, quillmark::DefaultFieldRow());
  return path;
}

QStringList DriverTest::FilesIn(const QString& folder) {
  return QDir(folder).entryList(QDir::Files, QDir::Name);
}

void DriverTest::SetField(int field, const QString& type, const QString& templ) {
  qm.FieldDefs[size_t(field)][Field::FieldType] = type;
  qm.FieldDefs[size_t(field)][Field::FieldTemplate] = templ;
}

void DriverTest::SetAttribute(int field, Field::Attribute attribute, const QString& value) {
  qm.FieldDefs[size_t(field)][attribute] = value;
}

QStringList DriverTest::Values(int i) const {
  const auto& values = qm.batch.IndexValues;
  // An absent list, an index past the end and an absent row all give an empty list. A negative
  // index does too, as it becomes a huge unsigned number.
  if (!values || size_t(i) >= values->size() || !(*values)[size_t(i)]) return {};
  return *(*values)[size_t(i)];
}

QStringList DriverTest::Titles() const {
  QStringList titles;
  for (const auto& call : prompter.calls()) titles << call.message.title;
  return titles;
}

QStringList DriverTest::Texts() const {
  QStringList texts;
  for (const QString& text : prompter.MessageTexts()) texts << text;
  return texts;
}

}  // namespace driver_testing
