#include "quillmark/engine/state/quillmark_state.h"

#include <QDir>

#include "common/folder_identity.h"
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

QString WithoutEndSlash(QString path) {
  while (path.size() > 1 && path.endsWith(QLatin1Char('/'))) path.chop(1);
  return path;
}

QString HeldPrefix(const common::UniqueFd& fd) {
  return common::DescriptorPath(fd.get());
}

QString NamedIn(const std::vector<BatchState::HeldFolder>& held, QString text) {
  for (const BatchState::HeldFolder& folder : held) {
    if (!folder.fd || folder.fd->get() < 0) continue;
    const QString prefix = HeldPrefix(*folder.fd);
    // "/proc/self/fd/1" must not match the start of "/proc/self/fd/12".
    qsizetype at = 0;
    while ((at = text.indexOf(prefix, at)) >= 0) {
      const qsizetype end = at + prefix.size();
      if (end < text.size() && text.at(end).isDigit()) {
        at = end;
        continue;
      }
      const QString named = WithoutEndSlash(folder.named);
      text.replace(at, prefix.size(), named);
      at += named.size();
    }
  }
  return text;
}

}  // namespace

QString QuillmarkState::Held(const QString& path) const {
  // The longest folder that holds the path: an output folder may lie in the
  // input folder, or the other way round.
  const BatchState::HeldFolder* best = nullptr;
  qsizetype length = -1;
  for (const BatchState::HeldFolder& folder : batch.JobFoldersHeld) {
    const QString named = WithoutEndSlash(folder.named);
    if (named.size() <= length || !folder.fd || folder.fd->get() < 0) continue;
    if (path == named || (path.startsWith(named) && path.at(named.size()) == QLatin1Char('/')) ||
        (named == QStringLiteral("/") && path.startsWith(named))) {
      best = &folder;
      length = named.size();
    }
  }
  if (!best) return path;
  QString rest = path.mid(length);
  if (!rest.isEmpty() && !rest.startsWith(QLatin1Char('/'))) rest.prepend(QLatin1Char('/'));
  return HeldPrefix(*best->fd) + rest;
}

int QuillmarkState::HeldFolder(const QString& folder) const {
  const QString wanted = QDir::cleanPath(folder);
  for (const BatchState::HeldFolder& held : batch.JobFoldersHeld)
    if (held.fd && !folder.isEmpty() && QDir::cleanPath(held.named) == wanted) return held.fd->get();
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
