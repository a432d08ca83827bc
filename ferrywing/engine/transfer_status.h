#pragma once
// What the status window and the finished dialog of a run show, as models:
// the run writes them, the windows only show them, and a run without a
// window leaves them for whoever looks.

#include <QString>
#include <QStringList>
#include <vector>

#include "ferrywing/protocols/log_sink.h"

namespace ferrywing {

struct TransferListItem {
  QString key;       // the file's path followed by "F"
  QString fileName;  // the "File Name" column
  QString progress;  // the "Transfer Progress" column
};

struct frmTransferStatus {
  const QString caption = QStringLiteral("Transfer Status");
  const QStringList columns{QStringLiteral("File Name"), QStringLiteral("Transfer Progress")};
  QString lblOverallStatus;
  QString lblComStatus;
  int ProgressBar1 = 0;  // overall, 0 to 100
  int ProgressBar2 = 0;  // current component
  int ProgressBar3 = 0;  // current file set
  // The files of the current file set; a hidden run leaves it empty.
  std::vector<TransferListItem> ListView1;
  // Goes up each time ListView1 is filled anew, so a window rebuilds its
  // list once per file set and otherwise touches only the rows that change.
  quint64 listVersion = 0;
  // The row of the file being sent; -1 for none.
  qsizetype selectedIndex = -1;
  // The rows whose progress changed since a window last showed them (-1:
  // none); SetSelectedProgress widens the range, a window empties it.
  qsizetype changedFrom = -1;
  qsizetype changedTo = -1;
  // The protocol clients' session log, never shown: its recent text.
  SessionTail RichTextBox1;

  // The selected row; nullptr when none is selected or the list is not kept.
  TransferListItem* SelectedItem();
  // Empties the list and its selection.
  void ClearList();
  // The "Transfer Progress" column of the selected row, when it is kept.
  void SetSelectedProgress(const QString& progress);
};

struct frmDlgFinished {
  const QString caption = QStringLiteral("Transfer Finished");
  QString rtbLog;
  bool shown = false;  // shown modally, owned by the main window

  // Appends every line of the file from byte `from` on, each followed by
  // CR LF.
  void ReadLog(const QString& logPath, qint64 from = 0);
};

}  // namespace ferrywing
