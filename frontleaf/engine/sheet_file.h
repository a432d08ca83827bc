#pragma once
// The cover sheet file (*.flf): the window mode, the title, then one line per
// label and one per bar code, each field's attributes joined by "," with
// "%@$" standing for a comma inside a text. UTF-8 text (Windows-1252 read
// too), lines ended by CR LF.

#include <QString>
#include <optional>

#include "common/prompter.h"
#include "frontleaf/engine/sheet_data.h"

namespace frontleaf {

// A sheet as a file or a table stores it.
struct StoredSheet {
  int mode = 0;  // 0 design, 1 user
  QString title;
  csData sheet;
};

// The text of a sheet file.
QString SheetFileText(int mode, const QString& title, const csData& sheet);

// Writes the file whole under a temporary name and renames it over any old
// one, so a failure leaves the old file. A file whose data source references
// hold a password is readable by its owner only. Failures throw
// common::QmError.
void SaveFile(const QString& fileName, int mode, const QString& title, const csData& sheet);

// Reads a sheet file; failures throw common::QmError and leave no sheet.
// Any mode but 0 reads as 1 (user mode).
StoredSheet ReadSheetFile(const QString& fileName, common::Prompter& prompter);

// Reads a sheet file, or shows the loading message and gives nothing.
std::optional<StoredSheet> OpenFile(const QString& fileName, common::Prompter& prompter);

// True when a connection string or data source reference holds a password.
bool HoldsPassword(const QString& text);

}  // namespace frontleaf
