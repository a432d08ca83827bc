#pragma once
// Frontleaf's main window: menus, toolbar, the side bar with its design and
// user panels, and the page of the open sheet in a scroll area. The sheet
// commands, printing and the command-line build live here too, since they
// all act on the window's open sheet.

#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMainWindow>
#include <QMenu>
#include <QPushButton>
#include <QScrollArea>
#include <QTemporaryDir>
#include <QToolBar>
#include <array>
#include <memory>

#include "common/file_dialogs.h"
#include "common/prompter.h"
#include "frontleaf/engine/sheet_file.h"
#include "frontleaf/windows/frontleaf_state.h"
#include "frontleaf/windows/page_printer.h"
#include "frontleaf/windows/page_window.h"

namespace frontleaf {

// The Help menu's entry for the maker's web page.
inline constexpr char kWebsiteCaption[] = "Frontleaf on the &Web";
inline constexpr char kWebsiteAddress[] = "https://www.frontleaf.example/";

class flfMain : public QMainWindow {
 public:
  flfMain(FrontleafState& state, common::Prompter& prompter, common::FileDialogs& dialogs, PagePrinter& printer,
          QWidget* parent = nullptr);

  // Public members (the state's fields are the data members).
  void SetUserMode() { menuUserMode_Click(); }
  void RefreshCoverSheet(bool isPreview);
  // False when a page failed to print (after the message).
  bool PrintRange(int beginPageNum, int endPageNum);
  // False when printing failed; silent.
  bool PrintAllCmdLine();
  // Why the last print command stopped before a page it would not print
  // (a bar code too long to scan back), or empty.
  const QString& PrintRefusal() const { return printRefusal_; }
  void DrawFieldControls(csData& csToDraw);
  // Writes the sheet; throws common::QmError when it cannot.
  void SaveFile(const QString& fileName);
  void UpdateInterface();
  void SetCaption();
  // False when the file could not be read (after the loading message).
  bool OpenFile(const QString& fileName, const QString& theFileTitle);
  // False when a field definition could not be read (after the message).
  bool ReadCmd(const QStringList& commandLine, const QString& aTitle);
  void EnableSheetButtons(bool enabled);

  // Commands. Those that can be cancelled return false when they were.
  bool menuNew_Click();
  bool menuOpen_Click();
  bool menuSave_Click();
  bool menuSaveAs_Click();
  bool menuClose_Click();
  void menuExit_Click();
  void menuDesignMode_Click();
  void menuUserMode_Click();
  void menuPrint1_Click();
  void menuPrintAll_Click();
  void menuPrintRange_Click();
  void mManual_Click();
  void mWebsite_Click();
  void mAbout_Click();
  void cmdFirst_Click();
  void cmdPrev_Click();
  void cmdNext_Click();
  void cmdLast_Click();
  void menuNewField_Click();
  void menuNewLabel_Click();
  void menuNewBC_Click();
  void menuOpenDB_Click();
  void menuSaveToDB_Click();
  void cmdEditLabel_Click();
  void cmdEditBarCode_Click();
  void cmdRemoveLabel_Click();
  void cmdRemoveBarCode_Click();
  void cboField_Change(int k);
  void csTitle_Change();
  // Enables the menu entries as they drop down.
  void UpdateMenus();
  void SavePlacement();

  // What the database dialog reads and sets.
  FrontleafState& State() { return s_; }
  QString SheetTitle() const;
  // Replaces the open sheet by one read from `table`, and makes Save write
  // back there.
  void TakeSheetFromTable(StoredSheet stored, const QString& connectionString, const QString& table);

