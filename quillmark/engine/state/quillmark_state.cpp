/*
 * Supplies the run's services and shared engines, and translates between a job's folder names and
 * the folders held open by descriptor. Services begins with headless objects; the engines and the
 * data control are built when first asked for. Paths go in through MatchHeld and text comes back
 * to the job's spelling through NamedIn, both working from batch.JobFoldersHeld.
 */
#include "quillmark/engine/state/quillmark_state.h"

#include <QDir>
#include <optional>
#include <vector>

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

// The members are raw pointers, so a copied Services points at the same headless objects; sharing
// their block through headless_ keeps them alive until the last copy goes.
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

// The one match of a job's spelling against the folders the run holds: the
// longest folder that holds `path` (an output folder may lie in the input
// folder, or the other way round), and what follows it there, both cleaned
// once by common::RestUnder.
struct HeldMatch {
  int fd = -1;
  QString rest;
};

std::optional<HeldMatch> MatchHeld(const std::vector<BatchState::HeldFolder>& held, const QString& path) {
  if (path.isEmpty()) return std::nullopt;
  std::optional<HeldMatch> best;
  qsizetype length = -1;
  for (const BatchState::HeldFolder& folder : held) {
    if (!folder.fd || folder.fd->get() < 0) continue;
    const QString named = common::CleanSpelling(folder.named);
    // The longer folder wins whatever the list order: with /in and /in/out held, /in/out/a.pdf
    // goes through /in/out. Equal lengths keep the first.
    if (named.size() <= length) continue;
    if (std::optional<QString> rest = common::RestUnder(named, path)) {
      best = HeldMatch{folder.fd->get(), *rest};
      length = named.size();
    }
  }
  return best;
}

}  // namespace

common::HeldFile QuillmarkState::Held(const QString& path) const {
  const std::optional<HeldMatch> match = MatchHeld(batch.JobFoldersHeld, path);
  return match ? common::HeldPath(match->fd, match->rest) : common::HeldFile(path);
}

int QuillmarkState::HeldFolder(const QString& folder) const {
  const std::optional<HeldMatch> match = MatchHeld(batch.JobFoldersHeld, folder);
  // A rest that is not empty means `folder` lies below the held one: with only /in held, /in/sub
  // gives -1.
  return match && match->rest.isEmpty() ? match->fd : -1;
}

QString QuillmarkState::AsNamed(QString text) const {
  return NamedIn(batch.JobFoldersHeld, std::move(text));
}

std::function<QString(const QString&)> QuillmarkState::HeldNaming() const {
  return [held = batch.JobFoldersHeld](const QString& text) { return NamedIn(held, text); };
}

DataControl& QuillmarkState::Data1() {
  if (!data1_) data1_ = std::make_shared<DataControl>(panel);
  // Copies of the state can share the control while each has its own panel, so it is pointed at
  // the caller's panel on every call, not just when made.
  data1_->UsePanel(panel);
  return *data1_;
}

}  // namespace quillmark
