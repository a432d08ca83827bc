#pragma once
// A main window of its own for each test: scripted boxes and dialogs, pages
// printed into a PDF in the test's folder, which is also the current folder
// (where a user's file named "temp" must survive printing), and settings of
// its own.

#include <gtest/gtest.h>

#include <QDir>
#include <QStringList>
#include <memory>

#include "common/file_dialogs.h"
#include "common/prompter.h"
#include "frontleaf/windows/frontleaf_state.h"
#include "frontleaf/windows/main_window.h"
#include "tests/support/test_support.h"

namespace frontleaf_test {

class WindowTest : public testing::Test {
 protected:
  WindowTest() {
    previousFolder_ = QDir::currentPath();
    QDir::setCurrent(dir.path());
    state.SettingsFile = dir.file("settings.ini");
    state.ProgramFolder = dir.path();
    window = std::make_unique<frontleaf::flfMain>(state, prompter, dialogs, printer);
  }
  ~WindowTest() override { QDir::setCurrent(previousFolder_); }

  // A sheet file in the test folder: mode, title, then the field lines.
  QString SheetFile(const QString& name, int mode, const QString& title, const QStringList& fields) const {
    QString text = QString::number(mode) + "\r\n" + title + "\r\n";
    for (const QString& line : fields) text += line + "\r\n";
    return dir.Write(name, text.toUtf8());
  }
  // A text file of items, one a line.
  QString ListFile(const QString& name, const QStringList& items) const {
    return dir.Write(name, (items.join("\r\n") + "\r\n").toUtf8());
  }
  QString Pdf() const { return dir.file("out.pdf"); }

  testing_support::TempFolder dir;
  frontleaf::FrontleafState state;
  common::ScriptedPrompter prompter;
  common::ScriptedFileDialogs dialogs;
  frontleaf::QtPagePrinter printer{dir.file("out.pdf")};
  std::unique_ptr<frontleaf::flfMain> window;

 private:
  QString previousFolder_;
};

// Pages of a PDF as pdfinfo counts them.
int PdfPages(const QString& pdf);
// The text of each page as pdftotext reads it.
QStringList PdfPageTexts(const QString& pdf);
// The Code 128 values zbarimg reads on each page rasterised at 300 dpi by
// pdftoppm, and those the capture program's reader finds.
struct PageReadBack {
  QStringList zbar;
  QStringList reader;
};
std::vector<PageReadBack> ReadBackPages(const QString& pdf, const QString& folder);

}  // namespace frontleaf_test
