/*
 * Shows a transfer log in a read-only box that follows the window's size. Log text gathers in
 * text_ with its CR LF breaks, and the box is refilled from it on each append. Positions are
 * written in twips and converted at the screen's logical resolution.
 */
#include "ferrywing/windows/finished_dialog.h"

#include <QResizeEvent>

namespace ferrywing::windows {

frmDlgFinished::frmDlgFinished(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("frmDlgFinished"));
  setWindowTitle(QStringLiteral("Transfer Finished"));
  if (parent) setWindowIcon(parent->windowIcon());

  lblTransferLog_ = new QLabel(QStringLiteral("Transfer Log"), this);
  lblTransferLog_->setObjectName(QStringLiteral("lblTransferLog"));
  lblTransferLog_->setGeometry(ToPixels(120), ToPixels(120), ToPixels(4095), ToPixels(375));
  rtbLog_ = new QTextEdit(this);
  rtbLog_->setObjectName(QStringLiteral("rtbLog"));
  rtbLog_->setReadOnly(true);
  rtbLog_->setLineWrapMode(QTextEdit::NoWrap);
  rtbLog_->setGeometry(ToPixels(120), ToPixels(360), ToPixels(12855), ToPixels(4820));
  cmdClose_ = new QPushButton(QStringLiteral("Close"), this);
  cmdClose_->setObjectName(QStringLiteral("cmdClose"));
  cmdClose_->setGeometry(ToPixels(11625), ToPixels(5280), ToPixels(1335), ToPixels(375));
  connect(cmdClose_, &QPushButton::clicked, this, &QDialog::accept);
  resize(ToPixels(13095), ToPixels(5775));
}

// An inch has 1440 twips, so at 96 dpi 120 twips become 8 pixels.
int frmDlgFinished::ToPixels(int twips) const {
  return qRound(twips * logicalDpiX() / 1440.0);
}

int frmDlgFinished::ToTwips(int pixels) const {
  return qRound(pixels * 1440.0 / logicalDpiX());
}

void frmDlgFinished::ReadLog(QTextStream& logFile) {
  QString lines;
  while (!logFile.atEnd()) lines += logFile.readLine() + QStringLiteral("\r\n");
  AppendLog(lines);
}

void frmDlgFinished::AppendLog(const QString& text) {
  // Converting the whole text again lets a CR LF split across two calls still become one break.
  text_ += text;
  // The box shows one line per log line; CR LF is one break.
  QString shown = text_;
  shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  rtbLog_->setPlainText(shown);
}

void frmDlgFinished::resizeEvent(QResizeEvent* event) {
  QDialog::resizeEvent(event);
  if (isMinimized()) return;
  const int width = ToTwips(this->width());
  const int height = ToTwips(this->height());
  // At 13095 by 5775 twips the log gets 12735 by 4405 and the button moves to 11505, 4875. The
  // floor of 0 keeps the log's size from going negative in a small window.
  rtbLog_->resize(ToPixels(std::max(width - 360, 0)), ToPixels(std::max(height - 1370, 0)));
  cmdClose_->move(ToPixels(width - 1590), ToPixels(height - 900));
}

}  // namespace ferrywing::windows
