#pragma once
// frmWebDAV: the editor of one WebDAV transfer: server settings, destination
// directories and the file sets of the selected one, and a connection test
// with a client of its own that lives as long as the editor.

#include <QString>
#include <memory>

#include "common/event_pump.h"
#include "common/prompter.h"
#include "ferrywing/protocols/log_sink.h"
#include "ferrywing/windows/editor_frame.h"

namespace Ui {
class frmWebDAV;
}

namespace ferrywing {
class fwWebDAVClient;
}

namespace ferrywing::windows {

class frmWebDAV : public EditorFrame {
  Q_OBJECT
 public:
  frmWebDAV(EditorHost& host, WebDavEditor& model, common::Prompter& prompter, common::EventPump& pump,
            QWidget* parent = nullptr);
  ~frmWebDAV() override;

  // The client's connection log, never shown.
  const RecordingLog& rtbMessages() const { return rtbMessages_; }

 protected:
  void FillWidgets() override;
  void StoreWidgets() override;
  void SizeControls(const std::vector<int>& positions) override;

 private:
  void AddDirectory();
  void RemoveDirectory();
  void AddFileSet();
  void RemoveFileSet();
  void TestConnection();

  std::unique_ptr<Ui::frmWebDAV> ui_;
  WebDavEditor& model_;
  common::Prompter& prompter_;
  std::unique_ptr<DestinationLists> dests_;
  RecordingLog rtbMessages_;
  std::unique_ptr<fwWebDAVClient> objWDClient_;
};

}  // namespace ferrywing::windows
