#pragma once
// The Barcode page: which symbologies a batch looks for, whether barcode
// pages are deleted, whether barcodes are read while scanning and on which
// pages. Whether barcodes are read at all follows the field types.

#include <QWidget>
#include <memory>

#include "quillmark/options/options_tab.h"

namespace Ui {
class BarcodeTab;
}

namespace quillmark {

class frmOptions;

class BarcodeTab : public QWidget, public OptionsTab {
  Q_OBJECT

 public:
  explicit BarcodeTab(frmOptions& form, QWidget* parent = nullptr);
  ~BarcodeTab() override;

  void Load(LoadStep step, const OptionsDraft& draft) override;
  void Store(StoreStep step, OptionsDraft& draft) override;

 private:
  std::unique_ptr<Ui::BarcodeTab> ui_;
};

}  // namespace quillmark
