/*
 * Both hooks return at once, leaving the batch and the window untouched.
 */
#include "quillmark/engine/indexing/indexing_hooks.h"

namespace quillmark {

void ValidateFieldBox(QuillmarkState& qm, int field) {
  (void)qm;
  (void)field;
}

void SaveShownPage(QuillmarkState& qm) {
  (void)qm;
}

}  // namespace quillmark