  // Controls, for the tests and the screenshots.
  QAction* ToolButton(const QString& key) const;
  QAction* MenuEntry(const QString& handler) const;
  QWidget* sideBar() const { return sideBar_; }
  QWidget* designMode() const { return designMode_; }
  QWidget* userMode() const { return userMode_; }
  QListWidget* lstFillIns() const { return lstFillIns_; }
  QListWidget* lstBarCodes() const { return lstBarCodes_; }
  QLineEdit* csTitle() const { return csTitle_; }
  QLabel* lblPageStatus() const { return lblPageStatus_; }
  QLabel* lblField(int k) const { return lblField_[k]; }
  QComboBox* cboField(int k) const { return cboField_[k]; }
  QPushButton* cmdLast() const { return cmdLast_; }
  PageWindow* pageWindow() const { return page_; }
  csData* Sheet() const;

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  void BuildMenus();
  void BuildToolbar();
  void BuildSideBar();
  void RestorePlacement();
  QAction* AddEntry(QMenu* menu, const QString& text, const QString& handler, void (flfMain::*slot)(),
                    const QKeySequence& shortcut = {});
  // Gives the window a new page holding `sheet`, shown unless hidden.
  void NewPage(std::unique_ptr<csData> sheet);
  void ClosePage();
  void SetPageTitle(const QString& title);
  void ShowPageStatus();
  void GoToPage(void (csData::*step)());
  void RemoveSelected(QListWidget* list, void (csData::*remove)(int));
  void RefillLists();
  // The wizard opened on `pageNum`; the lists and page are refreshed after.
  void ShowFieldWizard(int pageNum);
  void EditSelected(QListWidget* list, fieldInfo& (csData::*node)(int));
  bool SaveQuestion();
  // SaveFile with the failure reported; false when nothing was written.
  bool WriteSheet(const QString& fileName);
  std::optional<QString> AskSaveFile();
  // Print This Page's steps; false on a failure, unreported.
  bool PrintThisPage();
  // Print This Page's save of the sheet where it was printed: a sheet
  // without a name keeps its progress in a file of a folder private to this
  // window, never in a file of the current folder that may be the user's.
  void SaveAfterPrint();
  bool PrintCurrent(PrintJob& job);
  // Whether every page a print will take can be printed, from the current
  // page to `lastPage` (0: the current page only; -1: the last page), checked
  // before the printer or the PDF file is asked for, so a refusal prints
  // nothing. The sheet is left on the page it was on.
  bool PagesPrintable(int lastPage);
  // The printer's job or, with no printer set up, a job into a PDF file the
  // user names (null when the dialog was cancelled: printCancelled_).
  std::unique_ptr<PrintJob> StartPrintJob();
  // Shows or hides the page window in the client area, with its scroll bars.
  void SetPageShown(bool shown);
  // Says where the pages of a job into a named PDF file went.
  void ReportPdfPrinted();
  void ReportPrintFailure();

  FrontleafState& s_;
  common::Prompter& prompter_;
  common::FileDialogs& dialogs_;
  PagePrinter& printer_;
  QString printRefusal_;
  QString printedPdf_;
  std::unique_ptr<QTemporaryDir> scratch_;
  bool printCancelled_ = false;
  bool filling_ = false;

  QMap<QString, QAction*> toolButtons_;
  QMap<QString, QAction*> entries_;
  QMenu* fileMenu_ = nullptr;
  QMenu* insertMenu_ = nullptr;
  QMenu* modeMenu_ = nullptr;
  QMenu* printMenu_ = nullptr;
  QScrollArea* client_ = nullptr;
  PageWindow* page_ = nullptr;
  QWidget* sideBar_ = nullptr;
  QWidget* designMode_ = nullptr;
  QWidget* userMode_ = nullptr;
  QListWidget* lstFillIns_ = nullptr;
  QListWidget* lstBarCodes_ = nullptr;
  QLineEdit* csTitle_ = nullptr;
  QLabel* lblPageStatus_ = nullptr;
  QPushButton* cmdLast_ = nullptr;
  std::array<QLabel*, kFieldControls> lblField_{};
  std::array<QComboBox*, kFieldControls> cboField_{};
};

}  // namespace frontleaf
