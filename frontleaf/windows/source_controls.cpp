/*
 * Helpers for controls that choose a data source: they turn the chosen option into a connection
 * string, keep a combo box's source list current, browse for a file, mask a password box and open
 * the user's data source file. KeepDataSourcesFresh fills the combo once and then leaves a filter
 * on it that calls FillDataSources at each focus.
 */
#include "frontleaf/windows/source_controls.h"

#include <QEvent>

#include "common/error_numbers.h"
#include "common/qm_error.h"
#include "frontleaf/engine/error_box.h"
#include "frontleaf/engine/field_sources.h"
#include "frontleaf/engine/sheet_table.h"
#include "platform/data/connection.h"
#include "platform/data/data_sources.h"
#include "platform/system/shell_open.h"

namespace frontleaf {
namespace {

class RefillOnFocus : public QObject {
 public:
  // The combo is the filter's parent, so it deletes the filter with itself, and the cast of
  // parent() in eventFilter relies on this.
  RefillOnFocus(QComboBox* combo, common::Prompter& prompter) : QObject(combo), prompter_(prompter) {}

  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::FocusIn) FillDataSources(static_cast<QComboBox*>(parent()), prompter_);
    return QObject::eventFilter(watched, event);
  }

 private:
  common::Prompter& prompter_;
};

void ShowLaunchError(common::Prompter& prompter, int number) {
  ShowErrorMessage(prompter,
                   QStringLiteral("An error was encountered; it's possible that the ODBC administrator is not "
                                  "installed."),
                   ErrorInfo{number, common::DescriptionOf(number)}, QStringLiteral("ODBC Administrator Launch Error"));
}

}  // namespace

// The options are tested in turn, and a named source is the fallback when none of the three is
// checked. Custom text is passed on exactly as typed, while file paths go through
// OdbcAttributeValue.
QString SourceChoice::SourceString() const {
  if (fileDsn->isChecked()) return QStringLiteral("FILEDSN=") + platform::data::OdbcAttributeValue(txtFileDSN->text());
  if (databaseFile->isChecked())
    return QStringLiteral("Driver=SQLite3;Database=") + platform::data::OdbcAttributeValue(txtAccessDB->text());
  if (customStr->isChecked()) return txtCustomStr->text();
  return QStringLiteral("DSN=") + availableDataSources->currentText();
}

void FillDataSources(QComboBox* combo, common::Prompter& prompter) {
  // Rebuilding the list drops the previous choice, so the first source becomes current; an empty
  // list leaves none.
  combo->clear();
  combo->addItems(ListDataSources(prompter));
  if (combo->count() > 0) combo->setCurrentIndex(0);
}

void KeepDataSourcesFresh(QComboBox* combo, common::Prompter& prompter) {
  FillDataSources(combo, prompter);
  combo->installEventFilter(new RefillOnFocus(combo, prompter));
}

void BrowseInto(common::FileDialogs& dialogs, QLineEdit* box, const QString& filter) {
  common::FileDialogRequest request;
  request.filter = filter;
  // A cancelled dialog yields no path and leaves the box's text alone.
  if (const auto path = dialogs.GetOpenFileName(request)) box->setText(*path);
}

void MaskPassword(QLineEdit* box) {
  box->setEchoMode(QLineEdit::Password);
  // 42 is the character code of the asterisk.
  box->setStyleSheet(QStringLiteral("lineedit-password-character: 42"));
}

void OpenOdbcAdministrator(common::Prompter& prompter) {
  const QString ini = platform::data::UserDataSourceFile();
  // The file has to be ready before it is opened; a failure here stops with a path error.
  if (!platform::data::PrepareUserDataSourceFile(ini)) {
    ShowLaunchError(prompter, common::kPathFileAccessError);
    return;
  }
  // As with the Windows ShellExecute call, a result of 32 or less means failure.
  if (platform::system::ShellOpen(ini) <= 32) ShowLaunchError(prompter, common::kFileNotFound);
}

}  // namespace frontleaf
