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
  std::vector<TransferListItem> ListView1;
  QString selectedKey;
  // The protocol clients' session log, never shown.
  RecordingLog RichTextBox1;

  TransferListItem* SelectedItem();
};

struct frmDlgFinished {
  const QString caption = QStringLiteral("Transfer Finished");
  QString rtbLog;
  bool shown = false;  // shown modally, owned by the main window

  // Appends every line of the file, each followed by CR LF.
  void ReadLog(const QString& logPath);
};

}  // namespace ferrywing
