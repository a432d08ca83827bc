#pragma once
// What Ctrl+C on the terminal leaves: a run interrupted while a batch is in
// its temporary folder says, as its last line on standard error, where the
// batch waits and that the next run of the job finishes it, then ends as
// SIGINT ends a program (status 130 in a shell). The release's journal and
// the batch's records let the next run finish it.

#include <QByteArray>
#include <QString>
#include <csignal>

namespace quillmark {

// While one lives, an interrupt says that the batch waits in `folder`. They
// nest: the innermost one's line is said, and each puts back what was
// there before it.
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
