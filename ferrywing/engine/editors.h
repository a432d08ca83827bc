#pragma once
// What each component's editor window shows, held as plain models: the
// components read and write these (UpdateValues, RetrieveValues) and the
// windows only show them and report the user's edits. A component's fill
// (RetrieveValues) writes the model directly, so it never reaches the
// window's edit notification and never counts as an edit.

#include <QList>
#include <QString>
#include <QStringList>

namespace ferrywing {

class ComponentEditor {
 public:
  virtual ~ComponentEditor() = default;
  QString caption;
};

// frmMain: the file set's entries; several may be selected.
class FileSetEditor : public ComponentEditor {
 public:
  QStringList selFiles;
  QList<int> selectedFiles;
};

// What frmFTPConfig and frmWebDAV share: the destination directories, one
// selected, and the file sets of the selected directory.
class TransferDirsEditor : public ComponentEditor {
 public:
  QStringList lstDestDirs;
  int selectedDestDir = -1;
  QStringList lstSrcFS;
  QList<int> selectedSrcFS;

  // The selected directory's text; empty when none is selected.
  QString SelectedDestDir() const {
    return selectedDestDir >= 0 && selectedDestDir < lstDestDirs.size() ? lstDestDirs[selectedDestDir] : QString();
  }
};

class FtpEditor : public TransferDirsEditor {
 public:
  QString txtFtpHost;
  QString txtUserName;
  QString txtPassword;
  QString txtPortNumber = QStringLiteral("21");
};

class WebDavEditor : public TransferDirsEditor {
 public:
  QString txtRemoteHost;
  QString txtUserName;
  QString txtPassword;
};

// frmEmail: the component's file sets, one selected, and that set's message.
class EmailEditor : public ComponentEditor {
 public:
  QStringList lstCurFS;
  int selectedFS = -1;
  QString txtTo;
  QString txtCC;
  QString txtSubject;
  QString txtBody;
  QString txtLimitNumber;
  QString txtLimitSize;
  bool opLimitNumber = true;  // false: opLimitSize is chosen
};

}  // namespace ferrywing
