#pragma once
// Printing the shown file: the print dialog's options tab (output format and
// whether marks print) and the printing of a page file's pages with the
// choices, marks of the shown page included.

#include <QWidget>

#include "quillmark/engine/viewer/print_choices.h"

class QButtonGroup;
class QCheckBox;
class QPrinter;

namespace platform::imaging {
class PageDocument;
}

namespace quillmark {

// The "Options" tab: fit to page, actual size or pixel to pixel, and marks.
class PrintOptionsTab : public QWidget {
  Q_OBJECT
 public:
  explicit PrintOptionsTab(const PrintChoices& choices, QWidget* parent = nullptr);
  // Writes the tab's format and marks into the choices.
  void Apply(PrintChoices& choices) const;
  void SetFormat(PrintFormat format);
  void SetMarks(bool marks);

 private:
  QButtonGroup* formats_;
  QCheckBox* marks_;
};

// The system's print dialog with the options tab, starting from the choices
// and writing the operator's back into them (range, format, marks). False
// when it was cancelled.
bool RunPrintDialog(QPrinter& printer, PrintChoices& choices, int pageCount, QWidget* parent);

// Prints the pages the choices name of the file `shown` holds; the page it
// shows prints with its marks when the choices say so. Throws
// common::QmError with the reason when nothing could be printed.
void PrintPages(QPrinter& printer, const platform::imaging::PageDocument& shown, const PrintChoices& choices);

}  // namespace quillmark
