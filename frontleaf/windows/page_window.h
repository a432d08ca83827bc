#pragma once
// The page of the open sheet as the main window shows it: the page model
// painted at its own size, 817 x 1076, white and borderless.

#include <QWidget>

#include "frontleaf/engine/print_page.h"

namespace frontleaf {

class PageWindow : public QWidget {
 public:
  explicit PageWindow(QWidget* parent = nullptr);
  // The page painted; nothing (a white page) when null.
  void ShowPage(const printFrm* page);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  const printFrm* page_ = nullptr;
};

}  // namespace frontleaf
