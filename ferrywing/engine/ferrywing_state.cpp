#include "ferrywing/engine/ferrywing_state.h"

#include "common/name_bytes.h"
#include "ferrywing/engine/project.h"

namespace ferrywing {
namespace {

struct Headless {
  common::UnattendedPrompter prompter;
  common::CancellingFileDialogs dialogs;
  common::EventPump pump;
};

}  // namespace

FerrywingServices::FerrywingServices() {
  auto headless = std::make_shared<Headless>();
  prompter_ = &headless->prompter;
  dialogs_ = &headless->dialogs;
  pump_ = &headless->pump;
  // The void pointer still deletes a Headless, and holding it keeps the three raw pointers valid.
  headless_ = headless;
}

FerrywingState::FerrywingState() = default;
// Defined here because deleting theProject needs the complete fwProject.
FerrywingState::~FerrywingState() = default;

void FerrywingState::NewProject() {
  // The new project is built before the old one is destroyed.
  theProject = std::make_unique<fwProject>(*this);
}

void ReportError(FerrywingState& app, const QString& text) {
  app.errorReported = true;
  // A name's bytes that are no text would show as another name's characters.
  app.services.prompter().Message(common::WithKeptBytesShown(text), kProgramTitle, common::MsgButtons::OK,
                                  common::MsgIcon::Critical);
}

}  // namespace ferrywing
