#pragma once
// frmFTPConfig: the editor of one FTP transfer: server settings, a browser of
// the server's folders with a client of its own, the destination directories
// and the file sets of the selected one.

#include <QString>
#include <QTextEdit>
#include <memory>
#include <optional>

#include "common/event_pump.h"
#include "common/prompter.h"
#include "ferrywing/protocols/log_sink.h"
#include "ferrywing/windows/editor_frame.h"

namespace Ui {
class frmFTPConfig;
}

namespace ferrywing {
class fwFTPClient;
}

namespace ferrywing::windows {

// The browser's session log: each line in its kind's colour.
class LogBox : public LogSink {
 public:
  explicit LogBox(QTextEdit* box) : box_(box) {}
  void LogMessage(LogKind kind, const QString& text) override;

 private:
  QTextEdit* box_;
};

// The port box as a port; nothing unless it holds a whole number from 1 to
// 65535.
std::optional<qint32> PortFromText(const QString& text);
// Where the browser goes from a directory: up one level (never above "/"),
// or down into a folder of it.
QString ParentRemoteDirectory(const QString& current);
QString ChildRemoteDirectory(const QString& current, const QString& folder);

class frmFTPConfig : public EditorFrame {
  Q_OBJECT
 public:
  // The folder list's small icons: the parent entry and a folder.
  enum EntryIcon { kParentIcon = 1, kFolderIcon = 2 };
  static constexpr int kIconRole = Qt::UserRole;
  static constexpr int kKeyRole = Qt::UserRole + 1;
  // The browser's time-out in seconds: a person waits longer than a run.
  static constexpr qint32 kBrowseTimeOut = 300;

  frmFTPConfig(EditorHost& host, FtpEditor& model, common::Prompter& prompter, common::EventPump& pump,
               QWidget* parent = nullptr);
  ~frmFTPConfig() override;

  const fwFTPClient& objFTPClient() const { return *objFTPClient_; }

 protected:
  void FillWidgets() override;
  void StoreWidgets() override;
  void SizeControls(const std::vector<int>& positions) override;
  std::vector<int> Released(int index, int barLeft) override;
  bool BarMayMove(int index) const override;

 private:
  void Connect();
  void QuitSession();
  void CloseConnection();
  void Browse();
  void ListFolders(const QStringList& dirNames);
  void AddDirectory();
  void RemoveDirectory();
  void AddFileSet();
  void RemoveFileSet();

  std::unique_ptr<Ui::frmFTPConfig> ui_;
  FtpEditor& model_;
  common::Prompter& prompter_;
  std::unique_ptr<DestinationLists> dests_;
  std::unique_ptr<LogBox> log_;
  std::unique_ptr<fwFTPClient> objFTPClient_;
};

}  // namespace ferrywing::windows
