#include "quillmark/engine/state/quillmark_state.h"

#include <QDir>

#include "common/held_path.h"
#include "common/unique_fd.h"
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

namespace {

QString NamedIn(const std::vector<BatchState::HeldFolder>& held, QString text) {
  for (const BatchState::HeldFolder& folder : held)
    if (folder.fd && folder.fd->get() >= 0) text = common::SpeltAs(std::move(text), folder.fd->get(), folder.named);
  return text;
}

}  // namespace

common::HeldFile QuillmarkState::Held(const QString& path) const {
  // The longest folder that holds the path: an output folder may lie in the
  // input folder, or the other way round.
  const BatchState::HeldFolder* best = nullptr;
  QString bestRest;
  qsizetype length = -1;
  for (const BatchState::HeldFolder& folder : batch.JobFoldersHeld) {
    if (!folder.fd || folder.fd->get() < 0) continue;
    const QString named = common::CleanSpelling(folder.named);
    if (named.size() <= length) continue;
    if (std::optional<QString> rest = common::RestUnder(named, path)) {
      best = &folder;
      bestRest = *rest;
      length = named.size();
    }
  }
  return best ? common::HeldPath(best->fd->get(), bestRest) : common::HeldFile(path);
}

int QuillmarkState::HeldFolder(const QString& folder) const {
  if (folder.isEmpty()) return -1;
  const QString wanted = common::CleanSpelling(folder);
  for (const BatchState::HeldFolder& held : batch.JobFoldersHeld)
    if (held.fd && common::CleanSpelling(held.named) == wanted) return held.fd->get();
  return -1;
}

QString QuillmarkState::AsNamed(QString text) const {
  return NamedIn(batch.JobFoldersHeld, std::move(text));
}

std::function<QString(const QString&)> QuillmarkState::HeldNaming() const {
  return [held = batch.JobFoldersHeld](const QString& text) { return NamedIn(held, text); };
}

DataControl& QuillmarkState::Data1() {
  if (!data1_) data1_ = std::make_shared<DataControl>(panel);
  data1_->UsePanel(panel);
  return *data1_;
}

}  // namespace quillmark
