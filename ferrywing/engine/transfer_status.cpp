#include "ferrywing/engine/transfer_status.h"

#include "common/text_file.h"

namespace ferrywing {

TransferListItem* frmTransferStatus::SelectedItem() {
  for (TransferListItem& item : ListView1) {
    if (item.key == selectedKey) return &item;
  }
  return nullptr;
}

void frmDlgFinished::ReadLog(const QString& logPath) {
  for (const QString& line : common::ReadTextLines(logPath)) rtbLog += line + QStringLiteral("\r\n");
}

}  // namespace ferrywing
