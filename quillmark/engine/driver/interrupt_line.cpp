#include "quillmark/engine/driver/interrupt_line.h"

#include <unistd.h>

#include <atomic>
#include <cstring>

namespace quillmark {
namespace {

// The line an interrupt says now; read by the handler, which may only make
// calls that are safe in one.
std::atomic<const QByteArray*> current{nullptr};
std::atomic<bool> waiting{false};

void SayAndEnd(int signal) {
  if (const QByteArray* line = current.load(); line && waiting.load()) {
    const char* text = line->constData();
    size_t left = std::strlen(text);
    while (left > 0) {
      const ssize_t written = ::write(STDERR_FILENO, text, left);
      if (written <= 0) break;
      text += written;
      left -= size_t(written);
    }
  }
  // Ended by the signal itself, so a shell or script that started the run
  // sees it interrupted, as it would without the line.
  ::signal(signal, SIG_DFL);
  ::raise(signal);
}

}  // namespace

void SetBatchWaits(bool waits) {
  waiting.store(waits);
}

bool BatchWaits() {
  return waiting.load();
}

InterruptLine::InterruptLine(const QString& folder)
    : line_(QStringLiteral("\nquillmark: interrupted: the batch waits in %1; the next run of this job finishes it\n")
                .arg(folder)
                .toLocal8Bit()),
      previousLine_(current.exchange(&line_)) {
  ::sigaction(SIGINT, nullptr, &previousAction_);
  // A run started with interrupts ignored (in the background, by at) keeps
  // ignoring them.
  if (previousAction_.sa_handler == SIG_IGN) return;
  struct sigaction action {};
  action.sa_handler = SayAndEnd;
  sigemptyset(&action.sa_mask);
  ::sigaction(SIGINT, &action, nullptr);
}

InterruptLine::~InterruptLine() {
  if (previousAction_.sa_handler != SIG_IGN) ::sigaction(SIGINT, &previousAction_, nullptr);
  current.store(previousLine_);
}

}  // namespace quillmark
