#pragma once
// Open and Save dialogs, asked for by engine code. A cancelled dialog gives
// no path, and callers end silently.

#include <QString>
#include <optional>
#include <utility>

namespace common {

struct FileDialogRequest {
  QString title;
  QString filter;       // "Job Configuration (*.qmc)|*.qmc|All Files (*.*)|*.*"
  int filterIndex = 1;  // 1-based, as the filter's pairs are counted
  QString initialFolder;
  QString fileName;
  // Save dialogs: whether the dialog itself asks before an existing file is
  // chosen (off where the program asks its own question), and the suffix a
  // name typed without one gets ("flf").
  bool confirmOverwrite = true;
  QString defaultSuffix;
};

class FileDialogs {
 public:
  virtual ~FileDialogs() = default;
  virtual std::optional<QString> GetOpenFileName(const FileDialogRequest& request) = 0;
  virtual std::optional<QString> GetSaveFileName(const FileDialogRequest& request) = 0;
  // A folder picker limited to existing folders; no path on cancel. Dialog
  // services without a display cancel it.
  virtual std::optional<QString> BrowseForFolder(const QString& title) {
    Q_UNUSED(title);
    return std::nullopt;
  }
};

// For runs without a display: every dialog is cancelled.
class CancellingFileDialogs : public FileDialogs {
 public:
  std::optional<QString> GetOpenFileName(const FileDialogRequest&) override { return std::nullopt; }
  std::optional<QString> GetSaveFileName(const FileDialogRequest&) override { return std::nullopt; }
};

// For tests: answers with the queued path (or a cancel) and records requests.
class ScriptedFileDialogs : public FileDialogs {
 public:
  std::optional<QString> nextOpen;
  std::optional<QString> nextSave;
  std::optional<QString> nextFolder;
  std::optional<FileDialogRequest> lastOpen;
  std::optional<FileDialogRequest> lastSave;
  std::optional<QString> lastFolderTitle;

  std::optional<QString> GetOpenFileName(const FileDialogRequest& request) override {
    lastOpen = request;
    return std::exchange(nextOpen, std::nullopt);
  }
  std::optional<QString> GetSaveFileName(const FileDialogRequest& request) override {
    lastSave = request;
    return std::exchange(nextSave, std::nullopt);
  }
  std::optional<QString> BrowseForFolder(const QString& title) override {
    lastFolderTitle = title;
    return std::exchange(nextFolder, std::nullopt);
  }
};

// "Text (*.txt)|*.txt|All (*.*)|*.*" as a Qt name filter list "Text (*.txt);;All (*.*)".
QString ToQtNameFilters(const QString& filter);

}  // namespace common
