/*
 * Shows Qt's file and folder dialogs and hands back the chosen path, or nullopt when the user
 * cancels. Opening and saving both go through Run, where `save` picks the mode and switches on the
 * settings that matter only for saving. Picking a folder uses Qt's ready-made call instead.
 */
#include "common/widgets/qt_file_dialogs.h"

#include <QDir>
#include <QFileDialog>

namespace common {

std::optional<QString> QtFileDialogs::Run(const FileDialogRequest& request, bool save) {
  QFileDialog dialog(parent_, request.title);
  dialog.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
  dialog.setFileMode(save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
  const QStringList filters = ToQtNameFilters(request.filter).split(QStringLiteral(";;"), Qt::SkipEmptyParts);
  if (!filters.isEmpty()) {
    dialog.setNameFilters(filters);
    // The request counts filters from 1, and a number out of range is pulled in: with three
    // filters, 0 gives the first, 2 the second and 9 the third.
    const int index = std::clamp(request.filterIndex, 1, int(filters.size())) - 1;
    dialog.selectNameFilter(filters[index]);
  }
  if (!request.initialFolder.isEmpty()) dialog.setDirectory(request.initialFolder);
  if (!request.fileName.isEmpty()) dialog.selectFile(request.fileName);
  if (save && !request.confirmOverwrite) dialog.setOption(QFileDialog::DontConfirmOverwrite);
  // Qt appends this to a name typed without a suffix, so "report" with "txt" comes back as
  // "report.txt".
  if (save && !request.defaultSuffix.isEmpty()) dialog.setDefaultSuffix(request.defaultSuffix);
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
  return dialog.selectedFiles().first();
}

std::optional<QString> QtFileDialogs::GetOpenFileName(const FileDialogRequest& request) {
  return Run(request, false);
}

std::optional<QString> QtFileDialogs::GetSaveFileName(const FileDialogRequest& request) {
  return Run(request, true);
}

std::optional<QString> QtFileDialogs::BrowseForFolder(const QString& title) {
  const QString folder = QFileDialog::getExistingDirectory(parent_, title);
  if (folder.isEmpty()) return std::nullopt;
  return folder;
}

}  // namespace common
