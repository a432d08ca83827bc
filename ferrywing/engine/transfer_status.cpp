#include "ferrywing/engine/transfer_status.h"

#include <algorithm>

#include "common/qm_error.h"
#include "common/text_file.h"

namespace ferrywing {

TransferListItem* frmTransferStatus::SelectedItem() {
  if (selectedIndex < 0 || selectedIndex >= qsizetype(ListView1.size())) return nullptr;
  return &ListView1[size_t(selectedIndex)];
}

void frmTransferStatus::ClearList() {
  ListView1.clear();
  selectedIndex = -1;
  changedFrom = changedTo = -1;
  ++listVersion;
}

void frmTransferStatus::SetSelectedProgress(const QString& progress) {
  TransferListItem* item = SelectedItem();
  if (!item) return;
  item->progress = progress;
  changedFrom = changedFrom < 0 ? selectedIndex : std::min(changedFrom, selectedIndex);
  changedTo = std::max(changedTo, selectedIndex);
}

void frmDlgFinished::ReadLog(const QString& logPath, qint64 from) {
  // The log may lie in a folder other accounts write: read through the one
  // way in, a link or pipe put there since is named in place of its lines.
  QByteArray bytes;
  try {
    bytes = common::ReadSharedFile(logPath);
  } catch (const common::QmError& e) {
    rtbLog += e.description() + QStringLiteral("\r\n");
    return;
  }
  const QString text = common::DecodeText(bytes.mid(from));
  for (const QString& line : common::SplitLines(text)) rtbLog += line + QStringLiteral("\r\n");
}

}  // namespace ferrywing
