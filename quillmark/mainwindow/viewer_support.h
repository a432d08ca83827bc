#pragma once
// Small helpers the viewer's routines share: steps whose failure is skipped,
// the busy pointer held for a routine, and enabling a control the way the
// screen modes do.

#include <QObject>

#include "quillmark/engine/state/quillmark_state.h"

namespace quillmark {

// Runs a step whose failure the routine skips.
template <typename F>
void Quietly(F&& step) {
  try {
    step();
  } catch (const std::exception&) {
    // skipped: the next step runs
  }
}

// Lets pending window events run and shows the busy pointer; on every way
// out lets them run again and restores the pointer.
class BusyWhile {
 public:
  explicit BusyWhile(QuillmarkState& qm);
  ~BusyWhile();
  BusyWhile(const BusyWhile&) = delete;
  BusyWhile& operator=(const BusyWhile&) = delete;

 private:
  QuillmarkState& qm_;
};

// Enables or disables a menu entry or a control, recording the wish as the
// screen modes do ("screenEnabled").
void SetControlEnabled(QObject* control, bool enabled);

}  // namespace quillmark
