#pragma once
// frmMain: the editor of one file set. The user picks a drive and folder,
// looks at its files and adds single files or the folder with a filter; the
// entry list is the file set.

#include <QString>
#include <memory>

#include "common/prompter.h"
#include "ferrywing/windows/editor_frame.h"

namespace Ui {
class frmMain;
}

namespace ferrywing::windows {

class frmMain : public EditorFrame {
  Q_OBJECT
 public:
  frmMain(EditorHost& host, FileSetEditor& model, common::Prompter& prompter, QWidget* parent = nullptr);
  ~frmMain() override;

  // The directory list's folder.
  QString Path() const { return path_; }
  // Shows a folder in the directory and file lists; a folder that cannot be
  // read shows its reason and keeps the lists as they were, or, when only
  // its files cannot be listed, leaves the file list empty.
  void SetPath(const QString& folder);

  Ui::frmMain& ui() { return *ui_; }

 protected:
  void FillWidgets() override;
  void StoreWidgets() override;
  void SizeControls(const std::vector<int>& positions) override;
  std::vector<int> Released(int index, int barLeft) override;
  bool BarMayMove(int index) const override;

 private:
  void AddDirectory();
  void AddFiles();
  void RemoveSelected();
  // A drive that cannot be read shows its reason, and the drive list goes
  // back to the drive of the folder still shown.
  void ChooseDrive(const QString& root);
  void ShowDriveOf(const QString& folder);
  bool HasEntry(const QString& entry) const;
  QString Joined(const QString& name) const;
  void Message(const QString& text);

  std::unique_ptr<Ui::frmMain> ui_;
  FileSetEditor& model_;
  common::Prompter& prompter_;
  QString path_;
};

}  // namespace ferrywing::windows
