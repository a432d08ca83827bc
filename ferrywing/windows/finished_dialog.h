#pragma once
// frmDlgFinished: the transfer log of a finished run, with Close.

#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <QTextEdit>
#include <QTextStream>

namespace ferrywing::windows {

class frmDlgFinished : public QDialog {
  Q_OBJECT
 public:
  explicit frmDlgFinished(QWidget* parent = nullptr);

  // Appends every line left in the stream, each followed by CR LF; neither
  // opens nor closes it.
  void ReadLog(QTextStream& logFile);
  // Appends log text as the engine's model of the dialog holds it.
  void AppendLog(const QString& text);
  // The log's text as read, line breaks CR LF.
  const QString& LogText() const { return text_; }

  QLabel* lblTransferLog() const { return lblTransferLog_; }
  QTextEdit* rtbLog() const { return rtbLog_; }
  QPushButton* cmdClose() const { return cmdClose_; }

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  int ToPixels(int twips) const;
  int ToTwips(int pixels) const;

  QLabel* lblTransferLog_;
  QTextEdit* rtbLog_;
  QPushButton* cmdClose_;
  QString text_;
};

}  // namespace ferrywing::windows
