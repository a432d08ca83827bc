#pragma once
// What the field wizard and the database dialog share: the data source
// choice (a DSN, a file DSN, an SQLite database file or a typed string), the
// data source list that refills itself on focus, the Browse buttons and the
// ODBC administrator.

#include <QComboBox>
#include <QLineEdit>
#include <QRadioButton>
#include <QString>

#include "common/file_dialogs.h"
#include "common/prompter.h"

namespace frontleaf {

inline constexpr char kDsnFilter[] = "DSN Files (*.dsn)|*.dsn|All Files (*.*)|*.*";
inline constexpr char kDatabaseFileFilter[] = "SQLite Database (*.db)|*.db|All Files (*.*)|*.*";
inline constexpr char kTextFileFilter[] = "Text Files (*.txt)|*.txt|All Files (*.*)|*.*";

// The four ways to name a data source, with the controls of each.
struct SourceChoice {
  QRadioButton* systemDsn = nullptr;
  QComboBox* availableDataSources = nullptr;
  QRadioButton* fileDsn = nullptr;
  QLineEdit* txtFileDSN = nullptr;
  QRadioButton* databaseFile = nullptr;
  QLineEdit* txtAccessDB = nullptr;
  QRadioButton* customStr = nullptr;
  QLineEdit* txtCustomStr = nullptr;

  bool IsCustom() const { return customStr->isChecked(); }
  bool IsDsn() const { return systemDsn->isChecked() || fileDsn->isChecked(); }
  // The connection string the chosen option names, before any login.
  QString SourceString() const;
};

// Refills the combo with the user and system data source names and selects
// the first; a failure shows the listing message and keeps what was found.
void FillDataSources(QComboBox* combo, common::Prompter& prompter);
// Fills it now and again whenever it receives the focus.
void KeepDataSourcesFresh(QComboBox* combo, common::Prompter& prompter);

// The Open dialog with `filter`; the chosen path goes into `box`, a
// cancelled dialog leaves it as it was.
void BrowseInto(common::FileDialogs& dialogs, QLineEdit* box, const QString& filter);

// A password box that shows "*" for each character.
void MaskPassword(QLineEdit* box);

// Opens the user's ODBC data source file ($ODBCINI, else ~/.odbc.ini) with the desktop's editor, creating it empty and
// readable by its owner only when missing; a failure shows the launch error box.
void OpenOdbcAdministrator(common::Prompter& prompter);

}  // namespace frontleaf
