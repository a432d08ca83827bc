#pragma once
// The Database page: the database mode, the data source and table, the
// columns for the image path, the revision and the batch ID, the batch
// tracking table, and beside them the field rows' columns. It lists the
// source's tables and columns and helps set up a connection; the date
// delimiter of the Advanced page follows the kind of source.
//
// Reload and the table list read the draft's source, mode and table, which
// Reload stages: Apply stores them with the rest, Cancel discards them.

#include <QWidget>
#include <memory>
#include <vector>

#include "quillmark/options/database_rules.h"
#include "quillmark/options/options_tab.h"

class QComboBox;

namespace Ui {
class DatabaseTab;
}

namespace quillmark {

class frmOptions;

class DatabaseTab : public QWidget, public OptionsTab {
  Q_OBJECT

 public:
  explicit DatabaseTab(frmOptions& form, QWidget* parent = nullptr);
  ~DatabaseTab() override;

  void Load(LoadStep step, const OptionsDraft& draft) override;
  bool Check(CheckStep step) override;
  void Store(StoreStep step, OptionsDraft& draft) override;
  std::optional<QString> DbModeListText() const override;

  // The table list of the draft's source; any failure leaves it as it was.
  void LoadDBTables();
  // The column lists of the draft's source and table; a failure shows
  // "Database Error". Refilling a list keeps the text its box shows.
  void LoadDBList();

  void cboDBMode_Click();
  void txtDBSource_Validate();
  void cmdSetODBC_Click();
  void cmdDBUpdate_Click();

 private:
  void CreateBlankDb();
  void SelectFile(int filterIndex);
  void SelectSqlServer();
  void ConfigureOdbc();
  // The column boxes of the made field rows, hidden ones included.
  std::vector<QComboBox*> ColumnBoxes() const;
  // The Index page's type boxes of the made rows, hidden ones included.
  std::vector<QComboBox*> TypeBoxes() const;
  // A box of the Advanced page that the connection helpers set.
  void SetAdvancedText(const char* name, const QString& text);

  frmOptions& form_;
  std::unique_ptr<Ui::DatabaseTab> ui_;
};

}  // namespace quillmark
