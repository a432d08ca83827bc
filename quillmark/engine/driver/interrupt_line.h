#pragma once
// What Ctrl+C on the terminal leaves: a run interrupted while a batch is in
// its temporary folder says, as its last line on standard error, where the
// batch waits and that the next run of the job finishes it, then ends as
// SIGINT ends a program (status 130 in a shell). The release's journal and
// the batch's records let the next run finish it. Interrupted when no batch
// waits (before intake took a file, after the release's journal closed), it
// ends the same way without a word.

#include <QByteArray>
#include <QString>
#include <csignal>

namespace quillmark {

// Whether a batch waits in the temporary folder: from intake's first file
// (or a batch found there at the run's start) to the close of the release's
// journal, or to the folder being emptied of a batch that ended before its
// release. The process's one state, read by the interrupt's handler.
void SetBatchWaits(bool waits);
bool BatchWaits();

// While one lives, an interrupt while a batch waits says that it waits in
// `folder`. They nest: the innermost one's line is said, and each puts back
// what was there before it.
class InterruptLine {
 public:
  explicit InterruptLine(const QString& folder);
  ~InterruptLine();
  InterruptLine(const InterruptLine&) = delete;
  InterruptLine& operator=(const InterruptLine&) = delete;

 private:
  QByteArray line_;
  const QByteArray* previousLine_;
  struct sigaction previousAction_ {};
};

}  // namespace quillmark
