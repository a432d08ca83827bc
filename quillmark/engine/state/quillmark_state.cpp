#include "quillmark/engine/state/quillmark_state.h"

#include "quillmark/engine/ports/headless_main_window.h"

namespace quillmark {
namespace {

struct HeadlessServices {
  common::UnattendedPrompter prompter;
  HeadlessMainWindow window;
  common::CancellingFileDialogs dialogs;
  common::SystemClock clock;
  common::EventPump pump;
};

}  // namespace

Services::Services() {
  auto headless = std::make_shared<HeadlessServices>();
  prompter_ = &headless->prompter;
  window_ = &headless->window;
  dialogs_ = &headless->dialogs;
  clock_ = &headless->clock;
  pump_ = &headless->pump;
  headless_ = std::move(headless);
}

}  // namespace quillmark
