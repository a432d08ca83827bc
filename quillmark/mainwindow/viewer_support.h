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

// What the screens last asked of a control (enabled or not), and the mark of
// one whose command is not built yet, which stays disabled whatever they ask.
inline constexpr char kScreenEnabled[] = "screenEnabled";
inline constexpr char kAwaitsCommand[] = "awaitsCommand";

// Marks a control that a record save waiting for its document keeps
// disabled: the screens' wishes meanwhile are recorded, not shown, and the
// wait's end gives the control the last of them.
inline constexpr char kHeldByWait[] = "heldByWait";
bool HeldByWait(const QObject* control);

// Enables or disables a menu entry or a control, recording the wish as the
// screen modes do ("screenEnabled"); a control a wait holds stays disabled.
void SetControlEnabled(QObject* control, bool enabled);

}  // namespace quillmark
