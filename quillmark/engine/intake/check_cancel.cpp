/*
 * Yields before reading the cancel flag, so a press still pending counts.
 */
#include "quillmark/engine/intake/check_cancel.h"

namespace quillmark {

bool CheckCancel(QuillmarkState& qm) {
  qm.services.pump().Yield();
  return qm.form.CancelRequested;
}

}  // namespace quillmark
