#pragma once
// A viewer window of its own for each test: scripted boxes and folder
// picker, a recorder in place of the desktop's opener, settings in the
// test's folder, and folders of small page files.

#include <gtest/gtest.h>

#include <QStringList>
#include <memory>
#include <optional>

#include "common/file_dialogs.h"
#include "common/prompter.h"
#include "proofloom/windows/main_window.h"
#include "proofloom/windows/proofloom_state.h"
#include "tests/support/test_support.h"

namespace proofloom_testing {

class ViewerTest : public testing::Test {
 protected:
  ViewerTest();
  ~ViewerTest() override;

  // Starts the window with these arguments after the program's name.
  void Start(const QStringList& arguments = {});
  // A closed window's successor on the same settings.
  void Restart(const QStringList& arguments = {});

  // A folder of `count` copies of one numbered G4 page, "f01.tif" ...,
  // below the test's folder.
  QString ImageFolder(const QString& name, int count);
  // The labels' states of the first slots: "u" unselected, "s" selected,
  // "m" marked.
  QString States(int count) const;
  // Box texts the prompter was asked, in order.
  QStringList Asked() const;

  testing_support::TempFolder dir;
  QString programFolder;
  proofloom::ProofloomState state;
  common::ScriptedPrompter prompter;
  common::ScriptedFileDialogs dialogs;
  QStringList opened;  // what went to the desktop's opener
  // What the opener answers (a ShellOpen result code); nothing: no answer.
  std::optional<int> openerAnswer;
  std::unique_ptr<proofloom::frmThumbnail> window;
};

// Pixel width and height of each page as tiffinfo reports them.
QList<QSize> TiffPageSizes(const QString& path);

}  // namespace proofloom_testing
