#include "quillmark/release/scan_this_file.h"

#include "quillmark/engine/intake/scanning.h"
#include "quillmark/engine/ports/module_error.h"
#include "quillmark/release/output_path.h"

namespace quillmark {

void ScanThisFile(QuillmarkState& qm) {
  try {
    qm.batch.CurrentFile = GetOutputPath(qm, qm.batch.CurrentFileIndex);
  } catch (const std::exception& e) {
    ShowModuleError(qm, e, QStringLiteral("Scan This File"));
    return;
  }
  RescanPage(qm);
}

}  // namespace quillmark
