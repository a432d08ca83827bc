/*
 * Builds the error for a seam nobody installed: the standard description, a colon and the step's
 * name.
 */
#include "quillmark/engine/driver/seams.h"

#include "common/qm_error.h"

namespace quillmark {

void ThrowSeamMissing(const char* step) {
  const int number = common::kBatchStepNotAvailable;
  throw common::QmError(number, common::DescriptionOf(number) + QStringLiteral(": ") + QString::fromUtf8(step));
}

}  // namespace quillmark
