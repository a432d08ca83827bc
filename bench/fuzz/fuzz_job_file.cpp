// Job files travel between machines: any bytes must load or be refused.

#include "bench/fuzz/fuzz_support.h"
#include "common/prompter.h"
#include "quillmark/engine/job/job_config.h"
#include "quillmark/engine/ports/headless_main_window.h"
#include "quillmark/engine/state/job_defaults.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The name is fixed and the file truncated, so a shorter input keeps no tail of the last.
  const QString path = fuzzing::WriteInput(QStringLiteral("job.qmc"), data, size);
  quillmark::QuillmarkState qm;
  common::ScriptedPrompter prompter;
  quillmark::HeadlessMainWindow window;
  qm.services.Use(prompter);
  qm.services.Use(window);
  // The same per-process folder that holds job.qmc.
  qm.ProgramFolder = fuzzing::ScratchFolder();
  quillmark::StartJobModel(qm);
  QString p = path;
  quillmark::LoadJobConfig(qm, p);
  return 0;
}
