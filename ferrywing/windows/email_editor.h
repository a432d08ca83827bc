#pragma once
// frmEmail: the editor of one e-mail transfer: its file sets on the left and
// the message of the selected one on the right.

#include <QString>
#include <memory>

#include "common/prompter.h"
#include "ferrywing/windows/editor_frame.h"

namespace Ui {
class frmEmail;
}

namespace ferrywing::windows {

// Whether a limit box's text reads as a number: blanks around it aside, an
// optionally signed decimal number in the user's locale, exponent allowed.
bool ReadsAsNumber(const QString& text);

class frmEmail : public EditorFrame {
  Q_OBJECT
 public:
  frmEmail(EditorHost& host, EmailEditor& model, common::Prompter& prompter, QWidget* parent = nullptr);
  ~frmEmail() override;

  // Form_Activate: with lines but none selected, the first is selected and
  // shown; the message controls follow the selection.
  void Activate();

 protected:
  void FillWidgets() override;
  void StoreWidgets() override;
  void SizeControls(const std::vector<int>& positions) override;

 private:
  void AddFileSet();
  void RemoveFileSet();
  void SelectRow(int row);
  void FollowSelection();
  void TextEdited(const QString& text);

  std::unique_ptr<Ui::frmEmail> ui_;
  EmailEditor& model_;
  common::Prompter& prompter_;
};

}  // namespace ferrywing::windows
