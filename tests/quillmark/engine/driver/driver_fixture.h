#pragma once
// A job with input, temporary, output, log and aborted-batch folders under
// one test folder, run headless, and the pages the batch tests feed it
// (made by zint and ImageMagick).

#include <gtest/gtest.h>

#include <QString>
#include <QStringList>

#include "common/clock.h"
#include "common/event_pump.h"
#include "common/file_dialogs.h"
#include "common/prompter.h"
#include "quillmark/engine/ports/headless_main_window.h"
#include "quillmark/engine/state/quillmark_state.h"
#include "tests/support/test_support.h"

namespace driver_testing {

// A black-and-white 800 x 600 TIFF page with a Code 128 symbol of `value`.
QString MakeCoverPage(const QString& path, const QString& value);
// A white 800 x 600 TIFF page whose recognised text is kept beside it in its
// side file (lines joined by CR LF).
QString MakeTextPage(const QString& path, const QStringList& lines);

class DriverTest : public ::testing::Test {
 protected:
  DriverTest();
  QString Dir(const QString& name) const { return root.file(name); }
  // The job settings of a new job, on the test's folders, copying from the input folder.
  void NewJob();
  // Saves the job as set up so far to job.qmc and forgets it, as a new
  // program would; the file's path.
  QString SaveJob();
  // The regular files of a folder, by name.
  static QStringList FilesIn(const QString& folder);
  void SetField(int field, const QString& type, const QString& templ = {});
  void SetAttribute(int field, quillmark::Field::Attribute attribute, const QString& value);
  // The stored values of file i.
  QStringList Values(int i) const;
  // The titles and texts of the boxes shown.
  QStringList Titles() const;
  QStringList Texts() const;

  testing_support::TempFolder root;
  quillmark::QuillmarkState qm;
  common::ScriptedPrompter prompter;
  quillmark::HeadlessMainWindow window;
  common::ScriptedEventPump pump;
  common::ScriptedFileDialogs dialogs;
  common::FixedClock clock;
  int releases = 0;
  quillmark::IndexValueList released;
};

}  // namespace driver_testing
