/*
 * Wires a viewer window so that boxes, folder picks and opener calls end in members the test can
 * read. Starting builds the window on the fixture's own state, prompter and dialogs, then passes
 * it to the program's start routine, so settings and recorded calls outlast a restart. The page
 * helpers stand apart and need no window, unlike the state reader.
 */
#include "tests/proofloom/viewer_fixture.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include "proofloom/windows/image_slot.h"
#include "proofloom/windows/start_up.h"
#include "tests/proofloom/page_fixtures.h"
#include "tests/support/imaging_tools.h"

namespace proofloom_testing {

ViewerTest::ViewerTest() {
  programFolder = dir.file("program");
  QDir().mkpath(programFolder);
  state.ProgramFolder = programFolder;
  state.SettingsFile = dir.file("settings.ini");
  // The answer comes back before this call returns, and only if a test has set one.
  state.shellOpen = [this](const QString& target, const std::function<void(int)>& done) {
    opened << target;
    if (openerAnswer && done) done(*openerAnswer);
  };
}

ViewerTest::~ViewerTest() {
  // The window goes while the state and scripted helpers it was built on still exist.
  window.reset();
}

void ViewerTest::Start(const QStringList& arguments) {
  window = std::make_unique<proofloom::frmThumbnail>(state, prompter, dialogs);
  proofloom::RunProofloom(state, *window, QStringList{"proofloom"} + arguments);
}

void ViewerTest::Restart(const QStringList& arguments) {
  // Without this, the new window would be built before the old one is destroyed, and both would
  // share the state.
  window.reset();
  Start(arguments);
}

QString ViewerTest::ImageFolder(const QString& name, int count) {
  const QString folder = dir.file(name);
  QDir().mkpath(folder);
  // One drawn page serves every file: the grid tests count and name files,
  // and drawing is the slow part.
  QString page = dir.file(QStringLiteral("one.tif"));
  if (count > 0 && !QFile::exists(page)) page = NumberedFile(dir, QStringLiteral("one.tif"), {1});
  // Two padded digits keep name order equal to number order up to 99.
  for (int i = 1; i <= count; ++i)
    QFile::copy(page, QDir(folder).filePath(QStringLiteral("f%1.tif").arg(i, 2, 10, QChar('0'))));
  return folder;
}

QString ViewerTest::States(int count) const {
  QString states;
  for (int i = 0; i < count; ++i) {
    switch (window->label(i)->state()) {
      case proofloom::LabelState::Unselected: states += 'u'; break;
      case proofloom::LabelState::Selected: states += 's'; break;
      case proofloom::LabelState::Marked: states += 'm'; break;
    }
  }
  return states;
}

QStringList ViewerTest::Asked() const {
  QStringList texts;
  for (const QString& text : prompter.MessageTexts()) texts << text;
  return texts;
}

QList<QSize> TiffPageSizes(const QString& path) {
  const QStringList widths = testing_support::TiffInfoField(path, QStringLiteral("Image Width"));
  QList<QSize> sizes;
  // tiffinfo prints "Image Width: 240 Image Length: 160" on one line.
  static const QRegularExpression pair(QStringLiteral("(\\d+)\\D+Image Length: (\\d+)"));
  for (const QString& line : widths) {
    const auto match = pair.match(line);
    // Unmatched lines are skipped, so the list can be shorter than the page count.
    if (match.hasMatch()) sizes << QSize(match.captured(1).toInt(), match.captured(2).toInt());
  }
  return sizes;
}

}  // namespace proofloom_testing
