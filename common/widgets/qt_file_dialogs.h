/*
 * Offers the file dialogs as Qt dialogs over one optional parent window, with opening and saving
 * sharing the private Run.
 */
#pragma once

#include <QPointer>
#include <QWidget>

#include "common/file_dialogs.h"

namespace common {

class QtFileDialogs : public FileDialogs {
 public:
  explicit QtFileDialogs(QWidget* parent = nullptr) : parent_(parent) {}
  std::optional<QString> GetOpenFileName(const FileDialogRequest& request) override;
  std::optional<QString> GetSaveFileName(const FileDialogRequest& request) override;
  std::optional<QString> BrowseForFolder(const QString& title) override;

 private:
  std::optional<QString> Run(const FileDialogRequest& request, bool save);
  // Becomes null when the window is destroyed, so no dialog is given a dangling parent.
  QPointer<QWidget> parent_;
};

}  // namespace common
