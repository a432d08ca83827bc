#include "quillmark/engine/state/quillmark_state.h"

#include "platform/ocr/ocr_engine.h"
#include "platform/scan/scanner.h"
#include "quillmark/engine/database/data_control.h"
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

platform::ocr::OcrEngine& Services::ocr() {
  if (!ocr_) ocr_ = std::make_shared<platform::ocr::OcrEngine>();
  return *ocr_;
}

platform::scan::Scanner& Services::scanner() {
  if (!scanner_) scanner_ = std::make_shared<platform::scan::Scanner>();
  return *scanner_;
}

DataControl& QuillmarkState::Data1() {
  if (!data1_) data1_ = std::make_shared<DataControl>(panel);
  data1_->UsePanel(panel);
  return *data1_;
}

}  // namespace quillmark
