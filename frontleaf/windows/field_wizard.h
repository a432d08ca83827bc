/*
 * Declares a paged dialog that works on a csData sheet held by reference, so the sheet must
 * outlive the dialog. It starts on page 1 unless the caller picks another with GotoPage before
 * running it, as the main window does with 2 for a label and 5 for a bar code. The options are
 * radio buttons keyed by Option, and labels and bar codes have separate insert methods. The
 * accessors hand out inner widgets as plain pointers that callers must not delete.
 */
#pragma once
// "Field Wizard": adds one label or bar code to the open sheet over ten
// pages, of which one shows at a time. Its controls carry the object names
// the designer's tests and screenshots look them up by.

#include <QCheckBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <array>
#include <memory>

#include "common/file_dialogs.h"
#include "common/prompter.h"
#include "frontleaf/engine/sheet_data.h"
#include "frontleaf/windows/column_grid.h"
#include "frontleaf/windows/source_controls.h"
#include "platform/data/connection.h"

namespace Ui {
class fieldWizard;
}

namespace frontleaf {

// Fields of each list a sheet may hold.
inline constexpr int kMaxFieldsPerList = 6;

class fieldWizard : public QDialog {
 public:
  fieldWizard(csData& sheet, common::Prompter& prompter, common::FileDialogs& dialogs, QWidget* parent = nullptr);
  // Has to be defined where Ui::fieldWizard is complete: unique_ptr cannot delete a type that is
  // only forward-declared, so a destructor defaulted in this header would not compile.
  ~fieldWizard() override;

  void GotoPage(int pageNum);
  int currentPage() const { return current_; }
  QString connectionString() const { return connectionString_; }
  QString dataSourceReference() const { return reference_; }

  void cmdBack_Click();
  void cmdForward_Click();
  // A click on a table of page 9's list.
  void availableTables_Click(const QString& table);

  QPushButton* cmdBack() const { return cmdBack_; }
  QPushButton* cmdForward() const { return cmdForward_; }
  QPushButton* cmdCancel() const { return cmdCancel_; }
  QLabel* lblSubHeader() const { return lblSubHeader_; }
  // The array is indexed without a range check, so callers keep pageNum within 1 to 10.
  QWidget* page(int pageNum) const { return pages_[pageNum]; }
  ColumnGrid* pg9DataGrid() const { return grid_; }
  QListWidget* availableTables() const { return availableTables_; }

 private:
  void FitPagesToContents();
  // The options of pages 2 and 5, in the order they show.
  enum Option { kHandwritten, kStatic, kTyped, kFromTextFile, kPickedFromTextFile, kPickedFromSource, kFromSource };

  // Uses the label unchecked; lblSubHeader_ starts as null and must be set before the first call.
  void SetSubHeader(const QString& text) { lblSubHeader_->setText(text); }
  bool PreparePage(int pageNum);
  bool EnterTablePage();
  void Insert();
  void InsertLabel(int type, const QString& name, const QString& value, const QString& extra, QListWidget* list,
                   bool cycle);
  void InsertBarCode(int type, const QString& name, const QString& value, const QString& extra, QListWidget* list,
                     bool cycle, bool displayName);
  // Static because the position is worked out from the list alone, without any state of the
  // wizard.
  static int InsertAfter(const QListWidget* list);
  Option LabelOption() const;
  Option BarCodeOption() const;
  bool SourceChosenOnPage2() const;

  csData& sheet_;
  common::Prompter& prompter_;
  common::FileDialogs& dialogs_;
  std::unique_ptr<Ui::fieldWizard> ui_;
  int current_ = 1;
  QString connectionString_;
  QString reference_;
  platform::data::Connection gridConnection_;

  // Eleven slots for ten pages, so that page n sits at index n and no caller has to subtract one.
  std::array<QWidget*, 11> pages_{};
  QLabel* lblSubHeader_ = nullptr;
  QPushButton* cmdBack_ = nullptr;
  QPushButton* cmdForward_ = nullptr;
  QPushButton* cmdCancel_ = nullptr;
  QRadioButton* pg1OptionLabel_ = nullptr;
  QRadioButton* pg1OptionBarCode_ = nullptr;
  // QMap sorts by key, so a walk through this map or the next follows the enum's order; moving an
  // Option value changes that walk too.
  QMap<Option, QRadioButton*> labelOptions_;
  QMap<Option, QRadioButton*> barCodeOptions_;
  QLineEdit* txtFillInLabel_ = nullptr;
  QList<QWidget*> templateControls_;
  QLineEdit* txtTemplate_ = nullptr;
  QCheckBox* pg3ToCycle_ = nullptr;
  QListWidget* lstCurFillIns_ = nullptr;
  QLineEdit* txtListLabel_ = nullptr;
  QLineEdit* txtTextFile_ = nullptr;
  QList<QWidget*> pg4Cycle_;
  QCheckBox* pg4ToCycle_ = nullptr;
  QListWidget* lstCurFillInsPg4_ = nullptr;
  QLineEdit* txtBarCode_ = nullptr;
  QList<QWidget*> bcTemplateControls_;
  QLineEdit* txtBCTemplate_ = nullptr;
  QList<QWidget*> pg6Cycle_;
  QCheckBox* pg6ToCycle_ = nullptr;
  QCheckBox* pg6DisplayName_ = nullptr;
  QListWidget* lstCurBarCodesPg6_ = nullptr;
  QLineEdit* txtBCName_ = nullptr;
  QLineEdit* txtBCTextFile_ = nullptr;
  QList<QWidget*> pg7Cycle_;
  QCheckBox* pg7ToCycle_ = nullptr;
  QCheckBox* pg7DisplayName_ = nullptr;
  QListWidget* lstCurBarCodesPg7_ = nullptr;
  SourceChoice source_;
  QListWidget* availableTables_ = nullptr;
  ColumnGrid* grid_ = nullptr;
  QLineEdit* txtUserID_ = nullptr;
  QLineEdit* txtPassword_ = nullptr;
  QLineEdit* txtPassword2_ = nullptr;
};

}  // namespace frontleaf
